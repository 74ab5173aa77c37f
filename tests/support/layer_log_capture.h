#pragma once

#include <string>
#include <vector>

#include "platform/system/layer_log.h"

// Keeps the lines the platform layers log while the object lives, then puts
// the previous sink back.
class LayerLogCapture {
public:
    LayerLogCapture() : previous_(platform::set_layer_log_sink(&LayerLogCapture::keep)) { kept().clear(); }
    ~LayerLogCapture() { platform::set_layer_log_sink(previous_); }
    LayerLogCapture(const LayerLogCapture&) = delete;
    LayerLogCapture& operator=(const LayerLogCapture&) = delete;

    const std::vector<std::string>& lines() const { return kept(); }
    size_t count_containing(const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : kept()) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static std::vector<std::string>& kept() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void keep(const std::string& line) { kept().push_back(line); }

    platform::LayerLogSink previous_;
};
