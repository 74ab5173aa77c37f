#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/model/particle_emitter.h"

class IntersectionOBBox;
class ParticleDataBlock;
class X4ParticleData;

// A particle effect placed in a scene (or on a still-frame screen): one
// emitter per layer of its effect, placed by a world transform or a link.
class Particle : public GameObject, public X4ResourceInstance {
public:
    static constexpr uint32_t kShown = 0x1;
    static constexpr uint32_t kPaused = 0x4;    // no new emission
    static constexpr uint32_t kInView = 0x8;    // some layer, this frame
    static constexpr uint32_t kVisible = 0x10;  // some layer, this frame
    static constexpr uint32_t kLightRefresh = 0x200;
    static constexpr uint32_t kPvsRefresh = 0x400;  // bounds changed or moved
    static constexpr uint32_t kUpdated = 0x800;     // set, read nowhere
    static constexpr uint32_t kPushed = 0x2000;
    static constexpr uint32_t kPlaced = 0x4000;
    static constexpr uint32_t kMoved = 0x100000;
    static constexpr uint32_t kStartSound = 0x200000;  // pending
    static constexpr uint32_t kSpawned = 0x400000;     // this frame
    static constexpr uint32_t kSelfReleasing = 0x800000;
    static constexpr uint32_t kHadPoints = 0x1000000;
    static constexpr uint32_t kFinished = 0x2000000;  // the scene removes it
    static constexpr uint32_t kScreen = 0x8000000;    // no scene, always visible
    static constexpr uint32_t kPresimulate = 0x20000000;
    static constexpr uint32_t kActive = kShown | kPushed | kPlaced;
    static constexpr uint32_t kInitialFlags = 0x304e09;
    // A load sets these and clears kPushed whatever the record holds, so a
    // record does not carry them.
    static constexpr uint32_t kFlagsSetOnLoad = kLightRefresh | kPvsRefresh | kUpdated | kPlaced;
    static constexpr uint32_t kFlagsNotSaved = kFlagsSetOnLoad | kPushed;

    // The base name is the resource's; the record must outlive the particle.
    // Without a scene it is a screen particle's or (reported) a lost one's.
    Particle(X4ParticleData& data, GameObject* scene, const char* name);
    // A particle of no record: it has no emitters and cannot be pushed.
    explicit Particle(const char* name);
    ~Particle() override;

    GameObjectType get_type() const override { return kObjectParticle; }
    int32_t get_subtype() const override { return 0; }
    const char* get_name() const override { return own_name.c_str(); }
    // The scene's handle; -1 without one.
    ObjectHandle get_scene_handle() const override;
    bool push() override;
    bool pop() override { return pop(true); }
    // `release` is handed to the layers' material release.
    bool pop(bool release);
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    bool simulate(const CurrentTime&, uint32_t) override { return true; }
    bool simulate_late(const CurrentTime&, uint32_t) override { return true; }
    // Self-release: an emptied effect that had points is finished.
    bool update_frame(const CurrentTime& time, uint32_t update_flags) override;
    bool prepare_render(const CurrentTime& time, uint32_t update_flags) override;
    bool update_lightset() override;
    bool release() override;

    const char* instance_name() const override { return own_name.c_str(); }
    bool pushed() const override { return (flags & kPushed) != 0; }
    void set_pushed(bool pushed) override;

    // Shown, pushed and placed.
    bool active() const { return (flags & kActive) == kActive; }
    // The particle's scene is loaded but not on stack (a room the player left).
    bool scene_away() const;
    // Active, or shown and placed in a scene that is away, which pushes it
    // when it is entered again: what the scripts read as "visible".
    bool shown_as_set() const;
    bool is_screen() const { return (flags & kScreen) != 0; }

    bool setup(const Matrix4x3& transform, bool transform_only);
    bool set_transform(const Matrix4x3& transform);
    virtual void set_visible(bool show);
    virtual void set_paused(bool pause, bool quiet);
    bool set_scale(const Vector3& scale);
    virtual void restart(const CurrentTime& time);
    void retrigger(const CurrentTime& time);
    bool rename(const char* name);
    bool link_object(const char* object_name, const char* bone_name);
    bool unlink();
    // To a named waypoint, moved along its x axis by distance.
    virtual bool teleport(const char* waypoint, float distance);
    bool update_visibility();
    // A screen particle's layers, drawn by its still frame.
    void draw_layers();
    // One layer, for the render context.
    void draw_layer(int32_t layer);

    // Null for a particle of no record.
    X4ParticleData* data() const { return data_; }
    // The effect; null while it is not loaded.
    ParticleDataBlock* block() const;
    GameObject* scene() const { return scene_; }
    // Drops the scene and the visible-set index before the scene goes away
    // while it does not list this particle.
    void forget_scene() {
        scene_ = nullptr;
        pvs_index = -1;
    }

    Name128 own_name;
    Vector3 reference_position = {0.0f, 0.0f, 0.0f};
    Matrix4x3 world;
    Matrix4x3 inverse;
    Name128 reserved_text;
    std::vector<std::unique_ptr<ParticleEmitter>> emitters;
    const char* source_texture_name = nullptr;  // owned by the still frame
    DynamicArray<Vector3> emission_points;
    float point_density = 1.0f;
    int32_t pvs_index = -1;
    uint32_t flags = 0;
    int32_t sort_key = 0;

private:
    // The common start of a new particle: identity placement, the initial flags.
    void start();
    void update_bounds();
    void play_start_sound();

    X4ParticleData* data_ = nullptr;
    GameObject* scene_ = nullptr;
};

// What particles ask of the game: its state, the current camera, the screen
// sprite, named objects and waypoints, and sounds. Without an installed one
// there is no camera and nothing is found.
class ParticleServices : public EngineSingleton<ParticleServices> {
public:
    virtual ~ParticleServices();
    // The game's 3D-view flag.
    virtual bool view_3d() { return false; }
    virtual bool hard_paused() { return false; }
    // The current camera's position; false without a current camera.
    virtual bool camera_position(Vector3& /*out*/) { return false; }
    // Whether the current camera's view volume meets the box or the sphere.
    virtual bool camera_sees(const IntersectionOBBox& /*box*/) { return true; }
    virtual bool camera_sees(const Vector3& /*centre*/, float /*radius*/) { return true; }
    // Whether the current screen sprite lists the particle as hidden.
    virtual bool hidden_by_screen(const Particle& /*particle*/) { return false; }
    // In the current scene.
    virtual GameObject* find_object(const char* /*name*/) { return nullptr; }
    virtual bool find_waypoint(const char* /*name*/, Matrix4x3& /*out*/) { return false; }
    virtual void play_sound_at(const char* /*name*/, const Vector3& /*position*/) {}
    virtual void play_auto_sound(const char* /*name*/, float /*fade_in*/) {}
};

// The installed services, or a shared one that finds nothing.
ParticleServices& particle_services();

// A new particle of the record for the scene: none when the record is
// invalid; unnamed or with `auto_name` it takes an "auto_particle_%08X" name.
Particle* create_particle(X4ParticleData& record, GameObject* scene, const char* name, bool auto_name);
// A screen particle of the record: no scene, always visible.
Particle* create_screen_particle(X4ParticleData& record, const char* name);
// Installs the loading factory of particles (object kind 0).
void register_particle_loading_factory();
