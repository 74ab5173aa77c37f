#pragma once

#include <string>

// Appended to the demo's script by the tests that play it in this process:
// their frames run far faster than the sound output plays, so the dialog's
// voices are muted, and each then lasts its delay and its sound's length on
// the game clock.
inline std::string with_muted_voices(const std::string& script_tail) {
    return script_tail +
           "\nlocal demo_talk_aloud = demo_talk\n"
           "function demo_talk() soundManager:set_volume(SoundManager.Voice, 0) demo_talk_aloud() end\n";
}
