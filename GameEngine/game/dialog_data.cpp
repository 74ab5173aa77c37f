#include "game/dialog_data.h"

// Placeholders: the dialog data code lands with its own change.
const char* dialog_command_name(int32_t) {
    return "";
}
void DialogCommand::set_argument(const char*, uint32_t) {}
void DialogCommand::free_argument() {}
void DialogCommand::copy_from(const DialogCommand& other) {
    type = other.type;
    delay = other.delay;
    object = other.object;
}
DialogList::~DialogList() = default;
void DialogList::clear() {}
const DialogLabel* find_by_name_sorted(const DialogList&, const char*) {
    return nullptr;
}
