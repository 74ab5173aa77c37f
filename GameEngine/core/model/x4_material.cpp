/*
 * Turns a stored material record into a run-time material and hands its state to the renderer. A
 * record is read from a stream, setup() copies it and derives flags, sort key, blend values and
 * colours, allocate() picks textures by the video preset and the capability table, and apply()
 * binds them, writes shader constants and updates the pass state. The flags word and the kind
 * fields carry the decisions of one step to the next, so setup() has to run before allocate().
 * Light sets may recolour a material in between, and fall_back() reduces a failed one to a plain
 * type.
 */
#include "core/model/x4_material.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/render_core.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "core/scene/light_set.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"

namespace {

// Sizes the table and bounds the lookup in material_capabilities(). If it grows without a new row,
// C++ fills the gap with zeros and that type has no capabilities.
constexpr int32_t kTypeCount = 61;

// Capability words by material type, columns 0, 1 and 2.
constexpr uint32_t kCapabilities[kTypeCount][3] = {
    {0x20, 0, 0},            // 0
    {0x20, 0x10, 0x10},      // 1
    {0x20, 0x1010, 0x1010},  // 2
    {0x20, 0, 0},            // 3
    {0x20, 0x10, 0x10},      // 4
    {0x20, 0x1010, 0x1010},  // 5
    {0xa0, 0x84, 0x84},      // 6
    {0xa0, 0x94, 0x94},      // 7
    {0xa0, 0x1094, 0x1094},  // 8
    {0xa0, 0x84, 0x84},      // 9
    {0xa0, 0x94, 0x94},      // 10
    {0xa0, 0x1094, 0x1094},  // 11
    {0xa0, 0x84, 0x284},     // 12
    {0xa0, 0x8c, 0x28c},     // 13
    {0xa0, 0x84, 0x284},     // 14
    {0xa0, 0x84, 0x28c},     // 15
    {0x20, 0, 0},            // 16
    {0x20, 0, 0},            // 17
    {0x20, 0x100, 0x100},    // 18
    {0x20, 0x100, 0x100},    // 19
    {0xa0, 0x110, 0x110},    // 20
    {0xa0, 0x110, 0x110},    // 21
    {0xa0, 0x184, 0x184},    // 22
    {0xa0, 0x194, 0x194},    // 23
    {0xa0, 0x194, 0x194},    // 24
    {0xa0, 0x194, 0x194},    // 25
    {0x4a0, 0x480, 0x480},   // 26
    {0x4a0, 0x480, 0x480},   // 27
    {0x4a0, 0x480, 0x480},   // 28
    {0xa0, 0x184, 0x384},    // 29
    {0xa0, 0x18c, 0x38c},    // 30
    {0xa0, 0x184, 0x384},    // 31
    {0xa0, 0x184, 0x38c},    // 32
    {0xa0, 0x94, 0x294},     // 33
    {0xa0, 0x109c, 0x129c},  // 34
    {0xa0, 0x94, 0x294},     // 35
    {0xa0, 0x109c, 0x129c},  // 36
    {0xa0, 0x94, 0x294},     // 37
    {0xa0, 0x109c, 0x129c},  // 38
    {0xa0, 0x109c, 0x129c},  // 39
    {0xa0, 0x109c, 0x129c},  // 40
    {0xa0, 0x9c, 0x29c},     // 41
    {0xa0, 0x109c, 0x129c},  // 42
    {0xa0, 0x9c, 0x29c},     // 43
    {0xa0, 0x109c, 0x129c},  // 44
    {0xa0, 0x9c, 0x29c},     // 45
    {0xa0, 0x109c, 0x129c},  // 46
    {0xa0, 0x109c, 0x129c},  // 47
    {0xa0, 0x109c, 0x129c},  // 48
    {0xa0, 0x884, 0x884},    // 49
    {0xa0, 0x894, 0x894},    // 50
    {0xa0, 0x1894, 0x1894},  // 51
    {0xa0, 0x884, 0xa84},    // 52
    {0xa0, 0x88c, 0xa8c},    // 53
    {0xa0, 0x89c, 0xa9c},    // 54
    {0xa0, 0x189c, 0x1a9c},  // 55
    {0xa0, 0x89c, 0xa9c},    // 56
    {0xa0, 0x189c, 0x1a9c},  // 57
    {0x20, 0, 0},            // 58
    {0x20, 0, 0},            // 59
    {0x20, 0, 0},            // 60
};

// Indexed by run-time slot. The stored slots use the same numbers at the front (0 diffuse, 1
// lightmap, 2 environment, 3 terrain), which is why the checks on stored references can print
// these names too.
const char* const kSlotNames[X4Material::kSlotCount] = {
    "Diffuse",   "Lightmap",       "Environment",     "Terrain",         "Specular",  "NormalMap",
    "HeightMap", "TerainSpecular", "TerainNormalMap", "TerainHeightMap", "LightMask",
};

// The pixel shader's stage list each run-time slot binds through; -1 none.
constexpr int32_t kSlotStageList[X4Material::kSlotCount] = {0, 1, 4, 6, 5, 2, 3, 9, 7, 8, -1};

// Vertex constants of the three wave rows: direction, then the other four.
constexpr int32_t kWaveDirectionConstant[MaterialWave::kRowCount] = {kVarWave1Dir, 50, 0};
constexpr int32_t kWaveParameterConstant[MaterialWave::kRowCount] = {kVarWave1PowerFreqAmpScale, 51, 0};

constexpr int32_t kPixelScaleConstant = kVarLightGloss;
// The filter kind of the first four slots of "@" textures at 1280×1024.
constexpr int32_t kWideScreenFilterKind = 14;
// The alpha-compare capability (greater or equal) that the alpha-test states need.
constexpr uint32_t kAlphaCompareGreaterEqual = 0x40;

// The active video preset; the defaults without a render device.
const VideoSettings& active_preset() {
    // Static because a reference is returned, which has to outlive the call.
    static const VideoSettings kDefaults;
    RenderDevice* device = RenderDevice::instance();
    return device ? device->current_mode() : kDefaults;
}

// Without a device the answer is no, and setup() then starts with blend state 0 whatever the
// record's state group says.
bool alpha_states_supported() {
    RenderDevice* device = RenderDevice::instance();
    return device && (device->device_caps().alpha_cmp_caps & kAlphaCompareGreaterEqual) != 0;
}

// These types blend even at full opacity, see set_opacity(), and allocate() marks them with
// kWater.
bool is_water_type(int32_t type) {
    return type >= 26 && type <= 28;
}

// A reference back to its constructed state, any handler given back first.
void empty_reference(TextureRef& reference) {
    reference.release(false);
    // Binding and allocation test in_use to see whether a slot takes part, so an emptied slot is
    // passed over.
    reference.in_use = 0;
    reference.kind = TextureRef::kKind2D;
    reference.address_u = 0;
    reference.address_v = 0;
    reference.option = 0;
    reference.name.clear();
    reference.base_name.clear();
    reference.current_frame = 0;
}

Vector4 row_of(const Vector3& v, float w) {
    return {v.x, v.y, v.z, w};
}

// Row = 2 × c × factor; the fourth component stays.
void set_color_row(Vector4& row, const Vector3& c, const Vector3& factor) {
    // The doubling makes 0.5 the neutral input: 0.5 with a factor of 1 gives 1.0. Code that needs
    // the plain colour, such as color() and the fixed-function ambient, halves the row again. The
    // fourth component is left alone because row 0 keeps the opacity there.
    row.x = 2.0f * c.x * factor.x;
    row.y = 2.0f * c.y * factor.y;
    row.z = 2.0f * c.z * factor.z;
}

bool specular_present(const Vector4& row) {
    const float kThreshold = 0.0001f;
    // One component at or above the threshold is enough: (0, 0, 0.01) counts as present, (0, 0,
    // 0.00005) does not. Negative components count as dark, and because the test is negated a NaN
    // counts as present.
    return !(row.x < kThreshold && row.y < kThreshold && row.z < kThreshold);
}

// Decimal digits at text; their value (held below 10^9) and the text after them.
const char* read_digits(const char* text, int32_t& value) {
    value = 0;
    while (*text >= '0' && *text <= '9') {
        // The test comes before the multiplication, so the largest result is 99999999 * 10 + 9 =
        // 999999999, which fits. Further digits are skipped but not added: "12345678901" gives
        // 123456789. Text without digits gives 0 and is returned unmoved.
        if (value < 100000000) value = value * 10 + (*text - '0');
        ++text;
    }
    return text;
}

// The first occurrence of the marker starting within the first `limit` characters; -1 none.
int32_t find_marker(const char* text, const char* marker, int32_t limit) {
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    // Both characters of the marker must lie inside the string, hence i + 1 against the length; an
    // empty or one-character text never enters the loop.
    for (int32_t i = 0; i < limit && i + 1 < length; ++i) {
        if (text[i] == marker[0] && text[i + 1] == marker[1]) return i;
    }
    return -1;
}

// The next sort key; a stored order at the top of the range stays there.
int32_t one_later(int32_t key) {
    return key < INT32_MAX ? key + 1 : key;
}

float inverse_or_one(float value) {
    // A stored zero would otherwise put an infinity into the wave constants.
    return value != 0.0f ? 1.0f / value : 1.0f;
}

}  // namespace

// ---- the stored record

int32_t MaterialParams::read(DataStream& stream) {
    // The fields go into a local copy, so a record that breaks off leaves this object with default
    // values and not a mix of old and new. Once ok is false, && skips the remaining reads. The
    // caller takes a negative total as failure.
    MaterialParams p;
    int32_t total = 0;
    bool ok = add_count(total, read_value(stream, p.type)) && add_count(total, read_value(stream, p.group)) &&
              add_count(total, read_value(stream, p.options));
    // The order is the stream layout: write() lists the same floats in the same sequence, and a
    // change in one has to be made in the other.
    for (float* f : {&p.color_a.x, &p.color_a.y, &p.color_a.z, &p.color_b.x, &p.color_b.y, &p.color_b.z,
                     &p.pixel_scale}) {
        ok = ok && add_count(total, read_value(stream, *f));
    }
    ok = ok && add_count(total, read_value(stream, p.sort_order)) &&
         add_count(total, read_value(stream, p.alpha_test));
    // Nothing here interprets the kept fields; they are read only so that write() can put them
    // back and a record survives a round trip.
    for (uint8_t& b : p.kept_45) ok = ok && add_count(total, read_value(stream, b));
    ok = ok && add_count(total, read_value(stream, p.opacity)) &&
         add_count(total, read_value(stream, p.transparent)) &&
         add_count(total, read_value(stream, p.kept_56)) &&
         add_count(total, read_value(stream, p.state_group)) &&
         add_count(total, read_value(stream, p.blend_kind)) &&
         add_count(total, read_value(stream, p.kept_68)) &&
         add_count(total, read_value(stream, p.dynamic_stream)) &&
         add_count(total, read_value(stream, p.wave_scale)) &&
         add_count(total, read_value(stream, p.wave_period));
    for (uint32_t& w : p.kept_84) ok = ok && add_count(total, read_value(stream, w));
    ok = ok && add_count(total, read_value(stream, p.kept_96)) &&
         add_count(total, read_value(stream, p.angle_a)) && add_count(total, read_value(stream, p.angle_b)) &&
         add_count(total, read_value(stream, p.scale_a)) && add_count(total, read_value(stream, p.scale_b));
    *this = ok ? p : MaterialParams();
    return total;
}

// Mirrors read() field by field, the kept ones included. The && chain stops at the first value
// that cannot be written, so nothing follows a gap.
int32_t MaterialParams::write(DataStream& stream) const {
    int32_t total = 0;
    bool ok = add_count(total, write_value(stream, type)) && add_count(total, write_value(stream, group)) &&
              add_count(total, write_value(stream, options));
    for (float f : {color_a.x, color_a.y, color_a.z, color_b.x, color_b.y, color_b.z, pixel_scale}) {
        ok = ok && add_count(total, write_value(stream, f));
    }
    ok = ok && add_count(total, write_value(stream, sort_order)) &&
         add_count(total, write_value(stream, alpha_test));
    for (uint8_t b : kept_45) ok = ok && add_count(total, write_value(stream, b));
    ok = ok && add_count(total, write_value(stream, opacity)) &&
         add_count(total, write_value(stream, transparent)) &&
         add_count(total, write_value(stream, kept_56)) &&
         add_count(total, write_value(stream, state_group)) &&
         add_count(total, write_value(stream, blend_kind)) &&
         add_count(total, write_value(stream, kept_68)) &&
         add_count(total, write_value(stream, dynamic_stream)) &&
         add_count(total, write_value(stream, wave_scale)) &&
         add_count(total, write_value(stream, wave_period));
    for (uint32_t w : kept_84) ok = ok && add_count(total, write_value(stream, w));
    ok = ok && add_count(total, write_value(stream, kept_96)) &&
         add_count(total, write_value(stream, angle_a)) && add_count(total, write_value(stream, angle_b)) &&
         add_count(total, write_value(stream, scale_a)) && add_count(total, write_value(stream, scale_b));
    return total;
}

int32_t X4MaterialRecord::read(DataStream& stream) {
    // Textures held from an earlier read are given back before new references are filled in.
    // release() empties only the slots; the parameters are replaced by their own read, and after a
    // failed texture read they stay as loaded.
    release();
    int32_t total = 0;
    const int32_t block = params.read(stream);
    if (block < 0) {
        log_error("Material record cut short in its parameter block");
        return block;
    }
    total += block;
    for (int32_t i = 0; i < kStoredSlots; ++i) {
        const int32_t got = slots[i].read(stream);
        if (got < 0) {
            log_error("Can't read material %s texture", X4Material::slot_name(i));
            // A failed read leaves no half-read reference behind.
            release();
            return got;
        }
        total += got;
    }
    return total;
}

int32_t X4MaterialRecord::write(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, params.write(stream))) return total;
    for (const TextureRef& slot : slots) {
        if (!add_count(total, slot.write(stream))) return total;
    }
    return total;
}

void X4MaterialRecord::assign(const X4MaterialRecord& other) {
    if (&other == this) return;
    params = other.params;
    for (int32_t i = 0; i < kStoredSlots; ++i) slots[i].assign(other.slots[i]);
}

void X4MaterialRecord::release() {
    // Leaves params as they are, so the record still describes its material without textures.
    for (TextureRef& slot : slots) empty_reference(slot);
}

// ---- the wave

bool read_material_wave(const char* material, const char* key, const char* value, MaterialWave& wave) {
    // The wave1_x variable serves twice: first its text, or those of its children, say which key
    // and value the wave belongs to, then it is read as the first wave's x direction. The output
    // is written only after the match and all the number reads have succeeded, so a false return
    // leaves the caller's wave untouched. A missing variable tree is logged, a missing path is
    // just a material without a wave.
    ScriptVariableStore* store = ScriptVariableStore::instance();
    ScriptVariable* root = store ? store->globals().tree() : nullptr;
    Text512 path;
    path.format("materials.mat_%s.wave.wave1_x", material ? material : "");
    if (!root) return log_error("\n\nCan't find script variable [%s.%s]", "globals", path.c_str());
    if (!root->test(path.c_str())) return false;
    ScriptVariable* list = root->find(path.c_str());
    if (!list) return false;

    // Texts "key:value": the key must be the given key, the value the given
    // value unless either is absent. A null value is absent; an empty one
    // (the whole model's lookup) matches only texts without a value.
    auto matches = [key, value](const std::string& text) {
        // For example, "body:12" matches the key body with value 12 or with a null value, but not
        // with value 7. A plain "body" matches that key with any value.
        const size_t colon = text.find(':');
        const std::string text_key = text.substr(0, colon);
        const std::string text_value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
        if (text_key != (key ? key : "")) return false;
        if (text_value.empty() || !value) return true;
        return text_value == value;
    };
    bool found = false;
    // A variable without children is itself the only text. Otherwise just the children are tried,
    // up to the first match.
    if (list->child_count() == 0) found = matches(list->get_string());
    for (int32_t i = 0; i < list->child_count() && !found; ++i) found = matches(list->child(i).get_string());
    if (!found) return false;

    // The order fixes the offsets used below: v[0] to v[2] hold the offset, v[3] to v[8] the first
    // wave, v[9] to v[14] the second. A single missing number rejects the whole wave, even if it
    // belongs to a second wave that would not be used.
    static const char* const kNames[15] = {"offset_x",    "offset_y",   "offset_z",    "wave1_x",
                                           "wave1_y",     "wave1_z",    "wave1_scale", "wave1_freq",
                                           "wave1_amp",   "wave2_x",    "wave2_y",     "wave2_z",
                                           "wave2_scale", "wave2_freq", "wave2_amp"};
    float v[15];
    for (int32_t i = 0; i < 15; ++i) {
        path.format("materials.mat_%s.wave.%s", material ? material : "", kNames[i]);
        if (!ScriptVariableStore::get_global_float(path.c_str(), -1, v[i])) return false;
    }

    wave.count = 0;
    // Moves the scale from its place after the direction to the end of the row, where apply()
    // expects it. Direction 1, 0, 0 with scale 2, frequency 3 and amplitude 4 becomes 1, 0, 0, 0,
    // 3, 4, 2.
    auto fill_row = [&wave](int32_t row, const float* w) {
        // direction x, y, z, 0, frequency, amplitude, scale
        const float values[MaterialWave::kRowFloats] = {w[0], w[1], w[2], 0.0f, w[4], w[5], w[3]};
        for (int32_t i = 0; i < MaterialWave::kRowFloats; ++i) wave.rows[row][i] = values[i];
    };
    // Compares the squared length: (0.3, 0, 0) gives 0.09 and switches the wave off, (0.4, 0, 0)
    // gives 0.16 and keeps it. The second wave is looked at only when the first is on, so it never
    // stands alone. With the first one off the call still returns true, with a count of 0.
    auto long_enough = [](const float* d) { return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 0.1f; };
    if (long_enough(v + 3)) {
        wave.count = 1;
        for (int32_t i = 0; i < 3; ++i) wave.offset[i] = v[i];
        fill_row(0, v + 3);
        if (long_enough(v + 9)) {
            wave.count = 2;
            fill_row(1, v + 9);
        }
    }
    return true;
}

// ---- capability table

uint32_t material_capabilities(int32_t type, int32_t column) {
    // Outside the table the answer is no capabilities, which allocate() treats as a material
    // without the optional textures. Inside it the column matters: type 12 has 0x84 in column 1
    // and 0x284 in column 2.
    if (type < 0 || type >= kTypeCount || column < 0 || column > 2) return 0;
    return kCapabilities[type][column];
}

// Kinds 2 and 4 depend on a specular texture; allocate() lowers them to 1 and 3 when none is in
// use. A result other than 0 also sets kEnvironmentKind in setup(), one of the two reasons to load
// that texture.
int32_t material_envmap_kind(int32_t type) {
    switch (type) {
        case 1:
        case 4:
        case 7:
        case 10:
        case 20:
        case 21:
        case 24:
        case 25:
        case 33:
        case 35:
        case 37:
        case 39:
            return 3;
        case 2:
        case 5:
        case 8:
        case 11:
        case 34:
        case 36:
        case 38:
        case 40:
            return 4;
        case 41:
        case 43:
        case 45:
        case 47:
            return 1;
        case 42:
        case 44:
        case 46:
        case 48:
            return 2;
        default:
            return 0;
    }
}

// ---- the run-time material

const char* X4Material::slot_name(int32_t slot) {
    return slot >= 0 && slot < kSlotCount ? kSlotNames[slot] : "";
}

X4Material::~X4Material() {
    // The batch holds a plain pointer to its material, so it has to be cleared before this object
    // goes away. Another material in the batch is left alone.
    RenderCore* core = RenderCore::instance();
    if (core && core->dynamic_batch().material == this) core->dynamic_batch().material = nullptr;
}

// Brings a fresh or a used material to the same starting point. Emptying the slots gives back
// textures of an earlier use, and the cleared allocated mark lets allocate() run again.
void X4Material::init() {
    allocated = 0;
    params = MaterialParams();
    for (int32_t i = 0; i < kSlotCount; ++i) {
        filter_kinds[i] = i;
        empty_reference(slots[i]);
    }
    for (TextureRef& reference : stored) empty_reference(reference);
    opacity_value = 1.0f;
    sort_key = 0;
    blend_mode = 0;
    blend_state = 0;
    stage_mode = 6;
    depth_write = 1;
    flags = kOpacityBits;
    for (Vector4& row : colors) row = {1.0f, 1.0f, 1.0f, 1.0f};
    wave_constants = {1.0f, 1.0f, 1.0f};
    vector_a = {1.0f, 1.0f, 1.0f};
    vector_b = {1.0f, 1.0f, 1.0f};
    ambient_kind = 0;
    specular_kind = 0;
    terrain_kind = 0;
    nmap_kind = 0;
    envmap_kind = 0;
    mip_level = 0;
    anim_frames = 0;
    anim_fps = 0.0f;
    anim_horizontal = 1;
    fog_factor = 1.0f;
}

void X4Material::setup(const X4MaterialRecord& record) {
    // Has to come first: it resets flags, params and the stored references, so anything set before
    // it would be lost.
    init();
    if (record.params.options & 0x2) flags |= kOptionBit;
    params = record.params;
    for (int32_t i = 0; i < kStoredSlots; ++i) stored[i].assign(record.slots[i]);

    const VideoSettings& preset = active_preset();
    const bool wide_screen = preset.width == 1280 && preset.height == 1024;
    for (int32_t i = 0; i < kStoredSlots; ++i) {
        // The first character is the zero terminator for an empty name, so unused slots simply
        // keep their own number as filter kind.
        if (wide_screen && stored[i].base_name.c_str()[0] == '@') filter_kinds[i] = kWideScreenFilterKind;
    }

    // Parses the stored diffuse name, so the references must have been copied by now.
    setup_animated_texture();

    // Example: a scale of 4 and a period of 2 give 1, 0.25 and 0.5.
    wave_constants = {params.wave_scale * 0.25f, inverse_or_one(params.wave_scale),
                      inverse_or_one(params.wave_period)};
    colors[0] = {0.01f, 0.01f, 0.01f, 1.0f};
    // Rows 2 and 3 start as apply_color_set() would leave them under white light; a light set
    // later multiplies the same two record colours by its own. The specular test below needs row 2
    // to be filled.
    colors[2] =
        row_of({2.0f * params.color_b.x, 2.0f * params.color_b.y, 2.0f * params.color_b.z}, colors[2].w);
    colors[3] =
        row_of({2.0f * params.color_a.x, 2.0f * params.color_a.y, 2.0f * params.color_a.z}, colors[3].w);
    if (specular_present(colors[2])) flags |= kSpecularColor;
    if (stored[kLightmap].in_use) flags |= kLightmapStored;
    flags |= kNormalMapWanted | kHeightMapWanted;

    // Alpha-tested materials sort just behind others of the same stored order, and set_opacity()
    // can add one more step: order 5 with alpha test and blend kind 1 ends at 7.
    sort_key = params.alpha_test ? one_later(params.sort_order) : params.sort_order;
    // State groups 0, 1 and 2 become blend states 0, 2 and 1. State 2 makes set_opacity() turn
    // depth writing off for alpha-tested and opaque materials.
    static const int32_t kStateOfGroup[3] = {0, 2, 1};
    blend_state = params.state_group >= 0 && params.state_group <= 2 && alpha_states_supported()
                      ? kStateOfGroup[params.state_group]
                      : 0;
    fog_factor = 1.0f;
    stage_mode = 6;
    blend_mode = 0;
    envmap_kind = material_envmap_kind(params.type);
    if (envmap_kind != 0) flags |= kEnvironmentKind;

    const float kDegrees = 3.14159265358979f / 180.0f;
    const float a = params.angle_a * kDegrees;
    const float b = params.angle_b * kDegrees;
    // At 90 degrees and scale 1 this gives about (0.7, 0, 0.5), and vector_b, after its
    // normalisation, about (0.707, 0, 0.707).
    vector_a = {std::sin(a) * params.scale_a * 0.7f, std::cos(a) * params.scale_a * 0.7f, 0.5f};
    vector_b = {std::sin(b) * params.scale_b, std::cos(b) * params.scale_b, 1.0f};
    float length = std::sqrt(vector_b.x * vector_b.x + vector_b.y * vector_b.y + vector_b.z * vector_b.z);
    // The third component is 1, so an ordinary length is at least 1. The negated test is there for
    // a NaN, which fails every comparison.
    if (!(length > 0.0f)) length = 1.0f;
    vec3_scale(vector_b, 1.0f / length);

    // Reads blend_state and raises sort_key, so both must have their stored values by now.
    set_opacity(params.opacity);

    // At normal details or below, a material with a lightmap gives up its height map, and without
    // an environment kind also specular and normal map: type 18 loses those two, type 1 keeps
    // them. Clearing the flags is enough, because allocate() reads them before loading these
    // textures.
    if (preset.details <= VideoSettings::kDetailsNormal && (flags & kLightmapStored)) {
        if (envmap_kind == 0) {
            flags &= ~(kSpecularColor | kNormalMapWanted);
            specular_kind = 0;
            nmap_kind = 0;
        }
        flags &= ~(kHeightMapWanted | kLightmapStored);
    }
}

void X4Material::setup_animated_texture() {
    const char* name = stored[kDiffuse].base_name.c_str();
    const int32_t kSearchLimit = 126;
    // A name such as "sea#h8x12" means 8 frames side by side at 12 per second; "#v" stacks them.
    // "#h" wins if both occur, and a marker at the very start of the name is ignored. Without the
    // x after the frame count anim_frames stays 0, and apply() then writes no animation constant.
    int32_t at = find_marker(name, "#h", kSearchLimit);
    if (at < 0) {
        anim_horizontal = 0;
        at = find_marker(name, "#v", kSearchLimit);
    }
    if (at <= 0) return;
    int32_t frames = 0;
    int32_t fps = 0;
    const char* rest = read_digits(name + at + 2, frames);
    if (*rest != 'x') return;
    read_digits(rest + 1, fps);
    anim_frames = frames;
    anim_fps = static_cast<float>(fps);
    log_message("Setup animated texture [%s] %s for %i frames with PFS=%i", name,
                anim_horizontal ? "HORIZONTAL" : "VERTICAL", frames, fps);
}

void X4Material::set_opacity(float opacity) {
    flags |= kOpacitySet;
    // Zero only clears the opacity bits; the last opacity value, blend mode and depth setting
    // stay. Every other value chooses the blend mode anew for blend kinds 0 to 2.
    if (opacity == 0.0f) {
        flags &= ~kOpacityBits;
    } else {
        opacity_value = opacity;
        if (params.blend_kind == 1) {
            blend_mode = 7;
            depth_write = 0;
        } else if (params.blend_kind == 2) {
            blend_mode = 5;
            depth_write = 0;
        } else if (params.blend_kind == 0) {
            // The alpha test is asked first, so a tested material at opacity 0.5 gets mode 3 and
            // not 2. Of the transparent field only the low byte counts: 0x100 alone does not make
            // a material blended.
            if (params.alpha_test) {
                blend_mode = 3;
                depth_write = blend_state != 2 ? 1 : 0;
            } else if (is_water_type(params.type) || (params.transparent & 0xFF) != 0 || opacity < 1.0f) {
                blend_mode = 2;
                depth_write = 0;
            } else {
                blend_mode = 0;
                depth_write = blend_state != 2 ? 1 : 0;
            }
        }
    }
    // Row 0 carries the opacity to the shaders, and apply_color_set() replaces only the other
    // three components.
    colors[0].w = opacity_value;
    // Comes after the depth choices above, which need the blend state as it was on entry. For
    // example, blend kind 0 at opacity 0.5 gives mode 2 without depth writing, so the state
    // becomes 2 and the material sorts one later. An alpha-tested one entering with state 0 keeps
    // writing depth and its sort key.
    if (blend_mode >= 2) blend_state = 2;
    if (depth_write == 0 && blend_state == 2) sort_key = one_later(sort_key);
}

// Copies a stored reference into a run-time slot and looks it up under its base name plus the
// suffix, so one stored "rock" yields "rock", "rock-s" and "rock-n2". On failure the slot is
// emptied again, so later steps see it as unused; silent only suppresses the message for maps that
// may be absent.
bool X4Material::allocate_slot(int32_t stored_slot, int32_t slot, int32_t quality, const char* suffix,
                               bool alpha, bool silent) {
    TextureRef& reference = slots[slot];
    if (reference.handler) {
        return log_error("Material %s texture [%s] already allocated. Can't allocate twice", kSlotNames[slot],
                         reference.name.c_str());
    }
    reference.assign(stored[stored_slot]);
    std::string lookup = reference.base_name.str() + suffix;
    reference.base_name.assign(lookup);

    uint32_t allocation_flags = 0;
    if (params.type == 60) {
        allocation_flags = TextureRef::kLoadOption;
    } else if (params.type == 59) {
        allocation_flags = 0x300;
    } else if (params.type == 58) {
        allocation_flags = active_preset().sprite < 2 ? 0x200 : 0x300;
    }

    if (!reference.allocate(quality, mip_level, allocation_flags, silent)) {
        if (!silent)
            log_error("Can't allocate %s texture [%s%s].", kSlotNames[slot], reference.name.c_str(), suffix);
        drop_slot(slot);
        return false;
    }
    DXTextureHandler* handler = reference.handler;
    if ((flags & kLoadAtOnce) && handler && !handler->texture()) handler->allocate();
    // Asked for only by the two specular slots; the option then tells whether the picture has an
    // alpha channel.
    if (alpha && handler) reference.option = handler->has_alpha() ? 1 : 0;
    return true;
}

void X4Material::drop_slot(int32_t slot) {
    empty_reference(slots[slot]);
}

bool X4Material::allocate() {
    if (allocated) return log_error("Material already allocated");

    const VideoSettings& preset = active_preset();
    // Details of 1 or less use column 1, higher ones column 2. Column 0 is not reached from here.
    const int32_t column = preset.details <= 0 ? 1 : (preset.details > 2 ? 2 : preset.details);
    const uint32_t caps = material_capabilities(params.type, column);
    // Set or cleared, not just set: release() keeps the flags, so a second allocate() under
    // another preset would otherwise inherit the old answer.
    flags = (caps & kCapFlag8) ? (flags | kCaps80) : (flags & ~kCaps80);
    flags = is_water_type(params.type) ? (flags | kWater) : (flags & ~kWater);
    ambient_kind = 0;
    specular_kind = 0;
    nmap_kind = 0;
    const bool terrain = (caps & kCapTerrain) != 0;
    terrain_kind = !terrain ? 0 : ((flags & kOptionBit) ? 2 : 1);

    // Widths below 800 force quality 0, so 640 with quality 2 still loads at 0. Normal and height
    // maps follow their own setting, of which only 1 and 2 are accepted.
    const int32_t qc = preset.width >= 800 && preset.quality != 0 ? preset.quality : 0;
    const int32_t qn = preset.nmap == 1 || preset.nmap == 2 ? preset.nmap : 0;

    bool ok = allocate_slot(0, kDiffuse, qc, "", false, false);
    // The call stands left of && on purpose: with ok first, one failure would skip loading the
    // remaining textures and their messages.
    ok = allocate_slot(1, kLightmap, qc, "", false, false) && ok;

    // Needs the lightmap slot to be settled: kind 3 requires a lightmap in use.
    ambient_kind = (caps & kCapAmbient2) ? 2 : (slots[kLightmap].in_use ? 3 : 1);

    // Two separate reasons lead to the same texture: a specular colour, and an environment kind
    // that is weighted by it. Only the first one sets specular_kind.
    const bool specular_a = (flags & kSpecularColor) && (caps & kCapSpecular);
    const bool specular_b = (flags & kEnvironmentKind) && (caps & kCapEnvSpecular);
    if (!specular_a && !specular_b) {
        drop_slot(kSpecular);
    } else {
        const bool specular = allocate_slot(0, kSpecular, qc, "-s", true, false);
        ok = specular && ok;
        if (specular) {
            if (terrain)
                ok = allocate_slot(3, kTerrainSpecular, qc, "-s", true, false) && ok;
            else
                drop_slot(kTerrainSpecular);
        }
        if (specular_a) specular_kind = slots[kSpecular].in_use ? 2 : 1;
    }
    if (!(specular_b && slots[kSpecular].in_use)) {
        if (envmap_kind == 2) envmap_kind = 1;
        if (envmap_kind == 4) envmap_kind = 3;
    }

    ok = allocate_slot(3, kTerrain, qc, "", false, false) && ok;
    if (caps & kCapEnvironment) ok = allocate_slot(2, kEnvironment, qc, "", false, false) && ok;

    // A failure here does not touch ok: the material goes on without a normal map. On terrain the
    // diffuse and terrain maps come as a pair, so if the second is missing the first is dropped
    // too.
    if ((flags & kNormalMapWanted) && (caps & kCapNormalMap)) {
        bool normal = allocate_slot(0, kNormalMap, qn, "-n2", false, false);
        if (normal && terrain && !allocate_slot(3, kTerrainNormalMap, qn, "-n2", false, false)) {
            drop_slot(kNormalMap);
            normal = false;
        }
        if (normal) {
            nmap_kind = 1;
            if ((flags & kHeightMapWanted) && (caps & kCapHeightMap)) {
                if (allocate_slot(0, kHeightMap, qn, "-b", false, true) && terrain &&
                    !allocate_slot(3, kTerrainHeightMap, qn, "-b", false, false)) {
                    drop_slot(kHeightMap);
                }
            }
        } else {
            log_error("Expected compressed normal map for diffuse texture [%s]. Material nmap disabled",
                      stored[kDiffuse].base_name.c_str());
        }
    }
    // Also reached when no normal map was wanted. No height map has to be dropped here, since one
    // is loaded only after nmap_kind became 1.
    if (nmap_kind != 1) {
        drop_slot(kNormalMap);
        drop_slot(kTerrainNormalMap);
        nmap_kind = 0;
    }

    // The result is ignored because this mask is optional; an absent one leaves the slot empty.
    if (slots[kLightmap].in_use) allocate_slot(1, kLightMask, qc, "-lod", false, true);

    // After a failure the slots that did load keep their textures. release() has to give them back
    // before another try, since allocate_slot() refuses a slot that holds a handler.
    allocated = ok ? 1 : 0;
    return ok;
}

void X4Material::release(bool unload) {
    // Unlike init(), this keeps the parameters and stored references, so allocate() can be called
    // again without a new setup().
    for (TextureRef& slot : slots) slot.release(unload);
    allocated = 0;
    RenderCore* core = RenderCore::instance();
    if (core && core->dynamic_batch().material == this) core->dynamic_batch().material = nullptr;
}

namespace {

bool validate_stored_slots(const TextureRef* slots) {
    DXTextureManager* manager = DXTextureManager::instance();
    if (!manager) return log_error("Can't validate material textures: no texture manager");
    bool ok = true;
    // Runs through all slots even after a bad one, so a single pass logs each invalid texture.
    // Unused references count as valid.
    for (int32_t i = 0; i < X4MaterialRecord::kStoredSlots; ++i) {
        const TextureRef& reference = slots[i];
        if (!reference.in_use) continue;
        if (!manager->get_handler(reference.name.c_str(), DXTextureManager::kKindAnyFile, true)) {
            log_error("Invalid texture [%s]", kSlotNames[i]);
            ok = false;
        }
    }
    return ok;
}

}  // namespace

bool X4MaterialRecord::validate() const {
    return validate_stored_slots(slots);
}

bool X4Material::validate() const {
    return validate_stored_slots(stored);
}

// Works in two parts. The first fills either the fixed-function material or the constants and
// texture stages of the given shaders, each of which may be null. The second records blend and fog
// in the pass state and is skipped without one, which the batch's overload relies on.
void X4Material::apply(const MaterialApplyContext& context, ShaderObject* vertex, ShaderObject* pixel,
                       bool fixed_function) {
    if (fixed_function) {
        platform::Material device_material;
        device_material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        // Row 0 holds doubled colours, so a light of 0.4 stored as 0.8 goes out as 0.4 again; the
        // opacity was never doubled.
        device_material.ambient = {colors[0].x * 0.5f, colors[0].y * 0.5f, colors[0].z * 0.5f, colors[0].w};
        if (context.cache) context.cache->set_material(device_material);
    } else {
        if (vertex) {
            // Both zero tests matter: the frame count is a divisor, and a speed of 0 has nothing
            // to move. Example: 8 frames at speed 16 and game time 1 give 16 / 8 / 8 = 0.25 as
            // offset. It is not wrapped here and grows with time.
            if (anim_frames != 0 && anim_fps != 0.0f) {
                const float frames = static_cast<float>(anim_frames);
                const float u = static_cast<float>(anim_fps * context.game_time / frames) / frames;
                if (VertexData* c = vertex->constant(kVarTT0)) {
                    if (anim_horizontal)
                        c->set_xyzw(1.0f, 1.0f, u, 0.0f);
                    else
                        c->set_xyzw(1.0f, 1.0f, 0.0f, u);
                }
            }
            if (const MaterialWave* wave = context.wave) {
                if (VertexData* c = vertex->constant(kVarWaveOffset))
                    c->set_xyzw(wave->offset[0], wave->offset[1], wave->offset[2], 0.0f);
                for (int32_t i = 0; i < MaterialWave::kRowCount; ++i) {
                    const float* row = wave->rows[i];
                    if (VertexData* c = vertex->constant(kWaveDirectionConstant[i]))
                        c->set_xyzw(row[0], row[1], row[2], 0.0f);
                    if (VertexData* c = vertex->constant(kWaveParameterConstant[i]))
                        c->set_xyzw(row[3], row[4], row[5], row[6]);
                }
            }
        }
        if (pixel) {
            for (int32_t slot = 0; slot < kSlotCount; ++slot) {
                const int32_t list = kSlotStageList[slot];
                // The light mask has list -1 and is never bound by this loop.
                if (list < 0 || !slots[slot].in_use) continue;
                TextureStageList own;
                const TextureStageList* stages = &own;
                if (context.stage_lists) {
                    if (list >= context.stage_list_count) continue;
                    stages = &context.stage_lists[list];
                } else {
                    // Without lists from the caller the list number itself is the stage, so the
                    // normal map, slot 5, goes to stage 2. The local list is built anew for each
                    // slot, so no stage carries over from the previous one.
                    own.stages[0] = list;
                }
                slots[slot].bind_stages(*stages, filter_kinds[slot], context.high_quality, context.bind);
            }
            if (VertexData* c = pixel->constant(kPixelScaleConstant))
                c->set_xyzw(params.pixel_scale, 0, 0, 0);
            const DXTextureHandler* height_map = slots[kHeightMap].current_handler();
            if (height_map) {
                if (VertexData* c = pixel->constant(kVarHeightMapDimension)) {
                    c->set_xyzw(static_cast<float>(height_map->width), static_cast<float>(height_map->height),
                                0.0f, 0.0f);
                }
            }
        }
    }

    PassState* pass = context.pass;
    if (!pass) return;
    apply_blend(*pass);
    int32_t fog_mode = PassState::kFogOff;
    // Start from the values already in the pass: group 1 switches fog off and leaves the rest, so
    // the comparison below sees a change only in the mode.
    float start = pass->fog_start;
    float end = pass->fog_end;
    Vector3 color = pass->fog_color;
    if (params.group != 1) {
        fog_mode = PassState::kFogLinear;
        start = context.fog_start;
        end = context.fog_end;
        // These modes fog towards black in place of the scene's colour, and fog_factor does not
        // apply to them.
        const bool black = blend_mode == 4 || blend_mode == 7 || blend_mode == 8;
        color = black ? Vector3{0.0f, 0.0f, 0.0f} : context.fog_color;
        if (!black) vec3_scale(color, fog_factor);
    }
    // The applied mark is cleared only on a real difference, so consecutive materials with equal
    // fog do not disturb it.
    if (pass->fog_mode != fog_mode || pass->fog_start != start || pass->fog_end != end ||
        !vec3_equal(pass->fog_color, color)) {
        pass->fog_mode = fog_mode;
        pass->fog_start = start;
        pass->fog_end = end;
        pass->fog_color = color;
        pass->fog_applied = 0;
    }
}

void X4Material::apply_blend(PassState& pass) const {
    // Same scheme as the fog: alpha state and blend mode have separate marks, so a change in one
    // leaves the other's mark alone.
    if (pass.alpha_mode != blend_state) {
        pass.alpha_mode = blend_state;
        pass.alpha_applied = 0;
    }
    if (pass.blend_mode != blend_mode) {
        pass.blend_mode = blend_mode;
        pass.blend_applied = 0;
    }
}

void X4Material::apply_color_set(const LightSet& light_set) {
    // Checked before any row is written, so a group outside the set keeps its present colours.
    if (params.group != 0 && params.group != 1) {
        log_error("Material colour entry [%i] outside the light set [%s]", params.group,
                  light_set.name.c_str());
        return;
    }
    const LightSetBlock& c = params.group == 0 ? light_set.exterior : light_set.interior;
    const Vector3 one = {1.0f, 1.0f, 1.0f};
    set_color_row(colors[0], c.ambient, one);
    set_color_row(colors[1], c.diffuse, one);
    // Specular and environment light are tinted by the record's own colours: light 0.5 with a
    // record colour of 0.4 gives 2 * 0.5 * 0.4 = 0.4.
    set_color_row(colors[2], c.specular, params.color_b);
    set_color_row(colors[3], c.env, params.color_a);
    set_color_row(colors[4], c.main, one);
    set_color_row(colors[5], c.global, one);
    // The flag follows the new light and can go either way. allocate() reads it when deciding on
    // the specular texture, so a colour set applied afterwards does not load or drop one.
    flags = specular_present(colors[2]) ? (flags | kSpecularColor) : (flags & ~kSpecularColor);
}

void X4Material::fall_back() {
    // Logged first, because the lines below overwrite the values it prints.
    log_error("Failed material [%i]: [AMBIENT=%i][ENVMAP=%i][SPEC=%i][TERRAIN=%i][NMAP=%i]", params.type,
              ambient_kind, envmap_kind, specular_kind, terrain_kind, nmap_kind);
    stage_mode = 6;
    sort_key = 0;
    blend_mode = 0;
    blend_state = 0;
    colors[0] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int32_t i = 1; i < kColorRows; ++i) colors[i] = {1.0f, 1.0f, 1.0f, 1.0f};
    ambient_kind = 1;
    envmap_kind = 0;
    specular_kind = 0;
    terrain_kind = 0;
    nmap_kind = 0;
    params.alpha_test = 0;
    fog_factor = 1.0f;
    flags &= ~(kSpecularColor | kLightmapStored | kEnvironmentKind | kCaps80 | kWater);
    // Later lookups by type now see the fallback. The texture slots and the allocated mark are not
    // touched.
    params.type = kFallbackType;
}

namespace {

// Alpha (from the alpha constant, at most 1) and the colour of row 0 as bytes.
uint32_t packed_color(const Vector4& row) {
    // Clamped before the cast, since converting a negative float to an unsigned integer is
    // undefined. An opacity of 0.5 becomes 127, one above 1 becomes 255, and so does a NaN because
    // it fails the comparison.
    const float alpha = row.w < 1.0f ? row.w : 1.0f;
    const uint32_t a = static_cast<uint32_t>((alpha > 0.0f ? alpha : 0.0f) * 255.0f);
    return (a << 24) | color_to_rgb({row.x, row.y, row.z});
}

}  // namespace

bool X4Material::same_state(const X4Material& other) const {
    if (blend_state != other.blend_state || blend_mode != other.blend_mode || stage_mode != other.stage_mode)
        return false;
    // Compared as bytes, so differences too small to show do not split a batch: opacities 0.5 and
    // 0.501 both pack to 127. Of the colour rows only row 0 counts here; same_texture() adds row
    // 3.
    if (packed_color(colors[0]) != packed_color(other.colors[0])) return false;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (slots[i].current_handler() != other.slots[i].current_handler()) return false;
    }
    return true;
}

void X4Material::apply(RenderStateCache& cache, ShaderSet* shaders) {
    // The batch keeps the scene's fog; only the blend states are the material's.
    MaterialApplyContext context;
    context.cache = &cache;
    // The context has no pass, so this call sets the device material and returns before the fog
    // part.
    apply(context, nullptr, nullptr, true);
    if (!shaders) return;
    apply_blend(shaders->pass_state());
    shaders->pass_state().apply(cache, shaders);
}

bool X4Material::same_texture(const BatchMaterial& other) const {
    // Another kind of batch material makes the cast give null and never counts as the same
    // texture.
    const X4Material* material = dynamic_cast<const X4Material*>(&other);
    if (!material) return false;
    if (material == this) return true;
    return same_state(*material) && vec3_equal(color(), material->color());
}

Vector3 X4Material::color() const {
    // The batch doubles its colour (modulate 2x), as the shaders do with row 3.
    return {colors[3].x * 0.5f, colors[3].y * 0.5f, colors[3].z * 0.5f};
}
