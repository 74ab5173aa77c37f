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

    explicit RainMapData(const char* map_name);
    ~RainMapData() override;

    GpuBuffer index_buffer;
    Name128 name;
    uint32_t flags = 0;
    RainHeader header;
    RainGrid grid;
    std::vector<RainCellSlot> cells;
    DynamicArray<RainCellRequest> requests;
};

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

    // Rain maps load per scene: -1.
    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    bool compile(const char* source_path) override;
    bool initialize() override { return true; }
    void release() override;
};
