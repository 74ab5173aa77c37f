#include "app/startup/game_core.h"
#include "app/startup/game_states.h"
#include "app/startup/phase_guards.h"

int main(int argc, char** argv) {
    install_phase_guards();
    create_engine_globals();
    int32_t result = run_game(argc, argv);
    destroy_engine_globals();
    return result;
}
