#pragma once

#include <cstdint>

#include "core/foundation/vector_math.h"
#include "core/render/resources/texture_ref.h"

class CurrentTime;
class DataStream;
class ShaderSet;
class X4SkyDataInstance;
struct SkyColors;

// What one draw of the dome sets: the shader pair, the layers bound to the
// pixel shader's two sampler lists, the texture constants (scale, scale,
// offset x, offset y) and the colour constants.
struct SkyPass {
    int32_t vertex_shader = 20;
    int32_t pixel_shader = 20;
    int32_t layer_count = 0;
    int32_t layers[2] = {-1, -1};
    int32_t texture_count = 0;
    float textures[3][4] = {};
    int32_t color_count = 0;
    float colors[3][3] = {};
};

// The pass of a colour record at a weather (0..3), with the cloud offsets
// and the active video preset's width.
SkyPass choose_sky_pass(const SkyColors& record, int32_t weather, float clouds_a, float clouds_b,
                        float res_width);

// Makes the pass current on the shader set: less-or-equal depth, its shader
// pair, the dome's transforms as a translation to the eye (composed with the
// set's view and projection), its texture constants "vTT0".."vTT2", no
// blending, alpha test or culling, and exponential squared fog of the density and
// colour. The layers and colour constants go to the device with the draw.
void apply_sky_pass(ShaderSet& shaders, const SkyPass& pass, const Vector3& eye, float fog_density,
                    const float fog_color[3]);

// The sky a scene is drawn under, made on its sky colour record. It is
// listed on the record while its scene is on stack and not hidden.
class SceneSky {
public:
    enum Flag : uint32_t { kPushed = 0x2, kRegistered = 0x4, kHidden = 0x8 };
    enum Weather : int32_t { kClear = 0, kClouds = 1, kRain = 2, kFog = 3 };
    enum TimeOfDay : int32_t { kMorning = 0, kDay = 1, kEvening = 2, kNight = 3 };
    enum Layer : int32_t { kLayerMain = 0, kLayerClouds = 1, kLayerRain = 2, kLayerFog = 3, kLayerCount = 4 };
    static constexpr int32_t kSavedSize = 20;

    // Made on a record; none without one.
    static SceneSky* create(X4SkyDataInstance* record);

    // Without a record (a scene made by name) the sky keeps its weather and
    // time of day but has nothing to draw.
    explicit SceneSky(X4SkyDataInstance* record);
    virtual ~SceneSky();
    SceneSky(const SceneSky&) = delete;
    SceneSky& operator=(const SceneSky&) = delete;

    // Scene push: lists the sky on its record (logged on refusal).
    virtual bool register_sky();
    // Scene pop: takes it off the record and releases the layers.
    virtual bool unregister_sky();
    // Per frame: the cloud drift and the scene-wide sky values; false
    // without a colour table.
    virtual bool update(const CurrentTime& time);
    // Draws the dome around the current camera with the pass of the record;
    // false without a colour table, a render core or the dome.
    virtual bool draw();
    // The script's "sky" switch. Hiding releases the dome's buffers and
    // unregisters; showing while the scene is on stack registers again.
    void set_visible(bool visible);
    bool visible() const { return (sky_flags & kHidden) == 0; }

    // Outside 0..3: refused and logged.
    bool set_weather(int32_t value);
    bool set_time_of_day(int32_t value);

    // The scene save's part: offsets, flags, weather and time of day. Load
    // clears the pushed and registered flags and refuses values outside the
    // table (the defaults stay).
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    // Loads the record's table when needed; null when there is none.
    const SkyColors* colors();
    // The pass the next draw uses; false without a colour table.
    bool current_pass(SkyPass& pass);

    X4SkyDataInstance* record() const { return record_; }
    bool registered() const { return (sky_flags & kRegistered) != 0; }
    const char* instance_name() const;
    const TextureRef& layer(int32_t index) const { return layers_[index]; }

    float clouds_offset_a = 0.0f;
    float clouds_offset_b = 0.0f;
    uint32_t sky_flags = 0;
    int32_t weather = kClear;
    int32_t time_of_day = kDay;

private:
    bool register_on_record();
    bool unregister_from_record();

    TextureRef layers_[kLayerCount];
    X4SkyDataInstance* record_;
    // Between the scene's push and pop.
    bool scene_on_stack_ = false;
};
