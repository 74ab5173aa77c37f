#include "core/stillframe/still_frame_outline_walls.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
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

// A wall from pixel a to pixel b, as the passes find it.
struct Wall {
    int32_t ac, ar, bc, br;
};

// Finds the walls of a mask pass by pass, then writes them out in one go, so
// the output arrays are sized once instead of growing through the scan.
class WallFinder {
public:
    explicit WallFinder(const OutlineMask& mask) : w_(mask.width), h_(mask.height) {
        read_neighbourhoods(mask);
    }

    void run(const Pass& pass) {
        Run run;
        switch (pass.scan) {
            case Scan::kRows:
                for (int32_t r = 0; r < h_; ++r) scan_line<Scan::kRows>(pass, run, 0, r, w_);
                break;
            case Scan::kColumns:
                for (int32_t c = 0; c < w_; ++c) scan_line<Scan::kColumns>(pass, run, c, 0, h_);
                break;
            case Scan::kRising:
                // Up and to the right, starting down the left edge then along the bottom.
                for (int32_t d = 0; d - h_ + 1 < w_; ++d) {
                    const int32_t c = d < h_ ? 0 : d - h_ + 1;
                    const int32_t r = d < h_ ? d : h_ - 1;
                    scan_line<Scan::kRising>(pass, run, c, r, std::min(r + 1, w_ - c));
                }
                break;
            case Scan::kFalling:
                // Up and to the left, starting down the right edge then back along the bottom.
                for (int32_t d = 0; w_ + h_ - d - 2 >= 0; ++d) {
                    const int32_t c = d < h_ ? w_ - 1 : w_ + h_ - d - 2;
                    const int32_t r = d < h_ ? d : h_ - 1;
                    scan_line<Scan::kFalling>(pass, run, c, r, std::min(r + 1, c + 1));
                }
                break;
        }
    }

    // The walls found so far; the neighbourhoods are freed first, as the
    // walls' output is about to need the room.
    const std::deque<Wall>& finish() {
        codes_.reset();
        return walls_;
    }

private:
    // A run of edge pixels along one line of a pass.
    struct Run {
        bool open = false;
        int32_t c = 0;
        int32_t r = 0;
    };

    static constexpr int32_t column_step(Scan scan) {
        return scan == Scan::kRows || scan == Scan::kRising ? 1 : scan == Scan::kFalling ? -1 : 0;
    }
    static constexpr int32_t row_step(Scan scan) {
        return scan == Scan::kColumns ? 1 : scan == Scan::kRows ? 0 : -1;
    }

    template <Scan scan>
    bool may_start(int32_t c, int32_t r) const {
        if constexpr (scan == Scan::kRows) return c < w_ - 1;
        if constexpr (scan == Scan::kColumns) return r < h_ - 1;
        return c != 0 && r != 0;
    }

    template <Scan scan>
    bool line_end(int32_t c, int32_t r) const {
        if constexpr (scan == Scan::kRows) return c == w_ - 1;
        if constexpr (scan == Scan::kColumns) return r == h_ - 1;
        return r == h_ - 1 || c == w_ - 1;
    }

    // Visits the n pixels of one line from (c, r). A run left open at the end
    // of a line goes on into the next.
    template <Scan scan>
    void scan_line(const Pass& pass, Run& run, int32_t c, int32_t r, int32_t n) {
        constexpr int32_t dc = column_step(scan);
        constexpr int32_t dr = row_step(scan);
        const ptrdiff_t step = static_cast<ptrdiff_t>(dr) * w_ + dc;
        const Neighbourhood* codes = codes_.get();
        const ptrdiff_t first = static_cast<ptrdiff_t>(r) * w_ + c;
        visit<scan>(pass, run, codes[first], c, r);
        if (n == 1) return;
        // The edge checks only ever fail at a line's two ends, so in between
        // each state searches in a tight loop for the pixel that changes it.
        const int32_t last = n - 1;
        int32_t k = 1;
        ptrdiff_t at = first + step;
        while (k < last) {
            if (!run.open) {
                for (; k < last && !pass.start.matches(codes[at]); ++k) at += step;
                if (k == last) break;
                run = {true, c + k * dc, r + k * dr};
            } else {
                for (; k < last && pass.next.matches(codes[at]); ++k) at += step;
                if (k == last) break;
                close(pass, run, c + k * dc, r + k * dr);
            }
            ++k;
            at += step;
        }
        visit<scan>(pass, run, codes[at], c + last * dc, r + last * dr);
    }

    template <Scan scan>
    void visit(const Pass& pass, Run& run, Neighbourhood n, int32_t c, int32_t r) {
        if (!run.open) {
            if (may_start<scan>(c, r) && pass.start.matches(n)) run = {true, c, r};
        } else if (!pass.next.matches(n) || line_end<scan>(c, r)) {
            close(pass, run, c, r);
        }
    }

    void close(const Pass& pass, Run& run, int32_t c, int32_t r) {
        walls_.push_back(pass.start_first ? Wall{run.c, run.r, c, r} : Wall{c, r, run.c, run.r});
        run.open = false;
    }

    // Each pixel's neighbourhood, read once for all eight passes. Rows of solid
    // flags carry a copy of their edge pixels on either side, which clamps the
    // neighbourhood to the image.
    void read_neighbourhoods(const OutlineMask& mask) {
        const size_t stride = static_cast<size_t>(w_) + 2;
        std::vector<uint8_t> flags(stride * 3);
        uint8_t* rows[3] = {&flags[0], &flags[stride], &flags[stride * 2]};
        const size_t row_bytes = static_cast<size_t>(w_) * mask.bytes_per_pixel;
        const auto read_row = [&](int32_t r, uint8_t* out) {
            const uint8_t* pixel = mask.pixels + static_cast<size_t>(r) * row_bytes;
            if (mask.bytes_per_pixel <= 2) {
                for (int32_t c = 0; c < w_; ++c) out[c + 1] = pixel[c * mask.bytes_per_pixel] > 0;
            } else {
                for (int32_t c = 0; c < w_; ++c, pixel += mask.bytes_per_pixel)
                    out[c + 1] = solid_pixel(pixel, mask.bytes_per_pixel) ? 1 : 0;
            }
            out[0] = out[1];
            out[w_ + 1] = out[w_];
        };
        read_row(0, rows[1]);
        std::copy(rows[1], rows[1] + stride, rows[0]);
        codes_.reset(new Neighbourhood[static_cast<size_t>(w_) * static_cast<size_t>(h_)]);
        for (int32_t r = 0; r < h_; ++r) {
            if (r + 1 < h_)
                read_row(r + 1, rows[2]);
            else
                std::copy(rows[1], rows[1] + stride, rows[2]);
            const uint8_t* above = rows[0];
            const uint8_t* same = rows[1];
            const uint8_t* below = rows[2];
            Neighbourhood* out = &codes_[static_cast<size_t>(r) * w_];
            for (int32_t c = 0; c < w_; ++c) {
                out[c] = static_cast<Neighbourhood>(above[c] | above[c + 1] << 1 | above[c + 2] << 2 |
                                                    same[c] << 3 | same[c + 1] << 4 | same[c + 2] << 5 |
                                                    below[c] << 6 | below[c + 1] << 7 | below[c + 2] << 8);
            }
            std::rotate(rows, rows + 1, rows + 3);
        }
    }

    int32_t w_;
    int32_t h_;
    std::unique_ptr<Neighbourhood[]> codes_;
    // Blocks of walls that never move, so the count need not be guessed.
    std::deque<Wall> walls_;
};

// Appends four points and six indices a wall, sizing both arrays once.
bool write_walls(const std::deque<Wall>& walls, const OutlineMask& mask, float item_width, float item_height,
                 float depth, DynamicArray<uint32_t>& indices, DynamicArray<OutlineWallPoint>& points) {
    const int64_t first_point = points.count();
    const int64_t first_index = indices.count();
    const int64_t wall_count = static_cast<int64_t>(walls.size());
    const int64_t point_count = first_point + wall_count * 4;
    const int64_t index_count = first_index + wall_count * 6;
    // Room for a quarter of the pixels in points; more walls than that get
    // arrays of just their size, each allocated once.
    const int64_t room = first_point + static_cast<int64_t>(mask.width) * mask.height / 4;
    if (point_count >= INT32_MAX || index_count >= INT32_MAX)
        return log_error("Can't build SF outline walls: %lli walls are too many",
                         static_cast<long long>(wall_count));
    if ((point_count < room && room < INT32_MAX && !points.reserve(static_cast<int32_t>(room))) ||
        !points.resize_exact(static_cast<int32_t>(point_count)) ||
        !indices.resize_exact(static_cast<int32_t>(index_count)))
        return log_error("Can't build SF outline walls: no memory for %lli walls",
                         static_cast<long long>(wall_count));
    const float sx = item_width / static_cast<float>(mask.width);
    const float sy = item_height / static_cast<float>(mask.height);
    const float half_w = mask.width / 2.0f;
    const float half_h = mask.height / 2.0f;
    const auto x_of = [&](int32_t c) { return (static_cast<float>(c) - half_w - 0.5f) * sx; };
    const auto z_of = [&](int32_t r) { return -(static_cast<float>(r) - half_h - 0.5f) * sy; };
    OutlineWallPoint* point = points.data() + first_point;
    uint32_t* index = indices.data() + first_index;
    uint32_t first = static_cast<uint32_t>(first_point);
    for (const Wall& wall : walls) {
        const float ax = x_of(wall.ac), az = z_of(wall.ar), bx = x_of(wall.bc), bz = z_of(wall.br);
        *point++ = {ax, 0.0f, az};
        *point++ = {bx, 0.0f, bz};
        *point++ = {bx, depth, bz};
        *point++ = {ax, depth, az};
        for (uint32_t corner : {0u, 1u, 2u, 3u, 0u, 2u}) *index++ = first + corner;
        first += 4;
    }
    return true;
}

}  // namespace

bool build_outline_walls(DynamicArray<uint32_t>& indices, DynamicArray<OutlineWallPoint>& points,
                         const OutlineMask& mask, float item_width, float item_height, float depth) {
    if (!mask.pixels || mask.width <= 0 || mask.height <= 0)
        return log_error("Can't build SF outline walls: empty mask (%ix%i)", mask.width, mask.height);
    if (mask.bytes_per_pixel < 1 || mask.bytes_per_pixel > 4)
        return log_error("Can't build SF outline walls: %i bytes a pixel", mask.bytes_per_pixel);
    WallFinder finder(mask);
    for (const Pass& pass : kPasses) finder.run(pass);
    return write_walls(finder.finish(), mask, item_width, item_height, depth, indices, points);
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
