/*
 * Decides which keyboard and pad the game reads, and joins letters with combining marks. Each
 * getter answers the installed source if there is one and otherwise the system's SDL source, so
 * callers never deal with the choice. Window events and the pad shutdown skip that choice and go
 * straight to the system objects. The composition lookup shares no state with the rest.
 */
#include "platform/input/input_sources.h"

#include "platform/input/sdl_keyboard_source.h"
#include "platform/input/sdl_pad_source.h"

namespace platform {

namespace {

// Null stands for the system's source. The getters test these on every call, so an install shows
// at the next call, while a reference taken earlier still names the previous source.
KeyboardSource* g_keyboard = nullptr;
PadSource* g_pad = nullptr;

// Built on the first call and kept until the program exits, so key state gathered by earlier
// events is still there at every later call.
SdlKeyboardSource& system_keyboard() {
    static SdlKeyboardSource keyboard;
    return keyboard;
}

SdlPadSource& system_pad() {
    static SdlPadSource pad;
    return pad;
}

struct Composition {
    uint16_t combining;
    uint16_t letter;
    uint16_t precomposed;
};

// The Latin letters with a precomposed form for the marks dead keys make.
constexpr Composition kCompositions[] = {
    // Grave.
    {0x0300, 'A', 0x00C0},
    {0x0300, 'E', 0x00C8},
    {0x0300, 'I', 0x00CC},
    {0x0300, 'O', 0x00D2},
    {0x0300, 'U', 0x00D9},
    {0x0300, 'a', 0x00E0},
    {0x0300, 'e', 0x00E8},
    {0x0300, 'i', 0x00EC},
    {0x0300, 'o', 0x00F2},
    {0x0300, 'u', 0x00F9},
    // Acute.
    {0x0301, 'A', 0x00C1},
    {0x0301, 'E', 0x00C9},
    {0x0301, 'I', 0x00CD},
    {0x0301, 'O', 0x00D3},
    {0x0301, 'U', 0x00DA},
    {0x0301, 'Y', 0x00DD},
    {0x0301, 'a', 0x00E1},
    {0x0301, 'e', 0x00E9},
    {0x0301, 'i', 0x00ED},
    {0x0301, 'o', 0x00F3},
    {0x0301, 'u', 0x00FA},
    {0x0301, 'y', 0x00FD},
    {0x0301, 'C', 0x0106},
    {0x0301, 'c', 0x0107},
    {0x0301, 'L', 0x0139},
    {0x0301, 'l', 0x013A},
    {0x0301, 'N', 0x0143},
    {0x0301, 'n', 0x0144},
    {0x0301, 'R', 0x0154},
    {0x0301, 'r', 0x0155},
    {0x0301, 'S', 0x015A},
    {0x0301, 's', 0x015B},
    {0x0301, 'Z', 0x0179},
    {0x0301, 'z', 0x017A},
    // Circumflex.
    {0x0302, 'A', 0x00C2},
    {0x0302, 'E', 0x00CA},
    {0x0302, 'I', 0x00CE},
    {0x0302, 'O', 0x00D4},
    {0x0302, 'U', 0x00DB},
    {0x0302, 'a', 0x00E2},
    {0x0302, 'e', 0x00EA},
    {0x0302, 'i', 0x00EE},
    {0x0302, 'o', 0x00F4},
    {0x0302, 'u', 0x00FB},
    {0x0302, 'C', 0x0108},
    {0x0302, 'c', 0x0109},
    {0x0302, 'G', 0x011C},
    {0x0302, 'g', 0x011D},
    {0x0302, 'H', 0x0124},
    {0x0302, 'h', 0x0125},
    {0x0302, 'J', 0x0134},
    {0x0302, 'j', 0x0135},
    {0x0302, 'S', 0x015C},
    {0x0302, 's', 0x015D},
    {0x0302, 'W', 0x0174},
    {0x0302, 'w', 0x0175},
    {0x0302, 'Y', 0x0176},
    {0x0302, 'y', 0x0177},
    // Diaeresis.
    {0x0308, 'A', 0x00C4},
    {0x0308, 'E', 0x00CB},
    {0x0308, 'I', 0x00CF},
    {0x0308, 'O', 0x00D6},
    {0x0308, 'U', 0x00DC},
    {0x0308, 'a', 0x00E4},
    {0x0308, 'e', 0x00EB},
    {0x0308, 'i', 0x00EF},
    {0x0308, 'o', 0x00F6},
    {0x0308, 'u', 0x00FC},
    {0x0308, 'y', 0x00FF},
    {0x0308, 'Y', 0x0178},
    // Cedilla.
    {0x0327, 'C', 0x00C7},
    {0x0327, 'c', 0x00E7},
    {0x0327, 'G', 0x0122},
    {0x0327, 'g', 0x0123},
    {0x0327, 'K', 0x0136},
    {0x0327, 'k', 0x0137},
    {0x0327, 'L', 0x013B},
    {0x0327, 'l', 0x013C},
    {0x0327, 'N', 0x0145},
    {0x0327, 'n', 0x0146},
    {0x0327, 'R', 0x0156},
    {0x0327, 'r', 0x0157},
    {0x0327, 'S', 0x015E},
    {0x0327, 's', 0x015F},
    {0x0327, 'T', 0x0162},
    {0x0327, 't', 0x0163},
};

}  // namespace

// Scans the table for an exact pair, case included: 'e' with 0x0301 gives 0x00E9, while 'q' with
// 0x0301 matches nothing and gives 0. No entry composes to 0, so 0 can only mean "no match".
uint16_t compose_precomposed(uint16_t letter, uint16_t combining) {
    for (const Composition& composition : kCompositions) {
        if (composition.letter == letter && composition.combining == combining)
            return composition.precomposed;
    }
    return 0;
}

KeyboardSource& keyboard_source() {
    return g_keyboard ? *g_keyboard : system_keyboard();
}

void install_keyboard_source(KeyboardSource* source) {
    g_keyboard = source;
}

PadSource& pad_source() {
    return g_pad ? *g_pad : system_pad();
}

void install_pad_source(PadSource* source) {
    g_pad = source;
}

// Goes to the system keyboard even while another source is installed, so its held keys and
// activation are current when null puts it back.
void feed_keyboard_event(const WindowEvent& event) {
    system_keyboard().feed(event);
}

// An installed pad source is not touched. If the system pad was never used, this call constructs
// it first.
void shut_down_system_pad() {
    system_pad().shut_down();
}

}  // namespace platform
