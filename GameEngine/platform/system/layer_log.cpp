/*
 * Formats printf-style lines and passes each to the one installed sink, or to stderr when the sink
 * is null.
 */
#include "platform/system/layer_log.h"

#include <cstdarg>
#include <cstdio>

namespace platform {

namespace {

LayerLogSink current_sink = nullptr;

void emit(LayerLogLevel level, const char* format, va_list args) {
    // A line longer than 1023 characters is cut there, and vsnprintf still ends it with a null.
    char buffer[1024];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (current_sink) {
        current_sink(level, buffer);
    } else {
        std::fprintf(stderr, "%s\n", buffer);
    }
}

}  // namespace

// Returning the old sink lets a caller install its own for a while and then put the previous one
// back.
LayerLogSink set_layer_log_sink(LayerLogSink sink) {
    LayerLogSink old = current_sink;
    current_sink = sink;
    return old;
}

void layer_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(LayerLogLevel::error, format, args);
    va_end(args);
}

void layer_note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(LayerLogLevel::note, format, args);
    va_end(args);
}

}  // namespace platform
