#pragma once

#include <optional>

#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/sound_lock.h"

class TimeSystem;

// Where a read of saved objects puts what it makes and what it logs. The
// objects' own readers, factories and destructors reach the installed table
// and log, so a read runs inside a LoadScope of its context.
struct LoadContext {
    ObjectRepository* objects = nullptr;  // the table the read fills; none reads no objects
    Logger* log = nullptr;                // where the read logs; none logs nowhere
    // For a trial read whose objects are let go again: the running game's
    // world clock keeps its step, which the resources the read takes empty.
    bool keep_world_step = false;

    // The running game's installed table and log.
    static LoadContext installed();
};

// Installs a context's table and log for a scope and puts the ones installed
// before back when it ends, exceptions included. A log other than the
// installed one goes in under the sound lock, which the streaming thread logs
// under, held for the whole scope.
class LoadScope {
public:
    explicit LoadScope(const LoadContext& context);
    ~LoadScope();
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

private:
    std::optional<SoundLockGuard> sound_lock_;
    TimeSystem* clocks_ = nullptr;  // whose world step is put back; none when it is not kept
    double world_step_ = 0.0;
    ScopedInstance<Logger> log_;
    ScopedInstance<ObjectRepository> objects_;
};
