#include "core/scene/rain_map_data.h"

#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_families.h"
#include "core/render/resources/x4_mesh_stream.h"

namespace {

const DataManagerDescriptor& rain_descriptor() {
    static const DataManagerDescriptor* descriptor = find_data_manager_descriptor("RainMapDataManager");
    return *descriptor;
}

}  // namespace

void RainGrid::free() {
    heights.free();
    subcell_blocks.free();
    first_block.free();
    sample_count.free();
}

RainMapData::RainMapData(const char* map_name) : name(map_name) {}

RainMapData::~RainMapData() = default;

X4RainMapData::X4RainMapData(const char* scene_name)
    : X4ResourceItem(resource_family(kFamilyRainMap).descriptor, scene_name) {}

X4RainMapData::~X4RainMapData() = default;

int32_t X4RainMapData::read_header(MemoryStream& /*stream*/) {
    return -1;
}

bool X4RainMapData::read_data(MemoryStream& /*stream*/) {
    return false;
}

RainMapDataManager::RainMapDataManager() : DescribedDataManager(rain_descriptor()) {}

int32_t RainMapDataManager::read_resource(DataStream& /*stream*/, const char* /*name*/, uint32_t /*flags*/) {
    return -1;
}

bool RainMapDataManager::compile(const char* /*source_path*/) {
    return false;
}

void RainMapDataManager::release() {
    clear();
}
