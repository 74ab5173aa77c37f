#pragma once

// Adds the script class "Particle" to the script API.
void add_particle_script_registration();
