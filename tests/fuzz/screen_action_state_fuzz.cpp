// A scene's saved screen-action state: what loads saves again to the bytes
// it was read from, and a load that fails leaves the state as it was.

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
    if (saved(state) != input.text().substr(0, static_cast<size_t>(read)))
        fuzz_fault("a screen-action state saves other bytes than it read");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    ScreenActionState state;
    seeds.push_back(saved(state));
    state.flags = ScreenActionState::kShown | ScreenActionState::kDraw;
    state.cursor_id = 3;
    seeds.push_back(saved(state));
    return seeds;
}
