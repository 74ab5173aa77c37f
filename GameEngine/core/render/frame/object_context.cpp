/*
 * Supplies the contexts' neutral defaults and maintains the registry's doubly linked chain of the
 * links that own them. A link enters the chain in create and leaves it through unchain, which
 * release and the destructor share and which also moves the registry's first_ and last_.
 * Membership is held in chained_, because a lone link has no neighbours to tell it by.
 */
#include "core/render/frame/object_context.h"

#include "core/foundation/logger.h"
#include "core/render/frame/draw_list.h"
#include "core/render/frame/render_registry.h"

// ---- ObjectContext

ObjectContext::~ObjectContext() = default;

int32_t ObjectContext::type() const {
    return kNoContext;
}

bool ObjectContext::is_active() {
    return false;
}

// Steps past one entry without drawing it, so a walk that goes on from the returned index still
// advances.
int32_t ObjectContext::draw(const DynamicArray<DrawEntry>& /*entries*/, int32_t index, int32_t step) {
    return index + step;
}

void ObjectContext::draw_all() {}

void ObjectContext::draw_screen() {}

bool ObjectContext::target_pass(float /*a*/, float /*b*/, float /*c*/) {
    return false;
}

bool ObjectContext::check_released() {
    return true;
}

// ---- RenderObjectLink

RenderObjectLink::RenderObjectLink(RenderObjectRegistry& registry, const char* name)
    : name_(name), registry_(&registry) {}

RenderObjectLink::~RenderObjectLink() {
    context_.reset();
    unchain();
}

bool RenderObjectLink::create(std::unique_ptr<ObjectContext>& context) {
    if (!registry_) return log_error("Can't create render object [%s]: No render registry", name());
    if (registry_->locked())
        return log_error("Can't create render object [%s]: Render context locked", name());
    if (!context) return log_error("Can't create render object [%s]: No context", name());
    // A second context would orphan the first while its link stays chained once.
    if (context_) return log_error("Can't create render object [%s]: Context already created", name());
    context_ = std::move(context);
    if (chained_) return true;

    RenderObjectLink* first = registry_->first_;
    if (!first) {
        registry_->first_ = this;
        registry_->last_ = this;
    } else {
        // The first link stays first and the newest follows it.
        previous_ = first;
        // With A first and C behind it, chaining B gives A, B, C, and C then points back to B.
        next_ = first->next_;
        if (next_) next_->previous_ = this;
        first->next_ = this;
        // The new link becomes the last one only when the first link was alone.
        if (registry_->last_ == first) registry_->last_ = this;
    }
    chained_ = true;
    return true;
}

bool RenderObjectLink::release() {
    if (registry_ && registry_->locked()) {
        return log_error("Can't release render object [%s]: Render context locked", name());
    }
    context_.reset();
    unchain();
    return true;
}

void RenderObjectLink::unchain() {
    if (!chained_) return;
    if (registry_) {
        if (registry_->first_ == this) registry_->first_ = next_;
        if (registry_->last_ == this) registry_->last_ = previous_;
    }
    // The neighbours are joined even when registry_ is null, since they point at each other
    // directly.
    if (previous_) previous_->next_ = next_;
    if (next_) next_->previous_ = previous_;
    previous_ = nullptr;
    next_ = nullptr;
    chained_ = false;
}
