#pragma once

#include <cstdint>

#include "core/input/input_devices.h"

namespace InputSystem {

// The keyboard scan codes the mode handlers read.
enum KeyScanCode : uint32_t {
    kScanEscape = 0x01,
    kScan1 = 0x02,
    kScan6 = 0x07,
    kScanBackspace = 0x0E,
    kScanTab = 0x0F,
    kScanE = 0x12,
    kScanR = 0x13,
    kScanT = 0x14,
    kScanI = 0x17,
    kScanP = 0x19,
    kScanEnter = 0x1C,
    kScanA = 0x1E,
    kScanS = 0x1F,
    kScanF = 0x21,
    kScanG = 0x22,
    kScanH = 0x23,
    kScanL = 0x26,
    kScanGrave = 0x29,
    kScanZ = 0x2C,
    kScanC = 0x2E,
    kScanV = 0x2F,
    kScanM = 0x32,
    kScanPadMultiply = 0x37,
    kScanSpace = 0x39,
    kScanF1 = 0x3B,
    kScanF4 = 0x3E,
    kScanF5 = 0x3F,
    kScanF8 = 0x42,
    kScanF10 = 0x44,
    kScanScrollLock = 0x46,
    kScanPadMinus = 0x4A,
    kScanPadPlus = 0x4E,
    kScanPadEnter = 0x9C,
    kScanPause = 0xC5,
    kScanHome = 0xC7,
    kScanUp = 0xC8,
    kScanPageUp = 0xC9,
    kScanLeft = 0xCB,
    kScanRight = 0xCD,
    kScanEnd = 0xCF,
    kScanDown = 0xD0,
    kScanPageDown = 0xD1,
    kScanInsert = 0xD2,
    kScanDelete = 0xD3,
};

// The modifiers held with a key, one bit each; "alone" is none of them.
enum KeyModifiers : uint32_t {
    kAlone = 0,
    kAlt = 1,
    kCtrl = 2,
    kShift = 4,
    kAltCtrl = kAlt | kCtrl,
    kAltShift = kAlt | kShift,
    kCtrlShift = kCtrl | kShift,
    kAltCtrlShift = kAlt | kCtrl | kShift,
    // A key row that takes the key whatever is held.
    kAnyModifiers = 8,
};

inline uint32_t modifiers_of(const key_event_t& event) {
    return (event.alt ? kAlt : 0u) | (event.ctrl ? kCtrl : 0u) | (event.shift ? kShift : 0u);
}

inline bool modifiers_match(uint32_t wanted, const key_event_t& event) {
    return wanted == kAnyModifiers || modifiers_of(event) == wanted;
}

}  // namespace InputSystem
