#pragma once

class CameraServices;

// What the scene cameras ask of the game: the root's camera mode, the display
// mode, the cursor, the world's events and the render device's clip plane.
CameraServices& game_camera_services();
