#pragma once

#include <string>

namespace platform {

// Lines the platform layers report on their own, outside any call's result:
// a backend that could not be made, a failing driver call. They go to stderr
// until the engine installs its sink.
using LayerLogSink = void (*)(const std::string& line);

// Null puts stderr back. Returns the sink it replaces.
LayerLogSink set_layer_log_sink(LayerLogSink sink);

void layer_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
