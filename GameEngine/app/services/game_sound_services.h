#pragma once

class SoundServices;

// What the sound code asks of the game: the root's hard pause and exit code,
// the main window's active flag, the scene name the saved-game record keeps
// (the alias tables) and the current scene's waypoints (teleported sounds).
SoundServices& game_sound_services();
