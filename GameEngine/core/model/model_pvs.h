#pragma once

// Installs the visible sets' view of particles (one part per layer) and
// models (one part per element, bound by its current level of detail).
void install_model_pvs_parts();
