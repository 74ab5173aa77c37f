#pragma once

class GameServices;

// What the triggers, dialogs and quests ask of the game: each request goes to
// the root's own operation on the save core's current scene.
GameServices& game_game_services();
