#pragma once

#include "core/foundation/vector_math.h"

class ShaderObject;
class ShadowFrame;

// The receivers' split constants, a split a lane (splits past the frame's
// count 0): the places across the light into each split's tile, each
// split's normal offset in metres, and each split's depth offset less its
// bias, then the depth scale (slots in shadow_constants.h).
struct ShadowSplitConstants {
    Matrix4 places;
    Vector4 normal_offsets;
    Matrix4 depths;
};
ShadowSplitConstants shadow_split_constants(const ShadowFrame& frame);

// The shadow light as the receivers see it: how dark its shadow is
// (1 less its shadow value) and the world direction it shines along.
struct ShadowReceiverLight {
    float strength = 0.0f;
    Vector3 direction = {0.0f, 0.0f, 1.0f};
};

// A receiver's shadow constants into the current programs (either may be
// none, a constant a program lacks is left out): pixel "vShadowParams" with
// the strength, "vShadowLightDirection" toward the light, the split depths,
// the splits' depth map and the casters' bounds; vertex "mShadow" from the
// mesh's object space (`mesh_world`) to the light space, the splits' places
// and normal offsets.
void set_receiver_shadow_constants(const ShadowFrame& frame, const ShadowReceiverLight& light,
                                   const Matrix4x3& mesh_world, ShaderObject* vertex, ShaderObject* pixel);
// The unshadowed pixel "vShadowParams": (0, 0, 1, 0), a factor of exactly 1.
void set_unshadowed_constants(ShaderObject* pixel);
