#include "core/script/script_api_registry.h"

#include <algorithm>
#include <vector>

namespace {

struct Entry {
    int32_t step;
    ScriptApiRegistration registration;
};

std::vector<Entry>& entries() {
    static std::vector<Entry> list;
    return list;
}

}  // namespace

void add_script_api_registration(int32_t step, ScriptApiRegistration registration) {
    if (!registration) return;
    std::vector<Entry>& list = entries();
    auto after = std::upper_bound(list.begin(), list.end(), step,
                                  [](int32_t value, const Entry& entry) { return value < entry.step; });
    list.insert(after, Entry{step, registration});
}

void run_script_api_registrations(lua_State* state) {
    // A copy: a registration may add another.
    std::vector<Entry> list = entries();
    for (const Entry& entry : list) entry.registration(state);
}

void clear_script_api_registrations() { entries().clear(); }
