#pragma once

class HeadTrackingServices;

// What head tracking asks of the game: the running dialog's look targets,
// the controllers' crouching and the current camera.
HeadTrackingServices& game_head_tracking_services();
