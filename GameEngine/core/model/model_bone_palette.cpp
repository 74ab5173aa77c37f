#include "core/model/model_bone_palette.h"

#include <algorithm>

#include "core/model/x4_mesh.h"
#include "core/render/resources/vertex_data.h"

int32_t write_bone_palette(const DynamicArray<X4MeshBone>& bones, const DynamicArray<Matrix4x3>& palette,
                           Matrix4* out, int32_t out_count) {
    if (!out || out_count <= 0) return 0;
    const int32_t count = std::min(bones.count(), palette.count());
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t slot = bones[i].palette_slot();
        // The slot comes from the file: one outside the palette or the constant's array is skipped.
        if (slot < 0 || slot >= palette.count() || slot >= out_count) continue;
        matrix4_from_4x3(out[slot], palette[i]);
        ++written;
    }
    return written;
}

int32_t set_bones_constant(VertexData& constant, const DynamicArray<X4MeshBone>& bones,
                           const DynamicArray<Matrix4x3>& palette) {
    auto* array = dynamic_cast<VertexDataMatrixArray*>(&constant);
    if (!array) return 0;
    // The array's length as the shader declares it; a write past it would
    // grow it. Not count(): that is what the next commit uploads, 0 after one.
    const int32_t length = array->length();
    const int32_t count = std::min(bones.count(), palette.count());
    int32_t written = 0;
    Matrix4 matrix;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t slot = bones[i].palette_slot();
        if (slot < 0 || slot >= palette.count() || slot >= length) continue;
        matrix4_from_4x3(matrix, palette[i]);
        array->set_array_matrix(matrix, slot);
        ++written;
    }
    return written;
}
