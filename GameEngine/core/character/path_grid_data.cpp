/*
 * Stores a walking grid as rows of cells, loads and saves it, finds cells by position and steps
 * between neighbours. A row is ordered by column, and one column may hold several cells at
 * different heights; the searches depend on that order. Cells are named by handles that pack row
 * and index, with 0 for none. Loading checks every neighbour link once, which lets the step
 * methods index straight through the links. The installed service creates these grids for the rest
 * of the program.
 */
#include "core/character/path_grid_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"

namespace {

// Cells are streamed as raw memory, so the layout of GridCell is also the stored format: changing
// it makes saved grids unreadable.
constexpr int32_t kCellBytes = static_cast<int32_t>(sizeof(GridCell));

// Both halves of a handle are stored plus one, so handle 0 unpacks to row -1 and index -1 and can
// mean "no cell".
int32_t row_part(GridCellHandle handle) {
    return static_cast<int32_t>(handle & 0xffff) - 1;
}

int32_t cell_part(GridCellHandle handle) {
    return static_cast<int32_t>(handle >> 16) - 1;
}

// Row 2 and index 5 give 0x00060003. Row and index may be at most 65534, or the added one no
// longer fits its 16 bits.
GridCellHandle make_handle(int32_t row, int32_t index) {
    return (static_cast<uint32_t>(index + 1) << 16) | static_cast<uint32_t>(row + 1);
}

}  // namespace

PathGridData::~PathGridData() = default;

// ---- stream

int32_t PathGridData::read_data(DataStream& stream) {
    // The old grid is dropped before reading, and a failed read is dropped as well, so callers end
    // up with a complete grid or an empty one.
    release_all();
    const int32_t total = read_fields(stream);
    if (total < 0) release_all();
    return total;
}

// The order of the reads is the stored format and must stay in step with write_data.
int32_t PathGridData::read_fields(DataStream& stream) {
    int32_t total = 0;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, first_row)) ||
        !add_count(total, read_value(stream, height_offset)) ||
        !add_count(total, read_value(stream, height_range)) ||
        !add_count(total, read_value(stream, cell_size)) || !add_count(total, read_value(stream, count)))
        return total;
    // Cells are counted in cell sizes: without a positive one no position has a column.
    if (!(cell_size > 0.0f) || !std::isfinite(cell_size)) {
        // NaN ends up here too, because it fails the comparison with 0.
        log_error("Can't read path grid: cell size [%f] is not positive", cell_size);
        return -1;
    }
    // Every row takes at least its count.
    const int32_t left = stream.remaining();
    // With 40 bytes left at most 10 rows are accepted, so a damaged count is refused before it can
    // cause a huge allocation.
    if (count < 0 || count > kMaxRows || count > left / 4) {
        log_error("Can't read path grid: row count [%i] out of range (%i bytes left)", count, left);
        return -1;
    }
    if (!rows.resize_exact(count)) {
        log_error("Can't read path grid: no room for %i rows", count);
        return -1;
    }
    for (int32_t row = 0; row < count; ++row)
        if (!add_count(total, read_row(stream, row))) return total;
    for (int16_t& value : reserved)
        if (!add_count(total, read_value(stream, value))) return total;
    // Has to wait until all rows are in, because a cell may link to the row after its own.
    if (!check_links()) return -1;
    return total;
}

int32_t PathGridData::read_row(DataStream& stream, int32_t row) {
    DynamicArray<GridCell>& cells = rows[row];
    cells.free();
    int32_t count = 0;
    int32_t total = read_value(stream, count);
    if (total < 0) return total;
    const int32_t left = stream.remaining();
    // Dividing the bytes left, not multiplying the count, avoids overflow, and it guarantees that
    // count * kCellBytes below fits.
    if (count < 0 || count > kMaxCells || count > left / kCellBytes) {
        log_error("Can't read path grid row %i: cell count [%i] out of range (%i bytes left)", row, count,
                  left);
        return -1;
    }
    // An empty row is valid and simply keeps its freed array.
    if (count == 0) return total;
    if (!cells.resize_exact(count)) {
        log_error("Can't read path grid row %i: no room for %i cells", row, count);
        return -1;
    }
    const int32_t got = stream.read(cells.data(), count * kCellBytes);
    if (got < 0) return got;
    // A short read counts as failure, since the row would hold cells that were never filled.
    if (got != count * kCellBytes) return -1;
    return total + got;
}

// Mirrors read_fields. Cells go out with their blocked bit, so marks made by set_blocked are saved
// too; the search nodes are not.
int32_t PathGridData::write_data(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, first_row)) ||
        !add_count(total, write_value(stream, height_offset)) ||
        !add_count(total, write_value(stream, height_range)) ||
        !add_count(total, write_value(stream, cell_size)) ||
        !add_count(total, write_value(stream, rows.count())))
        return total;
    for (int32_t row = 0; row < rows.count(); ++row)
        if (!add_count(total, write_row(stream, row))) return total;
    for (int16_t value : reserved)
        if (!add_count(total, write_value(stream, value))) return total;
    return total;
}

int32_t PathGridData::write_row(DataStream& stream, int32_t row) const {
    const DynamicArray<GridCell>& cells = rows[row];
    int32_t total = 0;
    if (!add_count(total, write_value(stream, cells.count()))) return total;
    if (cells.count() > 0) add_count(total, stream.write(cells.data(), cells.count() * kCellBytes));
    return total;
}

// Lookups on a released grid still end without a cell: coordinate_of copes with a cell size of 0,
// and no row is in range.
void PathGridData::release_all() {
    rows.free();
    search_nodes.free();
    first_row = 0;
    height_offset = 0.0f;
    height_range = 0.0f;
    cell_size = 0.0f;
    search_node_count = 0;
    cost_budget = 0;
}

bool PathGridData::check_links() const {
    const int32_t count = rows.count();
    for (int32_t row = 0; row < count; ++row) {
        const DynamicArray<GridCell>& cells = rows[row];
        // The first row has nothing before it and the last nothing after it, so their counts are 0
        // there and any link but kNoLink is refused.
        const int32_t before = row > 0 ? rows[row - 1].count() : 0;
        const int32_t after = row + 1 < count ? rows[row + 1].count() : 0;
        for (int32_t i = 0; i < cells.count(); ++i) {
            // Links to other rows are absolute indices, while left and right are distances within
            // the row. In a row of 4, cell 2 with a right offset of 2 would reach index 4 and is
            // refused.
            const GridCell& cell = cells[i];
            const char* bad = nullptr;
            if (cell.previous != GridCell::kNoLink && (cell.previous < 0 || cell.previous >= before))
                bad = "previous row";
            else if (cell.next != GridCell::kNoLink && (cell.next < 0 || cell.next >= after))
                bad = "next row";
            else if (i + cell.right_offset() >= cells.count())
                bad = "right";
            else if (i - cell.left_offset() < 0)
                bad = "left";
            if (bad)
                return log_error("Can't read path grid: cell %i of row %i has a %s link outside the grid", i,
                                 row, bad);
        }
    }
    return true;
}

// ---- cells

bool PathGridData::valid(GridCellHandle handle) const {
    // Handles can outlive a reload, so both parts are checked against the present grid; handle 0
    // fails as -1.
    const int32_t row = row_part(handle);
    const int32_t index = cell_part(handle);
    return row >= 0 && index >= 0 && row < rows.count() && index < rows[row].count();
}

// Does no check of its own: the handle must have passed valid().
const GridCell& PathGridData::cell(GridCellHandle handle) const {
    return rows[row_part(handle)][cell_part(handle)];
}

// The mask keeps the blocked bit out of the height, so blocking a cell does not move it. With
// offset 10 and range 20, a stored 0 gives 10 and 32767 gives 30.
float PathGridData::cell_height(const GridCell& cell) const {
    return height_offset + static_cast<float>(cell.height & GridCell::kHeightMask) * height_range / 32767.0f;
}

int32_t PathGridData::cell_total() const {
    int32_t total = 0;
    for (const DynamicArray<GridCell>& row : rows) total += row.count();
    return total;
}

// Truncation rounds toward zero, so negative values go one lower; otherwise the cells on both
// sides of 0 would share a coordinate. With cell size 0.5, 1.2 gives 2 and -0.2 gives -1.
int16_t PathGridData::coordinate_of(float value) const {
    const double quotient = static_cast<double>(value) / static_cast<double>(cell_size);
    if (std::isnan(quotient)) return 0;
    // Far positions are held where the 16-bit cut still lands off the grid's own range.
    const double clamped = std::fmax(-1.0e9, std::fmin(1.0e9, std::trunc(quotient)));
    int32_t coordinate = static_cast<int32_t>(clamped);
    if (value < 0.0f) --coordinate;
    return static_cast<int16_t>(coordinate);
}

// Binary search for the first cell of a column, or -1. It may hit the middle of a stack, so it
// then walks back: in columns 5, 5, 5, 7 it hits index 1 and returns 0.
int32_t PathGridData::find_column(const DynamicArray<GridCell>& row, int16_t column) const {
    if (row.empty()) return -1;
    int32_t low = 0;
    int32_t high = row.count() - 1;
    int32_t middle = 0;
    while (low <= high) {
        middle = (low + high) / 2;
        if (row[middle].column == column) break;
        if (row[middle].column < column)
            low = middle + 1;
        else
            high = middle - 1;
    }
    while (middle > 0 && row[middle - 1].column == column) --middle;
    // When the loop ran out, middle is merely the last place probed, so the column is compared
    // again.
    return row[middle].column == column ? middle : -1;
}

// Looks for the floor under a position by going down the column's stack from its last cell, so a
// stack must be stored from low to high. The 0.5 lift still finds a floor slightly above the
// position: at y = 2 and heights 0, 2.2 and 5, the cell at 2.2 is taken. A window of 0 or less is
// no restriction; otherwise it is measured from the lifted height.
GridCellHandle PathGridData::find_cell(const Vector3& position, bool skip_blocked, float window) const {
    const int16_t column = coordinate_of(position.x);
    const int32_t row = coordinate_of(position.z) - first_row;
    const float test = position.y + 0.5f;
    if (row < 0 || row >= rows.count()) return 0;
    const DynamicArray<GridCell>& cells = rows[row];
    const int32_t first = find_column(cells, column);
    if (first < 0) return 0;
    int32_t last = first;
    while (last + 1 < cells.count() && cells[last + 1].column == column) ++last;
    for (int32_t i = last; i >= first; --i) {
        const GridCell& cell = cells[i];
        // A blocked floor does not end the search; a lower one in the same column may still be
        // returned.
        if (skip_blocked && cell.blocked()) continue;
        const float height = cell_height(cell);
        if (window > 0.0f && std::fabs(height - test) > window) continue;
        if (test > height) return make_handle(row, i);
    }
    return 0;
}

namespace {

// One side of a ring round a cell: its k-th place lies at the start plus k
// steps, in columns and in rows.
struct Side {
    int64_t column_start;
    int64_t column_step;
    int64_t row_start;
    int64_t row_step;
};

// Narrows from..to to the k whose place start + step * k lies in low..high.
void clip_side(int64_t start, int64_t step, int64_t low, int64_t high, int64_t& from, int64_t& to) {
    // Steps are 1, -1 or 0, so a bound converts to k by plain subtraction: start -3, step 1 and
    // range 0 to 4 allow k from 3 to 7.
    if (step > 0) {
        from = std::max(from, low - start);
        to = std::min(to, high - start);
    } else if (step < 0) {
        from = std::max(from, start - high);
        to = std::min(to, start - low);
    } else if (start < low || start > high) {
        // A from above to marks an empty range, which the callers test for.
        from = 1;
        to = 0;
    }
}

}  // namespace

// Searches outward in rings and keeps the closest unblocked cell. A zero direction means no
// preference, and a negative limit means none. The limit is compared with the ring's reach, not
// with the distance of the result: with cell size 1 and limit 3, rings 0 to 2 are searched, and
// limit 0 finds nothing.
GridCellHandle PathGridData::find_nearest_cell(const Vector3& position, const Vector3& direction,
                                               float limit) const {
    if (rows.empty() || rows[0].empty()) return 0;
    const int32_t column = coordinate_of(position.x);
    const int32_t row_number = coordinate_of(position.z);
    const bool directed = direction.x != 0.0f || direction.y != 0.0f || direction.z != 0.0f;

    // Past the ring that reaches the farthest corner of the grid no ring finds
    // a cell, which also ends a search without a limit.
    int32_t low_column = rows[0][0].column;
    int32_t high_column = low_column;
    for (const DynamicArray<GridCell>& cells : rows) {
        if (cells.empty()) continue;
        // As rows are ordered by column, the first and last cells give a row's extremes.
        if (cells[0].column < low_column) low_column = cells[0].column;
        if (cells[cells.count() - 1].column > high_column) high_column = cells[cells.count() - 1].column;
    }
    const int32_t low_row = first_row;
    const int32_t high_row = first_row + rows.count() - 1;
    const int32_t last_ring = std::max(std::abs(column - low_column), std::abs(column - high_column)) +
                              std::max(std::abs(row_number - low_row), std::abs(row_number - high_row));

    float best = -1.0f;
    GridCellHandle best_cell = 0;
    auto examine = [&](int32_t at_column, int32_t at_row) {
        const int32_t row = at_row - first_row;
        if (row < 0 || row >= rows.count()) return;
        const DynamicArray<GridCell>& cells = rows[row];
        const int16_t wanted = static_cast<int16_t>(at_column);
        // A column that is not in the row gives -1, and the loop does not run; otherwise it visits
        // the whole stack.
        for (int32_t i = find_column(cells, wanted); i >= 0 && i < cells.count() && cells[i].column == wanted;
             ++i) {
            const GridCell& cell = cells[i];
            if (cell.blocked()) continue;
            const GridCellHandle handle = make_handle(row, i);
            Vector3 q;
            get_cell_position(handle, q);
            const Vector3 v{q.x + 0.5f * cell_size - position.x, q.y - position.y,
                            q.z + 0.5f * cell_size - position.z};
            // Cells behind the direction or more than 0.25 above the position are not dropped but
            // given a huge distance, so one is returned only if nothing better turns up. That
            // distance also keeps the ring search going.
            float distance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if ((directed && direction.x * v.x + direction.y * v.y + direction.z * v.z < 0.0f) || v.y > 0.25f)
                distance = 1.0e10f;
            // With equal distances the cell examined later wins.
            if (best < 0.0f || distance <= best) {
                best = distance;
                best_cell = handle;
            }
        }
    };
    // A ring is a diamond: the places whose column and row distances add up to the ring number, 8
    // of them for ring 2. That is why last_ring adds the two farthest distances together.
    for (int32_t ring = 0; ring <= last_ring; ++ring) {
        const float reach = static_cast<float>(ring) * cell_size;
        // With cell size 1 and a best distance of 1.4, ring 1 is still searched and ring 2 is not.
        if (best >= 0.0f && best <= reach) break;
        if (limit >= 0.0f && limit <= reach) break;
        if (ring == 0) {
            examine(column, row_number);
            continue;
        }
        // The four sides of the ring, each walked only where it crosses the
        // grid's rows and columns: a ring far wider than the grid costs little.
        const Side sides[4] = {{-ring, 1, 0, -1}, {0, 1, -ring, 1}, {ring, -1, 0, 1}, {0, -1, ring, -1}};
        int64_t from[4];
        int64_t to[4];
        // These starting values make the loop below run zero times when no side crosses the grid.
        int64_t first = ring;
        int64_t last = -1;
        for (int32_t s = 0; s < 4; ++s) {
            from[s] = 0;
            // Each side stops one short of its far corner, where the next side begins, so no place
            // is examined twice.
            to[s] = ring - 1;
            clip_side(sides[s].column_start + column, sides[s].column_step, low_column, high_column, from[s],
                      to[s]);
            clip_side(sides[s].row_start + row_number, sides[s].row_step, low_row, high_row, from[s], to[s]);
            if (from[s] > to[s]) continue;
            first = std::min(first, from[s]);
            last = std::max(last, to[s]);
        }
        for (int64_t k = first; k <= last; ++k) {
            bool any = false;
            for (int32_t s = 0; s < 4; ++s) {
                if (k < from[s] || k > to[s]) continue;
                any = true;
                examine(static_cast<int32_t>(column + sides[s].column_start + sides[s].column_step * k),
                        static_cast<int32_t>(row_number + sides[s].row_start + sides[s].row_step * k));
            }
            // Past the last side that still has cells to walk at this k.
            if (!any) {
                // Jumps over a gap between the sides' ranges. With ranges 0 to 3 and 500 to 503, k
                // = 4 finds nothing, next becomes 500, and k is set to 499 for the loop's
                // increment.
                int64_t next = last + 1;
                for (int32_t s = 0; s < 4; ++s)
                    if (from[s] > k && from[s] <= to[s]) next = std::min(next, from[s]);
                k = next - 1;
            }
        }
    }
    return best_cell;
}

// Gives the cell's centre in x and z and its floor height in y; column 3 with cell size 0.5 lies
// at x = 1.75. The output is left untouched for an invalid handle.
bool PathGridData::get_cell_position(GridCellHandle handle, Vector3& position) const {
    if (!valid(handle)) return false;
    const GridCell& found = cell(handle);
    position.x = (static_cast<float>(found.column) + 0.5f) * cell_size;
    position.y = cell_height(found);
    position.z = (static_cast<float>(first_row + row_part(handle)) + 0.5f) * cell_size;
    return true;
}

// ---- steps

GridCellHandle PathGridData::step_previous_row(GridCellHandle handle) const {
    if (!valid(handle)) return 0;
    const int32_t row = row_part(handle);
    // Used as an index without a range check, because check_links has already bounded it by the
    // size of that row.
    const int32_t target = cell(handle).previous;
    if (target == GridCell::kNoLink || row == 0) return 0;
    if (rows[row - 1][target].blocked()) return 0;
    return make_handle(row - 1, target);
}

GridCellHandle PathGridData::step_next_row(GridCellHandle handle) const {
    if (!valid(handle)) return 0;
    const int32_t row = row_part(handle);
    const int32_t target = cell(handle).next;
    if (target == GridCell::kNoLink || row + 1 >= rows.count()) return 0;
    // Only the target's blocked mark matters: a walker standing on a blocked cell can still step
    // off it.
    if (rows[row + 1][target].blocked()) return 0;
    return make_handle(row + 1, target);
}

GridCellHandle PathGridData::step_left(GridCellHandle handle) const {
    if (!valid(handle)) return 0;
    // The neighbour need not be the adjacent entry, as stacked cells may lie between: index 6 with
    // offset 2 leads to index 4. An offset of 0 means there is no neighbour.
    const int32_t offset = cell(handle).left_offset();
    if (offset == 0) return 0;
    const int32_t row = row_part(handle);
    const int32_t target = cell_part(handle) - offset;
    if (rows[row][target].blocked()) return 0;
    return make_handle(row, target);
}

GridCellHandle PathGridData::step_right(GridCellHandle handle) const {
    if (!valid(handle)) return 0;
    const int32_t offset = cell(handle).right_offset();
    if (offset == 0) return 0;
    const int32_t row = row_part(handle);
    // Stays inside the row thanks to the check made at loading.
    const int32_t target = cell_part(handle) + offset;
    if (rows[row][target].blocked()) return 0;
    return make_handle(row, target);
}

// Blocking is a single flag and not a counter: one unblock frees a cell however many callers
// blocked it. Handles that do not fit the present grid are skipped.
void PathGridData::set_blocked(const DynamicArray<uint32_t>& cells, bool blocked) {
    for (uint32_t handle : cells) {
        if (!valid(handle)) continue;
        GridCell& target = rows[row_part(handle)][cell_part(handle)];
        if (blocked)
            target.height |= GridCell::kBlocked;
        else
            target.height &= ~GridCell::kBlocked;
    }
}

// ---- services

namespace {

// Lets code that knows only the X4GridData interface create grids of this class; the caller owns
// each one.
class PathGridServices : public GridDataServices {
public:
    std::unique_ptr<X4GridData> create_grid_data() override { return std::make_unique<PathGridData>(); }
};

}  // namespace

void install_path_grid_services() {
    // Static, so the registered pointer stays good after this function returns.
    static PathGridServices services;
    GridDataServices::set_instance(&services);
}
