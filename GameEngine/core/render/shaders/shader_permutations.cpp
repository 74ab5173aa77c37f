/*
 * Turns feature switch values into shader variants: a family derives defines, a name and a flat
 * array index from its Setup, and walks the combinations to load. Loading runs from load_all()
 * through next_vertex() or next_pixel(), which rewrite the Setup in place, to load_permutation(),
 * which loads the variant the Setup then describes. Selection goes through the same index
 * functions by way of vertex_slot() and pixel_slot(), so an index has to mean the same in both
 * uses. Both uses share one Setup, so loading overwrites the switch values it walks.
 */
#include "core/render/shaders/shader_permutations.h"

#include <new>

#include "core/foundation/logger.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"

namespace {

// Name suffixes of each switch value.
const char* const kBones[] = {"-", "-1", "-2", "-3", "-4"};
// The empty first entry keeps a switch at 0 out of the name. With all switches at 0 the Dynamic20
// vertex name is just "vs-dyn20-", the dash coming from the bones table.
const char* const kTerrain[] = {"", "-T", "-T2"};
const char* const kEnvmap[] = {"", "VE", "VEm", "RE", "REm"};
const char* const kLight[] = {"", "+P", "+D"};
const char* const kLmask[] = {"", "+msk"};
const char* const kAmbient[] = {"", "[B]", "[T]", "[Lm]", "[S]"};
const char* const kSpecular[] = {"", "S", "Sm"};
const char* const kNormalmap[] = {"", "N"};
const char* const kParallax[] = {"", "#"};
const char* const kLmode[] = {"", "+A", "+Am"};
const char* const kDepth[] = {"", "-DoF"};
const char* const kWave[] = {"", "-wave1", "-wave2"};
// No empty entry here: value 0 also shows in the name, as in "ps-water20-river".
const char* const kWater[] = {"-river", "-lake", "-ocean"};
const char* const kVertexDebug[] = {"-dTangent", "-dBinormal", "-dNormal", "-dLight",
                                    "-dEye",     "-dCT",       "-dCB",     "-dCN"};

// Last values of the switches.
constexpr int32_t kBonesLast = 4;
// These limits, the suffix tables, the wheels and the radixes of the index functions describe the
// same ranges. A switch that gains a value needs all of them changed, and the pointer counts too.
// TERRAIN ends at 2, so its radix is 3.
constexpr int32_t kTerrainLast = 2;
constexpr int32_t kEnvmapLast = 4;
constexpr int32_t kLightLast = 2;
constexpr int32_t kLmaskLast = 1;
constexpr int32_t kAmbientLast = 4;
constexpr int32_t kSpecularLast = 2;
constexpr int32_t kNormalmapLast = 1;
constexpr int32_t kParallaxLast = 1;
constexpr int32_t kLmodeLast = 2;
constexpr int32_t kDepthLast = 1;
constexpr int32_t kWaveLast = 2;
constexpr int32_t kWaterLast = 2;
constexpr int32_t kVertexDebugLast = 7;

// The table length comes from the array type, so a table can grow without touching this. A value
// outside it adds nothing to the name instead of reading past the end.
template <size_t N>
const char* suffix(const char* const (&table)[N], int32_t value) {
    return value >= 0 && static_cast<size_t>(value) < N ? table[value] : "";
}

bool within(int32_t value, int32_t last) {
    return value >= 0 && value <= last;
}

// A permutation index: each switch is one digit, the first most significant.
struct MixedRadix {
    explicit MixedRadix(int32_t first) : value(first) {}
    // Shifts the digits so far up by the new switch's radix and adds its digit, so the call order
    // fixes the index layout. With 0 <= digit < radix no two combinations collide: digit 1
    // followed by then(3, 2) gives 1 * 3 + 2 = 5.
    MixedRadix& then(int32_t radix, int32_t digit) {
        value = value * radix + digit;
        return *this;
    }
    int32_t value;
};

// One wheel of an enumeration odometer: a switch and its last value.
struct Wheel {
    // Points into the family's Setup, so turning the wheel changes the switch itself.
    int32_t* value;
    int32_t last;
};

// Advances the odometer (first wheel fastest); false when the last wheel wraps.
template <size_t N>
bool step(const Wheel (&wheels)[N]) {
    // Works like a counter with carry: a wheel that passes its last value returns to 0 and the
    // next one moves on. With last values 1 and 2 the pairs run (0,0), (1,0), (0,1), (1,1), (0,2),
    // (1,2), and then the call returns false with both back at 0.
    for (const Wheel& wheel : wheels) {
        if (++*wheel.value <= wheel.last) return true;
        *wheel.value = 0;
    }
    return false;
}

// The next combination the rule accepts; with first set, the reset switches
// go to 0 and the all-zero combination is taken, tested by the rule or not.
template <size_t N, size_t M, class Rule>
bool enumerate(bool first, const Wheel (&wheels)[N], int32_t* const (&reset)[M], bool test_zero, Rule rule) {
    // Reset covers switches that have no wheel as well, so that a value left by an earlier user of
    // the Setup does not leak into the names and defines of the walk.
    if (first) {
        for (int32_t* value : reset) *value = 0;
        if (!test_zero || rule()) return true;
    }
    // The position lives in the switches alone, so the Setup must not be changed between two
    // calls. Combinations the rule refuses are stepped over here and the caller does not see them.
    while (step(wheels)) {
        if (rule()) return true;
    }
    return false;
}

// The -1 returned here fails the range test in vertex_permutation() and pixel_permutation(), so a
// bad Setup ends as a null shader and not as a stray array read.
int32_t refuse_index(const char* family, const char* kind) {
    log_error("Shader family %s: a switch of the %s setup is out of range", family, kind);
    return -1;
}

}  // namespace

// --- MultyShader

MultyShader::MultyShader(ShaderSet& set, int32_t source_id, int32_t vertex_base_slot, int32_t pixel_base_slot,
                         int32_t vertex_pointers, int32_t pixel_pointers)
    : set_(set),
      source_id_(source_id),
      vertex_base_slot_(vertex_base_slot),
      pixel_base_slot_(pixel_base_slot),
      vertex_(static_cast<size_t>(vertex_pointers)),
      pixel_(static_cast<size_t>(pixel_pointers)) {}

// Defined here because the header only forward-declares ShaderObject, and the unique_ptr arrays
// need the complete type to delete their elements.
MultyShader::~MultyShader() = default;

void MultyShader::vertex_model(int32_t& major, int32_t& minor) const {
    major = 2;
    minor = 0;
}

void MultyShader::pixel_model(int32_t& major, int32_t& minor) const {
    major = 2;
    minor = 0;
}

// Accepts any index, including the -1 of a refused Setup. Null also stands for an index inside the
// array whose combination was not loaded.
ShaderObject* MultyShader::vertex_permutation(int32_t index) const {
    return index >= 0 && index < vertex_pointer_count() ? vertex_[static_cast<size_t>(index)].get() : nullptr;
}

ShaderObject* MultyShader::pixel_permutation(int32_t index) const {
    return index >= 0 && index < pixel_pointer_count() ? pixel_[static_cast<size_t>(index)].get() : nullptr;
}

ShaderObject* MultyShader::vertex_slot() const {
    return vertex_permutation(vertex_index());
}

ShaderObject* MultyShader::pixel_slot() const {
    return pixel_permutation(pixel_index());
}

// One call handles one side only, chosen by the pass kind, so a full load needs a call in each
// pass. A completed walk leaves its wheels at 0. A failed one leaves the Setup on the combination
// that failed and keeps the permutations loaded before it.
bool MultyShader::load_all() {
    if (set_.pass_kind() == 0) {
        for (bool more = next_vertex(true); more; more = next_vertex(false)) {
            if (!load_permutation(vertex_index(), -1)) return false;
        }
    } else {
        for (bool more = next_pixel(true); more; more = next_pixel(false)) {
            if (!load_permutation(-1, pixel_index())) return false;
        }
    }
    return true;
}

// The indexes only say where the objects go; name and defines come from the current Setup, so the
// caller must pass the indexes of that same Setup. With -1 for both, nothing is loaded and the
// result is true.
bool MultyShader::load_permutation(int32_t vertex_index, int32_t pixel_index) {
    const bool with_vertex = vertex_index >= 0;
    const bool with_pixel = pixel_index >= 0;
    if ((with_vertex && vertex_index >= vertex_pointer_count()) ||
        (with_pixel && pixel_index >= pixel_pointer_count())) {
        return log_error("Shader family %i: permutation index outside its array", source_id_);
    }
    // New objects stay in these locals until every load has succeeded. An early return deletes
    // them and leaves the arrays as they were.
    std::unique_ptr<ShaderObject> vertex;
    std::unique_ptr<ShaderObject> pixel;
    ShaderName name;
    if (with_vertex) {
        vertex.reset(new (std::nothrow) ShaderObject(&set_));
        if (!vertex) return log_error("Exception: cant create new vertex shader object");
        vertex_name(name);
        vertex->init_vertex(vertex_base_slot_, name.c_str());
    }
    if (with_pixel) {
        pixel.reset(new (std::nothrow) ShaderObject(&set_));
        if (!pixel) return log_error("Exception: cant create new pixel shader object");
        pixel_name(name);
        pixel->init_pixel(pixel_base_slot_, name.c_str());
    }
    for (ShaderObject* shader : {vertex.get(), pixel.get()}) {
        if (!shader) continue;
        // The defines live in one list owned by the shader set, so they are rebuilt from the Setup
        // before each load. That also makes log_defines() show the list that belongs to the failed
        // shader.
        add_defines();
        set_.count_load();
        if (!shader->load()) {
            set_.log_defines();
            return false;
        }
    }
    // Reached only when all requested shaders loaded, so a pair is stored together or not at all.
    // The move deletes the object held at that index before.
    if (vertex) vertex_[static_cast<size_t>(vertex_index)] = std::move(vertex);
    if (pixel) pixel_[static_cast<size_t>(pixel_index)] = std::move(pixel);
    return true;
}

// Keeps the ShaderObjects and their places in the arrays, unlike release_all(); only their device
// side is released.
void MultyShader::release_device_objects() {
    for (std::unique_ptr<ShaderObject>& shader : vertex_) {
        if (shader) shader->release_device_object();
    }
    for (std::unique_ptr<ShaderObject>& shader : pixel_) {
        if (shader) shader->release_device_object();
    }
}

// Device objects of both arrays go first, then each object is released and deleted. The arrays
// keep their size, so later lookups return null. Raw pointers obtained from vertex_slot() or
// pixel_slot() dangle after this.
void MultyShader::release_all() {
    release_device_objects();
    for (std::unique_ptr<ShaderObject>& shader : vertex_) {
        if (!shader) continue;
        shader->release();
        shader.reset();
    }
    for (std::unique_ptr<ShaderObject>& shader : pixel_) {
        if (!shader) continue;
        shader->release();
        shader.reset();
    }
}

// --- MultyShaderDynamic20

bool MultyShaderDynamic20::Setup::in_range() const {
    // Checked before an index is built, because a digit beyond its radix would spill into the
    // neighbouring switch and select another variant without notice.
    return within(depth, kDepthLast) && within(parallax, kParallaxLast) && within(bones, kBonesLast) &&
           within(terrain, kTerrainLast) && within(normalmap, kNormalmapLast) &&
           within(envmap, kEnvmapLast) && within(ambient, kAmbientLast) && within(light, kLightLast) &&
           within(lmask, kLmaskLast) && within(lmode, kLmodeLast) && within(specular, kSpecularLast) &&
           within(wave, kWaveLast);
}

// Applied while enumerating, not when selecting: vertex_index() and pixel_index() test the ranges
// only. A Setup that is in range but refused here still gets an index, and the pointer there is
// null if load_all() alone filled the array.
bool MultyShaderDynamic20::Setup::valid() const {
    if (ambient == 2 && terrain != 0) return false;
    if (parallax > 1) return false;
    // The depth variants combine only with BONES, WAVE and AMBIENT 0 or 1. That leaves 2 * 5 * 3 =
    // 30 of them on the vertex side and 2 on the pixel side, where BONES and WAVE are not
    // enumerated.
    if (depth == 1 && (ambient > 1 || parallax != 0 || normalmap != 0 || terrain != 0 || envmap != 0 ||
                       specular != 0 || lmode != 0 || lmask != 0 || light != 0)) {
        return false;
    }
    if (parallax == 1 && envmap != 0) return false;
    if (parallax == 1 && terrain != 0 && ambient > 0 && light != 0) return false;
    // An environment map with a light is accepted only without terrain, and with specular only up
    // to TERRAIN 1.
    if (envmap != 0 &&
        (lmask != 0 || lmode == 2 || (light != 0 && terrain > 0) || (specular != 0 && terrain == 2))) {
        return false;
    }
    // LMASK and LMODE modify a light, so without one they are refused.
    if (light == 0 && (lmask != 0 || lmode != 0)) return false;
    // The value keeps its digit in the index and its suffix in the table, but load_all() leaves
    // the pointers of those indexes null.
    if (ambient == 4) return false;
    // A normal map needs something that uses it: an environment map, a light or AMBIENT 3. So
    // NORMALMAP 1 with AMBIENT 3 passes without a light, and with AMBIENT 1 it does not.
    if (normalmap != 0 && envmap == 0 && light == 0 && ambient != 3) return false;
    if (terrain != 0 && (lmask != 0 || lmode == 2)) return false;
    if (light == 0 && specular != 0 && ambient != 3) return false;
    return true;
}

MultyShaderDynamic20::MultyShaderDynamic20(ShaderSet& set)
    : MultyShader(set, 240, 25, 34, kVertexPointers, kPixelPointers) {}

void MultyShaderDynamic20::add_defines() {
    // Empties the shared list before filling it with the base defines, so it has to come before
    // the family's own.
    set_.build_defines();
    set_.add_define("BONES", "%i", setup.bones);
    set_.add_define("LIGHT", "%i", setup.light);
    set_.add_define("ENVMAP", "%i", setup.envmap);
    set_.add_define("LMASK", "%i", setup.lmask);
    set_.add_define("LMODE", "%i", setup.lmode);
    set_.add_define("AMBIENT", "%i", setup.ambient);
    set_.add_define("SPECULAR", "%i", setup.specular);
    set_.add_define("PARALLAX", "%i", setup.parallax);
    set_.add_define("NORMALMAP", "%i", setup.normalmap);
    set_.add_define("TERRAIN", "%i", setup.terrain);
    set_.add_define("DEPTH", "%i", setup.depth);
    set_.add_define("WAVE", "%i", setup.wave);
}

void MultyShaderDynamic20::vertex_name(ShaderName& name) const {
    const Setup& s = setup;
    name.format("vs-dyn20%s%s%s%s%s%s%s%s%s%s%s%s", suffix(kBones, s.bones), suffix(kTerrain, s.terrain),
                suffix(kEnvmap, s.envmap), suffix(kLight, s.light), suffix(kLmask, s.lmask),
                suffix(kAmbient, s.ambient), suffix(kSpecular, s.specular), suffix(kNormalmap, s.normalmap),
                suffix(kParallax, s.parallax), suffix(kLmode, s.lmode), suffix(kDepth, s.depth),
                suffix(kWave, s.wave));
}

// BONES and WAVE are missing from the pixel name, as from pixel_index(): Setups that differ only
// in those two share one pixel shader.
void MultyShaderDynamic20::pixel_name(ShaderName& name) const {
    const Setup& s = setup;
    name.format("ps-dyn20%s%s%s%s%s%s%s%s%s%s", suffix(kTerrain, s.terrain), suffix(kEnvmap, s.envmap),
                suffix(kLight, s.light), suffix(kLmask, s.lmask), suffix(kAmbient, s.ambient),
                suffix(kSpecular, s.specular), suffix(kNormalmap, s.normalmap), suffix(kParallax, s.parallax),
                suffix(kLmode, s.lmode), suffix(kDepth, s.depth));
}

int32_t MultyShaderDynamic20::vertex_index() const {
    const Setup& s = setup;
    if (!s.in_range()) return refuse_index("Dynamic20", "vertex");
    // Vertex shaders have no SPECULAR 2 of their own: it takes SPECULAR 1's.
    const int32_t specular = s.specular > 1 ? 1 : s.specular;
    // The radixes, with 5 for BONES in front, multiply to 324000, which is kVertexPointers. WAVE
    // is the fastest digit: LMODE 1 and WAVE 2 with the rest at 0 give 1 * 3 + 2 = 5. Reordering
    // the calls moves every variant, but loading and selecting both go through here and stay in
    // step.
    return MixedRadix(s.bones)
        .then(2, s.depth)
        .then(3, s.terrain)
        .then(5, s.envmap)
        .then(3, s.light)
        .then(2, s.lmask)
        .then(5, s.ambient)
        .then(2, specular)
        .then(2, s.normalmap)
        .then(2, s.parallax)
        .then(3, s.lmode)
        .then(3, s.wave)
        .value;
}

int32_t MultyShaderDynamic20::pixel_index() const {
    const Setup& s = setup;
    if (!s.in_range()) return refuse_index("Dynamic20", "pixel");
    // The radixes multiply to 32400, which is kPixelPointers. DEPTH is the top digit and weighs
    // 16200, so DEPTH 1 with LMODE 2 and the rest at 0 gives 16202.
    return MixedRadix(s.depth)
        .then(3, s.terrain)
        .then(5, s.envmap)
        .then(3, s.light)
        .then(2, s.lmask)
        .then(5, s.ambient)
        .then(3, s.specular)
        .then(2, s.normalmap)
        .then(2, s.parallax)
        .then(3, s.lmode)
        .value;
}

bool MultyShaderDynamic20::next_vertex(bool first) {
    Setup& s = setup;
    // The wheel order sets only the order of loading, not the indexes. The wheels span 324000
    // combinations, and valid() is asked about each of them.
    const Wheel wheels[] = {{&s.normalmap, 1}, {&s.wave, 2},  {&s.lmode, 2},   {&s.ambient, 4},
                            {&s.envmap, 4},    {&s.light, 2}, {&s.lmask, 1},   {&s.specular, 1},
                            {&s.depth, 1},     {&s.bones, 4}, {&s.terrain, 2}, {&s.parallax, 1}};
    int32_t* const reset[] = {&s.depth,   &s.parallax, &s.bones, &s.terrain, &s.normalmap, &s.envmap,
                              &s.ambient, &s.light,    &s.lmask, &s.lmode,   &s.specular,  &s.wave};
    return enumerate(first, wheels, reset, true, [&s] { return s.valid(); });
}

bool MultyShaderDynamic20::next_pixel(bool first) {
    Setup& s = setup;
    const Wheel wheels[] = {{&s.depth, 1},  {&s.parallax, 1}, {&s.terrain, 2}, {&s.normalmap, 1},
                            {&s.envmap, 4}, {&s.ambient, 4},  {&s.light, 2},   {&s.lmask, 1},
                            {&s.lmode, 2},  {&s.specular, 2}};
    // WAVE is set to 0 although it has no wheel, because add_defines() passes it to pixel shaders
    // as well. BONES is left as the Setup holds it.
    int32_t* const reset[] = {&s.depth, &s.parallax, &s.terrain, &s.normalmap, &s.envmap, &s.ambient,
                              &s.light, &s.lmask,    &s.lmode,   &s.specular,  &s.wave};
    return enumerate(first, wheels, reset, true, [&s] { return s.valid(); });
}

void MultyShaderDynamic20::vertex_model(int32_t& major, int32_t& minor) const {
    major = setup.parallax > 1 ? 3 : 2;
    minor = 0;
}

void MultyShaderDynamic20::pixel_model(int32_t& major, int32_t& minor) const {
    vertex_model(major, minor);
}

// --- Water families

bool WaterSetup::in_range() const {
    return within(ambient, kAmbientLast) && within(bones, kBonesLast) && within(light, kLightLast) &&
           within(lmode, kLmodeLast) && within(specular, kSpecularLast) && within(water, kWaterLast) &&
           within(wave, kWaveLast);
}

MultyShaderWater20::MultyShaderWater20(ShaderSet& set, int32_t source_id, int32_t vertex_base_slot,
                                       int32_t pixel_base_slot)
    : MultyShader(set, source_id, vertex_base_slot, pixel_base_slot, kVertexPointers, kPixelPointers) {}

void MultyShaderWater20::add_defines() {
    set_.build_defines();
    // Both water families define all seven switches on both sides, including those that a side's
    // name or index leaves out.
    set_.add_define("WATER", "%i", setup.water);
    set_.add_define("BONES", "%i", setup.bones);
    set_.add_define("AMBIENT", "%i", setup.ambient);
    set_.add_define("LIGHT", "%i", setup.light);
    set_.add_define("LMODE", "%i", setup.lmode);
    set_.add_define("SPECULAR", "%i", setup.specular);
    set_.add_define("WAVE", "%i", setup.wave);
}

void MultyShaderWater20::vertex_name(ShaderName& name) const {
    const Setup& s = setup;
    name.format("vs-water20%s%s%s%s%s%s", suffix(kWater, s.water), suffix(kBones, s.bones),
                suffix(kAmbient, s.ambient), suffix(kLight, s.light), suffix(kSpecular, s.specular),
                suffix(kWave, s.wave));
}

void MultyShaderWater20::pixel_name(ShaderName& name) const {
    const Setup& s = setup;
    name.format("ps-water20%s%s%s%s%s", suffix(kWater, s.water), suffix(kAmbient, s.ambient),
                suffix(kLight, s.light), suffix(kSpecular, s.specular), suffix(kLmode, s.lmode));
}

int32_t MultyShaderWater20::vertex_index() const {
    const Setup& s = setup;
    // The vertex index has room for SPECULAR 0 and 1 only.
    if (!s.in_range() || s.specular > 1) return refuse_index("Water20", "vertex");
    // A mixed radix number written out, with AMBIENT as the top digit. The largest values, 4, 4,
    // 2, 1, 2 and 2 in the order of the formula, give 1349, the last of the 1350 pointers.
    return ((((s.ambient * 5 + s.bones) * 3 + s.light) * 2 + s.specular) * 3 + s.water) * 3 + s.wave;
}

int32_t MultyShaderWater20::pixel_index() const {
    const Setup& s = setup;
    if (!s.in_range()) return refuse_index("Water20", "pixel");
    // BONES and WAVE take no part, so Setups that differ only there share a pixel shader. The five
    // digits give 5 * 3 * 3 * 3 * 3 = 405 indexes.
    return (((s.ambient * 3 + s.light) * 3 + s.lmode) * 3 + s.specular) * 3 + s.water;
}

// Depends on the shader set's current profiles as well as on the Setup, so the same switches can
// be accepted at one moment and refused at another. The passes must set the profiles before a walk
// starts.
bool MultyShaderWater20::valid_common() const {
    const Setup& s = setup;
    if (s.ambient != 0 && s.ambient != 1 && s.ambient != 4) return false;
    if (s.lmode > 1) return false;
    // Ambient with light needs the extended profiles on both sides; while
    // loading one of them is always the basic one.
    if (s.ambient != 0 && s.light != 0 && !(set_.vertex_profile() != 0 && set_.pixel_profile() != 0)) {
        return false;
    }
    // LMODE and SPECULAR have no meaning here without a light.
    if (s.light == 0 && (s.lmode != 0 || s.specular != 0)) return false;
    return true;
}

// Adds one rule to the shared ones: a surface with neither light nor ambient is refused. The
// derived family overrides this to drop that rule.
bool MultyShaderWater20::valid() const {
    if (!valid_common()) return false;
    return !(setup.light == 0 && setup.ambient == 0);
}

bool MultyShaderWater20::next_vertex(bool first) {
    Setup& s = setup;
    // LMODE has no wheel and stays at 0, in line with the vertex name and index, which do not
    // contain it. With one profile at 0, valid() accepts 270 of the 1350 combinations: 90 with
    // ambient only and 180 with light only.
    const Wheel wheels[] = {{&s.ambient, 4},  {&s.bones, 4}, {&s.light, 2},
                            {&s.specular, 1}, {&s.wave, 2},  {&s.water, 2}};
    int32_t* const reset[] = {&s.ambient, &s.bones, &s.light, &s.lmode, &s.specular, &s.water, &s.wave};
    return enumerate(first, wheels, reset, true, [this] { return valid(); });
}

bool MultyShaderWater20::next_pixel(bool first) {
    Setup& s = setup;
    const Wheel wheels[] = {{&s.ambient, 4}, {&s.light, 2}, {&s.lmode, 2}, {&s.specular, 2}, {&s.water, 2}};
    int32_t* const reset[] = {&s.ambient, &s.bones, &s.light, &s.lmode, &s.specular, &s.water};
    // Passing false takes the all-zero combination although valid() refuses it for having neither
    // light nor ambient. It is the one such variant loaded: when WATER later becomes 1 or 2 with
    // the rest at 0, the rule applies.
    return enumerate(first, wheels, reset, false, [this] { return valid(); });
}

void MultyShaderWater20::vertex_model(int32_t& major, int32_t& minor) const {
    major = 1;
    minor = 1;
}

void MultyShaderWaterNorm20::vertex_name(ShaderName& name) const {
    const Setup& s = setup;
    name.format("vs-waternorm20%s%s%s%s%s%s%s", suffix(kWater, s.water), suffix(kBones, s.bones),
                suffix(kAmbient, s.ambient), suffix(kLight, s.light), suffix(kSpecular, s.specular),
                suffix(kLmode, s.lmode), suffix(kWave, s.wave));
}

void MultyShaderWaterNorm20::pixel_name(ShaderName& name) const {
    const Setup& s = setup;
    name.format("ps-waternorm20%s%s%s%s%s", suffix(kWater, s.water), suffix(kAmbient, s.ambient),
                suffix(kLight, s.light), suffix(kSpecular, s.specular), suffix(kLmode, s.lmode));
}

// Accepts surfaces without light and ambient, which the base family refuses. The base class
// enumerators are overridden too, so this rule serves this family's own walks.
bool MultyShaderWaterNorm20::valid() const {
    return valid_common();
}

bool MultyShaderWaterNorm20::next_vertex(bool first) {
    Setup& s = setup;
    const Wheel wheels[] = {{&s.ambient, 4},  {&s.bones, 4}, {&s.light, 2}, {&s.lmode, 2},
                            {&s.specular, 1}, {&s.wave, 2},  {&s.water, 2}};
    int32_t* const reset[] = {&s.ambient, &s.bones, &s.light, &s.lmode, &s.specular, &s.water, &s.wave};
    // The all-zero combination would pass valid() here, so skipping its test changes nothing in
    // the result.
    return enumerate(first, wheels, reset, false, [this] { return valid(); });
}

bool MultyShaderWaterNorm20::next_pixel(bool first) {
    Setup& s = setup;
    const Wheel wheels[] = {{&s.ambient, 4}, {&s.light, 2}, {&s.lmode, 2}, {&s.specular, 2}, {&s.water, 2}};
    // BONES and WAVE keep whatever the Setup held. The pixel name does not contain them and
    // pixel_index() only checks their range, but add_defines() still passes them on.
    int32_t* const reset[] = {&s.ambient, &s.light, &s.lmode, &s.specular, &s.water};
    return enumerate(first, wheels, reset, false, [this] { return valid(); });
}

void MultyShaderWaterNorm20::vertex_model(int32_t& major, int32_t& minor) const {
    major = 2;
    minor = 0;
}

// --- MultyShaderVertexDebug

bool MultyShaderVertexDebug::Setup::in_range() const {
    return within(bones, kBonesLast) && within(vertexdebug, kVertexDebugLast);
}

MultyShaderVertexDebug::MultyShaderVertexDebug(ShaderSet& set)
    : MultyShader(set, 210, 28, 35, kVertexPointers, kPixelPointers) {}

void MultyShaderVertexDebug::add_defines() {
    set_.build_defines();
    set_.add_define("BONES", "%i", setup.bones);
    set_.add_define("VERTEXDEBUG", "%i", setup.vertexdebug);
}

void MultyShaderVertexDebug::vertex_name(ShaderName& name) const {
    name.format("vs-vd%s%s", suffix(kBones, setup.bones), suffix(kVertexDebug, setup.vertexdebug));
}

void MultyShaderVertexDebug::pixel_name(ShaderName& name) const {
    name.assign("ps-vd-vertexdebug");
}

int32_t MultyShaderVertexDebug::vertex_index() const {
    if (!setup.in_range()) return refuse_index("VertexDebug", "vertex");
    // Eight debug views for each bone count: BONES 2 with VERTEXDEBUG 3 gives 2 * 8 + 3 = 19, and
    // the largest index is 39 of 40 pointers.
    return setup.bones * 8 + setup.vertexdebug;
}

int32_t MultyShaderVertexDebug::pixel_index() const {
    // One pixel shader serves every Setup, so no switch is read and even an out-of-range Setup
    // gets it.
    return 0;
}

bool MultyShaderVertexDebug::next_vertex(bool first) {
    Setup& s = setup;
    const Wheel wheels[] = {{&s.vertexdebug, 7}, {&s.bones, 4}};
    int32_t* const reset[] = {&s.vertexdebug, &s.bones};
    // Every combination is built, so the rule accepts all and the walk yields the full 40.
    return enumerate(first, wheels, reset, true, [] { return true; });
}

bool MultyShaderVertexDebug::next_pixel(bool first) {
    // True on the first call and false on the next, which makes the loop in load_all() run exactly
    // once without touching the Setup.
    return first;
}

void MultyShaderVertexDebug::vertex_model(int32_t& major, int32_t& minor) const {
    major = 1;
    minor = 1;
}
