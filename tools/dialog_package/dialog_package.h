#pragma once

// Dialog files (".dlg") for tests, fuzz seeds and the demo, written field by
// field so that a test can put any value in any field, damaged ones included.
// Header only.
//
// The form, little-endian, texts without terminators:
//   file    i32 label count, the labels (in byte order of their names)
//   label   i32 phrase count, the phrases, u8 name length, name
//   phrase  u8 name length, name, f32 delay, i32 command count, the commands,
//           i32 skip count, the skip commands
//   command f32 delay, u16 object length, object, i32 type, u16 argument
//           length, argument
//
//     DialogFile file = dialog_file({dialog_label("meet", {dialog_phrase("pkg\\line01", 0.5f,
//         {dialog_command(2, 0.0f, "hero", "pkg\\line01")})})});
//     std::string bytes = dialog_file_bytes(file);

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Command types as stored: 1 camera, 2 voice, 3 anim, 4 face, 5 teleport,
// 6 hide, 7 show, 8 script, 9 look, 10 sound, 11 play, 12 stop, 13 reset.
struct DialogFileCommand {
    float delay = 0.0f;
    std::string object;
    int32_t type = 0;
    std::string argument;
    // Written in place of the texts' own lengths (damaged files).
    std::optional<uint16_t> object_length;
    std::optional<uint16_t> argument_length;
};

struct DialogFilePhrase {
    std::string name;
    float delay = 0.0f;
    std::vector<DialogFileCommand> commands;
    std::vector<DialogFileCommand> skip_commands;
    std::optional<uint8_t> name_length;
    std::optional<int32_t> command_count;
    std::optional<int32_t> skip_count;
};

struct DialogFileLabel {
    std::string name;
    std::vector<DialogFilePhrase> phrases;
    std::optional<int32_t> phrase_count;
    std::optional<uint8_t> name_length;
};

struct DialogFile {
    std::vector<DialogFileLabel> labels;
    std::optional<int32_t> label_count;
};

inline DialogFileCommand dialog_command(int32_t type, float delay, const std::string& object,
                                        const std::string& argument = std::string()) {
    DialogFileCommand command;
    command.type = type;
    command.delay = delay;
    command.object = object;
    command.argument = argument;
    return command;
}

inline DialogFilePhrase dialog_phrase(const std::string& name, float delay,
                                      std::vector<DialogFileCommand> commands,
                                      std::vector<DialogFileCommand> skip_commands = {}) {
    DialogFilePhrase phrase;
    phrase.name = name;
    phrase.delay = delay;
    phrase.commands = std::move(commands);
    phrase.skip_commands = std::move(skip_commands);
    return phrase;
}

inline DialogFileLabel dialog_label(const std::string& name, std::vector<DialogFilePhrase> phrases) {
    DialogFileLabel label;
    label.name = name;
    label.phrases = std::move(phrases);
    return label;
}

// The labels put in byte order of their names, as the engine expects them.
inline DialogFile dialog_file(std::vector<DialogFileLabel> labels) {
    std::stable_sort(labels.begin(), labels.end(), [](const DialogFileLabel& a, const DialogFileLabel& b) {
        return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    DialogFile file;
    file.labels = std::move(labels);
    return file;
}

namespace dialog_package_detail {

inline void put_u8(std::string& out, uint8_t value) {
    out.push_back(static_cast<char>(value));
}
inline void put_u16(std::string& out, uint16_t value) {
    put_u8(out, static_cast<uint8_t>(value & 0xFF));
    put_u8(out, static_cast<uint8_t>(value >> 8));
}
inline void put_u32(std::string& out, uint32_t value) {
    put_u16(out, static_cast<uint16_t>(value & 0xFFFF));
    put_u16(out, static_cast<uint16_t>(value >> 16));
}
inline void put_i32(std::string& out, int32_t value) {
    put_u32(out, static_cast<uint32_t>(value));
}
inline void put_f32(std::string& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    put_u32(out, bits);
}
template <class T>
int32_t count_of(const std::optional<int32_t>& stored, const std::vector<T>& items) {
    return stored ? *stored : static_cast<int32_t>(items.size());
}

}  // namespace dialog_package_detail

inline std::string dialog_command_bytes(const DialogFileCommand& command) {
    using namespace dialog_package_detail;
    std::string out;
    put_f32(out, command.delay);
    put_u16(out,
            command.object_length ? *command.object_length : static_cast<uint16_t>(command.object.size()));
    out += command.object;
    put_i32(out, command.type);
    put_u16(out, command.argument_length ? *command.argument_length
                                         : static_cast<uint16_t>(command.argument.size()));
    out += command.argument;
    return out;
}

inline std::string dialog_phrase_bytes(const DialogFilePhrase& phrase) {
    using namespace dialog_package_detail;
    std::string out;
    put_u8(out, phrase.name_length ? *phrase.name_length : static_cast<uint8_t>(phrase.name.size()));
    out += phrase.name;
    put_f32(out, phrase.delay);
    put_i32(out, count_of(phrase.command_count, phrase.commands));
    for (const DialogFileCommand& command : phrase.commands) out += dialog_command_bytes(command);
    put_i32(out, count_of(phrase.skip_count, phrase.skip_commands));
    for (const DialogFileCommand& command : phrase.skip_commands) out += dialog_command_bytes(command);
    return out;
}

inline std::string dialog_label_bytes(const DialogFileLabel& label) {
    using namespace dialog_package_detail;
    std::string out;
    put_i32(out, count_of(label.phrase_count, label.phrases));
    for (const DialogFilePhrase& phrase : label.phrases) out += dialog_phrase_bytes(phrase);
    put_u8(out, label.name_length ? *label.name_length : static_cast<uint8_t>(label.name.size()));
    out += label.name;
    return out;
}

// The labels are written in the order given (dialog_file sorts them).
inline std::string dialog_file_bytes(const DialogFile& file) {
    using namespace dialog_package_detail;
    std::string out;
    put_i32(out, count_of(file.label_count, file.labels));
    for (const DialogFileLabel& label : file.labels) out += dialog_label_bytes(label);
    return out;
}

// Where each label's record starts in the file's bytes.
inline std::vector<size_t> dialog_label_offsets(const DialogFile& file) {
    std::vector<size_t> offsets;
    size_t at = 4;
    for (const DialogFileLabel& label : file.labels) {
        offsets.push_back(at);
        at += dialog_label_bytes(label).size();
    }
    return offsets;
}

// ---- Damaged files

// A small two-label file ("intro", "meet") with skip programs and arguments,
// the base of the damaged ones.
inline DialogFile sample_dialog_file() {
    return dialog_file(
        {dialog_label("meet", {dialog_phrase("pkg\\line01", 0.5f,
                                             {dialog_command(2, 0.0f, "hero", "pkg\\line01"),
                                              dialog_command(3, 0.25f, "hero", "wave")},
                                             {dialog_command(12, 0.0f, "hero")}),
                               dialog_phrase("pkg\\line02", 0.25f,
                                             {dialog_command(1, 0.0f, "", "cam_meet"),
                                              dialog_command(8, 0.5f, "", "dlg_said")})}),
         dialog_label("intro", {dialog_phrase("pkg\\line00", 1.0f, {dialog_command(2, 0.0f, "guard")})})});
}

// The file's bytes up to (not including) the offset.
inline std::string dialog_file_cut(const DialogFile& file, size_t offset) {
    return dialog_file_bytes(file).substr(0, offset);
}

// The sample file cut in the name of its second label's second phrase: every
// count read before the cut is one the file could hold.
inline std::string dialog_cut_in_second_label() {
    const DialogFile file = sample_dialog_file();
    const size_t second = dialog_label_offsets(file).at(1);
    return dialog_file_cut(file, second + 4 + dialog_phrase_bytes(file.labels[1].phrases[0]).size() + 3);
}

struct DamagedDialogFile {
    const char* what;
    std::string bytes;
};

// Files the reader must refuse: cut short, names longer than their 128-byte
// fields, counts the bytes cannot hold.
inline std::vector<DamagedDialogFile> damaged_dialog_files() {
    std::vector<DamagedDialogFile> files;
    files.push_back({"cut in the second label", dialog_cut_in_second_label()});
    {
        DialogFile file = sample_dialog_file();
        file.labels[0].name = std::string(200, 'a');
        files.push_back({"label name of 200 bytes", dialog_file_bytes(file)});
    }
    {
        DialogFile file = sample_dialog_file();
        file.labels[1].phrases[0].name = std::string(128, 'p');
        files.push_back({"phrase name of 128 bytes", dialog_file_bytes(file)});
    }
    {
        DialogFile file = sample_dialog_file();
        file.labels[1].phrases[0].commands[0].object = std::string(300, 'o');
        files.push_back({"object name of 300 bytes", dialog_file_bytes(file)});
    }
    {
        DialogFile file = sample_dialog_file();
        file.labels[1].phrases[0].commands[0].object_length = 0xFFFF;
        files.push_back({"object length beyond the file", dialog_file_bytes(file)});
    }
    {
        DialogFile file = sample_dialog_file();
        file.labels[1].phrases[0].commands[1].argument_length = 0xFFFF;
        files.push_back({"argument length beyond the file", dialog_file_bytes(file)});
    }
    {
        DialogFile file = sample_dialog_file();
        file.label_count = 0x7FFFFFFF;
        files.push_back({"huge label count", dialog_file_bytes(file)});
    }
    {
        DialogFile file = sample_dialog_file();
        file.labels[1].phrase_count = 0x10000000;
        files.push_back({"huge phrase count", dialog_file_bytes(file)});
    }
    {
        DialogFile file = sample_dialog_file();
        file.labels[1].phrases[0].command_count = 0x7FFFFFFF;
        files.push_back({"huge command count", dialog_file_bytes(file)});
    }
    {
        DialogFile file = sample_dialog_file();
        file.labels[1].phrases[0].skip_count = 0x01000000;
        files.push_back({"huge skip count", dialog_file_bytes(file)});
    }
    {
        DialogFile file = sample_dialog_file();
        file.labels[0].phrase_count = -1;
        files.push_back({"negative phrase count", dialog_file_bytes(file)});
    }
    return files;
}
