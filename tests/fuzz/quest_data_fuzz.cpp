// Quest files (".quest"): a file read writes out, through the ".quest" writer,
// to bytes that read back to the same records, every call writes as the
// engine's own call writer does, and every name fits its field. A refused
// file leaves the record without quests.

#include <string>
#include <vector>

#include "fuzz_target.h"
#include "game/quest_data_manager.h"
#include "quest_package/quest_package.h"

namespace {

// Sets the engine's reader against a separate writer. file_of() turns the records read into the
// writer's description, going down through quests, events, objects, actions and cases; names pass
// through name_of() and calls through file_call(), which check them on the way. quest_file_bytes()
// turns the description into bytes, which are read into a second record, described and written
// again, and the two outputs must match.
template <size_t N>
std::string name_of(const FixedText<N>& name) {
    // The length has to stay below N, which leaves room for a terminator: a field of 128 takes 127
    // characters at most.
    if (name.length() >= N) fuzz_fault("a name fills its whole field");
    return name.str();
}

QuestFileCall file_call(const QuestCall& call) {
    QuestFileCall out =
        quest_call(name_of(call.name), call.args[0].c_str(), call.args[1].c_str(), call.args[2].c_str());
    MemoryStream written;
    if (QuestCall::write(written, call) < 0) fuzz_fault("a call read cannot be written");
    // Compared call by call, so a disagreement shows here, before the whole file is put together.
    if (stream_text(written) != quest_call_bytes(out)) fuzz_fault("the call writers disagree");
    return out;
}

std::vector<QuestFileCall> file_calls(const std::vector<QuestCall>& calls) {
    std::vector<QuestFileCall> out;
    for (const QuestCall& call : calls) out.push_back(file_call(call));
    return out;
}

// The records as the writer's description, in the stored order.
QuestFile file_of(const QuestData& data) {
    // Each level is filled before it is pushed into its parent: push_back copies it, so anything
    // added to the local afterwards would be lost.
    QuestFile file;
    for (const QuestLogicData& quest : data.records) {
        QuestFileQuest out;
        out.name = name_of(quest.name);
        for (const QuestEvent& event : quest.events)
            out.events.push_back(quest_event(name_of(event.name), file_calls(event.calls)));
        for (const QuestObject& object : quest.objects) {
            QuestFileObject stored;
            for (const Name128& name : object.names) stored.names.push_back(name_of(name));
            for (const QuestAction& action : object.actions) {
                QuestFileAction a;
                a.name = name_of(action.name);
                for (const QuestCase& one : action.cases) {
                    QuestFileCase c;
                    c.name = name_of(one.name);
                    // Conditions are a list of call lists and commands a single list, so the
                    // grouping of conditions has to be kept.
                    for (const std::vector<QuestCall>& list : one.conditions)
                        c.conditions.push_back(file_calls(list));
                    c.commands = file_calls(one.commands);
                    a.cases.push_back(c);
                }
                stored.actions.push_back(a);
            }
            out.objects.push_back(stored);
        }
        file.quests.push_back(out);
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    X4QuestData record("fuzz");
    MemoryStream& stream = input.stream();
    const int32_t read = record.read_data(stream);
    if (read < 0) {
        // Holds wherever the read failed, even after some quests had been read.
        if (record.quests()) fuzz_fault("a refused file left quests");
        return 0;
    }
    if (!record.quests()) fuzz_fault("a file read left no quests");
    // The count may be lower than the stream's position but not higher.
    if (read > stream.tell()) fuzz_fault("more bytes counted than read");

    const std::string written = quest_file_bytes(file_of(*record.quests()));
    MemoryStream again;
    again.wrap(written.data(), static_cast<int32_t>(written.size()));
    X4QuestData copy("copy");
    // The position is compared here, not the count, to show that the second read used every byte
    // written.
    if (copy.read_data(again) < 0 || again.tell() != static_cast<int32_t>(written.size()))
        fuzz_fault("written quests do not read back");
    if (quest_file_bytes(file_of(*copy.quests())) != written)
        fuzz_fault("written quests read back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds = {quest_file_bytes(sample_quest_file()), quest_file_bytes(QuestFile())};
    // Damaged files are seeded beside the good ones, so that runs also start from broken layouts.
    for (const DamagedQuestFile& damaged : damaged_quest_files()) seeds.push_back(damaged.bytes);
    return seeds;
}
