#pragma once

// Adds the script class "Sprite" to the script API.
void add_sprite_script_registration();
// Installs the camera kind the sprite render contexts read: the current
// camera's, or for the default kind the current camera mode's.
void install_sprite_camera_source();
void remove_sprite_camera_source();
