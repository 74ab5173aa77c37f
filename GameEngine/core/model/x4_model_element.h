#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/model/x4_mesh.h"

// The first word of a stored element.
constexpr uint32_t kModelElementMagic = 0x81190fa8u;

// Bits of X4ModelElement::flags.
constexpr uint32_t kElementHidden = 0x1;         // the source name ended in "_hide"
constexpr uint32_t kElementNoRootBone = 0x2;     // some LOD's first bone is not "root"
constexpr uint32_t kElementExtra = 0x4;          // `extra` is stored
constexpr uint32_t kElementSkinned = 0x8;        // some LOD has bind matrices
constexpr uint32_t kElementSkeletonTail = 0x80;  // every LOD stores its skeleton tail word

// One part of a model: a name and its three levels of detail (0 the finest).
struct X4ModelElement {
    Name128 name;
    X4Mesh lods[3];
    // Kept and written back; stored only with kElementExtra.
    uint32_t extra[3] = {};
    uint32_t flags = 0;
};

// Elements live in a DynamicArray, so they move as bytes exactly when their meshes do.
template <>
struct is_byte_movable<X4ModelElement> : is_byte_movable<X4Mesh> {};
