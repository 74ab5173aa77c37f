#pragma once

#include "platform/input/input_sources.h"
#include "platform/input/scripted_input.h"

// Installs a keyboard source (or a pad source) for the life of the object and
// puts the source seen before back afterwards. Devices read their source when
// they are built, so build them after this.
class ScopedKeyboardSource {
public:
    explicit ScopedKeyboardSource(platform::KeyboardSource& source)
        : previous_(&platform::keyboard_source()) {
        platform::install_keyboard_source(&source);
    }
    ~ScopedKeyboardSource() { platform::install_keyboard_source(previous_); }
    ScopedKeyboardSource(const ScopedKeyboardSource&) = delete;
    ScopedKeyboardSource& operator=(const ScopedKeyboardSource&) = delete;

private:
    platform::KeyboardSource* previous_;
};

class ScopedPadSource {
public:
    explicit ScopedPadSource(platform::PadSource& source) : previous_(&platform::pad_source()) {
        platform::install_pad_source(&source);
    }
    ~ScopedPadSource() { platform::install_pad_source(previous_); }
    ScopedPadSource(const ScopedPadSource&) = delete;
    ScopedPadSource& operator=(const ScopedPadSource&) = delete;

private:
    platform::PadSource* previous_;
};

// A scripted keyboard and pad, both installed.
struct ScriptedInputSources {
    platform::ScriptedKeyboardSource keyboard;
    platform::ScriptedPadSource pad;

private:
    ScopedKeyboardSource installed_keyboard_{keyboard};
    ScopedPadSource installed_pad_{pad};
};
