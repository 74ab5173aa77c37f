#pragma once

namespace InputSystem {
class DebugServices;
}

// The developer keys' view of the game: the current scene's render and
// display flags, its lights and rain, the debug pause, the sky, the clock's
// speed, the display mode, the clipboard and the sound overlay.
InputSystem::DebugServices& game_debug_services();
