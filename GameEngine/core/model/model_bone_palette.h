#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"

class VertexData;
struct X4MeshBone;

// Writes palette matrix i, made 4x4 (last column 0, 0, 0, 1), at the slot of
// bone i's word for every bone that has one. A slot outside the palette or
// past `out_count` matrices is skipped, never written. Returns the matrices written.
int32_t write_bone_palette(const DynamicArray<X4MeshBone>& bones, const DynamicArray<Matrix4x3>& palette,
                           Matrix4* out, int32_t out_count);

// The same into a shader's "mBones" matrix array, bounded by the array's
// length; a constant that is no matrix array takes nothing.
int32_t set_bones_constant(VertexData& constant, const DynamicArray<X4MeshBone>& bones,
                           const DynamicArray<Matrix4x3>& palette);
