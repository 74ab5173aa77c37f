#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

class DataStream;

// What a dialog command does; 0 is invalid. At run time a copy also takes 0
// (disabled after a failure) and kDialogCommandDone.
enum DialogCommandType : int32_t {
    kDialogCommandInvalid = 0,
    kDialogCommandCamera = 1,
    kDialogCommandVoice = 2,
    kDialogCommandAnim = 3,
    kDialogCommandFace = 4,
    kDialogCommandTeleport = 5,
    kDialogCommandHide = 6,
    kDialogCommandShow = 7,
    kDialogCommandScript = 8,
    kDialogCommandLook = 9,
    kDialogCommandSound = 10,
    kDialogCommandPlay = 11,
    kDialogCommandStop = 12,
    kDialogCommandReset = 13,
    kDialogCommandDone = 15,
};

// The command's name in log lines ("camera", "voice", ...); "-- invalid
// command --" for 0, "" outside 0..13.
const char* dialog_command_name(int32_t type);

// One step of a phrase's timeline. A plain record: whoever holds one frees
// its argument text with free_argument().
struct DialogCommand {
    // Replaces the argument text with a copy of length bytes; 0 stores none.
    void set_argument(const char* text, uint32_t length);
    void free_argument();
    const char* argument_text() const { return argument ? argument : ""; }
    // This record as a copy of the other, with its own argument text; the
    // block of the text it held is reused for it, or freed.
    void copy_from(const DialogCommand& other);

    int32_t type = kDialogCommandInvalid;
    // Seconds after the phrase start; a started command still awaited holds
    // -(|delay| + 100).
    float delay = 0.0f;
    Name128 object;
    uint32_t argument_size = 0;
    char* argument = nullptr;  // owned, zero-terminated; none when empty
};

// Phrases and labels are made of byte-movable parts.
struct DialogPhrase;
struct DialogLabel;
template <>
struct is_byte_movable<DialogPhrase> : std::true_type {};
template <>
struct is_byte_movable<DialogLabel> : std::true_type {};

// A phrase: its default voice name ("group\line"; "#end" closes a label when
// it is the last), its delay after the last command, its program and its
// skip program.
struct DialogPhrase {
    Name128 name;
    float delay = 0.0f;
    DynamicArray<DialogCommand> commands;
    DynamicArray<DialogCommand> skip_commands;
};

struct DialogLabel {
    Name128 name;
    DynamicArray<DialogPhrase> phrases;
};

// The labels of a dialog resource, sorted by name in byte order.
class DialogList {
public:
    DialogList() = default;
    // Logs "Release dialog before Destructor call" when labels remain.
    ~DialogList();
    DialogList(const DialogList&) = delete;
    DialogList& operator=(const DialogList&) = delete;

    // Frees every label, phrase and command with its text.
    void clear();

    DynamicArray<DialogLabel> labels;
};

// The label of exactly that name, by bisection; none when missing.
const DialogLabel* find_by_name_sorted(const DialogList& list, const char* name);
