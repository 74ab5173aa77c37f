#include "game/screen_action_state.h"

#include "core/foundation/data_stream.h"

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
    flags = read_flags;
    cursor_id = read_cursor;
    return total;
}
