#pragma once

#include <string>

// The engine's globals of the game, for the world-stream targets: made once
// in a temporary folder of the run's own (removed at the run's end), with the game's own object
// factories and a globals file holding a few variables.
void make_world_engine();
// Applies the globals file again, as a new game does.
void read_world_globals();
// Releases every scene and applies the globals file again: nothing of the
// world read before is left.
void release_world();
// The world as the game saves it; a failed save is a fault.
std::string saved_world();
// A fault unless every live object a scene lists (and its physics scene and
// its trigger set name) is a member of that scene of the list's kind, listed once.
void check_scene_members();
