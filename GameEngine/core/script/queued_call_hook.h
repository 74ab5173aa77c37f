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
    // Puts the flag back to the value begin_queued_call or begin_object_event
    // returned.
    virtual void end_queued_call(bool previous) = 0;
    // Clears the flag while an object's event handler runs, also inside a
    // queued call: what a load or the end of the game releases may be the
    // object firing it. Returns the value the flag had before.
    virtual bool begin_object_event() = 0;
};
