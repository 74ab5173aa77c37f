#pragma once

class CameraControllerServices;

// The camera controllers' view of the game: the scene, its main character,
// active camera and physics scene, and the named poses.
CameraControllerServices& game_camera_controller_services();
