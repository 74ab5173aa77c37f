#include "app/save/scene_loading.h"
#include "app/startup/game_core.h"
#include "app/startup/game_states.h"
#include "app/startup/phase_guards.h"
#include "app/startup/renderer_choice.h"
#include "platform/system/heap.h"

int main(int argc, char** argv) {
    platform::configure_game_heap();
    install_phase_guards();
    create_engine_globals(game_ini_beside_executable());
    // The game builds its scenes from their scene data records and skies.
    ResourceSceneCreator scene_creator;
    SceneCreator::set_instance(&scene_creator);
    int32_t result = run_game(argc, argv);
    SceneCreator::set_instance(nullptr);
    destroy_engine_globals();
    return result;
}
