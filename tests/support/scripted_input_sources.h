#pragma once

#include "platform/input/input_sources.h"
#include "platform/input/scripted_input.h"

// A scripted keyboard and pad installed as the sources the devices read, for
// the life of the object; the sources seen before are put back afterwards.
// Devices read their source when they are built, so build them after this.
class ScriptedInputSources {
public:
    ScriptedInputSources()
        : previous_keyboard_(&platform::keyboard_source()), previous_pad_(&platform::pad_source()) {
        platform::install_keyboard_source(&keyboard);
        platform::install_pad_source(&pad);
    }
    ~ScriptedInputSources() {
        platform::install_keyboard_source(previous_keyboard_);
        platform::install_pad_source(previous_pad_);
    }
    ScriptedInputSources(const ScriptedInputSources&) = delete;
    ScriptedInputSources& operator=(const ScriptedInputSources&) = delete;

    platform::ScriptedKeyboardSource keyboard;
    platform::ScriptedPadSource pad;

private:
    platform::KeyboardSource* previous_keyboard_;
    platform::PadSource* previous_pad_;
};
