// The saved timers of a timer core, each with its event table, and a saved
// event table on its own. What is read writes, reads and writes again to the
// same bytes; loaded timers then count a few frames.

#include <string>
#include <vector>

#include "core/foundation/time_system.h"
#include "core/script/script_event_table.h"
#include "core/script/timer_core.h"
#include "core/script/timer_item.h"
#include "fuzz_target.h"

namespace {

template <class Records>
std::string saved(const Records& records) {
    MemoryStream stream;
    if (records.save(stream) < 0) fuzz_fault("records read can't be written");
    return stream_text(stream);
}

template <class Records>
void check_round_trip(const Records& records) {
    const std::string first = saved(records);
    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    Records again;
    if (again.load(stream) != static_cast<int32_t>(first.size()) || saved(again) != first)
        fuzz_fault("written records read back different");
}

// The frames of a running game: their steps stay small.
void count_frames(TimerCore& core) {
    CurrentTime time(0.0);
    for (double step : {0.02, 0.05, 0.5}) {
        time.game.delta = step;
        time.real.delta = step;
        core.update(time);
    }
}

class SeedOwner : public ScriptEventOwner {
public:
    const char* script_owner_name() const override { return "seed"; }
    void push_script_object(lua_State*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TimeSystem clocks;
    TimeSystem::set_instance(&clocks);
    FuzzInput input(data, size);

    ScriptEventTable table;
    if (table.load(input.stream()) >= 0) check_round_trip(table);

    TimerCore core;
    if (core.load(input.stream()) >= 0) {
        check_round_trip(core);
        count_frames(core);
    }
    core.delete_all();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    TimerCore core;
    TimerItem* once = core.create("door", 1.5, "open the door", false);
    once->set_event(kOnAction, "on_door");
    once->set_event(kOnRelease, "on_door_gone");
    TimerItem* loop = core.create("clock", 0.25, nullptr, true);
    loop->loop = true;
    loop->elapsed = 0.1;
    loop->set_event(kOnScrollYLimitLeave, "last_event");
    core.create("stopped", TimerItem::kStopped, "", false);
    const std::string timers = saved(core);
    core.delete_all();

    ScriptEventTable table;
    SeedOwner owner;
    table.set_event("seed", owner, kOnMouseOver, "over");
    table.set_event("seed", owner, kOnAction, "on_action");
    return {timers, saved(table), saved(TimerCore())};
}
