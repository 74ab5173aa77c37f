#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/x4_resource_manager.h"

struct DrawEntry;
struct Matrix4x3;
class RenderObjectRegistry;

// The render context of one renderable resource: it lists the resource's
// pushed instances, posts their draw entries each frame and draws them when
// the draw lists are walked. The subclasses belong to the resources' owners.
class ObjectContext {
public:
    enum Type : int32_t {
        kNoContext = 0,
        kModelContext = 1,
        kParticleContext = 2,
        kSpriteContext = 5,
        kSceneContext = 6,
    };

    ObjectContext() = default;
    virtual ~ObjectContext();
    ObjectContext(const ObjectContext&) = delete;
    ObjectContext& operator=(const ObjectContext&) = delete;

    virtual int32_t type() const;
    // Prepares the frame for the camera and posts draw entries into the
    // registry's draw lists.
    virtual void update(const Matrix4x3& camera_pose) = 0;
    // Whether any instance needs drawing this frame.
    virtual bool is_active();
    // Draws the run of consecutive entries from index in direction step (+1
    // or -1) that belong to this context; the index of the first that does not.
    virtual int32_t draw(const DynamicArray<DrawEntry>& entries, int32_t index, int32_t step);
    // Every instance in one call.
    virtual void draw_all();
    // Its part of the 2D screen, drawn over the scene's passes and under the
    // overlay, in the 1024 x 768 virtual screen; nothing by default.
    virtual void draw_screen();
    // This context's part of an orthographic render-target pass.
    virtual bool target_pass(float a, float b, float c);
    // False when instances are still referenced at release (and says which).
    virtual bool check_released();
};

// A renderable resource's place in the registry: it owns the resource's
// context while one exists and chains the resource in meanwhile. Creating
// and releasing a context are refused while the registry is locked.
class RenderObjectLink : public X4RenderLinkHook {
public:
    // Built with no context and not chained; the name is the resource's, kept
    // by pointer for messages.
    RenderObjectLink(RenderObjectRegistry& registry, const char* name);
    // Unchains and deletes the context whatever the lock: a deleted record
    // must leave nothing behind in the chain.
    ~RenderObjectLink();
    RenderObjectLink(const RenderObjectLink&) = delete;
    RenderObjectLink& operator=(const RenderObjectLink&) = delete;

    // Takes the context (context is left empty) and chains the link in, the
    // newest directly after the first link. Refused while the registry is
    // locked: the caller then keeps the context.
    bool create(std::unique_ptr<ObjectContext>& context);
    // Deletes the context and unchains the link; refused while locked.
    bool release() override;

    ObjectContext* context() const { return context_.get(); }
    const char* name() const { return text_or_empty(name_); }
    void set_name(const char* name) { name_ = name; }
    // The result of the context's last is_active.
    bool active() const { return active_; }
    bool chained() const { return chained_; }
    RenderObjectLink* next() const { return next_; }
    RenderObjectLink* previous() const { return previous_; }
    // Null once the registry is gone.
    RenderObjectRegistry* registry() const { return registry_; }

private:
    friend class RenderObjectRegistry;

    void unchain();

    std::unique_ptr<ObjectContext> context_;
    const char* name_;
    bool active_ = false;
    bool chained_ = false;
    RenderObjectLink* next_ = nullptr;
    RenderObjectLink* previous_ = nullptr;
    RenderObjectRegistry* registry_;
};
