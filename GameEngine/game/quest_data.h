#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/fixed_text.h"
#include "core/foundation/small_text.h"

class DataStream;

using Name64 = FixedText<64>;

// An argument text of a quest call; empty when it holds nothing.
class QuestText {
public:
    // The longest text a u16 length records.
    static constexpr uint32_t kLongest = 0xFFFF;

    QuestText() = default;
    // Made straight from the text: cheaper than assigning into an empty one.
    explicit QuestText(const char* text) : text_(text) {}
    // Every character of the view.
    explicit QuestText(std::string_view text) : text_(text) {}

    // "" when empty.
    const char* c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }
    // The characters before the terminator.
    uint32_t length() const { return static_cast<uint32_t>(text_.size()); }
    // A null or empty text empties it; the text ends at its first zero byte.
    void assign(const char* text) {
        if (!text) return clear();
        text_.assign(text);
    }
    void assign(const char* text, uint32_t length);
    void clear() { text_.clear(); }

private:
    SmallText text_;
};

// One call of a quest: the Lua function "quest_" + name and three argument
// texts.
struct QuestCall {
    // A short name (byte length, bytes; neither counted), then three u16
    // texts. Bytes counted or the first negative result; names longer than
    // the field and texts longer than what remains are refused (logged).
    static int32_t read(DataStream& stream, QuestCall& call);
    static int32_t write(DataStream& stream, const QuestCall& call);

    Name64 name;
    QuestText args[3];
};

// A list of commands run when one of its condition lists holds.
struct QuestCase {
    static int32_t read(DataStream& stream, QuestCase& target);
    // True when a condition list holds (each call's predicate true; an empty
    // list at once); never without condition lists.
    bool test_conditions(const char* object, const char* action) const;
    // Pushes the commands from the last to the first; true.
    bool push_commands(const char* object, const char* action) const;

    Name64 name;
    std::vector<std::vector<QuestCall>> conditions;
    std::vector<QuestCall> commands;
};

// An action of a quest object: "open" or "open=locked" (for the mode locked).
struct QuestAction {
    static int32_t read(DataStream& stream, QuestAction& target);
    // True when any case holds.
    bool can_do(const char* object) const;
    // Pushes the commands of the first case that holds; true.
    bool run(const char* object) const;

    Name64 name;
    std::vector<QuestCase> cases;
};

// The actions shared by the objects named, both lists sorted by byte order.
struct QuestObject {
    static int32_t read(DataStream& stream, QuestObject& target);
    // The object names visited are the filter (which must be one of the
    // names) or all of them; the action is chosen by the name's quest mode.
    bool can_do_action(const char* action, const char* filter) const;
    bool do_action(const char* action, const char* filter, bool warn) const;

    std::vector<Name128> names;
    std::vector<QuestAction> actions;
};

// A named list of calls pushed together.
struct QuestEvent {
    static int32_t read(DataStream& stream, QuestEvent& target);

    Name64 name;
    std::vector<QuestCall> calls;
};

// One quest record: its events and objects. Also the quest context the quest
// logic runs on, built by QuestDataManager::New.
struct QuestLogicData {
    static int32_t read(DataStream& stream, QuestLogicData& target);
    // Releases the events and objects and moves `revision` on; the name stays.
    void clear();

    Name128 name;
    std::vector<QuestEvent> events;
    std::vector<QuestObject> objects;
    // Moves on whenever the events and objects are released, so that a walk
    // over them that ran a script learns whether they are still there.
    uint32_t revision = 0;
};

// The quest records of one ".quest" resource, in file order.
struct QuestData {
    // An i32 quest count and the quests: bytes counted (short names are
    // not) or the first negative result; counts the rest of the stream
    // cannot hold are refused (logged).
    static int32_t read(DataStream& stream, QuestData& target);
    // Releases every quest record.
    void clear() { records.clear(); }

    std::vector<QuestLogicData> records;
};
