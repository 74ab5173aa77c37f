#pragma once

#include <string>
#include <vector>

#include "core/foundation/singleton.h"

class Scene;

// The save core: the loaded scenes and the current one, the game id. Saving
// and loading come with the save-game code.
class SaveGame : public EngineSingleton<SaveGame> {
public:
    // The current scene; none while no scene is loaded.
    Scene* get_current_scene() const;
    // Makes a scene the current one (the scene loader; tests); null for none.
    void set_current_scene(Scene* scene) { current_scene_ = scene; }
    // Releases every loaded scene; callable again.
    void release_scenes();

    void set_game_id(const char* id) { game_id_ = id ? id : ""; }
    const std::string& game_id() const { return game_id_; }

private:
    Scene* current_scene_ = nullptr;
    std::string game_id_ = "undefined";
};
