#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/singleton.h"

class CurrentTime;
class DataStream;
class TimerItem;

// A set of named script timers. The installed instance is the global core,
// which lives for the whole run; each scene has a core of its own.
class TimerCore : public EngineSingleton<TimerCore> {
public:
    TimerCore() = default;
    // Timers still there are reported as unreleased and deleted.
    virtual ~TimerCore();
    TimerCore(const TimerCore&) = delete;
    TimerCore& operator=(const TimerCore&) = delete;

    // Counts the frame on every timer, firing those due, then removes the
    // ended and stopped ones ("onRelease" first). Removal moves the last timer
    // into the freed place. A timer created or set during the update (by a
    // handler) counts from the next update on.
    virtual void update(const CurrentTime& time);

    // A new timer counting game time, or real time for a system timer; none
    // when the name is taken.
    TimerItem* create(const char* name, double period, const char* user_data, bool system);
    // The timer of exactly that name (compared as stored, at most 127
    // characters), or none; a deleted timer is no longer found.
    TimerItem* find(const char* name) const;
    // As find, with the script's report when there is none.
    TimerItem* get(const char* name) const;
    // Stops the named timer and frees its name at once (a timer of the name
    // may be created straight after, even by its "onRelease"); the next update
    // removes it. Refused (logged) for a missing name or from inside one of
    // the timer's own handlers.
    bool delete_timer(const char* name);
    // Deletes every timer without firing a handler.
    void delete_all();
    // Deletes this core's timers without firing a handler, then takes every
    // timer of the other core as it stands, leaving that one empty: the
    // timers, and the script handles to them, live on.
    void take_timers(TimerCore& other);

    int32_t count() const { return items_.count(); }
    TimerItem& at(int32_t index) const { return *items_[index]; }

    // The count, then each timer record, deleted ones left out. Byte count
    // or the first negative result.
    int32_t save(DataStream& stream) const;
    // Replaces every timer with those of the stream; a damaged stream is
    // logged and leaves the core empty.
    int32_t load(DataStream& stream);

    bool debug = false;

    // What a script's "TimerAPI" holds: this core, or none once it is deleted.
    const std::shared_ptr<TimerCore*>& script_face() const { return script_face_; }

private:
    // Deletes the timers and frees the array, silently.
    void free_items();
    // Removes an ended timer, unless one of its handlers is running.
    bool remove_ended(int32_t index);

    DynamicArray<TimerItem*> items_;  // owned
    std::shared_ptr<TimerCore*> script_face_ = std::make_shared<TimerCore*>(this);
};

// The script object behind the global "timersAPI", through which Lua reaches
// the global core and the current scene's core.
class TimerCoreAPI {
public:
    // The current scene's core; none, logged, without a scene.
    TimerCore* get() const;
    // The global core; none before the root creates it.
    TimerCore* get_global() const;
};

// How "timersAPI" reaches the current scene's core: the global root installs
// a source that resolves it (logging its own refusal without a scene).
class SceneTimersSource : public EngineSingleton<SceneTimersSource> {
public:
    virtual ~SceneTimersSource() = default;
    // None without a current scene.
    virtual TimerCore* scene_timers() = 0;
};

// Adds the timer classes and "timersAPI" to the script API (their step).
void add_timer_script_registration();
