#pragma once

#include <cstdint>
#include <string>

#include "app/save/save_game.h"

class Scene;

// One load of a scene or of a saved game, from its start to its commit. The
// start runs the queued script calls, detaches the sound device, disables the
// scripts and sets the loading flag. Unless the load commits, leaving the scope
// undoes it as far as the load got, so that each failure is one logged return;
// a failed scene load leaves the scene text naming the scene that is current.
class SaveGame::LoadingSession {
public:
    enum class Kind { kScene, kGame };

    LoadingSession(SaveGame& save, Kind kind);
    ~LoadingSession();
    LoadingSession(const LoadingSession&) = delete;
    LoadingSession& operator=(const LoadingSession&) = delete;

    // Scene: the current scene is about to be left. From here a failure makes
    // the scene that was current at the start current again and pushes it.
    void leave_current_scene() { leaving_ = true; }
    // Scene: a new, listed scene on trial; a failure releases, deletes and
    // unlists it before anything else. keep_new_scene ends the trial.
    void discard_on_failure(Scene* created) { created_ = created; }
    void keep_new_scene() { created_ = nullptr; }
    // Starts the loading progress; a failure from here finishes it.
    void start_progress();
    // Scene: the new scene is current and pushed; a failure keeps it current.
    void scene_entered() { leaving_ = false; }
    // The load succeeded: nothing is undone.
    void commit() { committed_ = true; }

private:
    void undo_scene_load();
    void undo_game_load();

    SaveGame& save_;
    const Kind kind_;
    const int32_t remembered_index_;
    // The scene text at the start, kept for a failure that leaves no scene current.
    const std::string remembered_scene_;
    Scene* created_ = nullptr;
    bool leaving_ = false;
    bool progress_started_ = false;
    bool committed_ = false;
};

// Disables or enables the scripts, when there is a script system.
void set_scripts_disabled(bool on);
// Makes the scene the sound device's current one (none detaches the device),
// when there is a device.
void attach_sound(Scene* scene);
