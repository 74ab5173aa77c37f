#pragma once

// Path grid files (".grid": a model header of the grid kind, then the grid
// stream) for tests, fuzz seeds and the demo, written field by field so that
// tests can hold any value in any field, damaged ones included. Header only.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "model_package/model_package.h"

struct GridFileCell {
    int16_t column = 0;
    // Quantised 0..32767; with a height range of 32767 and offset 0 it is the height in units.
    uint16_t height = 0;
    bool blocked = false;
    int16_t previous = -1;
    int16_t next = -1;
    uint8_t right = 0;  // entries later in the row, 0 for none
    uint8_t left = 0;   // entries earlier in the row, 0 for none
    uint8_t reserved = 0;
};

struct GridFile {
    int16_t first_row = 0;
    float height_offset = 0.0f;
    float height_range = 32767.0f;
    float cell_size = 1.0f;
    std::vector<std::vector<GridFileCell>> rows;
    std::array<int16_t, 3> reserved{{0, 0, 0}};

    // Counts written in place of the lists' own, for damaged streams.
    std::optional<int32_t> row_count;
    std::vector<std::optional<int32_t>> cell_counts;

    // The cell at a row and column of a grid of one layer.
    GridFileCell* at(size_t row, int16_t column) {
        if (row >= rows.size()) return nullptr;
        for (GridFileCell& cell : rows[row])
            if (cell.column == column) return &cell;
        return nullptr;
    }
};

// Little-endian fields of the grid stream.
class GridStreamWriter {
public:
    GridStreamWriter& u8(uint8_t value) {
        bytes_.push_back(static_cast<char>(value));
        return *this;
    }
    GridStreamWriter& u16(uint16_t value) { return u8(value & 0xFF).u8(value >> 8); }
    GridStreamWriter& u32(uint32_t value) { return u16(value & 0xFFFF).u16(value >> 16); }
    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};

// The grid stream: the fields of the header, each row's count and cells,
// then the three reserved values.
inline std::string grid_stream_bytes(const GridFile& grid) {
    GridStreamWriter out;
    auto f32 = [&out](float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        out.u32(bits);
    };
    out.u16(static_cast<uint16_t>(grid.first_row));
    f32(grid.height_offset);
    f32(grid.height_range);
    f32(grid.cell_size);
    out.u32(static_cast<uint32_t>(grid.row_count ? *grid.row_count : static_cast<int32_t>(grid.rows.size())));
    for (size_t r = 0; r < grid.rows.size(); ++r) {
        const std::vector<GridFileCell>& row = grid.rows[r];
        const bool replaced = r < grid.cell_counts.size() && grid.cell_counts[r];
        out.u32(static_cast<uint32_t>(replaced ? *grid.cell_counts[r] : static_cast<int32_t>(row.size())));
        for (const GridFileCell& cell : row) {
            out.u16(static_cast<uint16_t>(cell.column));
            out.u16(static_cast<uint16_t>((cell.height & 0x7fff) | (cell.blocked ? 0x8000 : 0)));
            out.u16(static_cast<uint16_t>(cell.previous)).u16(static_cast<uint16_t>(cell.next));
            out.u8(static_cast<uint8_t>((cell.right & 0x0f) | (cell.left << 4))).u8(cell.reserved);
        }
    }
    for (int16_t value : grid.reserved) out.u16(static_cast<uint16_t>(value));
    return out.str();
}

// The ".grid" file: the 60-byte model header of kind 2, then the stream.
inline std::string grid_file_bytes(const GridFile& grid) {
    ModelFile file;
    file.kind = 2;
    file.grid_body = grid_stream_bytes(grid);
    return model_header_bytes(file);
}

// A grid of one layer drawn as text, one line a row (first line = first row),
// one character a column from column 0: '.' a cell, '#' a blocked cell, ' '
// none. Neighbouring cells are linked in both directions.
inline GridFile grid_from_map(const std::vector<std::string>& lines, float cell_size = 1.0f) {
    GridFile grid;
    grid.cell_size = cell_size;
    auto has_cell = [&lines](size_t row, size_t column) {
        return row < lines.size() && column < lines[row].size() && lines[row][column] != ' ';
    };
    auto index_in_row = [&lines](size_t row, size_t column) {
        int16_t index = 0;
        for (size_t c = 0; c < column; ++c)
            if (lines[row][c] != ' ') ++index;
        return index;
    };
    for (size_t r = 0; r < lines.size(); ++r) {
        std::vector<GridFileCell> row;
        for (size_t c = 0; c < lines[r].size(); ++c) {
            if (!has_cell(r, c)) continue;
            GridFileCell cell;
            cell.column = static_cast<int16_t>(c);
            cell.blocked = lines[r][c] == '#';
            if (r > 0 && has_cell(r - 1, c)) cell.previous = index_in_row(r - 1, c);
            if (has_cell(r + 1, c)) cell.next = index_in_row(r + 1, c);
            if (c > 0 && has_cell(r, c - 1)) cell.left = 1;
            if (has_cell(r, c + 1)) cell.right = 1;
            row.push_back(cell);
        }
        grid.rows.push_back(row);
    }
    return grid;
}
