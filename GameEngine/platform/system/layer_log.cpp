#include "platform/system/layer_log.h"

#include <cstdarg>
#include <cstdio>

namespace platform {

namespace {

LayerLogSink current_sink = nullptr;

}  // namespace

LayerLogSink set_layer_log_sink(LayerLogSink sink) {
    LayerLogSink old = current_sink;
    current_sink = sink;
    return old;
}

void layer_log(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (current_sink) {
        current_sink(buffer);
    } else {
        std::fprintf(stderr, "%s\n", buffer);
    }
}

}  // namespace platform
