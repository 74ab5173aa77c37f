#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"

// The saved state of a whole SDK: every scene with its materials, actors and
// shapes (a controller's actor as a plain kinematic actor), joints and cloths,
// and the cooked meshes they use. A collection is taken from a live SDK,
// written to an image of this layer's format, read back from such an image
// and instantiated into an SDK, which calls the notification once for every
// object it made. Main thread only, like the rest of the layer.
namespace platform::phys {

class Joint;

// Told about every object an instantiation made, once all of them exist: per
// scene in the image's order, the scene first, then its joints, its actors
// and its cloths. The receiver may release the joint, actor or cloth it is
// told about; a scene it wants gone it releases after the instantiation.
class CollectionNotify {
public:
    virtual ~CollectionNotify() = default;
    virtual void on_scene(uint32_t index, Scene& scene) = 0;
    virtual void on_joint(Joint& joint) = 0;
    virtual void on_actor(Actor& actor) = 0;
    virtual void on_cloth(Cloth& cloth) = 0;
};

class Collection;

// A copy of the SDK's state under the id; null (reported) when a triangle
// mesh can't be cooked.
Collection* extract_collection_sdk(Sdk& sdk, const char* id);
// Replaces image with the collection's bytes: magic, version, then counts
// and records, little-endian.
bool save_collection(Collection& collection, std::vector<uint8_t>& image);
// Null for a damaged image (reported): a wrong magic or version, a count or
// length beyond the bytes that remain, an unknown kind, a value out of range
// or bytes left after the end mark.
Collection* load_collection(const char* id, const uint8_t* data, size_t size);
// Makes everything in the SDK, then notifies. When anything can't be made,
// what was made is released again, nothing is notified and the answer is false.
bool instantiate_collection(Collection& collection, Sdk& sdk, CollectionNotify& notify);
// Whether instantiate_collection would make the collection, changing
// nothing: with an SDK everything is made in it and released again, nothing
// notified; without one only the cooked meshes are read. Failures are
// reported as instantiation reports them.
bool check_collection(const Collection& collection, Sdk* sdk);
void release_collection(Collection* collection);

// What a collection holds, for checks: scenes, actors (all scenes), joints,
// cloths, triangle meshes and cloth meshes.
struct CollectionCounts {
    uint32_t scenes = 0;
    uint32_t actors = 0;
    uint32_t joints = 0;
    uint32_t cloths = 0;
    uint32_t triangle_meshes = 0;
    uint32_t cloth_meshes = 0;
};
CollectionCounts collection_counts(const Collection& collection);
// The user data of every scene, joint, actor and cloth, in the order the
// notification is told about them.
std::vector<uint32_t> collection_user_data(const Collection& collection);
// The same user data, each with what it belongs to.
struct CollectionLink {
    enum Owner { kScene, kJoint, kActor, kCloth };
    Owner owner;
    uint32_t user_data;
};
std::vector<CollectionLink> collection_links(const Collection& collection);

}  // namespace platform::phys
