#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/fixed_text.h"

class StillFrameScriptDataItem;

namespace platform::phys {
class Actor;
struct Mat34;
}  // namespace platform::phys

// The shape kinds of a still-frame body, by their map names.
enum StillFramePhysicsActorType : int32_t {
    kSfActorNone = 0,
    kSfActorBox = 1,
    kSfActorSphere = 2,
    kSfActorImage = 3,  // static walls along the outline of a mask
};

// The 2D physics body of a still-frame item. Its actor lies in the
// still-frame scene's X-Z plane: the screen point (x, y) is the physics
// point (x, 0, 768 - y) and the item's angle turns about Y.
struct StillFramePhysicsBody {
    // Bits of the flag word.
    static constexpr uint32_t kDynamic = 0x1;
    static constexpr uint32_t kGravity = 0x2;
    static constexpr uint32_t kStaticMesh = 0x4;
    static constexpr uint32_t kTrigger = 0x8;
    static constexpr uint32_t kRebuild = 0x40000000;

    explicit StillFramePhysicsBody(StillFrameScriptDataItem* item = nullptr) : owner(item) {}
    ~StillFramePhysicsBody();
    StillFramePhysicsBody(const StillFramePhysicsBody&) = delete;
    StillFramePhysicsBody& operator=(const StillFramePhysicsBody&) = delete;

    // The pending settings go to the live actor first; then, with pull, a
    // dynamic actor's pose goes into the item, and without, the item's pose
    // into a kinematic or static actor.
    void sync(StillFrameScriptDataItem& item, bool pull);
    // The live actor goes, with its wall mesh; true.
    bool remove_actor();
    // The actor pose of the item's rectangle and angle.
    static platform::phys::Mat34 item_pose(const StillFrameScriptDataItem& item);

    StillFrameScriptDataItem* owner = nullptr;
    float mass = 0.0f;
    // Negative: the configured default applies.
    float linear_damping = -1.0f;
    float angular_damping = -1.0f;
    // Box and image: (width / 2, actor depth, height / 2); sphere: the radius first.
    float half_extents[3] = {0.0f, 0.0f, 0.0f};
    Name128 surface;
    Name128 physics_image;
    platform::phys::Actor* actor = nullptr;  // none while disabled
    uint32_t flags = 0;
    StillFramePhysicsActorType kind = kSfActorNone;
};

// The item's way to its physics body; none while the item has no physics.
struct StillFramePhysicsLink {
    explicit StillFramePhysicsLink(StillFrameScriptDataItem* item) : owner(item) {}

    // A body of the named kind ("none", "box", "sphere", "image", any case),
    // without an actor yet; dynamic when the mass is above 0 (a negative mass
    // counts as 0). False (logged) for an unknown or empty kind.
    bool create_body(const char* kind_name, float mass, const char* surface_name, const char* image_name);
    bool has_body() const { return body != nullptr; }
    // The actor removed and the body deleted.
    void destroy_body();
    // Without a body they do nothing. The live actor takes the change at the
    // item's next update.
    void set_dynamic(bool on);
    void set_gravity(bool on);
    // A trigger is kinematic and ignores gravity; off leaves it kinematic.
    void set_trigger(bool on);
    // On builds the actor anew in the still-frame scene (made when missing),
    // off removes it. False without a body or when the actor can't be made.
    bool enable(bool on);
    // The body's flags; false without a body.
    bool dynamic() const;
    bool gravity() const;
    bool trigger() const;
    bool enabled() const;

    StillFrameScriptDataItem* owner = nullptr;
    std::unique_ptr<StillFramePhysicsBody> body;
};
