#pragma once

namespace InputSystem {
class InputServices;
}

// The input's view of the game: the user settings, the camera mode, the
// script event queue and the system cursor.
InputSystem::InputServices& game_input_services();
