#pragma once

class CharacterServices;

// The characters' view of the game: the current scene, its objects and
// waypoints, its physics for overlap tests, the sound device's lock and the
// input's control block.
CharacterServices& game_character_services();
