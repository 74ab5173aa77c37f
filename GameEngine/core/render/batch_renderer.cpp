/*
 * Gives the batch renderer operations that do no work: adding triangles, particles or an overlay
 * quad reports false and stores nothing, flushing reports true without drawing, and two texture
 * states compare as unequal even when identical.
 */
#include "core/render/batch_renderer.h"

bool batch_texture_states_equal(const BatchTextureState&, const BatchTextureState&) { return false; }
bool DynamicBatch::add_triangles(const Vector2*, const Vector2*, const Vector3*, int32_t, const uint32_t*, int32_t,
                                 BatchMaterial*, const BatchTextureState*) { return false; }
bool DynamicBatch::add_particles(const ParticleLayer&, int32_t, BatchMaterial*, bool) { return false; }
bool DynamicBatch::add_overlay_quad(const StillFrameItemImage&, int32_t) { return false; }
void DynamicBatch::draw_overlay_items(DynamicArray<StillFrameItemImage*>&) {}
bool DynamicBatch::flush() { return true; }
bool DynamicBatch::request_flush() { return true; }
void DynamicBatch::release() {}
void DynamicBatch::reset_counters() {}
