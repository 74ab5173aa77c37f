#pragma once

#include <string>
#include <vector>

#include "platform/system/layer_log.h"

// Keeps the lines the platform layers log (platform::layer_log) for the life
// of the object, putting the previous sink back afterwards.
class LayerLogCapture {
public:
    LayerLogCapture() : previous_(platform::set_layer_log_sink(&LayerLogCapture::keep)) { lines().clear(); }
    ~LayerLogCapture() { platform::set_layer_log_sink(previous_); }
    LayerLogCapture(const LayerLogCapture&) = delete;
    LayerLogCapture& operator=(const LayerLogCapture&) = delete;

    const std::vector<std::string>& texts() const { return lines(); }
    // How many lines contain the text.
    size_t count_containing(const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : lines()) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    // The sink is a plain function: the lines live in one place.
    static std::vector<std::string>& lines() {
        static std::vector<std::string> kept;
        return kept;
    }
    static void keep(platform::LayerLogLevel, const std::string& line) { lines().push_back(line); }

    platform::LayerLogSink previous_;
};
