#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "content_tool/content_tool.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "platform/system/layer_log.h"
#include "platform/video/video_clip.h"

// "movie": a clip opened as the movie player opens it.

namespace {

// The video layer's own lines go to the log, so that they are printed with the engine's errors.
void log_layer_line(platform::LayerLogLevel level, const std::string& line) {
    if (level == platform::LayerLogLevel::note) return log_warning("%s", line.c_str());
    log_error("%s", line.c_str());
}

}  // namespace

namespace content_tool {

// Opens the clip from the movie folder, as the movie player does, and prints its shape and length.
bool show_movie(const GamePaths& paths, const char* name) {
    const std::string path = std::string(paths.get(GamePaths::kMovieFolder)) + "\\" + name + ".ogv";
    const platform::LayerLogSink previous = platform::set_layer_log_sink(&log_layer_line);
    std::unique_ptr<platform::VideoClip> clip = platform::VideoClip::open(path);
    platform::set_layer_log_sink(previous);
    if (!clip) return false;
    std::printf("width\t%u\nheight\t%u\nframe rate\t%g\nduration\t%.3f\n", clip->width(), clip->height(),
                clip->frame_rate(), clip->duration());
    return true;
}

}  // namespace content_tool
