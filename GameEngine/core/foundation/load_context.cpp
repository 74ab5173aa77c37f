/*
 * Swaps a read's table and log in for the length of a scope, and hands the world clock's step back
 * at the end when the context asks for that.
 */
#include "core/foundation/load_context.h"

#include "core/foundation/time_system.h"

namespace {

std::optional<SoundLockGuard> sound_lock_for(const LoadContext& context) {
    if (context.log == Logger::instance()) return std::nullopt;
    return std::optional<SoundLockGuard>(std::in_place);
}

}  // namespace

LoadContext LoadContext::installed() {
    LoadContext context;
    context.objects = ObjectRepository::instance();
    context.log = Logger::instance();
    return context;
}

LoadScope::LoadScope(const LoadContext& context)
    : sound_lock_(sound_lock_for(context)),
      clocks_(context.keep_world_step ? TimeSystem::instance() : nullptr),
      world_step_(clocks_ ? clocks_->world_clock.delta : 0.0),
      log_(context.log),
      objects_(context.objects) {}

LoadScope::~LoadScope() {
    // Runs before the members are destroyed, while the context's own table is still installed.
    if (clocks_) clocks_->world_clock.delta = world_step_;
}
