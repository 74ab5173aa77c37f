#pragma once

#include <string>
#include <vector>

#include "platform/system/layer_log.h"

// Collects the platform layers' own log lines for the life of the object,
// then puts the previous sink back. One at a time.
class LayerLogCapture {
public:
    LayerLogCapture() : previous_(platform::set_layer_log_sink(&LayerLogCapture::add)) { lines().clear(); }
    ~LayerLogCapture() { platform::set_layer_log_sink(previous_); }
    LayerLogCapture(const LayerLogCapture&) = delete;
    LayerLogCapture& operator=(const LayerLogCapture&) = delete;

    static std::vector<std::string>& lines() {
        static std::vector<std::string> captured;
        return captured;
    }

private:
    static void add(const std::string& line) { lines().push_back(line); }

    platform::LayerLogSink previous_;
};
