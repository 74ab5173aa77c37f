#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small Ogg Theora clips (".ogv") for tests, fuzz seeds and the demo.
namespace movie_package {

enum class Chroma { k420, k422, k444 };

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

// One picture: width * height colours, rows from the top.
using Picture = std::vector<Rgb>;

struct ClipDesc {
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t fps_numerator = 10;
    uint32_t fps_denominator = 1;
    Chroma chroma = Chroma::k420;
    // A second logical stream beside the video, standing for a sound track.
    bool with_other_stream = false;
    std::vector<Picture> frames;
};

// Each colour a whole frame.
std::vector<Picture> solid_frames(uint32_t width, uint32_t height, const std::vector<Rgb>& colours);
// A white vertical bar 8 pixels wide moving right by step pixels a frame over black.
std::vector<Picture> moving_bar(uint32_t width, uint32_t height, uint32_t frames, uint32_t step);

// The clip's file bytes; empty when the encoder refuses the description.
std::string write_clip(const ClipDesc& desc);
bool write_clip_file(const std::string& os_path, const ClipDesc& desc);

}  // namespace movie_package
