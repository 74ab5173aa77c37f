#pragma once

class PoseObjectServices;

// What the waypoints that stand for scene objects ask of the game: the
// current scene's triggers, models, particles and lights through the root's
// world operations, the non-player randomiser, the quest object states and
// the animation resource names.
PoseObjectServices& game_pose_services();
