#pragma once

#include <cstdint>

#include "core/foundation/vector_math.h"
#include "core/render/frame/draw_list.h"

class RenderObjectLink;

// The chain of render contexts and the two draw lists they post into. Every
// pass over the contexts or the lists holds the sound device's lock.
class RenderObjectRegistry {
public:
    static constexpr uint32_t kLocked = 0x1;
    static constexpr int32_t kListCount = 2;

    RenderObjectRegistry();
    // Frees the lists; links still chained are let go.
    ~RenderObjectRegistry();
    RenderObjectRegistry(const RenderObjectRegistry&) = delete;
    RenderObjectRegistry& operator=(const RenderObjectRegistry&) = delete;

    // Held by the frame from the context update to the end of the overlay:
    // contexts can then be neither created nor released.
    void lock() { flags_ |= kLocked; }
    void unlock() { flags_ &= ~kLocked; }
    bool locked() const { return (flags_ & kLocked) != 0; }

    // Takes the camera's pose (none keeps the previous one, as does the
    // camera freeze), empties the draw lists and updates every context.
    void update_contexts(const Matrix4x3* camera_pose);
    // Walks list 0 farthest first or list 1 nearest first; with all, list 1
    // instead draws every active context whole.
    void draw_lists(int32_t list, bool all);
    void draw_all_locked();
    // Every context active this frame draws its part of the 2D screen, in
    // chain order.
    void draw_screens();
    // Every context's part of an orthographic target pass; takes no lock.
    void broadcast_target_pass(float a, float b, float c);
    void free_lists();

    // Posting by a context's update; false for a list that does not exist or
    // when there is no room.
    bool post(int32_t list, int32_t key, const DrawEntry& entry);
    // Posting of entries sharing key and sort value, as one post after another.
    bool post_run(int32_t list, int32_t key, const DrawEntry* entries, int32_t count);

    const DrawList& list(int32_t index) const { return lists_[index == 0 ? 0 : 1]; }
    RenderObjectLink* first_link() const { return first_; }
    RenderObjectLink* last_link() const { return last_; }
    // The pose the contexts cull against.
    const Matrix4x3& camera_pose() const { return camera_pose_; }
    // The developer's camera freeze: the contexts keep the last pose.
    void set_camera_frozen(bool frozen) { camera_frozen_ = frozen; }
    bool camera_frozen() const { return camera_frozen_; }

private:
    friend class RenderObjectLink;

    uint32_t flags_ = 0;
    RenderObjectLink* first_ = nullptr;
    RenderObjectLink* last_ = nullptr;
    DrawList lists_[kListCount];
    Matrix4x3 camera_pose_{};
    bool camera_frozen_ = false;
};

// Holds the registry locked for a scope, so that no path out of a frame
// leaves it locked.
class RenderRegistryLock {
public:
    explicit RenderRegistryLock(RenderObjectRegistry& registry) : registry_(registry) { registry_.lock(); }
    ~RenderRegistryLock() { registry_.unlock(); }
    RenderRegistryLock(const RenderRegistryLock&) = delete;
    RenderRegistryLock& operator=(const RenderRegistryLock&) = delete;

private:
    RenderObjectRegistry& registry_;
};

// Enters and leaves the sound device's lock once: waits until no other
// holder is inside.
void sync_with_sound_thread();
