/*
 * Finds a route between two cells with an A* search and returns its cells in walking order.
 * find_path fills a node pool that outlives the call, and a GridSearch links the entries by pool
 * index into two structures at once: a balanced tree tells whether a cell already has a node, and
 * a list sorted by f yields the next node to expand. Nodes remember where they were reached from,
 * so the route is read backwards at the end. When the goal is not reached, the route leads to the
 * closest acceptable cell expanded.
 */
#include "core/character/grid_path_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A diagonal costs 11 against 20 for the two straight steps it replaces, so the search cuts
// corners where it can.
constexpr int32_t kStraightCost = 10;
constexpr int32_t kDiagonalCost = 11;

}  // namespace

// ---- GridSearch

int32_t GridSearch::add_node(GridCellHandle cell, int32_t g, int32_t f, int32_t came_from) {
    if (used_ >= nodes_.count()) return kNone;
    GridSearchNode node{};
    node.tree_parent = kNone;
    node.tree_left = kNone;
    node.tree_right = kNone;
    node.open_next = kNone;
    node.open_previous = kNone;
    // index_insert starts its updates at the parent, so a new leaf keeps the height and balance
    // that node{} gave it.
    node.cell = cell;
    node.came_from = came_from;
    node.g = g;
    node.f = f;
    nodes_[used_] = node;
    return used_++;
}

// Must branch by the same unsigned comparison as index_insert: smaller handles left, greater ones
// right.
int32_t GridSearch::find(GridCellHandle cell) const {
    int32_t node = root_;
    while (node != kNone) {
        const GridCellHandle here = at(node).cell;
        if (here == cell) return node;
        node = here > cell ? at(node).tree_left : at(node).tree_right;
    }
    return kNone;
}

// A missing child counts as -1 so that a leaf comes out as 1 + max(-1, -1) = 0.
int32_t GridSearch::height_of(int32_t node) const {
    return node == kNone ? -1 : at(node).subtree_height;
}

// Relies on both children being up to date. With a single leaf on the right, the height becomes 1
// and the balance 0 - (-1) = 1; positive means heavier on the right.
void GridSearch::update(int32_t node) {
    const int32_t left = height_of(at(node).tree_left);
    const int32_t right = height_of(at(node).tree_right);
    at(node).subtree_height = static_cast<uint8_t>(1 + std::max(left, right));
    at(node).balance = static_cast<int8_t>(right - left);
}

void GridSearch::replace_child(int32_t parent, int32_t old_child, int32_t new_child) {
    if (parent == kNone)
        root_ = new_child;
    else if (at(parent).tree_left == old_child)
        at(parent).tree_left = new_child;
    else
        at(parent).tree_right = new_child;
}

// Lifts the right child into the node's place and returns it. The pivot's left subtree holds
// handles between the two, so it becomes the node's right subtree and the order is kept.
int32_t GridSearch::rotate_left(int32_t node) {
    const int32_t pivot = at(node).tree_right;
    const int32_t inner = at(pivot).tree_left;
    at(node).tree_right = inner;
    if (inner != kNone) at(inner).tree_parent = node;
    at(pivot).tree_parent = at(node).tree_parent;
    // Needs the node's old parent, so it must run before the node is hung below the pivot.
    replace_child(at(node).tree_parent, node, pivot);
    at(pivot).tree_left = node;
    at(node).tree_parent = pivot;
    // The node is now the lower of the two, and the pivot's height is computed from it.
    update(node);
    update(pivot);
    return pivot;
}

int32_t GridSearch::rotate_right(int32_t node) {
    const int32_t pivot = at(node).tree_left;
    const int32_t inner = at(pivot).tree_right;
    at(node).tree_left = inner;
    if (inner != kNone) at(inner).tree_parent = node;
    at(pivot).tree_parent = at(node).tree_parent;
    replace_child(at(node).tree_parent, node, pivot);
    at(pivot).tree_right = node;
    at(node).tree_parent = pivot;
    update(node);
    update(pivot);
    return pivot;
}

// The handle must not be in the tree yet; find_path inserts only after find has failed.
void GridSearch::index_insert(int32_t node) {
    const GridCellHandle key = at(node).cell;
    int32_t parent = kNone;
    for (int32_t here = root_; here != kNone;) {
        parent = here;
        here = at(here).cell > key ? at(here).tree_left : at(here).tree_right;
    }
    at(node).tree_parent = parent;
    if (parent == kNone)
        root_ = node;
    else if (at(parent).cell > key)
        at(parent).tree_left = node;
    else
        at(parent).tree_right = node;

    for (int32_t up = parent; up != kNone; up = at(up).tree_parent) {
        update(up);
        if (at(up).balance > 1) {
            // A right child leaning left is first turned right, since a single left rotation would
            // only move the excess to the other side.
            if (at(at(up).tree_right).balance < 0) rotate_right(at(up).tree_right);
            // Continues from the subtree's new top, whose parent is the next ancestor to update.
            up = rotate_left(up);
        } else if (at(up).balance < -1) {
            if (at(at(up).tree_left).balance > 0) rotate_left(at(up).tree_left);
            up = rotate_right(up);
        }
    }
}

// The head has no previous entry, just like an unlinked node, so it is recognised by head_
// instead.
bool GridSearch::in_open(int32_t node) const {
    return head_ == node || at(node).open_previous != kNone;
}

void GridSearch::open_insert(int32_t node) {
    const int32_t f = at(node).f;
    if (head_ == kNone || at(head_).f > f) {
        at(node).open_previous = kNone;
        at(node).open_next = head_;
        if (head_ != kNone) at(head_).open_previous = node;
        head_ = node;
        return;
    }
    int32_t after = head_;
    for (int32_t entry = head_; entry != kNone; entry = at(entry).open_next) {
        if (at(entry).f == f) {
            after = entry;
            break;
        }
        if (at(entry).f > f) {
            // This entry cannot be the head, whose f is not greater here, so it has a previous
            // entry.
            after = at(entry).open_previous;
            break;
        }
        after = entry;
    }
    const int32_t next = at(after).open_next;
    at(node).open_previous = after;
    at(node).open_next = next;
    at(after).open_next = node;
    if (next != kNone) at(next).open_previous = node;
}

void GridSearch::open_remove(int32_t node) {
    const int32_t previous = at(node).open_previous;
    const int32_t next = at(node).open_next;
    if (previous != kNone)
        at(previous).open_next = next;
    else
        head_ = next;
    if (next != kNone) at(next).open_previous = previous;
    // Cleared links make in_open answer false for a node that has been taken or removed.
    at(node).open_previous = kNone;
    at(node).open_next = kNone;
}

int32_t GridSearch::take_head() {
    const int32_t node = head_;
    if (node != kNone) open_remove(node);
    return node;
}

// ---- PathGridData::find_path

int32_t PathGridData::find_path(GridCellHandle start, GridCellHandle goal, DynamicArray<uint32_t>& out,
                                float max_distance) {
    out.free();
    if (!valid(start) || !valid(goal)) return 0;

    // A distance of 25 with cells of 0.5 gives 50 cells and a budget of 500. NaN is tested
    // separately because fmin and fmax would drop it and return the bound.
    const double cells = std::trunc(static_cast<double>(max_distance) / static_cast<double>(cell_size));
    // The budget is ten per cell; a distance beyond what it can count has none to speak of.
    const int32_t max_cells =
        std::isnan(cells) ? 0 : static_cast<int32_t>(std::fmax(-1.0e8, std::fmin(1.0e8, cells)));
    cost_budget = kStraightCost * max_cells;

    // One node per cell at most: sized once, so that nodes never move.
    const int32_t needed = cell_total() + 1;
    if (search_nodes.count() < needed && !search_nodes.resize_exact(needed)) return 0;

    const GridCell& goal_cell = cell(goal);
    const float goal_height = cell_height(goal_cell);
    const int32_t goal_column = goal_cell.column;
    const int32_t goal_row = static_cast<int32_t>(goal & 0xffff);
    // The cost guess for the rest of the way: 3 columns and 1 row away give 11 * 3 + 1 = 34. That
    // is above the 31 of one diagonal and two straight steps, so a node may still be improved
    // after its expansion.
    auto estimate = [&](GridCellHandle handle) {
        const int32_t dc = std::abs(cell(handle).column - goal_column);
        const int32_t dr = std::abs(static_cast<int32_t>(handle & 0xffff) - goal_row);
        return kDiagonalCost * std::max(dc, dr) + std::min(dc, dr);
    };

    GridSearch search(search_nodes);
    const int32_t first = search.add_node(start, 0, estimate(start), GridSearch::kNone);
    search.index_insert(first);
    search.open_insert(first);

    // Records a step into a neighbour: creates its node on the first visit, later changes it only
    // if the new way is cheaper.
    auto offer = [&](int32_t from, GridCellHandle target, int32_t cost) {
        const int32_t g = search_nodes[from].g + cost;
        const int32_t f = g + estimate(target);
        int32_t node = search.find(target);
        if (node == GridSearch::kNone) {
            node = search.add_node(target, g, f, from);
            if (node == GridSearch::kNone) return;
            search.index_insert(node);
            search.open_insert(node);
            return;
        }
        GridSearchNode& known = search_nodes[node];
        // The estimate depends only on the cell, so comparing f here amounts to comparing g. The
        // start, with g 0, is never improved, which keeps it the end of every came_from chain.
        if (known.f <= f) return;
        known.f = f;
        known.g = g;
        known.came_from = from;
        // The list is sorted by f, so a changed node must be linked in again; one already expanded
        // returns to the list and is expanded once more.
        if (search.in_open(node)) search.open_remove(node);
        search.open_insert(node);
    };

    int32_t best = GridSearch::kNone;
    int32_t result = GridSearch::kNone;
    for (;;) {
        const int32_t node = search.take_head();
        if (node == GridSearch::kNone) {
            result = best;
            break;
        }
        const GridSearchNode current = search_nodes[node];
        if (current.cell == goal) {
            result = node;
            break;
        }
        if (best == GridSearch::kNone) {
            best = node;
        } else {
            const GridSearchNode& closest = search_nodes[best];
            // f - g is the bare estimate to the goal. The height limit keeps cells on another
            // level from replacing the fallback; the start, expanded first, is taken whatever its
            // height.
            if (current.f - current.g < closest.f - closest.g &&
                std::fabs(cell_height(cell(current.cell)) - goal_height) < 1.5f)
                best = node;
        }
        // Checked after the goal test, so a goal taken from the list counts even above the budget.
        // A distance shorter than one cell gives 0 cells and thereby no limit.
        if (max_cells > 0 && current.g > cost_budget) {
            result = best;
            break;
        }

        // A diagonal is offered only between two existing orthogonal
        // neighbours, from both sides; in layered ground the two sides may
        // reach different cells.
        const GridCellHandle next = step_next_row(current.cell);
        const GridCellHandle previous = step_previous_row(current.cell);
        const GridCellHandle left = step_left(current.cell);
        const GridCellHandle right = step_right(current.cell);
        // Diagonals reached through the next or previous row are remembered, so that the same cell
        // reached through left or right is not offered twice.
        GridCellHandle d1 = 0, d2 = 0, d3 = 0, d4 = 0;
        if (next) {
            offer(node, next, kStraightCost);
            if (left && (d1 = step_left(next))) offer(node, d1, kDiagonalCost);
            if (right && (d2 = step_right(next))) offer(node, d2, kDiagonalCost);
        }
        if (previous) {
            offer(node, previous, kStraightCost);
            if (left && (d3 = step_left(previous))) offer(node, d3, kDiagonalCost);
            if (right && (d4 = step_right(previous))) offer(node, d4, kDiagonalCost);
        }
        if (left) {
            offer(node, left, kStraightCost);
            GridCellHandle diagonal = 0;
            if (next && (diagonal = step_next_row(left)) && diagonal != d1)
                offer(node, diagonal, kDiagonalCost);
            if (previous && (diagonal = step_previous_row(left)) && diagonal != d3)
                offer(node, diagonal, kDiagonalCost);
        }
        if (right) {
            offer(node, right, kStraightCost);
            GridCellHandle diagonal = 0;
            if (next && (diagonal = step_next_row(right)) && diagonal != d2)
                offer(node, diagonal, kDiagonalCost);
            if (previous && (diagonal = step_previous_row(right)) && diagonal != d4)
                offer(node, diagonal, kDiagonalCost);
        }
    }

    search_node_count = search.used();
    if (result == GridSearch::kNone) return 0;
    int32_t length = 0;
    // The chain runs from the end to the start, so it is counted first and then written from the
    // back. With start equal to goal the route is that one cell and the length 1.
    for (int32_t node = result; node != GridSearch::kNone; node = search_nodes[node].came_from) ++length;
    if (!out.resize_exact(length)) return 0;
    int32_t place = length;
    for (int32_t node = result; node != GridSearch::kNone; node = search_nodes[node].came_from)
        out[--place] = search_nodes[node].cell;
    return length;
}
