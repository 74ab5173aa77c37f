// A scene's saved screen-action state: a record that loads saves again to the
// bytes it was read from, but for the pushed bit (always clear after a load)
// and a name cut at its first zero byte; a load that fails leaves the state
// as it was.

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "fuzz_target.h"
#include "game/screen_action_state.h"

namespace {

std::string saved(const ScreenActionState& state) {
    MemoryStream stream;
    if (state.save(stream) < 0) fuzz_fault("a screen-action state can't be written");
    return stream_text(stream);
}

// The record as a load keeps it: the name up to its first zero, the pushed bit clear.
std::string kept(const std::string& record) {
    uint16_t length = 0;
    std::memcpy(&length, record.data(), sizeof(length));
    const std::string name = std::string(record.data() + 2, length).c_str();
    std::string out = record.substr(0, 2) + name + record.substr(2 + length);
    const uint16_t kept_length = static_cast<uint16_t>(name.size());
    std::memcpy(&out[0], &kept_length, sizeof(kept_length));
    uint32_t flags = 0;
    std::memcpy(&flags, out.data() + 2 + name.size(), sizeof(flags));
    flags &= ~ScreenActionState::kPushed;
    std::memcpy(&out[2 + name.size()], &flags, sizeof(flags));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    ScreenActionState state;
    state.flags = ScreenActionState::kShown | ScreenActionState::kNoDraw;
    state.cursor_id = 12;
    const std::string before = saved(state);
    const int32_t read = state.load(input.stream());
    if (read < 0) {
        if (saved(state) != before) fuzz_fault("a failed screen-action load changed the state");
        return 0;
    }
    if (state.pushed()) fuzz_fault("a loaded screen-action state is marked pushed");
    if (state.selected.length() > 127) fuzz_fault("a loaded name overflows its field");
    if (saved(state) != kept(input.text().substr(0, static_cast<size_t>(read))))
        fuzz_fault("a screen-action state saves other bytes than it read");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    ScreenActionState state;
    seeds.push_back(saved(state));
    state.selected.assign("desk");
    state.flags = ScreenActionState::kShown | ScreenActionState::kDraw | ScreenActionState::kPushed;
    state.cursor_id = 3;
    seeds.push_back(saved(state));
    state.selected.assign(std::string(127, 'w'));
    seeds.push_back(saved(state));
    return seeds;
}
