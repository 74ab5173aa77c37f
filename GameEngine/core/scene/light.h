#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/scene/intersection.h"

class CurrentTime;
class DataStream;
class RenderStateCache;
class Scene;
class ShaderSet;
class X4Light;
class X4LightData;
struct LightSet;
struct RenderLightState;

// What a light asks of the folders after the scene: the current camera, the
// sky's light mode and a linked model's light set. Without one installed there
// is no camera, the scene's own time of day counts and no target has a light set.
class LightServices : public EngineSingleton<LightServices> {
public:
    virtual ~LightServices();
    // The current camera's world position; false when there is no current camera.
    virtual bool camera_position(Vector3& /*out*/) { return false; }
    // 0 morning, 1 day, 2 evening, 3 nighttime; negative to use the scene's time of day.
    virtual int32_t sky_light_mode() { return -1; }
    // The light-set name of a link target that is a model; null for any other object.
    virtual const char* model_light_set(GameObject& /*target*/) { return nullptr; }
};

// A scene's instance of a light resource: placed in the world, optionally
// linked to another object, switched by script and by the time of day, and
// asked by the model passes for shader or fixed-function light data. The
// resource is the X4Light of the entry; the light adds its own name,
// placement, multipliers, light set and world bounds.
class Light : public GameObject, public X4ResourceInstance {
public:
    static constexpr uint32_t kEnabled = 0x1;
    static constexpr uint32_t kShown = 0x2;
    static constexpr uint32_t kOn = kEnabled | kShown;
    // The light name holds "morning", "day", "evening", "night".
    static constexpr uint32_t kMorning = 0x4;
    static constexpr uint32_t kDay = 0x8;
    static constexpr uint32_t kEvening = 0x10;
    static constexpr uint32_t kNight = 0x20;
    static constexpr uint32_t kTimeOfDayBits = kMorning | kDay | kEvening | kNight;
    // Derived from the resource once (kDerived).
    static constexpr uint32_t kAttenuated = 0x40;
    static constexpr uint32_t kHasTexture1 = 0x80;
    static constexpr uint32_t kHasTexture0 = 0x100;
    static constexpr uint32_t kHollywood = 0x200;
    static constexpr uint32_t kPoint = 0x400;
    static constexpr uint32_t kDirectional = 0x800;
    // Listed in the entry's instance list.
    static constexpr uint32_t kPushed = 0x1000;
    // Pushed with its resource allocated.
    static constexpr uint32_t kAllocated = 0x2000;
    static constexpr uint32_t kFill = 0x4000;
    static constexpr uint32_t kShadow = 0x8000;
    static constexpr uint32_t kShadowForced = 0x10000;
    // The derived data is refreshed on the next simulate.
    static constexpr uint32_t kDirty = 0x20000;
    static constexpr uint32_t kBlack = 0x80000;
    static constexpr uint32_t kLightsExterior = 0x100000;
    static constexpr uint32_t kLightsInterior = 0x200000;
    static constexpr uint32_t kDerived = 0x400000;
    // The bits derived from the resource.
    static constexpr uint32_t kResourceBits = kAttenuated | kHasTexture1 | kHasTexture0 | kHollywood |
                                              kPoint | kDirectional | kFill | kShadow | kShadowForced |
                                              kBlack | kLightsExterior | kLightsInterior;

    static constexpr int32_t kMaxNameLength = 127;
    static constexpr int32_t kMaxLightSetNameLength = 255;
    // Hollywood mode dims the light per pass.
    static constexpr float kHollywoodPassFactor[3] = {0.7f, 0.4f, 0.2f};
    // Hollywood passes 1 and 2 turn the light about the camera by this much each.
    static constexpr float kHollywoodTurn = 2.0943952f;

    // Null when the entry has failed; else a new light named `name`, or with
    // no light name when `no_name` is set (a save load names it afterwards).
    static Light* create(X4LightData* entry, Scene* scene, const char* name, bool no_name);

    Light(X4LightData* entry, Scene* scene, const char* name);
    // Pops a light still pushed ("Light [%s] is deallocated").
    ~Light() override;

    GameObjectType get_type() const override { return kObjectLight; }
    int32_t get_subtype() const override { return 0; }
    const char* get_name() const override { return light_name.c_str(); }
    ObjectHandle get_scene_handle() const override;
    bool push() override;
    bool pop() override;
    // The record below; bytes moved or the first negative stream result.
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool validate() override;
    bool simulate(const CurrentTime& time, uint32_t update_flags) override;
    bool simulate_late(const CurrentTime&, uint32_t) override { return true; }
    bool update_frame(const CurrentTime&, uint32_t) override { return true; }
    bool prepare_render(const CurrentTime&, uint32_t) override { return true; }
    bool update_lightset() override;
    bool release() override { return true; }

    // The entry's instance list marks the light through these.
    const char* instance_name() const override { return light_name.c_str(); }
    bool pushed() const override { return (flags & kPushed) != 0; }
    void set_pushed(bool on) override { flags = on ? (flags | kPushed) : (flags & ~kPushed); }

    bool is_on() const { return (flags & kOn) == kOn; }
    // The light's own name (the object's name is the resource's): the same
    // name is accepted at once, one used by another light of the scene is
    // refused; longer names are cut to 127 characters.
    bool set_name(const char* name);
    // Scale from the axis lengths, unit axes to set_world_matrix, then the
    // resource's light set for the sky's time of day.
    void set_placement(const Matrix4x3& placement);
    // Copies the matrix with unit axes; marks the light when it is on.
    void set_world_matrix(const Matrix4x3& matrix);
    // Whether the light, pushed with its resource, lights a volume of that light set.
    bool affects(const LightSet* set, const Intersection& volume) const;
    // False when a time-of-day word of the name does not match the scene's time of day.
    bool is_active_now() const;
    // The resource when it lights the pass's environment; null otherwise, and
    // the entry is marked failed when it holds no resource.
    X4Light* resolve_resource(const RenderLightState& state);
    // Colour of the pass (0 to 2) with the hollywood factor, the light's and the light set's multipliers.
    Vector3 pass_diffuse(const RenderLightState& state, int32_t pass) const;
    Vector3 pass_specular(const RenderLightState& state, int32_t pass) const;
    // The world matrix; hollywood passes 1 and 2 turn the light about the current camera.
    void placement_for_pass(Matrix4x3& out, int32_t pass) const;
    // Adds the pass 0 colour times the fill multiplier to the state's fill colour.
    void add_fill(RenderLightState& state);
    // Sets the light's constants and samplers of the current vertex and pixel
    // shaders, each where the shader has it; false when the light has no
    // resource for the pass.
    bool apply_shader_light(int32_t pass, const Matrix4x3& object_matrix, RenderLightState& state,
                            ShaderSet& shaders);
    // Fills fixed-function light `slot` and enables it; false without a resource.
    bool apply_ffp_light(int32_t slot, RenderLightState& state, RenderStateCache& cache);
    // Bounds, inverse range and light space from the resource and the placement.
    void update_derived();
    // The light set of the link target or of the resource for the time of day.
    void resolve_light_set();
    // The script's hide and show.
    void hide() { flags &= ~kShown; }
    void show();

    uint32_t flags = kEnabled;
    float shadow_value = 0.0f;
    std::unique_ptr<float[]> shadow_table;  // five values, directional lights only
    Name128 light_name;
    Vector3 scale = {1.0f, 1.0f, 1.0f};
    Matrix4x3 world = {};
    Matrix4x3 light_space = {};
    float diffuse_mult = 1.0f;
    float specular_mult = 1.0f;
    float inverse_range = 0.0f;
    std::unique_ptr<Intersection> bounds;
    LightSet* light_set = nullptr;  // not owned
    X4LightData* entry = nullptr;   // not owned
    Scene* scene = nullptr;

private:
    // The resource the entry holds, or null.
    X4Light* resource() const;
    // Sets the time-of-day bits from the light name.
    void set_time_of_day_bits();
    void mark_if_on() {
        if (is_on()) flags |= kDirty;
    }
};

// The light of a handle; null unless the object is a light.
Light* light_from_handle(int32_t handle);
Light* as_light(GameObject* object);

// The script class "Light" under its step of the script API.
void add_light_script_registration();
