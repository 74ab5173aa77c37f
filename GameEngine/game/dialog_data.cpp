/*
 * Manages the memory of dialog commands and of the label lists that hold them, and finds labels by
 * name. A command is a plain record without a destructor, so its argument text lives until
 * free_argument() is called; DialogList::clear() does that for each command before the arrays go.
 * A bytewise copy of a command would share the text pointer, so an independent copy has to be made
 * with copy_from().
 */
#include "game/dialog_data.h"

#include <cstdlib>
#include <cstring>

#include "core/foundation/logger.h"

// The table is indexed by type, so its order must follow DialogCommandType. It ends at 13;
// kDialogCommandDone (15) gets "" instead of a read past the end.
const char* dialog_command_name(int32_t type) {
    static const char* const kNames[] = {"-- invalid command --",
                                         "camera",
                                         "voice",
                                         "anim",
                                         "face",
                                         "teleport",
                                         "hide",
                                         "show",
                                         "script",
                                         "look",
                                         "sound",
                                         "play",
                                         "stop",
                                         "reset"};
    if (type < 0 || type > kDialogCommandReset) return "";
    return kNames[type];
}

void DialogCommand::set_argument(const char* text, uint32_t length) {
    // The old text goes first, so the new text must not point into it.
    free_argument();
    if (length == 0) return;
    // The text is kept with a terminator, zeroed beyond what was given.
    argument = static_cast<char*>(std::calloc(static_cast<size_t>(length) + 1, 1));
    if (!argument) {
        log_error("Can't allocate dialog command argument of %u bytes", length);
        return;
    }
    // With null text the block stays zeroed for the caller to fill. A length of 5 gives a block
    // and an argument_size of 6, terminator included.
    if (text) std::memcpy(argument, text, length);
    argument_size = length + 1;
}

void DialogCommand::free_argument() {
    std::free(argument);
    argument = nullptr;
    argument_size = 0;
}

void DialogCommand::copy_from(const DialogCommand& other) {
    if (this == &other) return;
    type = other.type;
    delay = other.delay;
    object = other.object;
    const uint32_t size = other.argument ? other.argument_size : 0;
    // A size of 1 would be a terminator alone, so it counts as no text.
    if (size <= 1) return free_argument();
    char* block = static_cast<char*>(std::realloc(argument, size));
    if (!block) {
        // A failed realloc leaves the old block allocated. It is freed here, and the copy keeps
        // its type, delay and object but has no text.
        free_argument();
        log_error("Can't allocate dialog command argument of %u bytes", size - 1);
        return;
    }
    std::memcpy(block, other.argument, size - 1);
    block[size - 1] = '\0';
    argument = block;
    argument_size = size;
}

namespace {

void free_arguments(DynamicArray<DialogCommand>& commands) {
    for (DialogCommand& command : commands) command.free_argument();
}

}  // namespace

DialogList::~DialogList() {
    if (!labels.empty()) log_error("Release dialog before Destructor call");
    // The texts go too, so that a forgotten release costs a message, not memory.
    clear();
}

void DialogList::clear() {
    for (DialogLabel& label : labels) {
        for (DialogPhrase& phrase : label.phrases) {
            free_arguments(phrase.commands);
            free_arguments(phrase.skip_commands);
        }
    }
    // Each array frees the arrays of its elements.
    labels.free();
}

const DialogLabel* find_by_name_sorted(const DialogList& list, const char* name) {
    if (!name) return nullptr;
    int32_t low = 0;
    int32_t high = list.labels.count() - 1;
    while (low <= high) {
        // Bisection needs the labels in strcmp order, where case matters. With 5 labels the first
        // probe is 2; a name sorting after it continues in 3..4 with probe 3. An empty list starts
        // with high at -1 and skips the loop.
        const int32_t middle = low + (high - low) / 2;
        const int order = std::strcmp(list.labels[middle].name.c_str(), name);
        if (order == 0) return &list.labels[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}
