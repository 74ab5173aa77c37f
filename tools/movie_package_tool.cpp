// Writes a small Ogg Theora clip: a white bar moving over black, 64 x 48, for
// trying the video layer by hand and for the demo's movie folder.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "movie_package/movie_package.h"

namespace {

// A whole number from min to max, or -1.
long parse_count(const char* text, long min, long max) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < min || value > max) return -1;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: movie-package-tool OUTPUT.ogv [FRAMES [FPS]]\n");
        return 2;
    }
    const long frames = argc > 2 ? parse_count(argv[2], 1, 10000) : 30;
    const long fps = argc > 3 ? parse_count(argv[3], 1, 240) : 15;
    if (frames < 0 || fps < 0) {
        std::fprintf(stderr, "movie-package-tool: FRAMES is 1 to 10000, FPS 1 to 240\n");
        return 2;
    }
    movie_package::ClipDesc desc;
    desc.fps_numerator = static_cast<uint32_t>(fps);
    desc.frames = movie_package::moving_bar(desc.width, desc.height, static_cast<uint32_t>(frames), 2);
    if (!movie_package::write_clip_file(argv[1], desc)) {
        std::fprintf(stderr, "movie-package-tool: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
