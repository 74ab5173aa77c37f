// The quest section of a saved game: a section read saves again to bytes
// that read back and save the same; no restored queue is marked running or
// popping; a refused section leaves no commands or backup functions behind.

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "fuzz_target.h"
#include "game/quest_logic.h"

namespace {

// Restores a section into a runtime that already holds a command. A refusal has to clear that
// command; a section taken is saved, restored into a fresh runtime and saved again, and the two
// saves must match. The seeds go the other way: runtimes are filled by hand, partly through
// command(), and then saved.
std::string saved(QuestRuntime& runtime) {
    MemoryStream stream;
    if (QuestLogic::save(runtime, stream) < 0) fuzz_fault("a restored quest section can't be written");
    return stream_text(stream);
}

// Passes on the result of restore() unchanged, so the caller decides what a failure means.
int32_t restored(QuestRuntime& runtime, const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return QuestLogic::restore(runtime, stream);
}

QuestCommand command(const char* name, const char* arg, const char* object, int32_t index) {
    QuestCommand made;
    made.index = index;
    made.call.name = name;
    // The same text goes into the first and third arguments and the second is left as built, so a
    // mix-up of the slots can show.
    made.call.args[0].assign(arg);
    made.call.args[2].assign(arg);
    made.object = object;
    made.source = "event";
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    QuestRuntime read;
    // Without this command the check after a refusal would pass even if restore() cleared nothing.
    read.stack.commands.push_back(command("before", "", "", 0));
    if (QuestLogic::restore(read, input.stream()) < 0) {
        if (!read.stack.commands.empty() || !read.stack.functions.empty())
            fuzz_fault("a refused quest section left commands behind");
        return 0;
    }
    if (read.stack.flags & (QuestCommandStack::kRunning | QuestCommandStack::kPopping))
        fuzz_fault("a restored queue is marked running or popping");
    const std::string bytes = saved(read);
    QuestRuntime again;
    if (restored(again, bytes) < 0) fuzz_fault("a written quest section can't be read");
    if (saved(again) != bytes) fuzz_fault("a saved quest section loads back different");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    QuestRuntime empty;
    seeds.push_back(saved(empty));

    QuestRuntime full;
    full.flags = QuestRuntime::kDebug | QuestRuntime::kGlobal;
    full.data.name = "q1";
    full.stack.pending = 3;
    // Saved while marked running, so this seed tests that the mark is gone once the section is
    // restored.
    full.stack.flags = QuestCommandStack::kRunning;
    // The assignment replaces the whole list, so it has to come before the calls that add to it.
    full.stack.commands = {command("open", "slowly", "door", 1), command("log", "", "", 0)};
    full.stack.push("close", "a", "b", 0);
    full.stack.pop_function("saved");
    // Long names, of 63 and 127 characters. The temporary strings live to the end of the
    // statement, so their pointers hold during the call.
    full.stack.commands.push_back(
        command(std::string(63, 'n').c_str(), "x", std::string(127, 'o').c_str(), 2));
    full.stack.set_current(command("current", "arg", "door", 3));
    seeds.push_back(saved(full));
    return seeds;
}
