#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/game_object.h"
#include "core/foundation/vector_math.h"
#include "core/script/blender.h"
#include "core/script/script_event_table.h"
#include "platform/audio/audio_device.h"

class Sound;
class SoundAlias;
class SoundThread;

// The script face of a sound (the class "Sound"): the same object for the
// sound's whole life, holding its event handlers and its fade envelope.
// Scripts share it, so it may outlive its sound: the sound clears `owner`
// when it dies, and every script call resolves the owner first.
class SoundScript : public ScriptEventOwner, public std::enable_shared_from_this<SoundScript> {
public:
    explicit SoundScript(Sound* owner) : owner(owner) {}

    const char* script_owner_name() const override;
    // Pushes a shared "Sound" (the script binding defines it).
    void push_script_object(lua_State* state) override;

    // The living sound; none, logged with the call's name, once it was deleted.
    Sound* live_owner(const char* call) const;

    Sound* owner;
    ScriptEventTable events;
    BlenderHeader blend;
};

// One playing or playable sound, made from an alias. It holds a playback
// instance only while it plays and is not muted.
class Sound : public GameObject {
public:
    static constexpr uint32_t kLoop = 0x1;
    static constexpr uint32_t kPlaying = 0x2;
    static constexpr uint32_t kConnected = 0x4;
    static constexpr uint32_t kPushed = 0x8;
    // Set while one of its own event handlers runs.
    static constexpr uint32_t kInHandler = 0x10;
    static constexpr uint32_t kMuted = 0x20;
    // Made 3D: every connection asks for a 3D buffer (whether one was given
    // is the buffer's own `has_3d`).
    static constexpr uint32_t k3D = 0x40;
    static constexpr uint32_t kPositionSet = 0x80;
    static constexpr uint32_t kMinDistanceSet = 0x100;
    static constexpr uint32_t kPositionChanged = 0x200;
    static constexpr uint32_t kMinDistanceChanged = 0x400;
    static constexpr uint32_t kRestored = 0x800;
    static constexpr uint32_t kApplyingVolume = 0x1000;
    static constexpr uint32_t kAutoreleaseAsked = 0x2000;
    static constexpr uint32_t kAutorelease = 0x4000;
    static constexpr uint32_t kReleased = 0x8000;
    // Popped with its scene, which is away (loaded, not on stack): play, stop
    // and volume only change the record, which the scene's entry applies.
    static constexpr uint32_t kAway = 0x10000;
    static constexpr uint32_t kAttenuated = 0x100000;

    Sound(SoundAlias* alias, const char* name, bool loop, bool is_3d);
    // A dummy of a channel without an alias: it keeps its name and channel
    // and never plays (a saved sound whose alias is gone).
    Sound(int32_t channel, const char* name);
    ~Sound() override;

    // GameObject
    GameObjectType get_type() const override { return kObjectSound; }
    int32_t get_subtype() const override { return get_channel(); }
    const char* get_name() const override { return own_name.c_str(); }
    ObjectHandle get_scene_handle() const override { return ObjectHandle(); }
    bool push() override;
    bool pop() override;
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    bool simulate(const CurrentTime& time, uint32_t update_flags) override;
    bool simulate_late(const CurrentTime& time, uint32_t update_flags) override;
    bool update_frame(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool prepare_render(const CurrentTime& /*time*/, uint32_t /*update_flags*/) override { return true; }
    bool update_lightset() override { return true; }
    bool release() override;

    virtual bool play(bool allocate_now, bool autorelease);
    virtual bool stop(bool fire_stop_event);

    // Percent 0..100, through the channel and master volumes.
    bool set_volume(float percent);
    bool apply_volume(float percent);
    virtual bool refresh_volume();

    bool connect(bool allocate_now);
    bool disconnect();

    virtual bool set_position(const Vector3& position);
    bool set_min_distance(float distance);
    void apply_3d();

    // A fade-in of `length` seconds from `start`.
    virtual void set_fade(float length, float start);
    // Fades out over the seconds unless a sooner end is set; 0 puts the
    // envelope at rest.
    virtual void fade_out(float seconds);
    // The envelope's level to 1.0 (a movie's track when it stops, the
    // automatic ambient sounds).
    void set_full_blend();

    virtual bool teleport(const char* waypoint);
    bool update_link();

    // Seconds of the sound's data; 0 when it cannot be opened.
    float duration();
    int32_t get_channel() const;

    bool set_event(int32_t event, const char* handler);
    bool fire_event(int32_t event);

    SoundScript& script() { return *script_; }
    std::shared_ptr<SoundScript> shared_script() const { return script_; }
    BlenderHeader& blend() { return script_->blend; }
    SoundAlias* alias() const { return alias_; }
    SoundThread* thread() const { return thread_; }

    uint32_t flags = 0;
    // The last volume applied, percent; attenuation included.
    float volume = 100.0f;
    // The volume last asked for, percent, before attenuation: what a
    // refresh applies again.
    float requested_volume = 100.0f;
    Name128 own_name;
    // Position, distances and mode of a 3D sound.
    platform::Audio3DParameters params3d;

private:
    SoundThread* thread_ = nullptr;
    SoundAlias* alias_ = nullptr;
    // The channel of a dummy; an alias's own channel holds otherwise.
    int32_t channel_ = 0;
    // Shared with the scripts holding it as a "Sound".
    std::shared_ptr<SoundScript> script_;
};
