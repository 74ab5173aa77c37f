/*
 * Loads, checks and stores rain maps, and builds the index buffers their meshes share. A map has
 * two stored parts: a named header, and a grid of cells whose heights lie in blocks of samples.
 * The header has to be read first, because the grid is refused when its samples per unit differ
 * from the header's. Reader and writer objects remember the first failure, so a run of fields is
 * checked once at its end. Two flags on the map record separately whether the grid is loaded and
 * whether the device buffers exist, and freeing the grid also releases the buffers.
 */
#include "core/scene/rain_map_data.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/foundation/debug_flags.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_families.h"
#include "core/foundation/string_utils.h"
#include "core/render/device/render_device.h"
#include "core/render/resources/x4_mesh_stream.h"

namespace {

constexpr int32_t kNameLimit = 127;
constexpr int32_t kTextureNameSize = 128;
constexpr int32_t kQuadIndices = 6;
constexpr int32_t kQuadVertices = 4;
// The fixed part of a cell in the data stream: first block, sample count, sub-cells.
constexpr int64_t kCellBytes = 4 + 4 + RainGrid::kSubcells;

// Looked up on the first call and kept for later ones. The result is dereferenced unchecked, so
// the descriptor must be findable before the first manager is constructed.
const DataManagerDescriptor& rain_descriptor() {
    static const DataManagerDescriptor* descriptor = find_data_manager_descriptor("RainMapDataManager");
    return *descriptor;
}

// The upper limit matters to allocate_gpu, which numbers four vertices for each of r * r *
// kSubcells quads in 16 bits.
bool valid_samples_per_unit(int32_t r) {
    return r >= 1 && r <= RainMapData::kMaxSamplesPerUnit;
}

int32_t remaining(DataStream& stream) {
    return stream.size() - stream.tell();
}

// Reads fields in order; the first short read fails every later one.
class FieldReader {
public:
    explicit FieldReader(DataStream& stream) : stream_(stream) {}

    template <class T>
    void operator()(T& value) {
        // Once ok_ is false the stream is no longer touched, and later values keep what they held
        // before the call.
        ok_ = ok_ && read_value(stream_, value) == static_cast<int32_t>(sizeof(T));
    }
    void operator()(Vector3& value) {
        (*this)(value.x);
        (*this)(value.y);
        (*this)(value.z);
    }
    void text(char (&field)[kTextureNameSize]) {
        ok_ = ok_ && stream_.read(field, kTextureNameSize) == kTextureNameSize;
        // Set even after a failed read, so the field always ends in a terminator whatever the
        // stream held in its last byte.
        field[kTextureNameSize - 1] = '\0';
    }
    // An array stored as its count and its values; the count must be `expected`
    // (any, when negative) and fit in what remains.
    template <class T>
    bool array(DynamicArray<T>& values, int64_t expected) {
        int32_t count = 0;
        (*this)(count);
        // The size is compared in 64 bits and before any allocation. A count of 1073741824
        // four-byte values would be 4 GiB, which wraps to 0 in 32 bits; here it exceeds the
        // remaining bytes and is refused.
        if (!ok_ || count < 0 || (expected >= 0 && count != expected) ||
            static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(T)) > remaining(stream_)) {
            return ok_ = false;
        }
        if (!values.resize_exact(count)) return ok_ = false;
        // Can't overflow: the check above bounds the product by what remains in the stream, itself
        // a 32-bit number.
        const int32_t bytes = count * static_cast<int32_t>(sizeof(T));
        ok_ = count == 0 || stream_.read(values.data(), bytes) == bytes;
        return ok_;
    }
    bool ok() const { return ok_; }

private:
    DataStream& stream_;
    bool ok_ = true;
};

// Mirrors the reader's calls, so header_fields can drive either one. After the first short write
// nothing more is written.
class FieldWriter {
public:
    explicit FieldWriter(DataStream& stream) : stream_(stream) {}

    template <class T>
    void operator()(const T& value) {
        ok_ = ok_ && write_value(stream_, value) == static_cast<int32_t>(sizeof(T));
    }
    void operator()(const Vector3& value) {
        (*this)(value.x);
        (*this)(value.y);
        (*this)(value.z);
    }
    void text(const char (&field)[kTextureNameSize]) {
        // The bytes after the terminator are written as zeros.
        char stored[kTextureNameSize] = {};
        // At most 127 characters are copied, so the stored field keeps a zero in its last byte
        // even when the source has no terminator.
        std::memcpy(stored, field, strnlen(field, kTextureNameSize - 1));
        ok_ = ok_ && stream_.write(stored, kTextureNameSize) == kTextureNameSize;
    }
    template <class T>
    void array(const DynamicArray<T>& values) {
        (*this)(values.count());
        const int32_t bytes = values.count() * static_cast<int32_t>(sizeof(T));
        // An empty array is stored as its count alone; the reader likewise skips the read for a
        // count of zero.
        ok_ = ok_ && (bytes == 0 || stream_.write(values.data(), bytes) == bytes);
    }
    bool ok() const { return ok_; }

private:
    DataStream& stream_;
    bool ok_ = true;
};

// The header's fields in their stored order, for reading and writing alike.
template <class Fields, class Header>
void header_fields(Fields& fields, Header& h) {
    // This order is the stored layout. Moving, adding or dropping a line changes reading and
    // writing together, and headers already stored no longer match.
    fields(h.intensity);
    fields(h.splash_size_min);
    fields(h.splash_size_max);
    fields(h.splash_phase_base);
    fields(h.frames_used);
    fields(h.atlas_columns);
    fields(h.samples_per_unit);
    fields(h.drop_pass[0]);
    fields(h.drop_pass[1]);
    fields(h.reserved_36);
    fields(h.splash_phase_scale);
    for (auto& c : h.drop_color) fields(c);
    fields(h.value_56);
    for (auto& p : h.ripple_pass) fields(p);
    fields(h.ripple_pass_int);
    for (auto& c : h.ripple_color) fields(c);
    fields(h.value_88);
    fields(h.user_min);
    fields(h.user_max);
    fields.text(h.drops_texture);
    fields.text(h.ripple_texture);
}

// The first fault of a cell's counts and blocks; null when it has none.
const char* cell_fault(const RainGrid& grid, int32_t cell, int64_t blocks) {
    const int32_t r = grid.samples_per_unit;
    const int32_t samples = grid.sample_count[cell];
    // The limit is r * r samples in every sub-cell, the same product as the quad count in
    // allocate_gpu, so a full cell at one quad per sample fits the shared index buffer.
    if (samples < 0 || samples > r * r * RainGrid::kSubcells) return "a cell's sample count is out of range";
    const int32_t first = grid.first_block[cell];
    // A first block of -1 marks a cell without blocks; other values count whole blocks of r * r
    // heights from the start of the array.
    if (first < -1 || first >= blocks) return "a cell's first block lies outside the heights";
    if (first < 0 && samples > 0) return "a cell has samples but no blocks";
    const uint8_t* subcells = grid.subcell_blocks.data() + static_cast<int64_t>(cell) * RainGrid::kSubcells;
    // The cell's blocks are numbered from 1 up to its sampled sub-cells.
    int32_t own_blocks = 0;
    for (int32_t k = 0; k < RainGrid::kSubcells; ++k) {
        if (subcells[k] != 0) ++own_blocks;
    }
    for (int32_t k = 0; k < RainGrid::kSubcells; ++k) {
        if (subcells[k] == 0) continue;
        // Numbers start at 1, so a sub-cell's block is first + number - 1. With first 10 and three
        // sampled sub-cells, numbers 1 to 3 mean blocks 10 to 12; if the heights hold only 12
        // blocks, number 3 gives 13 > 12 and is refused.
        if (first < 0 || subcells[k] > own_blocks || first + subcells[k] > blocks)
            return "a sub-cell's block lies outside its cell's blocks";
    }
    return nullptr;
}

}  // namespace

// Only the arrays go. The cell counts and samples per unit keep their values, which is why the
// failure path of read_rain_data zeroes them itself.
void RainGrid::free() {
    heights.free();
    subcell_blocks.free();
    first_block.free();
    sample_count.free();
}

RainMapData::RainMapData(const char* map_name) : name(map_name) {}

RainMapData::~RainMapData() = default;

bool RainMapData::allocate_gpu() {
    if (flags & kGpuAllocated) return log_error("Can't twice allocate rain map [%s] buffer.", name.c_str());
    platform::GfxDevice* device = current_gfx_device();
    if (!device) return false;
    const int32_t r = header.samples_per_unit;
    if (!valid_samples_per_unit(r)) {
        return log_error("Rain map [%s]: %i samples per unit can't be indexed with 16 bits", name.c_str(), r);
    }
    // Set before anything is allocated, because release_gpu does nothing but log without it and
    // the failure paths below depend on it to drop a half-built set.
    flags |= kGpuAllocated;
    const int32_t quads = r * r * RainGrid::kSubcells;
    uint16_t* indices = nullptr;
    if (index_buffer.allocate_index_buffer(quads * kQuadIndices, *device))
        indices = static_cast<uint16_t*>(index_buffer.lock_all());
    if (!indices) {
        log_error("Can't allocate rain map index buffer");
        release_gpu();
        return false;
    }
    for (int32_t q = 0; q < quads; ++q) {
        // Quad q uses vertices 4q to 4q + 3 as two triangles sharing a diagonal. Quad 1 gives 4,
        // 5, 6 and 7, 4, 6, so vertex data must follow the corners around the quad.
        const uint16_t v = static_cast<uint16_t>(q * kQuadVertices);
        const uint16_t quad[kQuadIndices] = {
            v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 3),
            v, static_cast<uint16_t>(v + 2)};
        std::memcpy(indices + q * kQuadIndices, quad, sizeof(quad));
    }
    index_buffer.unlock();

    const int32_t rings = std::min(quads, kMaxRings);
    constexpr int32_t kRingIndices = kRingTriangles * 3;
    constexpr uint16_t kSides = kRingVertices / 2;
    // Cleared so that a failed second allocation isn't mistaken for success through the first
    // buffer's pointer.
    indices = nullptr;
    if (ring_index_buffer.allocate_index_buffer(rings * kRingIndices, *device))
        indices = static_cast<uint16_t*>(ring_index_buffer.lock_all());
    if (!indices) {
        log_error("Can't allocate rain map index buffer");
        release_gpu();
        return false;
    }
    for (int32_t q = 0; q < rings; ++q) {
        const auto v = static_cast<uint16_t>(q * kRingVertices);
        uint16_t* ring = indices + q * kRingIndices;
        // Each ring stores its outer vertices first, then as many inner ones; every side is two
        // triangles. The modulo closes the ring: with six sides, side 5 joins outer 5 and 0 to
        // inner 11 and 6, giving 5, 0, 6 and 5, 6, 11. A ring fills kSides * 6 indices, so
        // kRingTriangles must equal kRingVertices for rings to lie back to back.
        for (uint16_t k = 0; k < kSides; ++k) {
            const auto outer = static_cast<uint16_t>(v + k);
            const auto outer_next = static_cast<uint16_t>(v + (k + 1) % kSides);
            const auto inner = static_cast<uint16_t>(outer + kSides);
            const auto inner_next = static_cast<uint16_t>(outer_next + kSides);
            const uint16_t side[6] = {outer, outer_next, inner_next, outer, inner_next, inner};
            std::memcpy(ring + k * 6, side, sizeof(side));
        }
    }
    ring_index_buffer.unlock();
    return true;
}

void RainMapData::release_gpu() {
    if (!(flags & kGpuAllocated)) {
        log_resource_error("Can't deallocate rain map [%s]: Allocate first", name.c_str());
        return;
    }
    // The cells' meshes lose their device buffers together with the shared index buffers, but the
    // slots stay; either mesh of a slot may be null.
    for (RainCellSlot& cell : cells) {
        if (cell.mesh) cell.mesh->deallocate_gpu();
        if (cell.ripple_mesh) cell.ripple_mesh->deallocate_gpu();
    }
    index_buffer.release();
    ring_index_buffer.release();
    flags &= ~kGpuAllocated;
}

void RainMapData::free_data() {
    // Comes before the cells are cleared, since release_gpu walks them to reach their meshes. The
    // test avoids its error log when nothing is allocated.
    if (flags & kGpuAllocated) release_gpu();
    grid.free();
    cells.clear();
    cells.shrink_to_fit();
    flags &= ~kDataLoaded;
}

bool RainMapData::allocate(const char* /*name*/) {
    return allocate_gpu();
}

void RainMapData::deallocate() {
    release_gpu();
}

// The header's values themselves stay in the map; the grid, the cells and any device buffers go.
void RainMapData::release_header() {
    free_data();
}

int32_t write_rain_header(const char* name, const RainHeader& header, DataStream& stream) {
    const std::string text = text_or_empty(name);
    // Refused before anything is written, as read_rain_header accepts no longer name. A later
    // failure can leave part of the header in the stream.
    if (static_cast<int32_t>(text.size()) > kNameLimit) return -1;
    const int32_t start = stream.tell();
    if (write_text16(stream, text) < 0) return -1;
    FieldWriter fields(stream);
    header_fields(fields, header);
    return fields.ok() ? stream.tell() - start : -1;
}

int32_t read_rain_header(RainMapData& map, DataStream& stream) {
    const int32_t start = stream.tell();
    std::string stored;
    if (read_text16(stream, stored, kNameLimit) < 0) {
        log_error("Rain map [%s]: the header's name is cut short or longer than %i", map.name.c_str(),
                  kNameLimit);
        return -1;
    }
    // A zero inside the name would cut it: another scene's map would answer.
    if (stored.find('\0') != std::string::npos) {
        log_error("Rain map [%s]: the header's name holds a zero character", map.name.c_str());
        return -1;
    }
    // Read into a local, so a failed read leaves the map's name and header as they were.
    RainHeader header;
    FieldReader fields(stream);
    header_fields(fields, header);
    if (!fields.ok()) {
        log_error("Rain map [%s]: the header is cut short", map.name.c_str());
        return -1;
    }
    if (!valid_samples_per_unit(header.samples_per_unit)) {
        log_error("Rain map [%s]: %i samples per unit is outside 1..%i", map.name.c_str(),
                  header.samples_per_unit, RainMapData::kMaxSamplesPerUnit);
        return -1;
    }
    map.name.assign(stored);
    map.header = header;
    return stream.tell() - start;
}

int32_t write_rain_data(const RainGrid& grid, DataStream& stream) {
    const int32_t start = stream.tell();
    FieldWriter fields(stream);
    fields(grid.samples_per_unit);
    fields(grid.origin);
    fields(grid.cells_x);
    fields(grid.cells_z);
    // Each array carries its own count, which read_rain_data compares with the cell counts for all
    // but the heights.
    fields.array(grid.first_block);
    fields.array(grid.sample_count);
    fields.array(grid.subcell_blocks);
    fields.array(grid.heights);
    return fields.ok() ? stream.tell() - start : -1;
}

int32_t read_rain_data(RainMapData& map, DataStream& stream) {
    RainGrid& grid = map.grid;
    // The old grid, cells and device buffers are dropped before the first read, so a failed load
    // leaves the map empty rather than with its former data.
    map.free_data();
    const char* name = map.name.c_str();
    // Arrays may already be filled when a later check fails, so every failure empties the grid and
    // its counts together.
    auto fail = [&](const char* fault) {
        grid.free();
        grid.cells_x = 0;
        grid.cells_z = 0;
        grid.samples_per_unit = 0;
        log_error("Rain map [%s] data: %s", name, fault);
        return -1;
    };

    const int32_t start = stream.tell();
    FieldReader fields(stream);
    int32_t r = 0;
    Vector3 origin = {0, 0, 0};
    int32_t cells_x = 0;
    int32_t cells_z = 0;
    fields(r);
    fields(origin);
    fields(cells_x);
    fields(cells_z);
    if (!fields.ok()) return fail("cut short");
    if (r != map.header.samples_per_unit || !valid_samples_per_unit(r))
        return fail("its samples per unit differ from its header's");
    // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32. The signs are tested separately
    // because two negative counts give a positive product, and dividing the remaining bytes avoids
    // another large multiplication.
    const int64_t cells = static_cast<int64_t>(cells_x) * cells_z;
    if (cells_x < 0 || cells_z < 0 || cells > remaining(stream) / kCellBytes)
        return fail("its cell counts don't fit the data");
    if (!fields.array(grid.first_block, cells) || !fields.array(grid.sample_count, cells) ||
        !fields.array(grid.subcell_blocks, cells * RainGrid::kSubcells) || !fields.array(grid.heights, -1)) {
        return fail("an array is cut short or doesn't match the cells");
    }
    grid.samples_per_unit = r;
    grid.origin = origin;
    grid.cells_x = cells_x;
    grid.cells_z = cells_z;
    // r is at least 1 here, so the division is defined. A trailing partial block doesn't count:
    // with r = 4, 40 heights make 2 blocks.
    const int64_t blocks = grid.heights.count() / (r * r);
    for (int32_t cell = 0; cell < grid.cell_count(); ++cell) {
        if (const char* fault = cell_fault(grid, cell, blocks)) return fail(fault);
    }
    // Set only after every cell has passed, so the flag implies block numbers that stay within the
    // heights.
    map.flags |= RainMapData::kDataLoaded;
    return stream.tell() - start;
}

X4RainMapData::X4RainMapData(const char* scene_name)
    : X4ResourceItem(resource_family(kFamilyRainMap).descriptor, scene_name) {}

X4RainMapData::~X4RainMapData() = default;

int32_t X4RainMapData::read_header(MemoryStream& stream) {
    auto map = std::make_unique<RainMapData>(name());
    const int32_t read = read_rain_header(*map, stream);
    if (read < 0) return read;
    // The entry takes ownership only of a fully read header; on failure the new map is discarded
    // and the entry keeps what it had.
    entry.data = std::move(map);
    return read;
}

bool X4RainMapData::read_data(MemoryStream& stream) {
    RainMapData* record = map();
    // Fails without a record, so read_header has to succeed first.
    return record && read_rain_data(*record, stream) >= 0;
}

RainMapDataManager::RainMapDataManager() : DescribedDataManager(rain_descriptor()) {}

RainMapDataManager::~RainMapDataManager() {
    release();
}

int32_t RainMapDataManager::read_resource(DataStream& /*stream*/, const char* /*name*/, uint32_t /*flags*/) {
    return -1;
}

bool RainMapDataManager::compile(const char* source_path) {
    // The destination and the map's name are both derived from the source path, then passed to the
    // overload below.
    const CompileTarget target = compile_target(source_path, compiled_extension());
    return compile(source_path, target.destination.c_str(), target.name.c_str());
}

bool RainMapDataManager::compile(const char* /*source_path*/, const char* destination_path,
                                 const char* name) {
    // The map is built from the name alone with a default header; the source isn't opened and
    // nothing reaches the destination. Writing to memory still gives a name that is too long its
    // own error.
    const RainMapData map(text_or_empty(name));
    MemoryStream bytes;
    if (write_rain_header(map.name.c_str(), map.header, bytes) < 0)
        return log_error("Can't save Rain %s data to RAM file", map.name.c_str());
    // This run-time writes no resources.
    log_error("Stream save not possible in release exe");
    return log_error("Fail to save imported rain data to file [%s]", text_or_empty(destination_path));
}

void RainMapDataManager::release() {
    // The entries' users are not reported when the debug flags ask for quiet.
    if (debug_flags() & kDebugQuietLostReferences) {
        // Has to happen before clear(), while the entries still exist.
        for (int32_t i = 0; i < count(); ++i) item(i)->references.list.free();
    }
    clear();
}

void RainMapDataManager::release_all() {
    deallocate_all();
}
