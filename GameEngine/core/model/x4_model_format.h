#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/scene/stored_names.h"

class DataStream;
class XmlTag;
class X4Mesh;
struct X4ModelElement;

// The first word of a stored mesh.
constexpr uint32_t kMeshMagic = 0x73836505u;

// Sizes of the fixed stored records.
constexpr int32_t kModelParticleSize = 444;
constexpr int32_t kBoneLimitSize = 320;

// A particle system attached to a model, stored as 444 raw bytes. The three
// names are terminated and lower-cased when read.
struct X4ModelParticle {
    Name128 name;
    Name128 particle;  // the particle resource
    Name128 bone;
    Matrix4x3 local;
    Vector3 size;
};

// A named box around a spot where the player can act on the model.
struct X4ActionZone {
    Name128 name;
    Matrix4x3 action2parent;
    Vector3 size;
    Vector3 spot2action;
    Name128 bone;
};

// Every reader and writer below returns the bytes moved, or the first negative
// result, and stops there. Counts read are bounded by what remains of the
// stream (-1 beyond it); a stored text longer than 127 bytes is refused (-1).
// A header-form call (header true) moves everything but vertices and indices;
// the data form moves only those.

// The element and its three LODs; a wrong magic gives -1.
int32_t read_model_element(X4ModelElement& element, DataStream& stream, bool header);
// Writes the element with recomputed flags (bit 1 when some LOD's first bone
// is not "root", bit 3 when some LOD has bind matrices, bit 7 always, bit 0
// and the name without it when the name ends in "_hide"). The element itself
// is not changed.
int32_t write_model_element(const X4ModelElement& element, DataStream& stream, bool header);

// The header form releases the mesh completely before reading; a mesh with no
// sub-mesh is marked empty, one with bind matrices skinned. The data form
// reads the streams into the existing ones (creating missing ones by their
// stored format) and the indices, and marks the data present.
int32_t read_mesh(X4Mesh& mesh, DataStream& stream, bool skinned, bool tail, bool header);
// The header form stores every sub-mesh's triangle count as index count / 3.
int32_t write_mesh(const X4Mesh& mesh, DataStream& stream, bool skinned, bool tail, bool header);

// Bones, bone limits and, with `skinned`, the bind words and matrices; with
// `tail` the skeleton tail word.
int32_t read_mesh_skeleton(X4Mesh& mesh, DataStream& stream, bool skinned, bool tail);
int32_t write_mesh_skeleton(const X4Mesh& mesh, DataStream& stream, bool skinned, bool tail);

int32_t read_action_zone(X4ActionZone& zone, DataStream& stream);
int32_t write_action_zone(const X4ActionZone& zone, DataStream& stream);
// The count, then each zone; reading empties the array first.
int32_t read_action_zones(DynamicArray<X4ActionZone>& zones, DataStream& stream);
int32_t write_action_zones(const DynamicArray<X4ActionZone>& zones, DataStream& stream);
// Adds a tag named after the zone, with its index and bone, to the parent.
void export_action_zone(XmlTag& parent, const X4ActionZone& zone, int32_t index);

// Empties the array, then a u32 count and count x 444 bytes.
int32_t read_particle_attachments(DynamicArray<X4ModelParticle>& particles, DataStream& stream);
int32_t write_particle_attachments(const DynamicArray<X4ModelParticle>& particles, DataStream& stream);

// Eight consecutive 32-bit words.
int32_t read_words8(DataStream& stream, uint32_t words[8]);
int32_t write_words8(DataStream& stream, const uint32_t words[8]);
