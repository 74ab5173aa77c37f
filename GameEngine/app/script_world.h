#pragma once

// The world object behind the script class "World" and the global "world".
// Only quitting and restarting are here so far; the rest of the class comes
// with the world script API.
class ScriptWorld {
public:
    // "Called exit from script": exit code 2, the loop stops, "Exit" is logged.
    void quit_game();
    // "Called restart from script": the release state starts the game again.
    void restart_game();
};

// Adds the "World" registration (step 1) to the script API.
void add_world_script_registration();
