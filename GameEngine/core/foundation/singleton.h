#pragma once

#include <functional>
#include <utility>

// The one list of process-wide state: every installed object and hook (each
// listed by the template below on its first install) and every process-wide
// record (settings, tables, generator states). The tests that create the
// engine's globals reset them all afterwards, so nothing one test installs or
// changes reaches the next.
void add_seam_reset(std::function<void()> reset);
// Runs every listed reset: installed objects become null, records go back to
// their start values.
void reset_engine_seams();

// The engine's singletons are created by the global root, which installs each
// one here so that code below the root can reach it; null until installed.
// Hooks into later folders are small interfaces installed the same way.
template <class T>
class EngineSingleton {
public:
    static T* instance() { return instance_; }
    static void set_instance(T* instance) {
        [[maybe_unused]] static const bool listed = (add_seam_reset([] { instance_ = nullptr; }), true);
        instance_ = instance;
    }

private:
    static inline T* instance_ = nullptr;
};

// A process-wide record kept in a function-local static; its reset to the
// start value (a default-made record unless given) is listed.
template <class T>
class ListedRecord {
public:
    ListedRecord() {
        add_seam_reset([this] { record_ = T(); });
    }
    explicit ListedRecord(T start) : record_(start) {
        add_seam_reset([this, start = std::move(start)] { record_ = start; });
    }
    // Reset by the function, for a record that cannot be assigned.
    explicit ListedRecord(void (*reset)(T&)) {
        add_seam_reset([this, reset] { reset(record_); });
    }
    ListedRecord(const ListedRecord&) = delete;
    ListedRecord& operator=(const ListedRecord&) = delete;

    T& get() { return record_; }

private:
    T record_{};
};
