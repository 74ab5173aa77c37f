/*
 * Runs a light placed in a scene on top of its shared X4Light resource, which it looks up through
 * the entry each time because it may not be loaded yet. Pushing allocates the resource, and
 * changes to the light set the dirty mark; simulate then rebuilds the bounds, inverse range, type
 * bits and light set. Drawing relies on those: affects picks the lights for a volume, add_fill
 * gathers fill colour, and the apply methods hand the light to the shaders or to the
 * fixed-function pipeline. Records keep the derived values and name the light set instead of
 * pointing to it.
 */
#include "core/scene/light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/foundation/data_stream.h"
#include "core/foundation/loading_progress.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_light_state.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "core/scene/light_set.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene.h"
#include "core/scene/scene_settings.h"
#include "core/scene/x4_light.h"
#include "platform/gfx/gfx_records.h"

LightServices::~LightServices() = default;

namespace {

// The index is the time-of-day number that is_active_now compares with, so this table and the
// marks below must keep the same order.
constexpr uint32_t kTimeOfDayWords[4] = {Light::kMorning, Light::kDay, Light::kEvening, Light::kNight};
constexpr const char* kTimeOfDayMarks[4] = {"morning", "day", "evening", "night"};
// The light's textures 0, 1 and 2 go to these samplers.
constexpr int32_t kLightSamplers[3] = {kVarLightMaskMap, kVarLightAttenuationMap, kVarLightCubeMap};

float length_of(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float inverse_or_zero(float value) {
    // A zero range gives 0 instead of infinity, so what is scaled by it collapses to zero.
    return value != 0.0f ? 1.0f / value : 0.0f;
}

// v times the matrix's three axis rows, without the position.
Vector3 rotate(const Vector3& v, const Matrix4x3& m) {
    return Vector3{v.x * m.x_axis.x + v.y * m.y_axis.x + v.z * m.z_axis.x,
                   v.x * m.x_axis.y + v.y * m.y_axis.y + v.z * m.z_axis.y,
                   v.x * m.x_axis.z + v.y * m.y_axis.z + v.z * m.z_axis.z};
}

Vector3 transform_point(const Vector3& p, const Matrix4x3& m) {
    const Vector3 r = rotate(p, m);
    return Vector3{r.x + m.position.x, r.y + m.position.y, r.z + m.position.z};
}

Vector3 turn_about_vertical(const Vector3& v) {
    Matrix3x3 turn;
    // A turn about the y axis, so the height of v does not change; placement_for_pass applies it
    // once or twice.
    matrix3_from_axis_angle(turn, Light::kHollywoodTurn, 0.0f, 1.0f, 0.0f);
    Vector3 out = v;
    vec3_transform_matrix3(out, turn);
    return out;
}

// The stages the shader reads the variable's sampler on.
TextureStageList sampler_stages(const VertexData& sampler) {
    TextureStageList list;
    // Bounded by both sizes, as the variable's slots and the stage list need not be equally long.
    for (int32_t slot = 0; slot < VertexData::kRegisterSlots && slot < TextureStageList::kMaxStages; ++slot)
        list.stages[slot] = sampler.register_index(slot);
    return list;
}

bool has_texture(X4Light& resource, int32_t index) {
    const TextureRef* texture = resource.get_texture(index);
    // A slot may hold a texture record that is not in use; that counts as no texture.
    return texture && texture->in_use;
}

// The texture projection of a directional light of radius R and distance D:
// x and y over the box width into 0..1, z over the distance.
Matrix4x3 directional_projection(float radius, float distance) {
    Matrix4x3 m = {};
    // With the offset of 0.5 below, a radius of 10 takes x = -10 to 0, x = 0 to 0.5 and x = 10 to
    // 1.
    m.x_axis = {inverse_or_zero(2.0f * radius), 0.0f, 0.0f};
    m.y_axis = {0.0f, inverse_or_zero(2.0f * radius), 0.0f};
    m.z_axis = {0.0f, 0.0f, inverse_or_zero(distance)};
    m.position = {0.5f, 0.5f, 0.0f};
    return m;
}

// The entry's allocation for a push: already allocated passes, a failed or
// unloaded entry fails, else the resource allocates under the save lock.
bool allocate_entry(X4LightData& record, X4Light* resource) {
    X4ResourceEntry& entry = record.entry;
    if (entry.has(kResourceAllocated)) return true;
    if (entry.has(kResourceUnavailable)) return false;
    if (!entry.has(kResourceHeaderLoaded) || !resource)
        return log_resource_error("First load async %s [%s] before loading requirements test", entry.title,
                                  entry.name.c_str());
    bool allocated = false;
    {
        // The lock covers just the allocation; its block ends before a failure is reported.
        SaveCoreLockGuard lock;
        // An entry without the allocated flag may still have an allocated resource; then only the
        // flag is set.
        allocated = resource->allocated() || resource->allocate(entry.name.c_str());
    }
    if (!allocated) {
        entry.flags &= ~kResourceAllocated;
        return entry.report("Allocation failed");
    }
    entry.flags |= kResourceAllocated;
    return true;
}

}  // namespace

Light* Light::create(X4LightData* entry, Scene* scene, const char* name, bool no_name) {
    if (!entry || entry->entry.has(kResourceUnavailable)) return nullptr;
    // With no_name the light gets an empty name, which carries no time-of-day mark and which
    // validate turns down.
    return new Light(entry, scene, no_name ? "" : name);
}

Light::Light(X4LightData* light_entry, Scene* owner, const char* name)
    : GameObject(light_entry ? light_entry->name() : ""), entry(light_entry), scene(owner) {
    light_name.assign(name ? name : "");
    // Null while the header is not loaded; the light then has no placement from the resource and
    // starts from kOn alone.
    if (X4Light* light = resource()) {
        set_world_matrix(light->get_matrix());
        if (!(light->flags & X4Light::kInitiallyHidden)) flags |= kShown;
    } else {
        flags = kOn;
    }
    // Must come after the branch above, which may assign flags outright and would wipe these bits.
    set_time_of_day_bits();
}

Light::~Light() {
    // A light destroyed while still pushed pops itself, so the entry's push_instance gets its
    // matching pop_instance.
    if (flags & (kPushed | kAllocated)) {
        log_message("Light [%s] is deallocated", get_name());
        pop();
    }
}

X4Light* Light::resource() const {
    if (!entry || !entry->entry.has(kResourceHeaderLoaded)) return nullptr;
    // Null as well when the entry holds some other kind of resource, so callers test the result
    // every time.
    return dynamic_cast<X4Light*>(entry->entry.data.get());
}

void Light::set_time_of_day_bits() {
    // Looks for the mark anywhere in the name, in lower case, and several may match. is_active_now
    // wants every set bit to agree with the time, so a light with two marks is active at no time.
    for (int32_t k = 0; k < 4; ++k)
        if (std::strstr(light_name.c_str(), kTimeOfDayMarks[k])) flags |= kTimeOfDayWords[k];
}

ObjectHandle Light::get_scene_handle() const {
    if (!scene) {
        report_object_error(this, "Memory broken in GameObject index access");
        return ObjectHandle();
    }
    return ObjectHandle(static_cast<const GameObject*>(scene));
}

bool Light::set_name(const char* name) {
    // Compares and looks up the name in the form it will be stored in.
    const Name128 wanted(name ? name : "");
    if (light_name == wanted.c_str()) return true;
    GameObject* other = scene ? scene->find_light(wanted.c_str()) : nullptr;
    // Finding this very light is no clash. On a real one the old name stays, and without a scene
    // no clash is looked for.
    if (other && other != this)
        return log_error("Light with name [%s] already exist in this scene", name ? name : "");
    light_name = wanted;
    return true;
}

void Light::set_placement(const Matrix4x3& placement) {
    Matrix4x3 unit = placement;
    float* lengths[3] = {&scale.x, &scale.y, &scale.z};
    for (int32_t axis = 0; axis < 3; ++axis) {
        Vector3& row = unit.row(axis);
        const float length = length_of(row);
        *lengths[axis] = length;
        if (length != 0.0f) vec3_scale(row, 1.0f / length);
    }
    set_world_matrix(unit);

    X4Light* light = resource();
    if (!light) return;
    LightServices* services = LightServices::instance();
    // The services' sky mode wins when it is 0 or more; otherwise the scene's time of day chooses
    // the light set.
    int32_t mode = services ? services->sky_light_mode() : -1;
    if (mode < 0) mode = scene ? scene->sky().time_of_day : -1;
    if (mode < 0 || mode >= X4Light::kLightSetCount) return;
    const char* name = light->light_sets[mode].c_str();
    LightSetLibrary* library = LightSetLibrary::instance();
    if (!*name || !library) return;
    // A set that is not found leaves the current one in place, unlike resolve_light_set, which
    // clears it first.
    if (LightSet* set = library->request(name)) light_set = set;
}

// Drops the scale in the matrix and leaves the scale member as it was, so a scaled pose has to
// come through set_placement. The mark makes the next simulate rebuild the bounds.
void Light::set_world_matrix(const Matrix4x3& matrix) {
    world = matrix;
    for (int32_t axis = 0; axis < 3; ++axis) {
        Vector3& row = world.row(axis);
        const float length = length_of(row);
        if (length != 0.0f) vec3_scale(row, 1.0f / length);
    }
    mark_if_on();
}

bool Light::affects(const LightSet* set, const Intersection& volume) const {
    // Both bits are required: a light that is pushed but not allocated lights nothing.
    if ((flags & (kPushed | kAllocated)) != (kPushed | kAllocated)) return false;
    // Sets are matched by pointer, and a light without a set affects nothing.
    if (!set || set != light_set) return false;
    // A directional light passes without a look at its box, and so does a light whose bounds have
    // not been built yet.
    if ((flags & kDirectional) || !bounds) return true;
    return bounds->intersects(volume);
}

bool Light::is_active_now() const {
    // Without a scene the time is -1, which matches no mark: marked lights are then off and
    // unmarked ones stay on.
    const int32_t time_of_day = scene ? scene->sky().time_of_day : -1;
    for (int32_t k = 0; k < 4; ++k)
        if ((flags & kTimeOfDayWords[k]) && time_of_day != k) return false;
    return true;
}

// Null means that the light takes no part in this pass, because its resource is missing or its
// material is for the other environment. The callers then skip it.
X4Light* Light::resolve_resource(const RenderLightState& state) {
    if (!entry || entry->entry.has(kResourceUnavailable)) return nullptr;
    X4Light* light = resource();
    if (!light) {
        // Marks the shared entry, so later calls stop at the first test without reporting again,
        // and create refuses new lights from that entry.
        entry->entry.flags |= kResourceUnavailable;
        entry->entry.report("Can't validate light: resource not loaded at this time");
        return nullptr;
    }
    if (light->material == X4Light::kBothMaterials || light->material == state.pass_environment) return light;
    return nullptr;
}

Vector3 Light::pass_diffuse(const RenderLightState& state, int32_t pass) const {
    const X4Light* light = resource();
    Vector3 color = light ? light->color : Vector3{0.0f, 0.0f, 0.0f};
    // The range test guards the table of factors; a pass outside 0 to 2 keeps the full colour.
    if (light && light->mode == X4Light::kModeHollywood && pass >= 0 && pass < 3)
        vec3_scale(color, kHollywoodPassFactor[pass]);
    vec3_scale(color, diffuse_mult);
    // The final factor belongs to the light set being drawn and is applied per channel.
    return Vector3{color.x * state.light_set_diffuse[0], color.y * state.light_set_diffuse[1],
                   color.z * state.light_set_diffuse[2]};
}

Vector3 Light::pass_specular(const RenderLightState& state, int32_t pass) const {
    const X4Light* light = resource();
    Vector3 color = light ? light->color : Vector3{0.0f, 0.0f, 0.0f};
    if (light && light->mode == X4Light::kModeHollywood && pass >= 0 && pass < 3)
        vec3_scale(color, kHollywoodPassFactor[pass]);
    // Differs from the diffuse colour in its own multiplier and in the light set's specular
    // factors.
    vec3_scale(color, specular_mult);
    return Vector3{color.x * state.light_set_specular[0], color.y * state.light_set_specular[1],
                   color.z * state.light_set_specular[2]};
}

void Light::placement_for_pass(Matrix4x3& out, int32_t pass) const {
    out = world;
    const X4Light* light = resource();
    // Passes 1 and 2 of a Hollywood light stand in for two further lights; pass 0 and the other
    // modes use the real place.
    if (!light || light->mode != X4Light::kModeHollywood || (pass != 1 && pass != 2)) return;
    LightServices* services = LightServices::instance();
    Vector3 camera;
    // Without a camera there is nothing to turn about, so the real place is kept.
    if (!services || !services->camera_position(camera)) return;
    const Vector3 offset = {world.position.x - camera.x, world.position.y - camera.y,
                            world.position.z - camera.z};
    const Vector3 once = turn_about_vertical(offset);
    if (pass == 1) {
        // Turned once about the camera, at a fifth of the height. A light 10 above the camera is
        // placed 2 above it here and level with it in pass 2. Only the position moves; the axes
        // stay those of the light.
        out.position = {camera.x + once.x, camera.y + 0.2f * once.y, camera.z + once.z};
    } else {
        const Vector3 twice = turn_about_vertical(once);
        out.position = {camera.x + twice.x, camera.y, camera.z + twice.z};
    }
}

// Adds to what other lights have put in the state. It has to run before apply_shader_light, which
// takes the gathered fill off the diffuse colour.
void Light::add_fill(RenderLightState& state) {
    if (!resolve_resource(state)) return;
    const Vector3 color = pass_diffuse(state, 0);
    const float mult = scene_settings().light_debug.fill_color_diffuse_mult;
    state.fill_color[0] += color.x * mult;
    state.fill_color[1] += color.y * mult;
    state.fill_color[2] += color.z * mult;
}

// The texture matrix maps the drawn model's object space into the light's
// texture space. object_matrix takes world positions into object space, so
// placement x object_matrix takes light space there and its inverse back.
// A point light then scales by its inverse range (the range sphere to the
// unit sphere); a directional light goes on through its texture projection.
bool Light::apply_shader_light(int32_t pass, const Matrix4x3& object_matrix, RenderLightState& state,
                               ShaderSet& shaders, const TextureBindContext* bind) {
    X4Light* light = resolve_resource(state);
    if (!light) return false;
    // Either stage may have no current shader; the loop below skips it.
    ShaderObject* stages[2] = {shaders.current_vertex(), shaders.current_pixel()};

    const Vector3 diffuse = pass_diffuse(state, pass);
    const Vector3 specular = pass_specular(state, pass);
    Matrix4x3 placement;
    placement_for_pass(placement, pass);
    const Vector3 position = transform_point(placement.position, object_matrix);
    // The light shines along its +z axis, so the negated axis points back toward it. No position
    // is added, as this is a direction.
    const Vector3 direction =
        rotate(Vector3{-placement.z_axis.x, -placement.z_axis.y, -placement.z_axis.z}, object_matrix);

    Matrix4x3 light_to_object = placement;
    // The second argument is both the left factor and the result, so this leaves placement x
    // object_matrix in light_to_object.
    matrix4x3_multiply(object_matrix, light_to_object);
    Matrix4x3 texture;
    matrix4x3_inverse(light_to_object, texture);
    if (light->get_type() == X4Light::kDirect) {
        // Multiplied in place again, so the projection acts after the step into light space.
        matrix4x3_multiply(directional_projection(light->get_radius(), light->get_range()), texture);
    } else {
        // All four rows, the position included, so the whole result is scaled: with a range of 20
        // the factor is 0.05, and a point 10 from the light lands 0.5 from the centre.
        // inverse_range is set by update_derived, or by load.
        for (int32_t row = 0; row < 4; ++row) vec3_scale(texture.row(row), inverse_range);
    }
    Matrix4 texture_matrix;
    matrix4_from_4x3(texture_matrix, texture);

    for (ShaderObject* shader : stages) {
        if (!shader) continue;
        // Less the fill gathered so far. The specular colour below is sent whole, as add_fill
        // gathers diffuse colour alone.
        set_shader_constant(shader, kVarColorLightDiffuse, diffuse.x - state.fill_color[0],
                            diffuse.y - state.fill_color[1], diffuse.z - state.fill_color[2], 1.0f);
        set_shader_constant(shader, kVarColorLightSpecular, specular.x, specular.y, specular.z, 1.0f);
        set_shader_constant(shader, kVarObjectSpaceLightPos, position.x, position.y, position.z, 1.0f);
        set_shader_constant(shader, kVarInvLightRadius, inverse_range, 0.0f, 0.0f, 0.0f);
        set_shader_constant(shader, kVarLightDirection, direction.x, direction.y, direction.z, 0.0f);
        if (VertexData* c = shader->constant(kVarLightTransform)) c->set_matrix(texture_matrix, kMatrixPlain);
    }

    if (ShaderObject* pixel = shaders.current_pixel()) {
        RenderCore* core = RenderCore::instance();
        // The caller's context comes first, then the render core's, then a default one.
        const TextureBindContext context =
            bind ? *bind : (core ? core->texture_bind_context() : TextureBindContext{});
        for (int32_t k = 0; k < 3; ++k) {
            const VertexData* sampler = pixel->constant(kLightSamplers[k]);
            // Binds where the shader has the sampler and the light has the texture; otherwise that
            // sampler is left as it is.
            if (!sampler || !has_texture(*light, k)) continue;
            light->get_texture(k)->bind_stages(sampler_stages(*sampler), 0, false, context);
        }
    }
    return true;
}

bool Light::apply_ffp_light(int32_t slot, RenderLightState& state, RenderStateCache& cache) {
    X4Light* light = resolve_resource(state);
    if (!light) return false;
    platform::Light ffp;
    const float* mult = state.light_set_diffuse;
    // Fills the record from the resource first; the position and direction set below then replace
    // whatever it put there with this light's own.
    light->build_ffp_light(ffp, Vector3{mult[0], mult[1], mult[2]});
    ffp.position = {world.position.x, world.position.y, world.position.z};
    // The way the light shines, so the sign is opposite to the direction that apply_shader_light
    // sends.
    ffp.direction = {world.z_axis.x, world.z_axis.y, world.z_axis.z};
    cache.set_light(slot, ffp);
    cache.enable_light(slot, true);
    return true;
}

void Light::update_derived() {
    // Cleared before the work, so a mark set from here on asks for another round.
    flags &= ~kDirty;
    resolve_light_set();
    X4Light* light = resource();
    if (!light) return;
    // These bits describe the resource and are taken over once. A later change to the resource
    // does not reach them while kDerived is set.
    if (!(flags & kDerived)) {
        flags |= kDerived;
        const int32_t type = light->get_type();
        const int32_t material = light->material;
        if (light->flags & X4Light::kAttenuated) flags |= kAttenuated;
        if (has_texture(*light, 1)) flags |= kHasTexture1;
        if (has_texture(*light, 0)) flags |= kHasTexture0;
        if (light->mode == X4Light::kModeHollywood) flags |= kHollywood;
        if (type == X4Light::kPoint) flags |= kPoint;
        if (type == X4Light::kDirect) flags |= kDirectional;
        if (light->flags & X4Light::kFill) flags |= kFill;
        if (light->flags & X4Light::kShadow) flags |= kShadow;
        if (light->flags & X4Light::kShadowForced) flags |= kShadowForced;
        if (color_to_rgb(light->color) == 0) flags |= kBlack;
        // A light for both materials gets both this bit and the interior one.
        if (material == X4Light::kExterior || material == X4Light::kBothMaterials) flags |= kLightsExterior;
        if (material == X4Light::kInterior || material == X4Light::kBothMaterials) flags |= kLightsInterior;
    }

    switch (light->get_type()) {
        case X4Light::kPoint: {
            // An existing volume of the right type is kept and set again; a loaded or older one of
            // another type is replaced.
            if (!bounds || bounds->get_type() != Intersection::kSphere)
                bounds = std::make_unique<IntersectionSphere>();
            // A sphere takes the largest scale: radius 10 with scale (1, 2, 1) gives 20 and an
            // inverse range of 0.05. The world axes have unit length, so set_pose adds no scale of
            // its own.
            const float radius = light->get_radius() * std::max(scale.x, std::max(scale.y, scale.z));
            static_cast<IntersectionSphere&>(*bounds).set_pose(world, radius);
            inverse_range = inverse_or_zero(radius);
            matrix4x3_inverse(world, light_space);
            break;
        }
        case X4Light::kDirect: {
            if (!bounds || bounds->get_type() != Intersection::kBox)
                bounds = std::make_unique<IntersectionOBBox>();
            const float radius = light->get_radius();
            const float half_length = 0.5f * light->get_range() * scale.z;
            Matrix4x3 pose = world;
            // The box is set by its centre, so it moves half its length along the beam. A range of
            // 100 with scale.z 1 puts the centre 50 ahead and covers 0 to 100 in front of the
            // light.
            pose.position = {world.position.x + world.z_axis.x * half_length,
                             world.position.y + world.z_axis.y * half_length,
                             world.position.z + world.z_axis.z * half_length};
            bounds->set(pose, Vector3{scale.x * radius, scale.y * radius, half_length});
            inverse_range = inverse_or_zero(light->get_range());
            // For a directional light this is the texture projection alone, while a point light
            // keeps the inverse of its world matrix here.
            light_space = directional_projection(radius, light->get_range());
            break;
        }
        default:
            break;
    }
}

void Light::resolve_light_set() {
    const char* name = "";
    const ObjectHandle target = link().target();
    // A linked light takes the set of the model it hangs on. If the model names none, the light's
    // own names are not tried.
    if (!target.empty()) {
        GameObject* object = object_from_handle(target);
        LightServices* services = LightServices::instance();
        const char* model_set = object && services ? services->model_light_set(*object) : nullptr;
        if (model_set) name = model_set;
    } else if (X4Light* light = resource()) {
        const int32_t time_of_day = scene ? scene->sky().time_of_day : -1;
        // The resource names one set for each time of day; a time outside the table leaves the
        // name empty.
        if (time_of_day >= 0 && time_of_day < X4Light::kLightSetCount)
            name = light->light_sets[time_of_day].c_str();
    }
    // Cleared first, so a missing or unknown name cannot leave the previous set behind. An empty
    // name is no error: the light just has no set, and affects then turns it down.
    light_set = nullptr;
    if (!*name) return;
    LightSetLibrary* library = LightSetLibrary::instance();
    light_set = library ? library->request(name) : nullptr;
    if (!light_set) log_error("Invalid lightset [%s] in light [%s]", name, get_name());
}

void Light::show() {
    flags |= kShown;
    // Values may have gone out of date while it was hidden, so a light that is now on is marked
    // for the next simulate.
    mark_if_on();
}

bool Light::push() {
    // Each push needs its own pop before the next one, which keeps the entry's instances balanced.
    if (flags & kPushed) return log_error("Can't push light [%s] twice", get_name());
    if (!entry) return log_error("Can't push light [%s]: Load light data first", get_name());
    if (!entry->push_instance(*this)) return false;
    X4Light* light = resource();
    if (!allocate_entry(*entry, light))
        return log_error("Can't push light [%s]: Load light data first", get_name());
    // The light gets its own copy of the shadow value and table, so changing them here does not
    // change the shared resource. The type test makes the cast below valid.
    if (light && light->get_type() == X4Light::kDirect) {
        const auto& direct = static_cast<const X4Light_DIRECT&>(*light);
        shadow_value = direct.extra_value;
        shadow_table = std::make_unique<float[]>(X4Light_DIRECT::kExtraTableSize);
        std::copy(direct.extra_table, direct.extra_table + X4Light_DIRECT::kExtraTableSize,
                  shadow_table.get());
    }
    flags |= kAllocated;
    // Gives the next simulate a reason to build the bounds and the light set.
    mark_if_on();
    return true;
}

bool Light::pop() {
    if (!(flags & kPushed)) {
        log_warning("Can't pop light [%s]: push first", get_name());
        return false;
    }
    const bool result = entry ? entry->pop_instance(*this) : false;
    // Cleared even when the entry reports failure, so affects stops choosing this light at once.
    flags &= ~kAllocated;
    return result;
}

bool Light::validate() {
    if (light_name.empty()) return log_error("Fail to validate light: Light must have a name");
    return true;
}

bool Light::simulate(const CurrentTime& /*time*/, uint32_t /*update_flags*/) {
    Matrix4x3 linked;
    // Comes before the rebuild, so the bounds follow the place of the linked object in the same
    // step.
    if (!link().target().empty() && link().evaluate(linked)) set_world_matrix(linked);
    // The resource test keeps the mark on a light that is not loaded yet; it is then brought up to
    // date once the resource is there.
    if ((flags & kDirty) && resource()) update_derived();
    return false;
}

bool Light::update_lightset() {
    // Marks the light whether or not it is on; the lookup itself waits for the next simulate.
    flags |= kDirty;
    return true;
}

// Writes the fields in the order load reads them, so the two must change together. A failed step
// returns the count gathered so far.
int32_t Light::save(DataStream& stream) {
    int32_t total = 0;
    const uint16_t name_length = static_cast<uint16_t>(std::strlen(light_name.c_str()));
    // The out-of-date mark is not saved: a push marks a light that is on.
    if (!add_count(total, write_value(stream, flags & ~kDirty))) return total;
    if (!add_count(total, write_value(stream, name_length))) return total;
    // Written without a terminator; the length before it is what load goes by.
    if (name_length > 0 && !add_count(total, stream.write(light_name.c_str(), name_length))) return total;
    if (!add_count(total, write_vector3(stream, scale))) return total;
    if (!add_count(total, write_matrix4x3(stream, world))) return total;
    if (!add_count(total, write_matrix4x3(stream, light_space))) return total;
    if (!add_count(total, write_value(stream, diffuse_mult))) return total;
    if (!add_count(total, write_value(stream, specular_mult))) return total;
    if (!add_count(total, write_value(stream, inverse_range))) return total;
    if (!add_count(total, save_intersection(stream, bounds.get()))) return total;
    // The set is stored by name, as a pointer would mean nothing in a record; a light without one
    // writes length 0.
    const char* set_name = light_set ? light_set->name.c_str() : "";
    // The cap keeps the name within the buffer that load reads it into.
    const size_t set_length = std::min<size_t>(std::strlen(set_name), kMaxLightSetNameLength);
    if (!add_count(total, write_value(stream, static_cast<uint8_t>(set_length)))) return total;
    if (set_length > 0) add_count(total, stream.write(set_name, static_cast<int32_t>(set_length)));
    return total;
}

int32_t Light::load(DataStream& stream) {
    int32_t total = 0;
    // kDerived comes back with the other bits, so a light saved after its first update keeps the
    // recorded type bits instead of reading the resource again.
    if (!add_count(total, read_value(stream, flags))) return total;
    // A loaded light is not pushed, whatever the record says.
    flags &= ~(kPushed | kAllocated);
    uint16_t name_length = 0;
    if (!add_count(total, read_value(stream, name_length))) return total;
    // Checked before the read, because the length comes from the record and the buffer below is
    // fixed. A bad length gives -1, while a failed read returns the count so far.
    if (name_length > kMaxNameLength)
        return log_error("Light record: name length %u is above %d", name_length, kMaxNameLength), -1;
    if (name_length > stream.remaining()) return log_error("Light record: name cut short"), -1;
    // Zeroed and one longer than the longest name, so the name ends properly although the record
    // holds no terminator.
    char name[kMaxNameLength + 1] = {};
    if (name_length > 0 && !add_count(total, stream.read(name, name_length))) return total;
    light_name.assign(name);
    if (!add_count(total, read_vector3(stream, scale))) return total;
    if (!add_count(total, read_matrix4x3(stream, world))) return total;
    if (!add_count(total, read_matrix4x3(stream, light_space))) return total;
    if (!add_count(total, read_value(stream, diffuse_mult))) return total;
    if (!add_count(total, read_value(stream, specular_mult))) return total;
    if (!add_count(total, read_value(stream, inverse_range))) return total;
    if (!add_count(total, load_intersection(stream, bounds))) return total;
    uint8_t set_length = 0;
    if (!add_count(total, read_value(stream, set_length))) return total;
    if (set_length > stream.remaining()) return log_error("Light record: light-set name cut short"), -1;
    char set_name[kMaxLightSetNameLength + 1] = {};
    if (set_length > 0 && !add_count(total, stream.read(set_name, set_length))) return total;
    light_set = nullptr;
    if (set_length > 0) {
        LightSetLibrary* library = LightSetLibrary::instance();
        // Asked for again by name. If the library is absent or has no such set, the light is left
        // without one and the load still succeeds.
        light_set = library ? library->request(set_name) : nullptr;
    }
    return total;
}

// Checked by its class, not its kind: only a Light object is one.
Light* as_light(GameObject* object) {
    // A null object gives null, so the result of a handle lookup can be passed straight in.
    return dynamic_cast<Light*>(object);
}

Light* light_from_handle(int32_t handle) {
    return as_light(object_from_handle(ObjectHandle(handle)));
}
