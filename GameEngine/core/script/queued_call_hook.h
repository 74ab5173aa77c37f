#pragma once

#include "core/foundation/singleton.h"

// Queued calls are the only script calls during which a scene may be loaded.
// The save core marks that with its loading-allowed flag; it sits above the
// script engine, so it installs itself here and the engine calls it around
// each queued call.
class QueuedCallHook : public EngineSingleton<QueuedCallHook> {
public:
    virtual ~QueuedCallHook() = default;

    // Sets the flag; returns the value it had before.
    virtual bool begin_queued_call() = 0;
    // Puts the flag back to the value begin_queued_call returned.
    virtual void end_queued_call(bool previous) = 0;
};
