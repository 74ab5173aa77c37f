#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/fixed_text.h"
#include "core/script/script_event_table.h"

class CurrentTime;
class DataStream;

// One script timer: counts game time (or real time for a system timer) and
// calls its "onAction" handler when its period has elapsed, once or in a loop;
// "onRelease" when it ends. Owned by its TimerCore.
class TimerItem : public ScriptEventOwner {
public:
    static constexpr const char* kTypeName = "struct TimerItem";
    static constexpr double kMinimumPeriod = 0.0001;
    static constexpr double kStopped = -1.0;
    static constexpr int32_t kUserDataSize = 512;
    // A record with empty texts: name length, user data, two numbers, three
    // flags and 24 empty handler names.
    static constexpr int32_t kSmallestRecord = 2 + kUserDataSize + 8 + 8 + 3 + 2 * kScriptEventCount;

    TimerItem() = default;
    ~TimerItem() override;
    TimerItem(const TimerItem&) = delete;
    TimerItem& operator=(const TimerItem&) = delete;

    // Restarts the count with a new period and text (none gives the empty
    // text). A period below kMinimumPeriod would loop forever: it is logged and
    // the timer instead fires once at the next update and ends.
    void set(double new_period, const char* text);
    // Counts the frame's step and fires "onAction" when the period is reached;
    // a looping timer fires once per whole period the step covers.
    void update(const CurrentTime& time);
    // Fires "onRelease" and marks the timer stopped; its core removes it at
    // the next update without firing it again.
    void stop();
    // Fires a handler with in_handler set for the call; a handler may delete
    // the timer (it then is not touched again).
    bool fire(S_EVENT event);
    // Fires "onRelease" unless it ran since the timer was last set.
    void release();

    // Ended one-shot timers and stopped ones are due for removal.
    bool ended() const { return period <= elapsed; }

    bool set_event(int32_t event, const char* handler) {
        return events.set_event(kTypeName, *this, event, handler);
    }
    const char* get_event(int32_t event) const { return events.get_event(event); }

    // The timer record. Byte count or the first negative result; a damaged
    // record is logged and refused.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    const char* script_owner_name() const override { return name.c_str(); }
    void push_script_object(lua_State* state) override;
    // What a script's "Timer" holds: this timer, or none once it is deleted.
    const std::shared_ptr<TimerItem*>& script_face() const { return script_face_; }

    Name128 name;
    Text512 user_data;
    double elapsed = 0.0;
    double period = kStopped;
    bool loop = false;
    bool in_handler = false;
    bool system = false;
    // "onRelease" ran since the timer was last set. Not saved.
    bool released = false;
    // Deleted by name: its core no longer finds, fires or saves it, so the
    // name is free at once; the next update removes it. Not saved.
    bool deleted = false;
    ScriptEventTable events;
    // The update pass during which the timer was created or set; it counts
    // from the next pass on, so a handler starting timers never keeps a pass
    // going. Not saved.
    uint64_t set_in_pass = 0;
    // The update pass running now (0 between passes).
    static uint64_t running_pass;

private:
    std::shared_ptr<TimerItem*> script_face_ = std::make_shared<TimerItem*>(this);
};
