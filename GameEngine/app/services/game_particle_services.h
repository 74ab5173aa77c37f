#pragma once

class ParticleServices;

// What particles ask of the game: the 3D-view flag (the root's screen-camera
// bit) and the hard pause, the current scene's current camera (its position;
// a box it has no view volume for counts as seen, a sphere without a camera
// as not seen), the current screen sprite's hidden particles, the current
// scene's models and waypoints by name, and the global sounds.
ParticleServices& game_particle_services();
