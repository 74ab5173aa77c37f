#pragma once

class CameraControllerServices;
class CameraPoseSources;

// The camera controllers' view of the game: the scene, its main character,
// active camera and physics scene, and the named poses.
CameraControllerServices& game_camera_controller_services();

// The scene cameras' poses from the root's camera controllers.
CameraPoseSources& game_camera_pose_sources();
