#include "core/stillframe/still_frame_outline_walls.h"

#include <vector>

#include "core/foundation/image_buffer.h"
#include "core/foundation/logger.h"
#include "core/stillframe/still_frame_physics_link.h"
#include "core/stillframe/still_frame_script_data_item.h"
#include "core/stillframe/still_frame_texture_slot.h"
#include "core/stillframe/stillframe_settings.h"

namespace {

// A 3x3 neighbourhood as nine bits: bit (dy + 1) * 3 + (dx + 1) set for a
// solid pixel, so bits 0-2 are the row above (left, centre, right).
using Neighbourhood = uint16_t;

// A template of three rows (above, same, below), each left, centre, right:
// '#' solid, '.' empty, '?' either.
struct Template {
    Neighbourhood care = 0;
    Neighbourhood want = 0;
    bool matches(Neighbourhood n) const { return (n & care) == want; }
};

constexpr Template make_template(const char (&rows)[10]) {
    Template t;
    for (int i = 0; i < 9; ++i) {
        if (rows[i] == '?') continue;
        t.care = static_cast<Neighbourhood>(t.care | (1u << i));
        if (rows[i] == '#') t.want = static_cast<Neighbourhood>(t.want | (1u << i));
    }
    return t;
}

enum class Scan { kRows, kColumns, kRising, kFalling };

struct Pass {
    Scan scan;
    Template start;
    Template next;
    bool start_first;  // the wall runs from the start pixel to the end pixel
};

// The eight edge directions: top, bottom, left, right, then the diagonals.
constexpr Pass kPasses[] = {
    {Scan::kRows, make_template("?..?##???"), make_template("...###???"), true},
    {Scan::kRows, make_template("????##?.."), make_template("???###..."), false},
    {Scan::kColumns, make_template("???.#?.#?"), make_template(".#?.#?.#?"), false},
    {Scan::kColumns, make_template("????#.?#."), make_template("?#.?#.?#."), true},
    {Scan::kRising, make_template("..#?#????"), make_template("..#.#?#??"), true},
    {Scan::kRising, make_template("??#?#.??."), make_template("??#?#.#.."), false},
    {Scan::kFalling, make_template("#..?#????"), make_template("#..?#.??#"), false},
    {Scan::kFalling, make_template("#??.#?.??"), make_template("#??.#?..#"), true},
};

bool solid_pixel(const uint8_t* pixel, int32_t bytes_per_pixel) {
    switch (bytes_per_pixel) {
        case 1:
        case 2:
            return pixel[0] > 0;
        case 3:
            return (pixel[0] | pixel[1] | pixel[2]) != 0;
        default: {
            // The fourth byte is the top of a signed value: 128 and up is negative.
            const uint32_t value = pixel[0] | (pixel[1] << 8) | (pixel[2] << 16) | (uint32_t(pixel[3]) << 24);
            return static_cast<int32_t>(value) > 0;
        }
    }
}

class WallBuilder {
public:
    WallBuilder(const OutlineMask& mask, float item_width, float item_height, float depth,
                DynamicArray<uint32_t>& indices, DynamicArray<OutlineWallPoint>& points)
        : w_(mask.width),
          h_(mask.height),
          sx_(item_width / static_cast<float>(mask.width)),
          sy_(item_height / static_cast<float>(mask.height)),
          depth_(depth),
          indices_(indices),
          points_(points) {
        read_neighbourhoods(mask);
    }

    void run(const Pass& pass) {
        open_ = false;
        switch (pass.scan) {
            case Scan::kRows:
                for (int32_t r = 0; r < h_; ++r)
                    for (int32_t c = 0; c < w_; ++c) visit(pass, c, r, c < w_ - 1, c == w_ - 1);
                break;
            case Scan::kColumns:
                for (int32_t c = 0; c < w_; ++c)
                    for (int32_t r = 0; r < h_; ++r) visit(pass, c, r, r < h_ - 1, r == h_ - 1);
                break;
            case Scan::kRising:
                for (int32_t d = 0;; ++d) {
                    int32_t c = d < h_ ? 0 : d - h_ + 1;
                    int32_t r = d < h_ ? d : h_ - 1;
                    if (c >= w_) break;
                    for (; r >= 0 && c < w_; ++c, --r) diagonal_visit(pass, c, r);
                }
                break;
            case Scan::kFalling:
                for (int32_t d = 0;; ++d) {
                    int32_t c = d < h_ ? w_ - 1 : w_ + h_ - d - 2;
                    int32_t r = d < h_ ? d : h_ - 1;
                    if (c < 0) break;
                    for (; r >= 0 && c >= 0; --c, --r) diagonal_visit(pass, c, r);
                }
                break;
        }
    }

private:
    void read_neighbourhoods(const OutlineMask& mask) {
        const size_t count = static_cast<size_t>(w_) * static_cast<size_t>(h_);
        std::vector<uint8_t> solid(count);
        const uint8_t* pixel = mask.pixels;
        for (size_t i = 0; i < count; ++i, pixel += mask.bytes_per_pixel)
            solid[i] = solid_pixel(pixel, mask.bytes_per_pixel) ? 1 : 0;
        codes_.resize(count);
        for (int32_t r = 0; r < h_; ++r) {
            const uint8_t* rows[3] = {&solid[static_cast<size_t>(r > 0 ? r - 1 : 0) * w_],
                                      &solid[static_cast<size_t>(r) * w_],
                                      &solid[static_cast<size_t>(r < h_ - 1 ? r + 1 : r) * w_]};
            Neighbourhood* out = &codes_[static_cast<size_t>(r) * w_];
            for (int32_t c = 0; c < w_; ++c) {
                const int32_t left = c > 0 ? c - 1 : 0;
                const int32_t right = c < w_ - 1 ? c + 1 : c;
                Neighbourhood n = 0;
                for (int32_t row = 0; row < 3; ++row) {
                    n |= static_cast<Neighbourhood>(
                        (rows[row][left] | (rows[row][c] << 1) | (rows[row][right] << 2)) << (row * 3));
                }
                out[c] = n;
            }
        }
    }

    void diagonal_visit(const Pass& pass, int32_t c, int32_t r) {
        visit(pass, c, r, c != 0 && r != 0, r == h_ - 1 || c == w_ - 1);
    }

    void visit(const Pass& pass, int32_t c, int32_t r, bool may_start, bool line_end) {
        const Neighbourhood n = codes_[static_cast<size_t>(r) * w_ + c];
        if (!open_) {
            if (may_start && pass.start.matches(n)) {
                open_ = true;
                start_c_ = c;
                start_r_ = r;
            }
            return;
        }
        if (pass.next.matches(n) && !line_end) return;
        if (pass.start_first)
            add_wall(start_c_, start_r_, c, r);
        else
            add_wall(c, r, start_c_, start_r_);
        open_ = false;
    }

    float x_of(int32_t c) const { return (static_cast<float>(c) - w_ / 2.0f - 0.5f) * sx_; }
    float z_of(int32_t r) const { return -(static_cast<float>(r) - h_ / 2.0f - 0.5f) * sy_; }

    void add_wall(int32_t ac, int32_t ar, int32_t bc, int32_t br) {
        const uint32_t first = static_cast<uint32_t>(points_.count());
        const float ax = x_of(ac), az = z_of(ar), bx = x_of(bc), bz = z_of(br);
        points_.append({ax, 0.0f, az});
        points_.append({bx, 0.0f, bz});
        points_.append({bx, depth_, bz});
        points_.append({ax, depth_, az});
        for (uint32_t index : {0u, 1u, 2u, 3u, 0u, 2u}) indices_.append(first + index);
    }

    int32_t w_;
    int32_t h_;
    float sx_;
    float sy_;
    float depth_;
    DynamicArray<uint32_t>& indices_;
    DynamicArray<OutlineWallPoint>& points_;
    std::vector<Neighbourhood> codes_;
    bool open_ = false;
    int32_t start_c_ = 0;
    int32_t start_r_ = 0;
};

}  // namespace

bool build_outline_walls(DynamicArray<uint32_t>& indices, DynamicArray<OutlineWallPoint>& points,
                         const OutlineMask& mask, float item_width, float item_height, float depth) {
    if (!mask.pixels || mask.width <= 0 || mask.height <= 0)
        return log_error("Can't build SF outline walls: empty mask (%ix%i)", mask.width, mask.height);
    if (mask.bytes_per_pixel < 1 || mask.bytes_per_pixel > 4)
        return log_error("Can't build SF outline walls: %i bytes a pixel", mask.bytes_per_pixel);
    const int64_t room = static_cast<int64_t>(mask.width) * mask.height / 4 + points.count();
    if (room < INT32_MAX) points.reserve(static_cast<int32_t>(room));
    WallBuilder builder(mask, item_width, item_height, depth, indices, points);
    for (const Pass& pass : kPasses) builder.run(pass);
    return true;
}

bool build_outline_walls(DynamicArray<uint32_t>& indices, DynamicArray<OutlineWallPoint>& points,
                         StillFramePhysicsBody& body) {
    const char* name = body.physics_image.c_str();
    if (!body.owner) return log_error("Can't allocate SF physics image [%s]", name);
    StillFrameScriptDataItem& item = *body.owner;
    // A slot of its own: the item's frames keep what they show.
    StillFrameTextureSlot slot;
    if (!slot.set_plain(item, name) || !slot.current_handler())
        return log_error("Can't allocate SF physics image [%s]", name);
    const ImageBuffer* image = slot.current_image();
    if (!image || !image->pixels() || image->width() <= 0 || image->height() <= 0)
        return log_error("Can't allocate SF physics image Mask [%s]", name);
    OutlineMask mask;
    mask.pixels = image->pixels();
    mask.width = image->width();
    mask.height = image->height();
    mask.bytes_per_pixel = image->bytes_per_pixel();
    const bool built = build_outline_walls(indices, points, mask, item.width, item.height,
                                           stillframe_settings().stillframe.actor_depth);
    slot.release_texture();
    return built;
}
