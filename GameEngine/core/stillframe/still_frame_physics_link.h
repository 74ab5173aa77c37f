#pragma once

#include <cstdint>
#include <memory>

class StillFrameScriptDataItem;

// The 2D physics body of a still-frame item.
struct StillFramePhysicsBody {
    // Bits of the flag word.
    static constexpr uint32_t kDynamic = 0x1;
    static constexpr uint32_t kGravity = 0x2;
    static constexpr uint32_t kStaticMesh = 0x4;
    static constexpr uint32_t kTrigger = 0x8;
    static constexpr uint32_t kRebuild = 0x40000000;

    // With pull, the dynamic actor's pose into the item; without, the item's
    // pose into a kinematic or static actor.
    void sync(StillFrameScriptDataItem& item, bool pull);
    // The live actor goes; true.
    bool remove_actor();

    uint32_t flags = 0;
    void* actor = nullptr;  // the live actor, none while disabled
};

// The item's way to its physics body; none while the item has no physics.
struct StillFramePhysicsLink {
    explicit StillFramePhysicsLink(StillFrameScriptDataItem* item) : owner(item) {}

    bool has_body() const { return body != nullptr; }
    // The actor removed and the body deleted.
    void destroy_body();
    // Without a body they do nothing.
    void set_dynamic(bool on);
    void set_gravity(bool on);
    void set_trigger(bool on);
    // Builds or removes the actor; false without a body.
    bool enable(bool on);
    // The body's flags; false without a body.
    bool dynamic() const;
    bool gravity() const;
    bool trigger() const;
    bool enabled() const;

    StillFrameScriptDataItem* owner = nullptr;
    std::unique_ptr<StillFramePhysicsBody> body;
};
