#pragma once

#include <string>

#include "core/foundation/singleton.h"

// The user settings: defaults from the configuration, the user's own values
// from "setup.ini". Only the language and the display mode are kept so far.
class GameSetup : public EngineSingleton<GameSetup> {
public:
    // "setup-defaults" and the "game" language defaults.
    void read_defaults();
    // Remembers the current settings as the defaults.
    void capture_defaults();
    // Reads the user's settings into the working copy and the render device.
    void load();

    const std::string& language() const { return language_; }
    const std::string& voices_language() const { return voices_language_; }

private:
    std::string default_language_ = "en";
    std::string default_voices_language_;
    std::string language_;
    std::string voices_language_;
};
