/*
 * Plays a lip-sync track on a model together with its voice. create_model_morph gets the track by
 * name and makes an instance, which has to be pushed before it is played; each update then blends
 * two neighbouring frames into the caller's weights until the track and the voice are over. The
 * voice is reached through MorphVoices by a name made from the model's, and the scene version
 * keeps it as a sound of the scene. The start time holds a game-clock moment when positive and an
 * offset still to be resolved otherwise. The last part lists the lip files for scripts by index.
 */
#include "core/animation/model_morph.h"

#include <algorithm>
#include <cmath>

#include "core/animation/animation_core.h"
#include "core/animation/morph_data_manager.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/stored_names.h"

namespace {

// A saved morph always lies at least this far in the past, so the load's
// first update takes it for one already started.
constexpr double kLatestSavedStart = -0.0001;
// A voice and its lips may differ this much before it is worth a line.
constexpr float kDurationTolerance = 0.1f;

// Gives 0 without a time system, in which case save subtracts nothing from the start time.
double current_game_time() {
    TimeSystem* clocks = TimeSystem::instance();
    return clocks ? clocks->game_clock.time : 0.0;
}

}  // namespace

// ---- SceneMorphVoices

namespace {

constexpr int32_t kVoiceRow = 1;
constexpr uint32_t kSoundPlaying = 0x2;

// Null covers three cases alike: a model without a scene, a name not found in the voice row, and a
// handle that leads to no object.
GameObject* find_voice(Model& owner, const char* name) {
    Scene* scene = owner.scene;
    const int32_t index = scene ? scene->find_sound(kVoiceRow, name) : -1;
    return index >= 0 ? object_from_handle(scene->sound_rows[kVoiceRow][index]) : nullptr;
}

}  // namespace

bool SceneMorphVoices::exists(Model& owner, const char* name) {
    return find_voice(owner, name) != nullptr;
}

// Success is judged by looking the sound up afterwards, not by what add_sound answers.
bool SceneMorphVoices::add(Model& owner, const char* name, const char* resource) {
    if (!owner.scene) return false;
    owner.scene->add_sound(kVoiceRow, name, resource, 0);
    return exists(owner, name);
}

bool SceneMorphVoices::remove(Model& owner, const char* name) {
    return owner.scene && owner.scene->delete_sound(name, kVoiceRow);
}

bool SceneMorphVoices::play(Model& owner, const char* name) {
    GameObject* voice = find_voice(owner, name);
    return voice && scene_services().play_sound(*voice);
}

void SceneMorphVoices::stop(Model& owner, const char* name) {
    if (GameObject* voice = find_voice(owner, name)) scene_services().stop_sound(*voice);
}

bool SceneMorphVoices::is_playing(Model& owner, const char* name) {
    GameObject* voice = find_voice(owner, name);
    return voice && (scene_services().sound_flags(*voice) & kSoundPlaying) != 0;
}

// A missing voice has length 0, the same as a voice that reports no length.
float SceneMorphVoices::length(Model& owner, const char* name) {
    GameObject* voice = find_voice(owner, name);
    return voice ? scene_services().sound_length(*voice) : 0.0f;
}

SceneMorphVoices& scene_morph_voices() {
    static SceneMorphVoices voices;
    return voices;
}

// ---- LipSyncMorph

LipSyncMorph::LipSyncMorph(X4MorphAnimationDataInstance& track, Model& owner) : track(track), owner(owner) {}

// The track was handed this object by push, so it has to give it up before the object is gone.
LipSyncMorph::~LipSyncMorph() {
    if (pushed()) track.pop(*this);
}

const char* LipSyncMorph::resource_name() const {
    return track.name();
}

const char* LipSyncMorph::instance_name() const {
    return owner.get_name();
}

// push and pop here don't change kPushed themselves, so the mark depends on this being called.
void LipSyncMorph::set_pushed(bool pushed) {
    flags = pushed ? flags | kPushed : flags & ~kPushed;
}

bool LipSyncMorph::push() {
    if (pushed()) return log_error("Can't push morph [%s] twice", owner.get_name());
    return track.push(*this);
}

bool LipSyncMorph::pop() {
    return track.pop(*this);
}

// A model named guard gives guard.morph. The name is made anew at each call and depends on the
// model alone, so two morphs of one model share a single voice.
Name128 LipSyncMorph::voice_name() const {
    Name128 name;
    name.format("%s.morph", owner.get_name());
    return name;
}

bool LipSyncMorph::find_voice_sound() const {
    MorphVoices* voices = MorphVoices::instance();
    return voices && voices->exists(owner, voice_name().c_str());
}

// The track's name serves as the sound's resource, so the voice and the lip file go by the same
// name.
bool LipSyncMorph::add_voice_sound() {
    MorphVoices* voices = MorphVoices::instance();
    return voices && voices->add(owner, voice_name().c_str(), track.name());
}

bool LipSyncMorph::delete_voice_sound() {
    MorphVoices* voices = MorphVoices::instance();
    return voices && voices->remove(owner, voice_name().c_str());
}

bool LipSyncMorph::play() {
    if (!pushed()) return log_error("Can't play morph [%s]: push first", owner.get_name());
    if (is_playing()) return log_error("Morph [%s] already played", owner.get_name());
    // A voice that can't be added does not stop the morph: the lips then play without sound and no
    // durations are compared.
    if (add_voice_sound()) {
        // Can't be null here, because add_voice_sound succeeds only when it found the instance.
        MorphVoices& voices = *MorphVoices::instance();
        const Name128 voice = voice_name();
        voices.play(owner, voice.c_str());
        const LipTrack* lips = track.invalid() ? nullptr : track.load_track();
        if (!lips) return false;
        const float lip_seconds = lips->duration();
        const float voice_seconds = voices.length(owner, voice.c_str());
        // Only logs, and the morph plays on: 2.0 against 2.05 seconds passes, 2.0 against 2.3 is
        // reported. Written as a negated comparison, it also reports a duration that is not a
        // number.
        if (!(std::fabs(lip_seconds - voice_seconds) <= kDurationTolerance)) {
            log_error("The [%s] Lip file (%3.1f sec) and Voice file (%3.1f sec) has DIFFERENT durations",
                      track.name(), lip_seconds, voice_seconds);
        }
    }
    flags |= kPlaying;
    // 0 means not started yet: the first advance puts the current game time here.
    start = 0;
    return true;
}

bool LipSyncMorph::stop_track() {
    if (!pushed()) return log_error("Can't stop morph [%s]: push and play first", owner.get_name());
    if (!is_playing()) return log_error("Can't stop morph [%s]: not played", owner.get_name());
    MorphVoices* voices = MorphVoices::instance();
    const Name128 voice = voice_name();
    // Only a sounding voice is stopped, but the sound is deleted from the model in either case, so
    // the next play adds it anew.
    if (voices && voices->exists(owner, voice.c_str()) && voices->is_playing(owner, voice.c_str()))
        voices->stop(owner, voice.c_str());
    delete_voice_sound();
    flags &= ~kPlaying;
    return true;
}

float LipSyncMorph::get_duration() const {
    const LipTrack* lips = track.invalid() ? nullptr : track.load_track();
    return lips ? lips->duration() : 0.0f;
}

void LipSyncMorph::update(const CurrentTime& time, float* weights, int32_t count) {
    advance(time.game.time, weights, count);
}

bool LipSyncMorph::advance(double game_time, float* weights, int32_t count) {
    // Limits all writing below to the shorter of the caller's array and the track's channels. It
    // is 0 for a null array, which makes the fills and the copy do nothing.
    const int32_t written = weights ? std::min(count, kLipChannelCount) : 0;
    // Stopped (its model was hidden, or its voice is over): the lips stay shut.
    if (!is_playing()) {
        std::fill(weights, weights + written, 0.0f);
        return true;
    }
    // Turns an offset into a clock moment: at game time 100 a start of 0 becomes 100, and a loaded
    // -2.5 becomes 97.5, which resumes 2.5 seconds into the track.
    if (start <= 0) start = game_time + start;
    // A clock that stands before the start counts as no time elapsed, so the frame index can't go
    // negative.
    const double elapsed = std::max(game_time - start, 0.0);
    const LipTrack* lips = track.invalid() ? nullptr : track.load_track();
    // The caller's weights are left as they were on this path.
    if (!lips || lips->silent()) return false;

    // The position as a share of the whole track, capped at 1: with a rate of 0.5 per second, half
    // a second gives 0.25.
    const float t = std::min(static_cast<float>(elapsed) * static_cast<float>(lips->rate), 1.0f);
    if (t >= 1.0f) {
        // Closed lips until the voice is over too.
        if (is_playing()) {
            MorphVoices* voices = MorphVoices::instance();
            const Name128 voice = voice_name();
            // No voice service, no such sound and a sound that has ended all count as over.
            // Stopping clears kPlaying, so later calls leave through the first branch.
            if (!voices || !voices->exists(owner, voice.c_str()) || !voices->is_playing(owner, voice.c_str()))
                stop_track();
        }
        std::fill(weights, weights + written, 0.0f);
        return true;
    }
    const int32_t n = lips->frames.count();
    // With 10 frames and t at 0.25 this is frame 2. The cap at n - 1 keeps rounding from reaching
    // past the last frame.
    const int32_t i = static_cast<int32_t>(std::min(t * static_cast<float>(n), static_cast<float>(n - 1)));
    // The last frame has no successor and is paired with itself.
    const int32_t j = std::min(i + 1, n - 1);
    // How far t lies between the two frames: with a step of 0.1, t at 0.25 and i at 2 this is
    // (0.25 - 0.2) * 10, or 0.5. The clamp takes up rounding at either end.
    const float f = std::clamp((t - static_cast<float>(lips->step) * static_cast<float>(i)) * n, 0.0f, 1.0f);
    LipFrame blended;
    lip_frame_lerp(lips->frames[j], lips->frames[i], blended, f);
    std::copy(blended.weights, blended.weights + written, weights);
    owner.flags |= Model::kElementsDirty;
    return true;
}

// Stores a started morph relative to the clock, so it can resume under another clock value:
// started at 97.5 and saved at 100 it holds -2.5.
int32_t LipSyncMorph::save(DataStream& stream) const {
    // A morph not started yet holds its offset; a started one becomes one.
    const double saved = start > 0 ? start - current_game_time() : start;
    int32_t total = 0;
    if (!add_count(total, write_value(stream, kSavedTag))) return total;
    if (!add_count(total, write_name8(stream, Name128(track.name())))) return total;
    if (!add_count(total, write_value(stream, flags))) return total;
    add_count(total, write_value(stream, std::min(saved, kLatestSavedStart)));
    return total;
}

// Begins at the flags, while save writes a tag and the track's name before them, so the caller
// must have read those two already.
int32_t LipSyncMorph::load(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, flags))) return total;
    if (!add_count(total, read_value(stream, start))) return total;
    // The saved bit says nothing about this object, which still has to be pushed. A saved kPlaying
    // stays, so advance carries on with the lips.
    flags &= ~kPushed;
    return total;
}

// Null when there is no animation core or the manager yields no track for the name; only the first
// is logged here.
std::unique_ptr<ModelMorph> create_model_morph(Model& owner, const char* track_name) {
    AnimationCore* core = AnimationCore::instance();
    if (!core) {
        log_error("Can't create morph [%s]: no animation core", track_name);
        return nullptr;
    }
    X4MorphAnimationDataInstance* track = core->morphs().find_or_create(track_name);
    return track ? track->create_instance(owner) : nullptr;
}

// ---- MorphDataManagerScript

namespace {

constexpr const char* kLipExtension = ".lip";
constexpr const char* kLipMask = "";

}  // namespace

int32_t MorphDataManagerScript::count() const {
    FileResources* resources = FileResources::instance();
    return resources ? resources->count(kLipExtension, kLipMask) : 0;
}

// The index counts from 1, so 1 asks for the first file and both 0 and count() + 1 are refused.
// The result is text in each case, never null.
const char* MorphDataManagerScript::name(int32_t index) const {
    if (index <= 0 || index > count()) return "Invalid INDEX";
    // Not null at this point: an index that passed the test means count() was above 0, which needs
    // the instance.
    FileResources* resources = FileResources::instance();
    const uint32_t handle = resources->handle_at(kLipExtension, index - 1, kLipMask);
    const char* found = handle ? resources->resource_name(handle) : nullptr;
    return found ? found : "Invalid index";
}
