// Dialog files (".dlg"): a file read writes back to the bytes it was read
// from (or, when a name held a zero byte, to bytes that read back the same),
// every name fits its field, and on a list in name order every label is
// found by its name. A refused file leaves the record without labels.

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "dialog_package/dialog_package.h"
#include "fuzz_target.h"
#include "game/dialog_data_manager.h"

namespace {

DialogFileCommand file_command(const DialogCommand& command) {
    DialogFileCommand out;
    out.delay = command.delay;
    out.object = command.object.str();
    out.type = command.type;
    if (command.argument && command.argument_size > 0)
        out.argument.assign(command.argument, command.argument_size - 1);
    return out;
}

std::vector<DialogFileCommand> file_commands(const DynamicArray<DialogCommand>& commands) {
    std::vector<DialogFileCommand> out;
    for (const DialogCommand& command : commands) {
        if (command.argument && command.argument[command.argument_size - 1] != '\0')
            fuzz_fault("an argument is not terminated");
        out.push_back(file_command(command));
    }
    return out;
}

// The list as the writer's description, in the stored order.
DialogFile file_of(const DialogList& list) {
    DialogFile file;
    for (const DialogLabel& label : list.labels) {
        DialogFileLabel out;
        out.name = label.name.str();
        for (const DialogPhrase& phrase : label.phrases) {
            out.phrases.push_back(dialog_phrase(phrase.name.str(), phrase.delay,
                                                file_commands(phrase.commands),
                                                file_commands(phrase.skip_commands)));
        }
        file.labels.push_back(out);
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    X4DialogData record("fuzz");
    const int32_t read = record.read(input.stream(), "fuzz");
    if (read < 0) {
        if (record.labels()) fuzz_fault("a refused file left labels");
        return 0;
    }
    const DialogList* list = record.labels();
    if (!list) fuzz_fault("a file read left no labels");
    // Names and texts end at a zero byte, so a file holding one inside comes
    // back shorter; one written by the game reads back to the same bytes.
    const std::string written = dialog_file_bytes(file_of(*list));
    const std::string read_part = input.text().substr(0, static_cast<size_t>(read));
    if (written != read_part) {
        MemoryStream stream;
        stream.write(written.data(), static_cast<int32_t>(written.size()));
        stream.set_position(0);
        X4DialogData again("fuzz");
        if (again.read(stream, "fuzz") != static_cast<int32_t>(written.size()) || !again.labels() ||
            dialog_file_bytes(file_of(*again.labels())) != written)
            fuzz_fault("a list read writes back different");
        again.release_data();
    }

    bool sorted = true;
    for (int32_t i = 1; i < list->labels.count(); ++i) {
        if (std::strcmp(list->labels[i - 1].name.c_str(), list->labels[i].name.c_str()) > 0) sorted = false;
    }
    for (const DialogLabel& label : list->labels) {
        const DialogLabel* found = find_by_name_sorted(*list, label.name.c_str());
        if (sorted && (!found || found->name != label.name)) fuzz_fault("a listed label is not found");
    }
    record.release_data();
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds = {dialog_file_bytes(sample_dialog_file()),
                                      dialog_file_bytes(DialogFile())};
    for (const DamagedDialogFile& damaged : damaged_dialog_files()) seeds.push_back(damaged.bytes);
    return seeds;
}
