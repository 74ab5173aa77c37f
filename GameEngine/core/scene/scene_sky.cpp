/*
 * Picks a colour record by weather and time of day and draws the scene's sky dome with it. Both
 * update and draw get the record through colors(), which loads its table on demand: update drifts
 * the clouds and publishes fog and colour values to the shared sky_values(), while draw turns the
 * record into a SkyPass, applies it to the shader set, binds layers and colours, and draws the
 * dome. A sky is listed on its data record while its scene is on stack and it is not hidden;
 * register_sky, unregister_sky and set_visible keep that state together. A registered sky must be
 * unregistered before it is destroyed.
 */
#include "core/scene/scene_sky.h"

#include <cstring>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_view.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "core/scene/sky.h"
#include "core/scene/sky_data_manager.h"
#include "core/scene/sky_values.h"
#include "platform/gfx/gfx_device.h"

namespace {

// One test serves weather and time of day, as both have four values.
bool in_table(int32_t value) {
    return value >= 0 && value < 4;
}

// A colour counts as present once one channel reaches 0.0001: {0, 0, 0.5} is present, while
// {0.00005, 0, 0} is not.
bool present(const float* color) {
    return !(color[0] < 0.0001f && color[1] < 0.0001f && color[2] < 0.0001f);
}

// Rows are appended, so the order of the calls decides which texture constant each one feeds: the
// first goes to vTT0, the second to vTT1. There is room for three and no check here.
void set_texture(SkyPass& pass, float scale, float x, float y) {
    float* row = pass.textures[pass.texture_count++];
    row[0] = scale;
    row[1] = scale;
    row[2] = x;
    row[3] = y;
}

// Appends as well: the n-th colour set ends up in the n-th pixel shader constant at draw time.
void set_color(SkyPass& pass, const float* color) {
    std::memcpy(pass.colors[pass.color_count++], color, sizeof(float) * 3);
}

// A negative second layer means that a single layer is bound.
void set_layers(SkyPass& pass, int32_t first, int32_t second) {
    pass.layers[0] = first;
    pass.layers[1] = second;
    pass.layer_count = second < 0 ? 1 : 2;
}

void set_shaders(SkyPass& pass, int32_t vertex, int32_t pixel) {
    pass.vertex_shader = vertex;
    pass.pixel_shader = pixel;
}

}  // namespace

// Works from its arguments alone. Rain is decided first, then the cases without clouds, then
// clouds combined with sky and stars. The shader numbers, layers, texture rows and colours of a
// branch belong together, since the constants are matched by position; change them as a set.
SkyPass choose_sky_pass(const SkyColors& record, int32_t weather, float clouds_a, float clouds_b,
                        float res_width) {
    // A width of zero or below becomes 1, which keeps the divisions below defined.
    const float width = res_width > 0.0f ? res_width : 1.0f;
    // The scales shrink as the screen widens. At a width of 1024, s1 for the stars is 7.90625, s2
    // for the sky is 3 and s3 for the clouds is 1; at 2048 each is half that.
    const float s1 = 8096.0f / width;
    const float s2 = 3072.0f / width;
    const float s3 = 1024.0f / width;
    const float* sky = record.values + SkyColors::kSkyColor;
    const float* stars = record.values + SkyColors::kStarsColor;
    const float* clouds = record.values + SkyColors::kCloudsColor;
    const bool has_sky = present(sky);
    const bool has_stars = present(stars);
    const bool has_clouds = present(clouds);

    SkyPass pass;
    // Rain looks at neither sky nor stars: its layer is tinted with the clouds' colour and drifts
    // with their offsets, but at the sky's scale.
    if (weather == 2) {
        set_shaders(pass, 20, 20);
        set_layers(pass, SceneSky::kLayerRain, -1);
        set_texture(pass, s2, clouds_a, clouds_b);
        set_color(pass, clouds);
        return pass;
    }
    // Weather 0 ignores the clouds' colour altogether. In other weather, absent clouds lead here
    // unless sky and stars are both present; that combination goes on to the last branch with its
    // near-black cloud colour.
    if (weather == 0 || (!has_clouds && (!has_stars || !has_sky))) {
        // Without clouds: the sky alone, the stars alone, or both.
        if (!has_stars) {
            // Also taken when neither stars nor sky is present; the sky's near-zero colour is then
            // used as it is.
            set_shaders(pass, 20, 20);
            set_layers(pass, SceneSky::kLayerMain, -1);
            set_texture(pass, s2, 0.0f, 0.0f);
            set_color(pass, sky);
        } else if (!has_sky) {
            set_shaders(pass, 20, 21);
            set_layers(pass, SceneSky::kLayerMain, -1);
            set_texture(pass, s1, 0.0f, 0.0f);
            set_color(pass, stars);
        } else {
            set_shaders(pass, 21, 22);
            // The main layer goes to both sampler lists, and the two texture rows give it the
            // sky's scale and the stars' scale.
            set_layers(pass, SceneSky::kLayerMain, SceneSky::kLayerMain);
            set_texture(pass, s2, 0.0f, 0.0f);
            set_texture(pass, s1, 0.0f, 0.0f);
            set_color(pass, sky);
            set_color(pass, stars);
        }
        return pass;
    }
    // Fog swaps the texture of the cloud layer; scale, drift and colour are handled as for clouds.
    const int32_t cloud_layer = weather == 3 ? SceneSky::kLayerFog : SceneSky::kLayerClouds;
    if (!has_stars && has_sky) {
        set_shaders(pass, 21, 23);
        set_layers(pass, SceneSky::kLayerMain, cloud_layer);
        set_texture(pass, s2, 0.0f, 0.0f);
        set_texture(pass, s3, clouds_a, clouds_b);
        set_color(pass, sky);
        set_color(pass, clouds);
    } else if (has_stars && !has_sky) {
        set_shaders(pass, 21, 24);
        set_layers(pass, SceneSky::kLayerMain, cloud_layer);
        set_texture(pass, s1, 0.0f, 0.0f);
        set_texture(pass, s3, clouds_a, clouds_b);
        set_color(pass, stars);
        set_color(pass, clouds);
    } else {
        // Stars and sky with clouds, or clouds alone.
        set_shaders(pass, 22, 25);
        // Three texture rows serve two layers here, as sky and stars have their own scales. With
        // clouds alone, the sky and stars colours are still sent, although near zero.
        set_layers(pass, SceneSky::kLayerMain, cloud_layer);
        set_texture(pass, s2, 0.0f, 0.0f);
        set_texture(pass, s1, 0.0f, 0.0f);
        set_texture(pass, s3, clouds_a, clouds_b);
        set_color(pass, sky);
        set_color(pass, stars);
        set_color(pass, clouds);
    }
    return pass;
}

// The caller owns the new sky.
SceneSky* SceneSky::create(X4SkyDataInstance* record) {
    return record ? new SceneSky(record) : nullptr;
}

// The record is kept as a plain pointer and is not deleted by the sky, so it has to outlive it.
SceneSky::SceneSky(X4SkyDataInstance* record) : record_(record) {
    layers_[kLayerMain].set(0, "sky_main", 1, 1, 1);
    layers_[kLayerClouds].set(0, "sky_clouds", 1, 1, 1);
    layers_[kLayerRain].set(0, "sky_rain", 1, 1, 0);
    layers_[kLayerFog].set(0, "sky_fog", 1, 1, 1);
}

// The two checks report and do nothing more: the sky is not taken off its record here.
SceneSky::~SceneSky() {
    if (sky_flags & kRegistered) log_error("Deallocate scene sky before destructor call");
    if (sky_flags & kPushed) log_error("Unregister scene sky before destructor call");
    // A sky drawn without ever being registered (a debug scene's) still holds
    // the layers its draws allocated.
    for (TextureRef& layer : layers_) layer.release(false);
}

const char* SceneSky::instance_name() const {
    return record_ ? record_->name() : "";
}

// The flag is set only after the record has accepted the sky, so a refusal leaves it unregistered.
bool SceneSky::register_on_record() {
    if (!record_ || !record_->push_sky(*this)) return log_error("Can't register sky [%s]", instance_name());
    sky_flags |= kRegistered;
    return true;
}

bool SceneSky::unregister_from_record() {
    // On failure the layers and the registered flag stay as they are, so a later call tries again.
    if (!record_ || !record_->pop_sky(*this)) return log_error("Can't pop sky [%s]", instance_name());
    for (TextureRef& layer : layers_) layer.release(false);
    sky_flags &= ~kRegistered;
    return true;
}

bool SceneSky::register_sky() {
    // Set before the hidden test, because set_visible relies on it to register a hidden sky once
    // it is shown.
    scene_on_stack_ = true;
    // A hidden sky registers when it is shown again.
    if (sky_flags & kHidden) return true;
    return register_on_record();
}

// Being unregistered is a success only for a hidden sky. A visible one that is not registered
// still goes to the record, where a refused pop is logged.
bool SceneSky::unregister_sky() {
    scene_on_stack_ = false;
    // Hiding took it off its record already.
    if ((sky_flags & kRegistered) == 0 && (sky_flags & kHidden)) return true;
    return unregister_from_record();
}

// Both values are checked again although the setters check them, because the fields are public and
// index the table.
const SkyColors* SceneSky::colors() {
    if (!record_ || !in_table(weather) || !in_table(time_of_day)) return nullptr;
    if (!record_->entry.has(kResourceHeaderLoaded) && !record_->load_header()) return nullptr;
    const SkyColorTable* table = record_->table();
    return table ? &table->records[SkyColorTable::index(time_of_day, weather)] : nullptr;
}

bool SceneSky::update(const CurrentTime& time) {
    const SkyColors* record = colors();
    if (!record) return false;
    const float* r = record->values;
    const float step = r[SkyColors::kCloudsSpeed] * static_cast<float>(time.game.delta);
    // The second offset moves at a tenth of the first: a step of 0.5 adds 0.5 to a and 0.05 to b.
    clouds_offset_a += step;
    clouds_offset_b += step * 0.1f;
    SkyValues& values = sky_values();
    values.distances[0] = r[SkyColors::kFogStart];
    values.distances[1] = r[SkyColors::kFogEnd];
    // The copy sizes come from the destinations, so the record needs that many consecutive floats
    // from each starting index. Enlarging a field of SkyValues makes its copy read further.
    std::memcpy(values.fog_color, r + SkyColors::kHorizonColor, sizeof(values.fog_color));
    std::memcpy(values.colors, r + SkyColors::kPostProcess, sizeof(values.colors));
    std::memcpy(values.extra, r + SkyColors::kBloom, sizeof(values.extra));
    return true;
}

bool SceneSky::current_pass(SkyPass& pass) {
    const SkyColors* record = colors();
    if (!record) return false;
    RenderDevice* device = RenderDevice::instance();
    // Without a device the width falls back to 1024, which makes the cloud scale exactly 1.
    const float width = device ? static_cast<float>(device->current_mode().width) : 1024.0f;
    pass = choose_sky_pass(*record, weather, clouds_offset_a, clouds_offset_b, width);
    return true;
}

void apply_sky_pass(ShaderSet& shaders, const SkyPass& pass, const Vector3& eye, float fog_density,
                    const float fog_color[3]) {
    PassState& state = shaders.pass_state();
    state.depth_function = PassState::kDepthLessEqual;
    state.depth_applied = 0;
    state.blend_mode = PassState::kBlendOpaque;
    state.blend_applied = 0;
    state.alpha_mode = PassState::kAlphaOff;
    state.alpha_applied = 0;
    // Seen from inside, and drawn into targets whose rows may run the other
    // way: no face is culled, whatever the draw before left.
    state.cull_mode = PassState::kCullNone;
    state.cull_applied = 0;
    state.fog_mode = PassState::kFogExp2;
    // Exponential squared fog takes one density instead of two distances; it travels in fog_start.
    state.fog_start = fog_density;
    state.fog_color = Vector3{fog_color[0], fog_color[1], fog_color[2]};
    state.fog_applied = 0;

    ShaderObject* vertex = shaders.set_vertex_shader(pass.vertex_shader);
    shaders.set_pixel_shader(pass.pixel_shader);
    if (!vertex) return;
    // The translation sits in the last row, so with the eye at (10, 2, 5) a dome vertex (1, 0, 0)
    // lands at (11, 2, 5). The dome follows the camera and its edge is never reached.
    const Matrix4 world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {eye.x, eye.y, eye.z, 1}}};
    if (VertexData* c = vertex->constant(kVarWorld)) c->set_matrix(world, kMatrixPlain);
    if (VertexData* c = vertex->constant(kVarWorldView)) c->set_matrix(world, kMatrixView);
    if (VertexData* c = vertex->constant(kVarWorldViewProjection))
        c->set_matrix(world, kMatrixViewProjection);
    // Entry i takes the i-th row appended by set_texture, so this order and that of
    // choose_sky_pass must agree.
    static const int32_t kTextureConstants[3] = {kVarTT0, kVarTT1, kVarTT2};
    for (int32_t i = 0; i < pass.texture_count; ++i) {
        if (VertexData* c = vertex->constant(kTextureConstants[i])) {
            const float* row = pass.textures[i];
            c->set_xyzw(row[0], row[1], row[2], row[3]);
        }
    }
}

bool SceneSky::draw() {
    SkyPass pass;
    if (!current_pass(pass)) return false;
    const SkyColors* record = colors();
    const float* horizon = record->values + SkyColors::kHorizonColor;
    RenderDevice* device = RenderDevice::instance();
    // Done before the shader set and dome are checked, so the device's fog colour changes even
    // when the draw then returns false.
    if (device) device->set_fog_color(Vector3{horizon[0], horizon[1], horizon[2]});
    RenderCore* core = RenderCore::instance();
    Sky* dome = Sky::instance();
    ShaderSet* shaders = core ? core->shader_set() : nullptr;
    if (!shaders || !dome) return false;

    const RenderView view = current_render_view();
    const Vector3 eye = view.has_camera ? view.pose.position : Vector3{0, 0, 0};
    apply_sky_pass(*shaders, pass, eye, record->values[SkyColors::kSkyFog], horizon);
    // The first layer reads through the pixel shader's first sampler list, the second through its second.
    static const int32_t kSamplers[2] = {kVarDiffuseMap, kVarLightMap};
    if (const ShaderObject* pixel = shaders->current_pixel()) {
        const TextureBindContext bind = core->texture_bind_context();
        for (int32_t i = 0; i < pass.layer_count; ++i)
            if (pass.layers[i] >= 0)
                layers_[pass.layers[i]].bind_default(shader_sampler_stages(*pixel, kSamplers[i]), bind);
    }
    if (platform::GfxDevice* gfx = device ? device->device() : nullptr) {
        for (int32_t i = 0; i < pass.color_count; ++i) {
            // The register number is the position in the pass, so clouds sit in register 1 beside
            // the sky alone but in register 2 when stars are sent too. Alpha is fixed at 1.
            const float color[4] = {pass.colors[i][0], pass.colors[i][1], pass.colors[i][2], 1.0f};
            gfx->set_pixel_shader_constant_f(static_cast<uint32_t>(i), color, 1);
        }
    }
    return dome->draw();
}

void SceneSky::set_visible(bool visible) {
    if (visible == this->visible()) return;
    if (visible) {
        sky_flags &= ~kHidden;
        // Still on stack: back on its record, so that the scene's pop finds it there.
        if (scene_on_stack_ && (sky_flags & kRegistered) == 0) register_on_record();
        return;
    }
    // If the unregistering below fails, the sky is hidden and still marked registered, so
    // unregister_sky will try the pop again.
    sky_flags |= kHidden;
    if (Sky* dome = Sky::instance()) dome->release_buffers();
    if (sky_flags & kRegistered) unregister_from_record();
}

bool SceneSky::set_weather(int32_t value) {
    if (!in_table(value)) return log_error("Sky [%s]: weather %i is outside 0..3", instance_name(), value);
    weather = value;
    return true;
}

bool SceneSky::set_time_of_day(int32_t value) {
    if (!in_table(value))
        return log_error("Sky [%s]: time of day %i is outside 0..3", instance_name(), value);
    time_of_day = value;
    return true;
}

// Writes five fields of 4 bytes, 20 in all, which is kSavedSize; load reads them in the same
// order. A failed write returns -1 and leaves the earlier fields in the stream.
int32_t SceneSky::save(DataStream& stream) const {
    int32_t written = 0;
    for (const void* field :
         {static_cast<const void*>(&clouds_offset_a), static_cast<const void*>(&clouds_offset_b),
          static_cast<const void*>(&sky_flags), static_cast<const void*>(&weather),
          static_cast<const void*>(&time_of_day)}) {
        const int32_t result = stream.write(field, 4);
        if (result != 4) return -1;
        written += result;
    }
    return written;
}

int32_t SceneSky::load(DataStream& stream) {
    if (stream.size() - stream.tell() < kSavedSize)
        return log_error("Sky [%s]: saved record is short", instance_name()) - 1;
    float a = 0.0f;
    float b = 0.0f;
    uint32_t flags = 0;
    int32_t saved_weather = 0;
    int32_t saved_time = 0;
    // Everything is read into locals first, so a failed read leaves the sky unchanged.
    if (stream.read(&a, 4) != 4 || stream.read(&b, 4) != 4 || stream.read(&flags, 4) != 4 ||
        stream.read(&saved_weather, 4) != 4 || stream.read(&saved_time, 4) != 4)
        return -1;
    clouds_offset_a = a;
    clouds_offset_b = b;
    // Hidden survives the mask: saved flags 0xC become 0x8. Load before registering, as the mark
    // of a sky already on its record would be lost.
    sky_flags = flags & ~(kPushed | kRegistered);
    // A refused value is logged and the current one stays; the load still counts as complete.
    set_weather(saved_weather);
    set_time_of_day(saved_time);
    return kSavedSize;
}
