#pragma once

#include <cstdint>

class Model;
class Particle;
struct PvsPart;

// Installs the visible sets' view of particles (one part per layer) and
// models (one part per element, bound by its current level of detail).
void install_model_pvs_parts();

// The model in its scene's visible sets. Without a scene or an installed
// view of the parts nothing registers and the model keeps index -1.
bool register_model_pvs(Model& model);
void unregister_model_pvs(Model& model);
// Places the model's parts again; with the camera test its verdicts are taken
// from the scene camera's walk at once. False without a record.
bool refresh_model_pvs(Model& model, bool camera_test);
// The verdict record of the model's element; null while the model has no
// record, the element no part, or no camera has walked the scene yet.
const PvsPart* model_pvs_part(const Model& model, int32_t element);
// The first area the model's element lies in, camera walk or not; -1 when the
// model has no record or the element lies in no area.
int32_t model_pvs_first_area(const Model& model, int32_t element);

// The particle in its scene's visible sets, one part per layer bound by the
// layer's box. Without a scene or an installed view of the parts nothing
// registers and the particle keeps index -1.
bool register_particle_pvs(Particle& particle);
void unregister_particle_pvs(Particle& particle);
// Places the particle's parts again; false without a record.
bool refresh_particle_pvs(Particle& particle);
// The verdict record of the particle's layer; null while the particle has no
// record, the layer no part, or no camera has walked the scene yet.
const PvsPart* particle_pvs_part(const Particle& particle, int32_t layer);
