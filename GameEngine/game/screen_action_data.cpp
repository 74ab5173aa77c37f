#include "game/screen_action_data.h"

bool ScreenAction::is_available() const {
    return false;
}

int32_t ScreenActionScreen::find_action(const char* /*action_name*/) const {
    return -1;
}

const char* ScreenActionScreen::action_name(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(items.size()) ? items[index].name.c_str() : nullptr;
}

int32_t ScreenActionScreen::topmost_available() const {
    return -1;
}

int32_t ScreenActionList::find_screen(const char* /*screen_name*/) const {
    return -1;
}

int32_t read_screen_actions(DataStream& /*stream*/, ScreenActionList& /*list*/) {
    return -1;
}

int32_t write_screen_actions(DataStream& /*stream*/, const ScreenActionList& /*list*/) {
    return -1;
}

void import_screen_actions(ScreenActionList& /*list*/, DataStream& /*text*/, const char* /*source_name*/) {}
