#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/scene/property_set.h"
#include "core/scene/pvs_system.h"
#include "core/scene/x4_light.h"
#include "core/scene/x4_pose.h"

class DataStream;
class X4SceneDataInstance;

// A placed model of the scene data: its properties, instance name, model
// resource and placement.
struct SceneObjectRecord {
    PropertySet properties;
    Name128 name;
    Name128 resource;
    Matrix4x3 matrix = {};
};

// A placed sprite: instance name, sprite resource and its twelve set-up values.
struct SceneSpriteRecord {
    Name128 name;
    Name128 resource;
    Matrix4x3 matrix = {};
};

// The data object of a scene data record: the placed models and sprites, the
// light records, the waypoint poses and the visible sets of the scene.
// Nothing of it lives on the device.
class SceneDataBlock : public X4ResourceData {
public:
    static constexpr uint32_t kMagic = 0x9A70DE16;

    SceneDataBlock() = default;
    ~SceneDataBlock() override;
    SceneDataBlock(const SceneDataBlock&) = delete;
    SceneDataBlock& operator=(const SceneDataBlock&) = delete;

    void deallocate() final {}
    void deallocate_debug() final {}
    void release_data() final {}
    // The scene data lists, before the block is deleted.
    void release_header() final { release_contents(); }

    // Reads a new block from the stream into the record's data; on a negative
    // result the block is discarded, otherwise its lights are registered as
    // "<scene>.<light id>" light records (a failed light is logged and does
    // not change the count). Bytes read, or the negative result.
    static int32_t create(X4ResourceEntry& entry, DataStream& stream, const char* scene_name);
    // The stored form in order; the sum of the counts, or the first negative
    // result (-1 for a wrong magic, a count beyond what remains, a name above
    // 127 bytes). What was read before a failure stays in the block.
    int32_t read(DataStream& stream);
    // The same form; bytes written, or the first negative result.
    int32_t write(DataStream& stream) const;
    // Gives every light a loaded light record of the render core named
    // "<scene>.<light id>" holding its own clone; false when any light has none.
    bool register_lights(const char* scene_name) const;
    // Frees every list and the visible sets; a light still in use is reported.
    void release_contents();

    Name128 name;
    std::vector<SceneObjectRecord> objects;
    std::vector<SceneSpriteRecord> sprites;
    std::vector<std::unique_ptr<X4Light>> lights;
    std::vector<std::unique_ptr<X4Pose>> poses;
    PvsSystem pvs;
};

// The scene data block of a record whose header is loaded; null otherwise.
SceneDataBlock* scene_data_block(X4SceneDataInstance* record);

// Installs the reader of scene data headers in the render core's hook.
void install_scene_data_reader();
