#pragma once

// Quest files (".quest") for tests, fuzz seeds and the demo, written field by
// field so that a test can put any value in any field, damaged ones included.
// Header only.
//
// The form, little-endian; a short name is a u8 length and its bytes, a text
// a u16 length and its bytes, neither terminated:
//   file    i32 quest count, the quests
//   quest   short name, i32 event count, the events, i32 object count, the objects
//   event   short name, i32 call count, the calls
//   object  i32 name count, the names in 128-byte zero-padded fields, i32
//           action count, the actions
//   action  short name, i32 case count, the cases
//   case    short name, i32 condition-list count, per list an i32 call count
//           and the calls, i32 command count, the commands
//   call    short name (the Lua function without "quest_"), three texts
//
//     QuestFile file = quest_file({quest_record("q1", {quest_event("start", {quest_call("log", "hi")})},
//         {quest_object({"door"}, {quest_action("open", {quest_case("c1", {}, {quest_call("open")})})})})});
//     std::string bytes = quest_file_bytes(file);

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct QuestFileCall {
    std::string name;
    std::string args[3];
    // Written in place of the texts' own lengths (damaged files).
    std::optional<uint8_t> name_length;
    std::optional<uint16_t> arg_lengths[3];
};

struct QuestFileCase {
    std::string name;
    std::vector<std::vector<QuestFileCall>> conditions;
    std::vector<QuestFileCall> commands;
    std::optional<uint8_t> name_length;
    std::optional<int32_t> condition_count;
    // By condition list: its call count as stored.
    std::vector<std::optional<int32_t>> condition_call_counts;
    std::optional<int32_t> command_count;
};

struct QuestFileAction {
    std::string name;
    std::vector<QuestFileCase> cases;
    std::optional<uint8_t> name_length;
    std::optional<int32_t> case_count;
};

struct QuestFileObject {
    // Each written in its 128-byte field: cut at 128 bytes, zero-padded.
    std::vector<std::string> names;
    std::vector<QuestFileAction> actions;
    std::optional<int32_t> name_count;
    std::optional<int32_t> action_count;
};

struct QuestFileEvent {
    std::string name;
    std::vector<QuestFileCall> calls;
    std::optional<uint8_t> name_length;
    std::optional<int32_t> call_count;
};

struct QuestFileQuest {
    std::string name;
    std::vector<QuestFileEvent> events;
    std::vector<QuestFileObject> objects;
    std::optional<uint8_t> name_length;
    std::optional<int32_t> event_count;
    std::optional<int32_t> object_count;
};

struct QuestFile {
    std::vector<QuestFileQuest> quests;
    std::optional<int32_t> quest_count;
};

inline constexpr size_t kQuestObjectNameField = 128;

inline QuestFileCall quest_call(const std::string& name, const std::string& arg1 = std::string(),
                                const std::string& arg2 = std::string(),
                                const std::string& arg3 = std::string()) {
    QuestFileCall call;
    call.name = name;
    call.args[0] = arg1;
    call.args[1] = arg2;
    call.args[2] = arg3;
    return call;
}

inline QuestFileEvent quest_event(const std::string& name, std::vector<QuestFileCall> calls) {
    QuestFileEvent event;
    event.name = name;
    event.calls = std::move(calls);
    return event;
}

// Without condition lists a case never holds; an empty list holds at once.
inline QuestFileCase quest_case(const std::string& name, std::vector<std::vector<QuestFileCall>> conditions,
                                std::vector<QuestFileCall> commands) {
    QuestFileCase result;
    result.name = name;
    result.conditions = std::move(conditions);
    result.commands = std::move(commands);
    return result;
}

// "open", or "open=locked" for the mode locked.
inline QuestFileAction quest_action(const std::string& name, std::vector<QuestFileCase> cases) {
    QuestFileAction action;
    action.name = name;
    action.cases = std::move(cases);
    return action;
}

// The names and the actions put in byte order, as the engine searches them.
inline QuestFileObject quest_object(std::vector<std::string> names, std::vector<QuestFileAction> actions) {
    auto by_bytes = [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    };
    std::stable_sort(names.begin(), names.end(), by_bytes);
    std::stable_sort(actions.begin(), actions.end(), [&](const QuestFileAction& a, const QuestFileAction& b) {
        return by_bytes(a.name, b.name);
    });
    QuestFileObject object;
    object.names = std::move(names);
    object.actions = std::move(actions);
    return object;
}

inline QuestFileQuest quest_record(const std::string& name, std::vector<QuestFileEvent> events,
                                   std::vector<QuestFileObject> objects = {}) {
    QuestFileQuest quest;
    quest.name = name;
    quest.events = std::move(events);
    quest.objects = std::move(objects);
    return quest;
}

// The quests stay in the order given: file order is the merge order.
inline QuestFile quest_file(std::vector<QuestFileQuest> quests) {
    QuestFile file;
    file.quests = std::move(quests);
    return file;
}

namespace quest_package_detail {

inline void put_u8(std::string& out, uint8_t value) {
    out.push_back(static_cast<char>(value));
}
inline void put_u16(std::string& out, uint16_t value) {
    put_u8(out, static_cast<uint8_t>(value & 0xFF));
    put_u8(out, static_cast<uint8_t>(value >> 8));
}
inline void put_i32(std::string& out, int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    put_u16(out, static_cast<uint16_t>(bits & 0xFFFF));
    put_u16(out, static_cast<uint16_t>(bits >> 16));
}
template <class T>
int32_t count_of(const std::optional<int32_t>& stored, const std::vector<T>& items) {
    return stored ? *stored : static_cast<int32_t>(items.size());
}
inline void put_short_name(std::string& out, const std::string& name, const std::optional<uint8_t>& length) {
    put_u8(out, length ? *length : static_cast<uint8_t>(name.size()));
    out += name;
}

}  // namespace quest_package_detail

inline std::string quest_call_bytes(const QuestFileCall& call) {
    using namespace quest_package_detail;
    std::string out;
    put_short_name(out, call.name, call.name_length);
    for (int i = 0; i < 3; ++i) {
        put_u16(out, call.arg_lengths[i] ? *call.arg_lengths[i] : static_cast<uint16_t>(call.args[i].size()));
        out += call.args[i];
    }
    return out;
}

inline std::string quest_calls_bytes(const std::vector<QuestFileCall>& calls,
                                     const std::optional<int32_t>& count) {
    using namespace quest_package_detail;
    std::string out;
    put_i32(out, count_of(count, calls));
    for (const QuestFileCall& call : calls) out += quest_call_bytes(call);
    return out;
}

inline std::string quest_case_bytes(const QuestFileCase& c) {
    using namespace quest_package_detail;
    std::string out;
    put_short_name(out, c.name, c.name_length);
    put_i32(out, count_of(c.condition_count, c.conditions));
    for (size_t i = 0; i < c.conditions.size(); ++i) {
        const std::optional<int32_t> stored =
            i < c.condition_call_counts.size() ? c.condition_call_counts[i] : std::nullopt;
        out += quest_calls_bytes(c.conditions[i], stored);
    }
    out += quest_calls_bytes(c.commands, c.command_count);
    return out;
}

inline std::string quest_action_bytes(const QuestFileAction& action) {
    using namespace quest_package_detail;
    std::string out;
    put_short_name(out, action.name, action.name_length);
    put_i32(out, count_of(action.case_count, action.cases));
    for (const QuestFileCase& c : action.cases) out += quest_case_bytes(c);
    return out;
}

inline std::string quest_object_bytes(const QuestFileObject& object) {
    using namespace quest_package_detail;
    std::string out;
    put_i32(out, count_of(object.name_count, object.names));
    for (const std::string& name : object.names) {
        std::string field = name.substr(0, kQuestObjectNameField);
        field.resize(kQuestObjectNameField, '\0');
        out += field;
    }
    put_i32(out, count_of(object.action_count, object.actions));
    for (const QuestFileAction& action : object.actions) out += quest_action_bytes(action);
    return out;
}

inline std::string quest_event_bytes(const QuestFileEvent& event) {
    using namespace quest_package_detail;
    std::string out;
    put_short_name(out, event.name, event.name_length);
    out += quest_calls_bytes(event.calls, event.call_count);
    return out;
}

inline std::string quest_record_bytes(const QuestFileQuest& quest) {
    using namespace quest_package_detail;
    std::string out;
    put_short_name(out, quest.name, quest.name_length);
    put_i32(out, count_of(quest.event_count, quest.events));
    for (const QuestFileEvent& event : quest.events) out += quest_event_bytes(event);
    put_i32(out, count_of(quest.object_count, quest.objects));
    for (const QuestFileObject& object : quest.objects) out += quest_object_bytes(object);
    return out;
}

inline std::string quest_file_bytes(const QuestFile& file) {
    using namespace quest_package_detail;
    std::string out;
    put_i32(out, count_of(file.quest_count, file.quests));
    for (const QuestFileQuest& quest : file.quests) out += quest_record_bytes(quest);
    return out;
}

// ---- Samples and damaged files

// Quest q1: event "start"; object door with the actions "open" (a case whose
// condition is the Lua predicate "quest_is_near") and "open=locked"; object
// lamp and switch sharing "use". Then the "shared" record: event "init" and
// object bell with "ring".
inline QuestFile sample_quest_file() {
    const QuestFileQuest q1 = quest_record(
        "q1",
        {quest_event("start", {quest_call("log", "q1 started"), quest_call("say", "hero", "hello", "3")})},
        {quest_object(
             {"door"},
             {quest_action("open=locked",
                           {quest_case("locked", {{}}, {quest_call("rattle", "a", "b", "c")})}),
              quest_action("open", {quest_case("near", {{quest_call("is_near", "hero")}},
                                               {quest_call("open_door"), quest_call("log", "opened")}),
                                    quest_case("far", {{}}, {quest_call("log", "too far")})})}),
         quest_object({"switch", "lamp"},
                      {quest_action("use", {quest_case("any", {{}}, {quest_call("toggle")})})})});
    const QuestFileQuest shared = quest_record(
        "shared", {quest_event("init", {quest_call("log", "shared init")})},
        {quest_object({"bell"}, {quest_action("ring", {quest_case("any", {{}}, {quest_call("ring")})})})});
    return quest_file({q1, shared});
}

struct DamagedQuestFile {
    const char* what;
    std::string bytes;
};

// Files the reader must refuse: cut short, names longer than their fields,
// object names without room for a terminator, texts and counts the bytes
// cannot hold.
inline std::vector<DamagedQuestFile> damaged_quest_files() {
    std::vector<DamagedQuestFile> files;
    const QuestFile sample = sample_quest_file();
    const std::string bytes = quest_file_bytes(sample);
    files.push_back({"cut in the last call's texts", bytes.substr(0, bytes.size() - 3)});
    files.push_back(
        {"cut in the first object name",
         bytes.substr(0, 4 + 1 + 2 + 4 + quest_event_bytes(sample.quests[0].events[0]).size() + 4 + 4 + 20)});
    auto add = [&files](const char* what, const QuestFile& file) {
        files.push_back({what, quest_file_bytes(file)});
    };
    {
        QuestFile file = sample;
        file.quests[0].name = std::string(128, 'q');
        add("quest name of 128 bytes", file);
    }
    {
        QuestFile file = sample;
        file.quests[1].events[0].name = std::string(64, 'e');
        add("event name of 64 bytes", file);
    }
    {
        QuestFile file = sample;
        file.quests[0].objects[0].actions[0].name = std::string(200, 'a');
        add("action name of 200 bytes", file);
    }
    {
        QuestFile file = sample;
        file.quests[0].objects[0].actions[0].cases[1].name = std::string(255, 'c');
        add("case name of 255 bytes", file);
    }
    {
        QuestFile file = sample;
        file.quests[0].events[0].calls[1].name = std::string(64, 'f');
        add("call name of 64 bytes", file);
    }
    {
        QuestFile file = sample;
        file.quests[0].objects[1].names[0] = std::string(128, 'n');
        add("object name filling its field", file);
    }
    {
        QuestFile file = sample;
        file.quests[0].objects[0].actions[0].cases[0].commands[0].arg_lengths[2] = 0xFFFF;
        add("argument length beyond the file", file);
    }
    {
        QuestFile file = sample;
        file.quest_count = 0x7FFFFFFF;
        add("huge quest count", file);
    }
    {
        QuestFile file = sample;
        file.quests[1].event_count = 0x10000000;
        add("huge event count", file);
    }
    {
        QuestFile file = sample;
        file.quests[0].object_count = 0x01000000;
        add("huge object count", file);
    }
    {
        QuestFile file = sample;
        file.quests[0].objects[0].name_count = 0x00100000;
        add("huge object name count", file);
    }
    {
        QuestFile file = sample;
        file.quests[0].objects[1].action_count = 0x7FFFFFFF;
        add("huge action count", file);
    }
    {
        QuestFile file = sample;
        file.quests[0].objects[0].actions[1].case_count = 0x20000000;
        add("huge case count", file);
    }
    {
        QuestFile file = sample;
        file.quests[0].objects[0].actions[1].cases[0].condition_count = 0x7FFFFFFF;
        add("huge condition-list count", file);
    }
    {
        QuestFile file = sample;
        file.quests[0].objects[0].actions[1].cases[0].condition_call_counts = {0x40000000};
        add("huge condition call count", file);
    }
    {
        QuestFile file = sample;
        file.quests[1].events[0].call_count = 0x7FFFFFFF;
        add("huge call count", file);
    }
    {
        QuestFile file = sample;
        file.quests[0].objects[0].actions[0].cases[0].command_count = -1;
        add("negative command count", file);
    }
    {
        QuestFile file = sample;
        file.quests[0].event_count = -5;
        add("negative event count", file);
    }
    return files;
}
