#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/data_manager.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/render/resources/gpu_buffer.h"

class DataStream;
class MemoryStream;
class RainTracer;
class X4MeshStream;

// The settings of a scene's rain (".rain" after its name), 372 bytes as stored.
struct RainHeader {
    float intensity = 1.0f;
    float splash_size_min = 0.2f;
    float splash_size_max = 0.5f;
    int32_t splash_phase_base = 16;
    int32_t frames_used = 3;
    int32_t atlas_columns = 4;
    // Samples per unit R; always supplied by the ".rain".
    int32_t samples_per_unit = 0;
    float drop_pass[2] = {0.15f, 0.1f};
    int32_t reserved_36 = 0;
    int32_t splash_phase_scale = 50;
    float drop_color[3] = {0.6f, 0.6f, 0.6f};
    float value_56 = 0.3f;
    float ripple_pass[3] = {0.2f, 8.0f, 15.0f};
    int32_t ripple_pass_int = 4;
    float ripple_color[3] = {0.05f, 0.05f, 0.05f};
    float value_88 = 2.0f;
    Vector3 user_min = {-100.0f, -100.0f, -100.0f};
    Vector3 user_max = {100.0f, 100.0f, 100.0f};
    char drops_texture[128] = "p_liquid_splat";
    char ripple_texture[128] = "p_spark_tail";
};
static_assert(sizeof(RainHeader) == 372, "the rain header is 372 bytes");

// The sampled ground of a scene (".raindata"): 10 x 10-unit cells stored row
// by row, each of 100 one-unit sub-cells; a sub-cell with samples owns one
// block of R x R heights (1/32 unit; kMissHeight where nothing was hit).
struct RainGrid {
    static constexpr int16_t kMissHeight = -32000;
    static constexpr int32_t kSubcells = 100;

    // Drops every array; the sizes stay.
    void free();
    int32_t cell_count() const { return cells_x * cells_z; }

    // --- Import from the rain tracer (rain_tracer.cpp) ---
    // The cells over the min..max area sampled from the traced heights at R
    // samples per unit, heights clamped to 16 bits; false for an R outside
    // 1 to RainMapData::kMaxSamplesPerUnit or an empty area.
    bool import(const Vector3& max, int32_t samples, const Vector3& min, const RainTracer& tracer);

    DynamicArray<int16_t> heights;
    int32_t cells_x = 0;
    int32_t cells_z = 0;
    // Per sub-cell: 0 without samples, else its block within the cell from 1.
    DynamicArray<uint8_t> subcell_blocks;
    // Per cell: its first block in heights, -1 for none.
    DynamicArray<int32_t> first_block;
    // Per cell: the samples that hit something.
    DynamicArray<int32_t> sample_count;
    // Minimum corner (x, z) and base height (y).
    Vector3 origin = {0, 0, 0};
    int32_t samples_per_unit = 0;
};

// One cell of the field drawn around the camera.
struct RainCellSlot {
    static constexpr uint32_t kInUse = 0x1;
    static constexpr uint32_t kVisible = 0x2;
    static constexpr uint32_t kNoMesh = 0x4;

    std::unique_ptr<X4MeshStream> mesh;
    // The ripples' rings, made from `mesh` when the ripples are first drawn.
    std::unique_ptr<X4MeshStream> ripple_mesh;
    int32_t col = -1;
    int32_t row = -1;
    float weight = 0.0f;
    uint32_t flags = 0;
};

// A cell wanted this frame.
struct RainCellRequest {
    int32_t col = 0;
    int32_t row = 0;
    float weight = 0.0f;
    uint8_t visible = 0;
};

// A scene's rain map: settings, sampled grid, the drawn cells and the index
// buffer shared by their meshes.
class RainMapData : public X4ResourceData {
public:
    static constexpr uint32_t kDataLoaded = 0x2;
    static constexpr uint32_t kGpuAllocated = 0x4;
    // 16-bit indices reach R x R x 400 vertices only up to this R.
    static constexpr int32_t kMaxSamplesPerUnit = 12;
    // A ripple's ring: an outer and an inner octagon, 16 triangles between them.
    static constexpr int32_t kRingVertices = 16;
    static constexpr int32_t kRingTriangles = 16;
    // The rings 16-bit indices reach: a cell draws the ripples of at most this many samples.
    static constexpr int32_t kMaxRings = 65536 / kRingVertices;

    explicit RainMapData(const char* map_name);
    ~RainMapData() override;

    // The cells' shared index buffer: R x R x 100 quads of six 16-bit indices
    // (v, v+1, v+2, v+3, v, v+2 from v = 4q), R the header's; and the ripples'
    // ring index buffer: min(R x R x 100, kMaxRings) rings of kRingTriangles
    // triangles (from v = 16q: outer k = v + k, inner k = v + 8 + k, each side
    // k the triangles outer k, outer k+1, inner k+1 and outer k, inner k+1,
    // inner k). False without a device (silently), when allocated already or
    // when they can't be made (logged).
    bool allocate_gpu();
    // The cells' vertex buffers and the index buffer; logged when not allocated.
    void release_gpu();
    // The GPU data when allocated, the grid's arrays and the cells with their meshes.
    void free_data();

    // The entry's steps.
    bool allocate(const char* name) override;
    void deallocate() override;
    void release_header() override;

    GpuBuffer index_buffer;
    GpuBuffer ring_index_buffer;
    Name128 name;
    uint32_t flags = 0;
    RainHeader header;
    RainGrid grid;
    std::vector<RainCellSlot> cells;
    DynamicArray<RainCellRequest> requests;
};

// ".rain": the name (16-bit length, at most 127 characters) and the 372-byte
// header. The bytes written, or -1 when the name does not fit.
int32_t write_rain_header(const char* name, const RainHeader& header, DataStream& stream);
// Reads a ".rain" into the map's name and header; the bytes read, or -1
// (logged) when it is cut short, its name does not fit or its R is outside
// 1..kMaxSamplesPerUnit.
int32_t read_rain_header(RainMapData& map, DataStream& stream);
// ".raindata": the grid's fields, each array as its count and its values.
// The bytes written, or -1.
int32_t write_rain_data(const RainGrid& grid, DataStream& stream);
// Frees the map's grid and cells, then reads a ".raindata" into the grid and
// marks the map's data loaded. Every count and index is checked before use:
// R must be the header's, the arrays must hold one entry (100 sub-cells) per
// cell, a cell has at most 100 R x R samples, and each sub-cell's block is
// one of its cell's (numbered up to its sampled sub-cells) inside the
// heights. The bytes read, or -1 (logged, the grid left empty).
int32_t read_rain_data(RainMapData& map, DataStream& stream);

// The rain map entry of one scene, named after it; the rain states drawn
// with it are its references.
class X4RainMapData : public X4ResourceItem {
public:
    explicit X4RainMapData(const char* scene_name);
    ~X4RainMapData() override;

    // The record; null while the header is not loaded.
    RainMapData* map() const { return static_cast<RainMapData*>(entry.data.get()); }

protected:
    int32_t read_header(MemoryStream& stream) override;
    bool read_data(MemoryStream& stream) override;
};

// The rain map database: one entry per scene that asked for rain.
class RainMapDataManager : public EngineSingleton<RainMapDataManager>,
                           public X4ResourceManager<X4RainMapData, 17, 17>,
                           public DescribedDataManager {
public:
    // A scene's entry comes from find_or_create (made at its sorted place).
    RainMapDataManager();
    // Releases as release() does.
    ~RainMapDataManager() override;

    // Rain maps load per scene: -1.
    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    // Imports a default map named after the source beside it as "<name>.rain".
    bool compile(const char* source_path) override;
    // A default map of that name is written in memory; saving it is refused in
    // this run-time, so the result is false.
    bool compile(const char* source_path, const char* destination_path, const char* name);
    bool initialize() override { return true; }
    // Destroys every entry; one still used reports its users unless the
    // debug flags ask for quiet.
    void release() override;
    // The GPU data of every allocated entry: the headers and grids stay, and
    // the next allocate_all reads the ".raindata" again. (The repositories'
    // release_all, which destroys the entries, is release() here.)
    void release_all();
};
