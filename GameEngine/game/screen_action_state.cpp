/*
 * Keeps track of which screen of a scene's action list is selected, and moves that choice to and
 * from a stream. The selection is held as a name, not as an index or pointer, so using it means a
 * fresh lookup: screens() loads the resource header when needed, then a binary search finds the
 * entry. selected_index builds on that lookup to pick an action. save and load mirror each other
 * field by field, so a change to one needs the same change in the other.
 */
#include "game/screen_action_state.h"

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "game/game_services.h"
#include "game/scene_action_data_manager.h"

namespace {

// One below the capacity, which leaves room for the closing zero when load reads straight into the
// buffer.
constexpr uint32_t kLongestStateName = Name128::kCapacity - 1;

}  // namespace

ScreenActionState::ScreenActionState(Scene* owner_scene, X4SceneActionData* resource)
    : owner(owner_scene), data(resource) {}

const char* ScreenActionState::instance_name() const {
    return data ? data->name() : "";
}

bool ScreenActionState::load_data() {
    // A resource marked unavailable is not tried again here, whereas screens() tries whenever the
    // header is not loaded. The returned true says nothing about success.
    if (data && !data->entry.has(kResourceHeaderLoaded) && !data->entry.has(kResourceUnavailable))
        data->load_header();
    return true;
}

ScreenActionList* ScreenActionState::screens() {
    if (data && !data->entry.has(kResourceHeaderLoaded)) data->load_header();
    ScreenActionList* list = data ? data->screens() : nullptr;
    if (!list) log_error("Can't load screen data source");
    return list;
}

ScreenActionScreen* ScreenActionState::get_selected_screen() {
    if (selected.empty()) return nullptr;
    ScreenActionList* list = screens();
    if (!list) return nullptr;
    const int32_t index = list->find_screen(selected.c_str());
    if (index < 0) {
        log_error("Current selected screen is invalid: Maybe screens structure changed?");
        return nullptr;
    }
    // Points into the vector, so adding or removing screens invalidates it.
    return &list->screens[static_cast<size_t>(index)];
}

bool ScreenActionState::select_screen(const char* name) {
    if (!name || !*name) {
        // Clearing sends no screen-switched signal; only a successful selection does.
        selected.clear();
        return true;
    }
    ScreenActionList* list = screens();
    if (!list) return false;
    // Checked before the assignment, so a refused name leaves the old selection in place.
    if (list->find_screen(name) < 0)
        return log_error("Can't select screen [%s]: screen with specified name NOT exist", name);
    selected.assign(name);
    game_services().signal_screen_switched();
    return true;
}

int32_t ScreenActionState::selected_index() {
    const ScreenActionScreen* screen = get_selected_screen();
    return screen ? screen->topmost_available() : -1;
}

int32_t ScreenActionState::save(DataStream& stream) const {
    int32_t total = 0;
    const uint16_t length = static_cast<uint16_t>(selected.length());
    if (!add_count(total, write_value(stream, length))) return total;
    if (length > 0 && !add_count(total, stream.write(selected.c_str(), length))) return total;
    // The second reserved word goes before the first; load reads them in that order too.
    if (!add_count(total, write_value(stream, flags)) || !add_count(total, write_value(stream, cursor_id)) ||
        !add_count(total, write_value(stream, reserved[1])))
        return total;
    add_count(total, write_value(stream, reserved[0]));
    return total;
}

int32_t ScreenActionState::load(DataStream& stream) {
    // Read aside first: a refused record leaves the state as it was.
    int32_t total = 0;
    uint16_t length = 0;
    if (!add_count(total, read_value(stream, length))) return total;
    const int32_t remaining = stream.remaining();
    // The 16-bit length is widened to a signed int for the second test, so a negative remaining
    // count refuses even length 0.
    if (length > kLongestStateName || length > remaining) {
        log_error("Can't read screen action state name of %u bytes: at most %u, %i bytes left", length,
                  kLongestStateName, remaining);
        return -1;
    }
    Name128 name;
    if (length > 0) {
        const int32_t got = stream.read(name.data(), length);
        if (got != length) return got < 0 ? got : -1;
        total += got;
    }
    uint32_t read_flags = 0;
    int32_t read_cursor = 0;
    int32_t read_reserved[2] = {0, 0};
    if (!add_count(total, read_value(stream, read_flags)) ||
        !add_count(total, read_value(stream, read_cursor)) ||
        !add_count(total, read_value(stream, read_reserved[1])) ||
        !add_count(total, read_value(stream, read_reserved[0])))
        return total;
    selected = name;
    // With stored flags of 6 (pushed and shown), 4 remains: shown only.
    flags = read_flags & ~kPushed;
    cursor_id = read_cursor;
    reserved[0] = read_reserved[0];
    reserved[1] = read_reserved[1];
    return total;
}
