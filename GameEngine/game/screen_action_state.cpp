#include "game/screen_action_state.h"

#include "core/foundation/data_stream.h"
#include "game/scene_action_data_manager.h"

ScreenActionState::ScreenActionState(Scene* owner_scene, X4SceneActionData* resource)
    : owner(owner_scene), data(resource) {}

const char* ScreenActionState::instance_name() const {
    return selected.c_str();
}

bool ScreenActionState::load_data() {
    return true;
}

ScreenActionList* ScreenActionState::screens() {
    return nullptr;
}

ScreenActionScreen* ScreenActionState::get_selected_screen() {
    return nullptr;
}

bool ScreenActionState::select_screen(const char* /*name*/) {
    return false;
}

int32_t ScreenActionState::selected_index() {
    return -1;
}

int32_t ScreenActionState::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, flags))) return total;
    add_count(total, write_value(stream, cursor_id));
    return total;
}

int32_t ScreenActionState::load(DataStream& stream) {
    uint32_t read_flags = 0;
    int32_t read_cursor = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, read_flags)) ||
        !add_count(total, read_value(stream, read_cursor)))
        return total;
    flags = read_flags & ~kPushed;
    cursor_id = read_cursor;
    return total;
}
