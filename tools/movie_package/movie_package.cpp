/*
 * Turns RGB pictures into a Theora video inside an Ogg container, built up in memory as one
 * string. `solid_frames` and `moving_bar` make pictures that fit a description, and `write_clip`
 * encodes them. Each picture is converted to luma and chroma planes, the encoder turns these into
 * packets, and the Ogg stream gathers packets into pages that are appended to the string. The
 * encoder's header packets must all be taken out before the first picture goes in.
 */
#include "movie_package/movie_package.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <algorithm>
#include <fstream>

namespace movie_package {

namespace {

// The two serials must differ, since a reader sorts interleaved pages into streams by them.
constexpr int kOtherSerial = 0x50;
constexpr int kVideoSerial = 0x51;

uint8_t clamp_byte(int value) {
    return static_cast<uint8_t>(std::min(255, std::max(0, value)));
}

// Studio-range BT.601.
uint8_t luma(const Rgb& c) {
    // White sums to 56228, which shifts to 219 and gives 235; black gives 16.
    return clamp_byte(((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16);
}
uint8_t chroma_b(const Rgb& c) {
    // The sum can be negative and the shift then rounds down: yellow gives -28432, then -112, then
    // 16. Pure blue gives 240.
    return clamp_byte(((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128);
}
uint8_t chroma_r(const Rgb& c) {
    return clamp_byte(((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128);
}

// Without `flush` a page comes out only once enough data has gathered; with it, whatever is
// waiting is forced out. The page points into the stream's own buffers, so its bytes are copied
// before the next call.
void append_pages(ogg_stream_state& stream, std::string& out, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    }
}

// A stream of two packets the video decoder does not know.
void other_stream_bos(ogg_stream_state& stream, std::string& out) {
    static unsigned char header[] = "\x01other-stream";
    ogg_packet packet{};
    packet.packet = header;
    packet.bytes = sizeof(header) - 1;
    packet.b_o_s = 1;
    ogg_stream_packetin(&stream, &packet);
    append_pages(stream, out, true);
}

void other_stream_end(ogg_stream_state& stream, std::string& out) {
    static unsigned char body[] = "\x00sound";
    ogg_packet packet{};
    packet.packet = body;
    // The size comes from the array because the data starts with a zero byte, where a string
    // length would stop; the 1 taken off is the terminator.
    packet.bytes = sizeof(body) - 1;
    packet.e_o_s = 1;
    packet.granulepos = 1;
    packet.packetno = 1;
    ogg_stream_packetin(&stream, &packet);
    append_pages(stream, out, true);
}

}  // namespace

std::vector<Picture> solid_frames(uint32_t width, uint32_t height, const std::vector<Rgb>& colours) {
    std::vector<Picture> frames;
    for (const Rgb& colour : colours) frames.emplace_back(size_t(width) * height, colour);
    return frames;
}

// The bar is cut at the right edge, then starts again from the left. With width 64 and step 2,
// frame 31 fills only columns 62 and 63, and frame 32 is back at column 0. `width` is a divisor
// and must not be zero.
std::vector<Picture> moving_bar(uint32_t width, uint32_t height, uint32_t frames, uint32_t step) {
    std::vector<Picture> pictures;
    for (uint32_t f = 0; f < frames; ++f) {
        Picture picture(size_t(width) * height);
        const uint32_t left = (f * step) % width;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = left; x < std::min(width, left + 8); ++x)
                picture[y * width + x] = {255, 255, 255};
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

std::string write_clip(const ClipDesc& desc) {
    if (desc.width == 0 || desc.height == 0 || desc.fps_numerator == 0 || desc.fps_denominator == 0)
        return {};
    // The conversion below indexes pictures without further checks, so a wrong size has to be
    // refused here.
    for (const Picture& picture : desc.frames) {
        if (picture.size() != size_t(desc.width) * desc.height) return {};
    }
    th_info info;
    th_info_init(&info);
    // Theora codes whole 16-pixel blocks, so a height of 50 becomes 64; the picture fields keep
    // the visible size.
    info.frame_width = (desc.width + 15) & ~15u;
    info.frame_height = (desc.height + 15) & ~15u;
    info.pic_width = desc.width;
    info.pic_height = desc.height;
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = desc.fps_numerator;
    info.fps_denominator = desc.fps_denominator;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = desc.chroma == Chroma::k420   ? TH_PF_420
                     : desc.chroma == Chroma::k422 ? TH_PF_422
                                                   : TH_PF_444;
    info.target_bitrate = 0;
    // Quality counts only while the target bitrate is 0; 63 is the top of its range.
    info.quality = 63;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    th_info_clear(&info);
    if (!encoder) return {};

    std::string out;
    ogg_stream_state video;
    ogg_stream_init(&video, kVideoSerial);
    ogg_stream_state other;
    ogg_stream_init(&other, kOtherSerial);

    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    // The first header alone on the first page, then the other stream's first page.
    bool first = true;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&video, &packet);
        // Ogg wants the opening pages of all streams ahead of any other page, so the second stream
        // has to start here.
        if (first) {
            append_pages(video, out, true);
            if (desc.with_other_stream) other_stream_bos(other, out);
            first = false;
        }
    }
    // Ends the header page, so that video data begins on a fresh one.
    append_pages(video, out, true);
    th_comment_clear(&comment);

    // Each value serves both as a shift and as a mask. A 64 x 48 frame gets chroma planes of 32 x
    // 24 for k420, 32 x 48 for k422 and 64 x 48 for k444.
    const uint32_t chroma_w = desc.chroma == Chroma::k444 ? 0 : 1;
    const uint32_t chroma_h = desc.chroma == Chroma::k420 ? 1 : 0;
    const uint32_t fw = (desc.width + 15) & ~15u;
    const uint32_t fh = (desc.height + 15) & ~15u;
    std::vector<uint8_t> y_plane(size_t(fw) * fh);
    std::vector<uint8_t> cb_plane(size_t(fw >> chroma_w) * (fh >> chroma_h));
    std::vector<uint8_t> cr_plane(cb_plane.size());
    bool ok = true;
    for (size_t f = 0; ok && f < desc.frames.size(); ++f) {
        const Picture& picture = desc.frames[f];
        for (uint32_t y = 0; y < fh; ++y) {
            for (uint32_t x = 0; x < fw; ++x) {
                // Past the picture's edge the last column and row are repeated to fill the
                // padding.
                const Rgb& c =
                    picture[std::min(y, desc.height - 1) * desc.width + std::min(x, desc.width - 1)];
                y_plane[size_t(y) * fw + x] = luma(c);
                // Chroma is the top left pixel's of each block, not an average.
                if ((x & chroma_w) == 0 && (y & chroma_h) == 0) {
                    const size_t at = size_t(y >> chroma_h) * (fw >> chroma_w) + (x >> chroma_w);
                    cb_plane[at] = chroma_b(c);
                    cr_plane[at] = chroma_r(c);
                }
            }
        }
        th_ycbcr_buffer planes;
        planes[0] = {int(fw), int(fh), int(fw), y_plane.data()};
        planes[1] = {int(fw >> chroma_w), int(fh >> chroma_h), int(fw >> chroma_w), cb_plane.data()};
        planes[2] = {int(fw >> chroma_w), int(fh >> chroma_h), int(fw >> chroma_w), cr_plane.data()};
        ok = th_encode_ycbcr_in(encoder, planes) == 0;
        // Tells the encoder to mark the final packet as the end of the stream.
        const int last = f + 1 == desc.frames.size() ? 1 : 0;
        while (ok && th_encode_packetout(encoder, last, &packet) > 0) {
            ogg_stream_packetin(&video, &packet);
            append_pages(video, out, false);
        }
    }
    append_pages(video, out, true);
    if (desc.with_other_stream) other_stream_end(other, out);
    ogg_stream_clear(&other);
    ogg_stream_clear(&video);
    th_encode_free(encoder);
    // One refused frame discards the whole clip, but only after the streams and encoder are
    // released.
    return ok ? out : std::string();
}

bool write_clip_file(const std::string& os_path, const ClipDesc& desc) {
    const std::string bytes = write_clip(desc);
    // Leaves before opening, so an existing file is not truncated when encoding fails.
    if (bytes.empty()) return false;
    std::ofstream file(os_path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace movie_package
