#pragma once

// The system's scan codes of the keys the demo tests press (their places, as
// the window reports them).
constexpr int kKeyA = 4;
constexpr int kKeyD = 7;
constexpr int kKeyE = 8;
constexpr int kKeyL = 15;
constexpr int kKeyQ = 20;
constexpr int kKeyR = 21;
constexpr int kKeyS = 22;
constexpr int kKeyW = 26;
constexpr int kKeyEnter = 40;
constexpr int kKeyEscape = 41;
constexpr int kKeyBackspace = 42;
constexpr int kKeySpace = 44;
constexpr int kKeyBackslash = 49;
constexpr int kKeyLeftBracket = 47;
constexpr int kKeyUp = 82;
constexpr int kKeyGrave = 53;
constexpr int kKeyHome = 74;
constexpr int kKeyPageUp = 75;
constexpr int kKeyPageDown = 78;
constexpr int kKeyLeftShift = 225;
constexpr int kKeyLeftAlt = 226;
