#pragma once

#include <string>

namespace platform {

// Lines the platform layers report on their own, outside any call's result:
// a backend that could not be made, a failing driver call (errors), or a
// fallback taken that costs nothing the player needs (notes). They go to
// stderr until the engine installs its sink.
enum class LayerLogLevel { error, note };
using LayerLogSink = void (*)(LayerLogLevel level, const std::string& line);

// Null puts stderr back. Returns the sink it replaces.
LayerLogSink set_layer_log_sink(LayerLogSink sink);

void layer_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void layer_note(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
