#include <cstdio>
#include <string>

#include "content_tool/content_tool.h"
#include "core/foundation/logger.h"
#include "core/model/model_context.h"
#include "game/dialog_data_manager.h"

// "dialog": a dialog file as the game reads it.

namespace {

void print_dialog_commands(const char* kind, const DynamicArray<DialogCommand>& commands) {
    for (const DialogCommand& command : commands) {
        std::string type = dialog_command_name(command.type);
        if (type.empty()) type = "type " + std::to_string(command.type);
        std::printf("%s\t%g\t%s\t%s\t%s\n", kind, command.delay, type.c_str(), command.object.c_str(),
                    command.argument_text());
    }
}

}  // namespace

namespace content_tool {

// Reads the dialog file through its resource record, as the game does, and
// prints its labels, phrases and commands.
bool show_dialog(const char* name) {
    Name128 lookup(name);
    lower_ascii_in_place(lookup.data());
    X4DialogData record(lookup.c_str());
    if (record.entry.has(kResourceUnavailable))
        return log_error("Can't find dialog [%s.dlg]", lookup.c_str());
    if (!record.load_header()) return false;
    for (const DialogLabel& label : record.labels()->labels) {
        std::printf("label\t%s\t%i\n", label.name.c_str(), label.phrases.count());
        for (int32_t i = 0; i < label.phrases.count(); ++i) {
            const DialogPhrase& phrase = label.phrases[i];
            std::printf("phrase\t%i\t%s\t%g\n", i + 1, phrase.name.c_str(), phrase.delay);
            print_dialog_commands("command", phrase.commands);
            print_dialog_commands("skip", phrase.skip_commands);
        }
    }
    record.release_data();
    return true;
}

}  // namespace content_tool
