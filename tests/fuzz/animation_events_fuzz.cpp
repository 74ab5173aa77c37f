// The ".events" text of a clip: every event it adds came from one whole line
// of the right shape.

#include <cstring>
#include <string>
#include <vector>

#include "core/animation/animation_clip.h"
#include "fuzz_target.h"
#include "support/animation_writer.h"

// Gives the input to the clip's event parser, then holds the list it built against the same input
// as a string. The count of line feeds is the upper bound for the events, so a last line without
// one must add nothing. After that each event is checked by itself: its name's length and bytes,
// the sign of its two frames, and that the name follows a blank somewhere in the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    AnimationClip clip;
    clip.append_events_text(reinterpret_cast<const char*>(input.data()), input.size());
    const std::string text = input.text();
    size_t line_feeds = 0;
    for (char c : text) line_feeds += c == '\n';
    if (static_cast<size_t>(clip.events.count()) > line_feeds) fuzz_fault("more events than lines");
    for (const AnimationEvent& event : clip.events) {
        const size_t length = event.name.length();
        if (length == 0 || length > 127) fuzz_fault("an event name is empty or too long");
        for (size_t i = 0; i < length; ++i) {
            // As a signed char a byte from 0x80 up is negative, so it fails along with the control
            // characters: 0xE9 counts as -23.
            if (static_cast<signed char>(event.name.c_str()[i]) < ' ') fuzz_fault("a name holds a line end");
        }
        if (event.from < 0 || event.to < 0) fuzz_fault("a frame is negative");
        if (text.find(std::string(" ") + event.name.c_str()) == std::string::npos)
            fuzz_fault("a name that is not in the text");
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    return {events_text({{"footstep", 10, 20}, {"sound=door", 0, 3}}),
            "3..7 footstep\r\n3..7  two\n1.2 one\nx..2 a\n5..6 last", "0..99999999999 big\n"};
}
