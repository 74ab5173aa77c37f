/*
 * Keeps named timers in one owning array and drives them from update. An update first counts and
 * fires the timers, then sweeps the array for ended and deleted ones; deleting by name only marks
 * and stops a timer and leaves the freeing to that sweep. Handlers run inside these calls and may
 * come back into the core, so the loops work by index and a removal searches for its item again.
 * Saving writes a count and then the records, and loading replaces the whole set from the same
 * layout.
 */
#include "core/script/timer_core.h"

#include <memory>
#include <new>
#include <utility>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/script/script_engine.h"
#include "core/script/timer_item.h"

// The face is cleared first, so script handles to this core already read as gone while its
// leftover timers are being deleted.
TimerCore::~TimerCore() {
    *script_face_ = nullptr;
    if (items_.count() > 0) {
        log_error("Found unreleased timers:");
        for (int32_t i = 0; i < items_.count(); ++i) log_error("\t%i: [%s]", i, items_[i]->name.c_str());
        delete_all();
    }
    items_.free();
}

void TimerCore::update(const CurrentTime& time) {
    // One counter serves all cores, so an update of one core started from a handler of another
    // gets its own number. Numbers start at 1; 0 stands for no update running, so a timer set
    // between updates is counted by the next one.
    static uint64_t passes = 0;
    const uint64_t outer_pass = TimerItem::running_pass;
    TimerItem::running_pass = ++passes;
    // By index throughout: a handler may create timers, which can move the array.
    for (int32_t i = 0; i < items_.count(); ++i) {
        TimerItem* item = items_[i];
        if (item->set_in_pass != TimerItem::running_pass && !item->deleted) item->update(time);
    }
    // Puts back the number of the enclosing update, if there is one, so its remaining timers are
    // still compared with the right pass.
    TimerItem::running_pass = outer_pass;
    // The index advances only when the item stays. A refused removal also advances it, otherwise a
    // timer with a running handler would hold the loop forever.
    for (int32_t i = 0; i < items_.count();) {
        // The last timer moves into a removed one's place and is examined there.
        if ((items_[i]->ended() || items_[i]->deleted) && remove_ended(i)) continue;
        ++i;
    }
}

bool TimerCore::remove_ended(int32_t index) {
    TimerItem* item = items_[index];
    // Only an update run from one of the timer's own handlers finds it here;
    // the timer stays until that handler has returned.
    if (item->in_handler) {
        log_script_error(
            "Timer Core remove(): Timer '%s' CAN'T delete inside self event handler: \r\n\r\nSCRIPT RECURSION????",
            item->name.c_str());
        return false;
    }
    // Does nothing when the release has already run, as after stop(), so "onRelease" is not fired
    // twice for one run of the timer.
    item->release();
    // Overrides whatever the "onRelease" handler may have set, since the timer is going away
    // regardless.
    item->period = TimerItem::kStopped;
    item->loop = false;
    item->events.clear();
    // An update run from the handler may have moved it.
    for (int32_t i = 0; i < items_.count(); ++i) {
        if (items_[i] == item) {
            items_.remove_at(i);
            break;
        }
    }
    delete item;
    return true;
}

TimerItem* TimerCore::create(const char* name, double period, const char* user_data, bool system) {
    // A null name passes this check, because find answers none for it, and receives the
    // placeholder name below.
    if (find(name)) {
        log_script_location();
        log_script_error("Cannot create timer [%s]. This identifier already in use", name);
        return nullptr;
    }
    // Owned here until the array has accepted it, so a failed append frees the timer.
    std::unique_ptr<TimerItem> item(new (std::nothrow) TimerItem());
    if (!item) {
        log_error("Can't create timer [%s]: out of memory", printable(name));
        return nullptr;
    }
    if (name) {
        item->name.assign(name);
    } else {
        log_script_error("Can't create timer with NULL name!!!");
        item->name.assign("ERROR TIMER!!!");
    }
    // Needs the name already in place, because set() logs it when it refuses the period. It also
    // stamps the running pass, which keeps a timer created by a handler out of the current update.
    item->set(period, user_data);
    item->system = system;
    item->loop = false;
    item->in_handler = false;
    if (!items_.append(item.get())) {
        log_error("Can't create timer [%s]: out of memory", item->name.c_str());
        return nullptr;
    }
    return item.release();
}

TimerItem* TimerCore::find(const char* name) const {
    if (!name) {
        log_script_error("Can't find timer with NULL name.");
        return nullptr;
    }
    for (TimerItem* item : items_) {
        // Skipping deleted timers lets a name be held by one awaiting the sweep and by its
        // successor at the same time.
        if (item->name.holds(name) && !item->deleted) return item;
    }
    return nullptr;
}

TimerItem* TimerCore::get(const char* name) const {
    TimerItem* item = find(name);
    if (!item) {
        log_script_location();
        log_script_error(" Cannot find timer [%s]", printable(name));
    }
    return item;
}

bool TimerCore::delete_timer(const char* name) {
    TimerItem* item = find(name);
    if (!item) {
        log_script_location();
        return log_script_error(" Cannot delete timer [%s]. Timer with requested name not found",
                                printable(name));
    }
    if (item->in_handler) {
        log_script_location();
        return log_script_error(
            "Timer Core remove_element(): Timer '%s' CAN'T delete inside self event handler [%s]",
            item->name.c_str(), item->get_event(kOnAction));
    }
    // Freed before "onRelease" runs, so that handler may take the name too.
    item->deleted = true;
    // Runs "onRelease" immediately, but the object stays in the array. When called from another
    // timer's handler, the sweep of the update in progress can already remove it.
    item->stop();
    return true;
}

void TimerCore::delete_all() {
    if (debug) log_script("Timer Core: All timers DELETED");
    free_items();
}

void TimerCore::take_timers(TimerCore& other) {
    // Taking from itself would delete the very timers it is meant to keep.
    if (&other == this) return;
    free_items();
    items_ = std::move(other.items_);
    other.items_.free();
}

// Deleting an item clears its script face, so handles that scripts still hold read as gone instead
// of pointing at freed memory.
void TimerCore::free_items() {
    for (TimerItem* item : items_) {
        item->events.clear();
        delete item;
    }
    items_.free();
}

int32_t TimerCore::save(DataStream& stream) const {
    int32_t total = 0;
    int32_t kept = 0;
    // The count must match the records that follow: with three timers, one of them deleted, it
    // writes 2 and then two records.
    for (const TimerItem* item : items_) kept += item->deleted ? 0 : 1;
    if (!add_count(total, write_value(stream, kept))) return total;
    for (const TimerItem* item : items_) {
        if (!item->deleted && !add_count(total, item->save(stream))) return total;
    }
    return total;
}

int32_t TimerCore::load(DataStream& stream) {
    free_items();
    int32_t total = 0;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, count))) {
        log_error("Can't load timers: the count is missing");
        return total;
    }
    // Every record takes at least kSmallestRecord bytes.
    const int32_t left = stream.remaining();
    // Dividing the bytes left, rather than multiplying the count, cannot overflow, and it bounds
    // the reservation before any memory is requested for a damaged count.
    if (count < 0 || count > left / TimerItem::kSmallestRecord) {
        log_error("Can't load timers: %i timers with %i bytes left", count, left);
        return -1;
    }
    if (!items_.reserve(count)) {
        log_error("Can't load timers: no room for %i timers", count);
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<TimerItem> item(new (std::nothrow) TimerItem());
        if (!item) {
            free_items();
            log_error("Can't load timers: out of memory");
            return -1;
        }
        // The failed item is freed by its own pointer and the earlier ones by free_items, so no
        // partial set remains.
        if (!add_count(total, item->load(stream))) {
            free_items();
            return total;
        }
        items_.append(item.release());
    }
    return total;
}

// A missing source and a missing scene give the same logged refusal.
TimerCore* TimerCoreAPI::get() const {
    SceneTimersSource* source = SceneTimersSource::instance();
    TimerCore* timers = source ? source->scene_timers() : nullptr;
    if (!timers) log_script_error("Can't use scene timers: Create scene first");
    return timers;
}

TimerCore* TimerCoreAPI::get_global() const {
    return TimerCore::instance();
}
