// Pictures: PNG, TGA (plain and run-length, stored from any corner) and JPEG
// decoded from memory, as textures, screenshots and save pictures are; a
// run-length picture is then expanded and given its TGA header.

#include <string>
#include <vector>

#include "core/foundation/image_buffer.h"
#include "fuzz_target.h"
#include "support/byte_writer.h"
#include "support/image_fixtures.h"

namespace {

void decode(const FuzzInput& input, bool with_alpha) {
    ImageBuffer image;
    if (!image.load_from_memory(input.data(), input.size(), with_alpha)) return;
    if (!image.expand_rle()) return;
    image.make_tga_header();
}

// A picture of a few colours, written by the image's own TGA and JPEG writers.
ImageBuffer test_picture(bool with_alpha, int32_t width, int32_t height) {
    ImageBuffer image;
    image.set_size(with_alpha, height, width);
    for (int32_t i = 0; i < image.data_size(); ++i) image.pixels()[i] = static_cast<uint8_t>(i * 37);
    return image;
}

std::string tga_file(ImageBuffer& image) {
    image.make_tga_header();
    MemoryStream stream;
    image.write_tga(stream);
    return stream_text(stream);
}

std::string jpeg_file(ImageBuffer& image, int32_t quality) {
    MemoryStream stream;
    image.write_jpeg(quality, stream);
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    decode(input, false);
    decode(input, true);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    for (bool alpha : {false, true}) {
        ImageBuffer picture = test_picture(alpha, 7, 5);
        seeds.push_back(tga_file(picture));
        seeds.push_back(jpeg_file(picture, 60));
    }
    ImageBuffer wide = test_picture(false, 40, 3);
    seeds.push_back(jpeg_file(wide, 95));

    std::vector<uint8_t> samples(4 * 6 * 4);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 53);
    for (int colour : {kPngGrey, kPngRgb, kPngRgba}) seeds.push_back(encode_png(6, 4, colour, samples));
    // Palette indices: black and white.
    for (uint8_t& sample : samples) sample &= 1;
    seeds.push_back(encode_png(6, 4, kPngPalette, samples));
    // A header alone, so a picture may claim any size.
    seeds.push_back(encode_png(3, 2, kPngRgb, {}));

    // Run-length packets: a run of three, then two raw pixels.
    ByteWriter rle;
    rle.bytes(tga_header(10, 5, 1, 24, 0x20));
    rle.u8(0x82).u8(1).u8(2).u8(3).u8(0x01).u8(4).u8(5).u8(6).u8(7).u8(8).u8(9);
    seeds.push_back(rle.str());
    // The same packets stored right to left and bottom-up, which are expanded and turned.
    std::string turned = rle.str();
    turned[17] = 0x10;
    seeds.push_back(turned);
    // A JPEG of printing inks, which is refused.
    seeds.push_back(encode_flat_ink_jpeg(16, 8, false));
    return seeds;
}
