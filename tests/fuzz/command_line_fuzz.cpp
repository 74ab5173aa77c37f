// The command line: the input is the arguments, separated by zero bytes. The
// entry arguments keep each one and join them with blanks; a relaunch passes
// them on with the relaunch switch after them.

#include <string>
#include <vector>

#include "app/startup/game_core.h"
#include "app/startup/game_states.h"
#include "fuzz_target.h"

namespace {

constexpr size_t kMostArguments = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::string text = input.text();
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size() && parts.size() < kMostArguments) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    std::string program = "game";
    argv.push_back(&program[0]);
    for (std::string& part : parts) argv.push_back(&part[0]);
    argv.push_back(nullptr);

    const EntryArguments entry = entry_arguments_from(static_cast<int>(argv.size() - 1), argv.data());
    if (entry.arguments != parts) fuzz_fault("an argument is lost or changed");
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += ' ';
        joined += part;
    }
    if (entry.command_line != joined) fuzz_fault("the command line is not the arguments joined");
    const std::vector<std::string> relaunch = relaunch_arguments(entry);
    if (relaunch.size() != parts.size() + 1 || relaunch.back() != kRelaunchSwitch)
        fuzz_fault("a relaunch loses an argument or its switch");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    return {std::string(), std::string("\\rt"), std::string("-window\0\\rt\0two words", 21)};
}
