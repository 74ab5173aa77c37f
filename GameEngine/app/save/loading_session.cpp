#include "app/save/loading_session.h"

#include "core/foundation/logger.h"
#include "core/scene/scene.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/sound/sound_device.h"

void set_scripts_disabled(bool on) {
    if (ScriptSystem* scripts = ScriptSystem::instance()) scripts->set_disabled(on);
}

void attach_sound(Scene* scene) {
    if (SoundDevice* sound = SoundDevice::instance()) sound->set_current_scene(scene);
}

SaveGame::LoadingSession::LoadingSession(SaveGame& save, Kind kind)
    : save_(save), kind_(kind), remembered_index_(save.current_scene_index_), remembered_scene_(save.scene) {
    if (ScriptSystem* scripts = ScriptSystem::instance()) scripts->engine().process_events();
    save_.load_running_ = true;
    attach_sound(nullptr);
    set_scripts_disabled(true);
    save_.loading_ = true;
}

SaveGame::LoadingSession::~LoadingSession() {
    if (!committed_) {
        if (kind_ == Kind::kScene)
            undo_scene_load();
        else
            undo_game_load();
    }
    save_.load_running_ = false;
}

void SaveGame::LoadingSession::start_progress() {
    save_.signal_start_progress();
    progress_started_ = true;
}

// The scene left is current and pushed again where that is possible, and the
// scene text names it; the scripts are enabled again in any case.
void SaveGame::LoadingSession::undo_scene_load() {
    if (leaving_) {
        if (created_) {
            created_->release();
            delete created_;
            save_.scene_handles_.remove_at(save_.scene_handles_.count() - 1);
        }
        save_.current_scene_index_ = remembered_index_;
        if (Scene* previous = save_.get_current_scene()) previous->push();
    }
    const Scene* current = save_.get_current_scene();
    save_.scene = current ? current->get_name() : remembered_scene_;
    attach_sound(save_.get_current_scene());
    if (progress_started_) save_.signal_finish_progress();
    save_.loading_ = false;
    set_scripts_disabled(false);
}

// The world's load puts back the game that was running, or releases it all;
// either way the scene current now gets the sound.
void SaveGame::LoadingSession::undo_game_load() {
    if (Logger* logger = Logger::instance()) logger->flush();
    save_.loading_ = false;
    set_scripts_disabled(false);
    attach_sound(save_.get_current_scene());
}
