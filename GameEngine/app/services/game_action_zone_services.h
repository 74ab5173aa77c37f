#pragma once

class ActionZoneServices;

// What the scenes' action zones ask of the game: the scene's cameras, the
// main character's head and controller, the models' action items and heads,
// the main dialog's look pose, and the world object's scripts.
ActionZoneServices& game_action_zone_services();
