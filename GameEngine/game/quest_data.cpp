/*
 * Turns the bytes of a quest stream into nested records, and single calls back into bytes. A read
 * function puts a QuestReader on the stream and starts it at its own level; from there a level
 * reads its own fields and a bounded count and then descends into its children, down to the three
 * texts of a call. The levels share one running total that becomes the result: it grows with the
 * bytes read, and the first failure makes it negative and ends the descent. A failed read can
 * leave the target partly filled, so its caller has to drop it.
 */
#include "game/quest_data.h"

#include <cstring>
#include <string>

#include "core/foundation/bounded_reader.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"

namespace {

// The smallest records of the file, by which counts are bounded before
// anything is sized.
constexpr int32_t kSmallestCall = 1 + 3 * 2;
constexpr int32_t kSmallestCallList = 4;
constexpr int32_t kSmallestEvent = 1 + 4;
// Name length byte, condition list count and command count: an empty case takes 9 bytes, so with
// 90 bytes left a count of 11 cannot be true.
constexpr int32_t kSmallestCase = 1 + 4 + 4;
constexpr int32_t kSmallestQuestAction = 1 + 4;
constexpr int32_t kSmallestObject = 4 + 4;
constexpr int32_t kSmallestQuest = 1 + 4 + 4;
// Object names are stored as whole 128-byte fields, padding included, so this is both the size
// read and the smallest size per name.
constexpr int32_t kObjectNameField = static_cast<int32_t>(Name128::kCapacity);

// Reads the file's items field by field; the first failure stops it and
// leaves `total` negative. Short names are read but not counted.
class QuestReader : public BoundedReader {
public:
    explicit QuestReader(DataStream& stream) : BoundedReader(stream, "quest") {}

    // The total, or the failure.
    int32_t result() const { return total; }

    bool quests(QuestData& data) {
        int32_t count = 0;
        if (!sized_count("quest", kSmallestQuest, count)) return false;
        return records(data.records, count, [this](QuestLogicData& quest) { return read_quest(quest); });
    }

    bool read_quest(QuestLogicData& quest) {
        int32_t count = 0;
        if (!short_name("quest", quest.name) || !sized_count("event", kSmallestEvent, count)) return false;
        if (!records(quest.events, count, [this](QuestEvent& event) { return read_event(event); }))
            return false;
        if (!sized_count("object", kSmallestObject, count)) return false;
        return records(quest.objects, count, [this](QuestObject& object) { return read_object(object); });
    }

    bool read_event(QuestEvent& event) {
        return short_name("event", event.name) && calls("call", event.calls);
    }

    bool read_object(QuestObject& object) {
        int32_t count = 0;
        if (!sized_count("object name", kObjectNameField, count)) return false;
        object.names.clear();
        object.names.resize(count);
        for (Name128& object_name : object.names) {
            if (!bytes(object_name.data(), kObjectNameField)) return false;
            // A field of 128 characters leaves no room for the terminator.
            if (object_name.data()[kObjectNameField - 1] != '\0') {
                // Emptied before refusing, since an unterminated field would let later text calls
                // read past its end.
                object_name.clear();
                log_error("Can't read quest object name: %i bytes without a terminator", kObjectNameField);
                return refuse();
            }
        }
        if (!sized_count("action", kSmallestQuestAction, count)) return false;
        return records(object.actions, count, [this](QuestAction& action) { return read_action(action); });
    }

    bool read_action(QuestAction& action) {
        int32_t count = 0;
        if (!short_name("action", action.name) || !sized_count("case", kSmallestCase, count)) return false;
        return records(action.cases, count, [this](QuestCase& one) { return read_case(one); });
    }

    bool read_case(QuestCase& one) {
        int32_t count = 0;
        if (!short_name("case", one.name) || !sized_count("condition list", kSmallestCallList, count))
            return false;
        auto conditions = [this](std::vector<QuestCall>& list) { return calls("condition", list); };
        if (!records(one.conditions, count, conditions)) return false;
        return calls("command", one.commands);
    }

    bool read_call(QuestCall& call) {
        return short_name("call", call.name) && text(call.args[0]) && text(call.args[1]) &&
               text(call.args[2]);
    }

private:
    bool calls(const char* what, std::vector<QuestCall>& list) {
        int32_t count = 0;
        if (!sized_count(what, kSmallestCall, count)) return false;
        return records(list, count, [this](QuestCall& call) { return read_call(call); });
    }

    // A length byte and that many bytes into the zeroed field; neither is
    // counted.
    template <size_t N>
    bool short_name(const char* what, FixedText<N>& out) {
        out.clear();
        uint8_t length = 0;
        const int32_t got = read_value(stream_, length);
        if (got < 0) return add_count(total, got);
        // Read through the base, then taken off the count again.
        const int32_t before = total;
        // `total` is already negative when this fails and must stay so; the saved value is put
        // back on success alone. A call named "give" with three empty texts thus takes 11 bytes
        // but counts 6.
        if (!name(what, length, out)) return false;
        total = before;
        return true;
    }

    bool text(QuestText& out) {
        out.clear();
        uint16_t length = 0;
        if (!value(length)) return false;
        if (length == 0) return true;
        const int32_t remaining = stream_.remaining();
        // Checked before the buffer is made, so a false length costs no allocation. A length of
        // 500 with 20 bytes left is refused here.
        if (length > remaining) {
            log_error("Can't read quest call argument of %u bytes: %i bytes left", length, remaining);
            return refuse();
        }
        std::string buffer(length, '\0');
        if (!bytes(&buffer[0], length)) return false;
        // The text ends at its first zero byte, though the whole length was read and counted: 6
        // bytes "ab", zero, "cde" are stored as "ab".
        out.assign(buffer.data(), length);
        return true;
    }
};

int32_t write_call_name(DataStream& stream, const char* name) {
    // A Name64 holds at most 63 characters, so the length fits the byte. Unlike the reader, this
    // counts the length byte and the name.
    const uint8_t length = static_cast<uint8_t>(std::strlen(name));
    int32_t total = 0;
    if (!add_count(total, write_value(stream, length))) return total;
    if (length > 0) add_count(total, stream.write(name, length));
    return total;
}

int32_t write_text(DataStream& stream, const QuestText& text) {
    // Refused rather than cut: a length of 65536 would become 0 in the u16 and the reader would
    // lose its place. The call's name and earlier texts are in the stream by then.
    if (text.length() > QuestText::kLongest) {
        log_error("Can't write quest call argument of %u bytes", text.length());
        return -1;
    }
    const uint16_t length = static_cast<uint16_t>(text.length());
    int32_t total = 0;
    if (!add_count(total, write_value(stream, length))) return total;
    if (length > 0) add_count(total, stream.write(text.c_str(), length));
    return total;
}

}  // namespace

void QuestText::assign(const char* text, uint32_t length) {
    if (!text) return clear();
    // strnlen stops at a zero byte or at `length`, so the text needs no terminator within that
    // length.
    text_.assign({text, strnlen(text, length)});
}

int32_t QuestCall::read(DataStream& stream, QuestCall& call) {
    QuestReader reader(stream);
    reader.read_call(call);
    return reader.result();
}

int32_t QuestCall::write(DataStream& stream, const QuestCall& call) {
    int32_t total = 0;
    if (!add_count(total, write_call_name(stream, call.name.c_str()))) return total;
    for (const QuestText& arg : call.args)
        if (!add_count(total, write_text(stream, arg))) return total;
    return total;
}

int32_t QuestCase::read(DataStream& stream, QuestCase& target) {
    QuestReader reader(stream);
    reader.read_case(target);
    return reader.result();
}

int32_t QuestAction::read(DataStream& stream, QuestAction& target) {
    QuestReader reader(stream);
    reader.read_action(target);
    return reader.result();
}

int32_t QuestObject::read(DataStream& stream, QuestObject& target) {
    QuestReader reader(stream);
    reader.read_object(target);
    return reader.result();
}

int32_t QuestEvent::read(DataStream& stream, QuestEvent& target) {
    QuestReader reader(stream);
    reader.read_event(target);
    return reader.result();
}

int32_t QuestLogicData::read(DataStream& stream, QuestLogicData& target) {
    QuestReader reader(stream);
    reader.read_quest(target);
    return reader.result();
}

void QuestLogicData::clear() {
    // Moves on even when both lists are empty, so a changed number tells of a clear, not that
    // there was anything to release.
    ++revision;
    events.clear();
    // clear() keeps the capacity; the shrink asks for the memory back as well.
    events.shrink_to_fit();
    objects.clear();
    objects.shrink_to_fit();
}

int32_t QuestData::read(DataStream& stream, QuestData& target) {
    QuestReader reader(stream);
    reader.quests(target);
    return reader.result();
}
