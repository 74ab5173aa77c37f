#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/model/model_animation.h"

class Model;
class X4MorphAnimationDataInstance;

// The voice a speaking model's lips follow: a sound of sound row 1 of the
// owner's scene, found by its name. The sound code installs the real one;
// without one a morph plays its lips silently.
class MorphVoices : public EngineSingleton<MorphVoices> {
public:
    virtual ~MorphVoices() = default;

    virtual bool exists(Model& owner, const char* name) = 0;
    // Adds a sound of that name whose sound resource is `resource`; false when none was made.
    virtual bool add(Model& owner, const char* name, const char* resource) = 0;
    virtual bool remove(Model& owner, const char* name) = 0;
    virtual bool play(Model& owner, const char* name) = 0;
    virtual void stop(Model& owner, const char* name) = 0;
    virtual bool is_playing(Model& owner, const char* name) = 0;
    // Seconds of the sound's data.
    virtual float length(Model& owner, const char* name) = 0;
};

// The voices as sounds of the owner's scene, driven through the scene services.
class SceneMorphVoices : public MorphVoices {
public:
    bool exists(Model& owner, const char* name) override;
    bool add(Model& owner, const char* name, const char* resource) override;
    bool remove(Model& owner, const char* name) override;
    bool play(Model& owner, const char* name) override;
    void stop(Model& owner, const char* name) override;
    bool is_playing(Model& owner, const char* name) override;
    float length(Model& owner, const char* name) override;
};
// The one the game installs.
SceneMorphVoices& scene_morph_voices();

// One speaking model's lip sync: plays a lip track with its voice and writes
// the model's eight lip-sync weights every simulation piece.
class LipSyncMorph : public ModelMorph, public X4ResourceInstance {
public:
    static constexpr uint32_t kPlaying = 0x2;
    static constexpr uint32_t kPushed = 0x8;

    LipSyncMorph(X4MorphAnimationDataInstance& track, Model& owner);
    // Pops a morph still pushed, so the track keeps no dangling reference.
    ~LipSyncMorph() override;
    LipSyncMorph(const LipSyncMorph&) = delete;
    LipSyncMorph& operator=(const LipSyncMorph&) = delete;

    // --- ModelMorph ---
    void update(const CurrentTime& time, float* weights, int32_t count) override;
    // The tag, the track's name, the flags and the start as seconds before
    // now (at most -0.0001); a morph not yet started keeps its own offset.
    int32_t save(DataStream& stream) const override;
    // The flags and the start; the morph comes back unpushed.
    int32_t load(DataStream& stream) override;
    const char* resource_name() const override;
    bool push() override;
    bool pop() override;
    // Starts the voice (warning when its length and the track's differ by
    // more than 0.1 s), then the lips; false while unpushed or playing.
    bool play() override;
    void stop() override { stop_track(); }
    bool is_playing() const override { return (flags & kPlaying) != 0; }
    // The track's length in seconds, loading it on first need; 0 when it can't be had.
    float get_duration() const override;

    // --- X4ResourceInstance: the owner's name and the pushed bit ---
    const char* instance_name() const override;
    bool pushed() const override { return (flags & kPushed) != 0; }
    void set_pushed(bool pushed) override;

    // Stops the voice and the lips; false (logged) while unpushed or not playing.
    bool stop_track();
    // Writes the weights at the game time (up to `count` of the eight);
    // closed lips after the end, where a morph whose voice is over stops,
    // and closed lips once stopped.
    // False when the track can't be had or is silent.
    bool advance(double game_time, float* weights, int32_t count);

    // The voice's sound name: the owner's name and ".morph".
    Name128 voice_name() const;
    bool find_voice_sound() const;
    bool add_voice_sound();
    bool delete_voice_sound();

    X4MorphAnimationDataInstance& track;
    Model& owner;
    uint32_t flags = 0;
    // Game time the track started at; 0 or below: the next update starts it
    // that many seconds in the past.
    double start = 0;
};

// The morph of the named lip track for the owner, the track found or made in
// the animation core's repository; none (logged) when it is invalid.
std::unique_ptr<ModelMorph> create_model_morph(Model& owner, const char* track_name);

// What the script class "Morph" lists: the ".lip" resources of the package
// database (empty folder mask), counted from 1.
class MorphDataManagerScript {
public:
    int32_t count() const;
    // "Invalid INDEX" outside 1..count; "Invalid index" when the entry can't be found.
    const char* name(int32_t index) const;
};

// Adds the class "Morph" and the global "morphs" to the script API.
void add_morphs_script_registration();
