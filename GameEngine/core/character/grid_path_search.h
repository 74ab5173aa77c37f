#pragma once

#include <cstdint>

#include "core/character/path_grid_data.h"
#include "core/foundation/dynamic_array.h"

// The two structures of one path search over a node pool: the index, a
// height-balanced tree of every node by its cell handle (unsigned order),
// and the open list of nodes waiting to be expanded, ascending by f.
class GridSearch {
public:
    static constexpr int32_t kNone = -1;

    // The pool's entries are all free at the start; the search never grows it.
    explicit GridSearch(DynamicArray<GridSearchNode>& nodes) : nodes_(nodes) {}

    // The next pool entry for the cell, linked nowhere; kNone when the pool is used up.
    int32_t add_node(GridCellHandle cell, int32_t g, int32_t f, int32_t came_from);

    // The node of the cell, or kNone.
    int32_t find(GridCellHandle cell) const;
    // Hangs the node in as a leaf and rebalances on the way up.
    void index_insert(int32_t node);
    int32_t root() const { return root_; }

    // Into an empty list as its only entry; before the head when the head's f
    // is greater; otherwise directly after the first entry of equal f, else
    // directly before the first greater one, else at the end.
    void open_insert(int32_t node);
    void open_remove(int32_t node);
    bool in_open(int32_t node) const;
    // Takes the head off the list; kNone when empty.
    int32_t take_head();
    int32_t head() const { return head_; }
    int32_t used() const { return used_; }

private:
    GridSearchNode& at(int32_t node) { return nodes_[node]; }
    const GridSearchNode& at(int32_t node) const { return nodes_[node]; }
    int32_t height_of(int32_t node) const;
    void update(int32_t node);
    void replace_child(int32_t parent, int32_t old_child, int32_t new_child);
    int32_t rotate_left(int32_t node);
    int32_t rotate_right(int32_t node);

    DynamicArray<GridSearchNode>& nodes_;
    int32_t root_ = kNone;
    int32_t head_ = kNone;
    int32_t used_ = 0;
};
