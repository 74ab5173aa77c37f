/*
 * Turns the stored form of a scene's data into lists of placed models, sprites, lights, poses and
 * visible sets, and writes the same form back. The installed reader hands a record and its stream
 * to the factory, which reads the whole block first and only then registers its lights with the
 * render core. Reading and writing walk the sections in one fixed order, each list led by its
 * count, so the two directions must change together. Each step gives its byte count or a negative
 * result, and a negative one ends the walk and is passed up to the caller.
 */
#include "core/scene/scene_data_block.h"

#include <cstring>
#include <string>

#include "core/foundation/bounded_reader.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/intersection.h"
#include "core/scene/stored_names.h"

namespace {

// The least each stored element takes: names are a length byte each, a
// matrix 48 bytes; a property set is its magic, texture set, four light-rule
// name lengths and its rule count; a light its magic and type; a pose its
// magic, type, name length and pose.
constexpr int32_t kMatrixBytes = 48;
constexpr int32_t kMinPropertyBytes = 4 + 4 + 4 + 4;
// 1 + 1 + 48 + 16 = 66 bytes, so a claimed count of 100 objects needs at least 6600 bytes left in
// the stream.
constexpr int32_t kMinObjectBytes = 1 + 1 + kMatrixBytes + kMinPropertyBytes;
constexpr int32_t kMinSpriteBytes = 1 + 1 + kMatrixBytes;
constexpr int32_t kMinLightBytes = 4 + 4;
constexpr int32_t kMinPoseBytes = 4 + 4 + 1 + kMatrixBytes;

int32_t read_object(SceneObjectRecord& object, DataStream& stream) {
    // The entry may be one kept from an earlier read, so its old properties must go before new
    // ones are read in.
    object.properties.clear();
    int32_t total = 0;
    // When add_count() refuses a step, total already holds the negative result, which is why total
    // is returned on failure as well as on success.
    if (!add_count(total, read_name8(stream, object.name, "scene object"))) return total;
    if (!add_count(total, read_name8(stream, object.resource, "scene object resource"))) return total;
    if (!add_count(total, read_matrix4x3(stream, object.matrix))) return total;
    if (!add_count(total, object.properties.read(stream))) return total;
    return total;
}

// The field order must mirror read_object(): name, resource, matrix, properties.
int32_t write_object(const SceneObjectRecord& object, DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_name8(stream, object.name))) return total;
    if (!add_count(total, write_name8(stream, object.resource))) return total;
    if (!add_count(total, write_matrix4x3(stream, object.matrix))) return total;
    if (!add_count(total, object.properties.write(stream))) return total;
    return total;
}

int32_t read_sprite(SceneSpriteRecord& sprite, DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_name8(stream, sprite.name, "scene sprite"))) return total;
    if (!add_count(total, read_name8(stream, sprite.resource, "scene sprite resource"))) return total;
    if (!add_count(total, read_matrix4x3(stream, sprite.matrix))) return total;
    return total;
}

int32_t write_sprite(const SceneSpriteRecord& sprite, DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_name8(stream, sprite.name))) return total;
    if (!add_count(total, write_name8(stream, sprite.resource))) return total;
    if (!add_count(total, write_matrix4x3(stream, sprite.matrix))) return total;
    return total;
}

// The stored count, which must fit in what remains; the list keeps at most
// that many entries, and later ones are added as they are read (an entry
// takes far more room in memory than its smallest record).
template <class T>
int32_t read_list_count(DataStream& stream, std::vector<T>& list, int32_t min_bytes, const char* what,
                        int32_t& count) {
    const int32_t got = read_item_count(stream, count, min_bytes, what);
    if (got < 0) return got;
    // Only shrinks: a list of 5 entries reading a count of 3 keeps its first 3 for reuse, while a
    // longer count is left for list_entry() to grow into.
    if (list.size() > static_cast<size_t>(count)) list.resize(static_cast<size_t>(count));
    list.reserve(static_cast<size_t>(claimed_room(stream, count, sizeof(T))));
    return got;
}

// The entry to read next: a kept one, or a new empty one.
template <class T>
T& list_entry(std::vector<T>& list, int32_t index) {
    // Works only for indices taken in order from 0, since just one entry is added at a time. The
    // reference returned lasts until the next entry is added, as growing may move the list.
    if (static_cast<size_t>(index) == list.size()) list.emplace_back();
    return list[static_cast<size_t>(index)];
}

int32_t write_count(DataStream& stream, size_t count) {
    // Counts are stored as 32 bits whatever the width of size_t.
    return write_value(stream, static_cast<uint32_t>(count));
}

}  // namespace

SceneDataBlock::~SceneDataBlock() {
    // release_header() runs the same clean-up, so release_contents() has to bear being called a
    // second time on emptied lists.
    release_contents();
}

int32_t SceneDataBlock::create(X4ResourceEntry& entry, DataStream& stream, const char* scene_name) {
    // The new block replaces whatever data the entry held before a byte is read, so a failed read
    // leaves the entry without data rather than with its old block.
    entry.data = std::make_unique<SceneDataBlock>();
    SceneDataBlock& block = static_cast<SceneDataBlock&>(*entry.data);
    const int32_t result = block.read(stream);
    if (result < 0) {
        entry.data.reset();
        return result;
    }
    // Done only after a complete read, so a broken stream registers no lights. The result is
    // dropped on purpose of the count: a scene with a failed light still loads.
    block.register_lights(scene_name);
    return result;
}

int32_t SceneDataBlock::read(DataStream& stream) {
    int32_t total = 0;
    uint32_t magic = 0;
    if (!add_count(total, read_value(stream, magic))) return total;
    // Checked before anything else, because the names and counts that follow mean nothing in
    // another format.
    if (magic != kMagic) {
        log_error("Scene data format broken: magic %08X", magic);
        return -1;
    }
    if (!add_count(total, read_name8(stream, name, "scene data"))) return total;

    // Shared by the four lists; read_list_count() sets it anew before each loop.
    int32_t count = 0;
    if (!add_count(total, read_list_count(stream, objects, kMinObjectBytes, "scene object", count)))
        return total;
    for (int32_t i = 0; i < count; ++i)
        if (!add_count(total, read_object(list_entry(objects, i), stream))) return total;

    if (!add_count(total, read_list_count(stream, sprites, kMinSpriteBytes, "scene sprite", count)))
        return total;
    for (int32_t i = 0; i < count; ++i)
        if (!add_count(total, read_sprite(list_entry(sprites, i), stream))) return total;

    if (!add_count(total, read_list_count(stream, lights, kMinLightBytes, "scene light", count)))
        return total;
    for (int32_t i = 0; i < count; ++i) {
        // Lights and poses are taken apart from add_count() so that a failure can be logged with
        // its index; got is known not to be negative when it is added.
        const int32_t got = X4Light::read(stream, list_entry(lights, i));
        if (got < 0) {
            log_error("Can't read scene data [%s] light %i", name.c_str(), i);
            return got;
        }
        total += got;
    }

    if (!add_count(total, read_list_count(stream, poses, kMinPoseBytes, "scene pose", count))) return total;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t got = read_pose_record(stream, list_entry(poses, i));
        if (got < 0) {
            log_error("Can't read scene data [%s] pose %i", name.c_str(), i);
            return got;
        }
        total += got;
    }

    // The visible sets close the stored form, and their reader handles its own layout.
    if (!add_count(total, pvs.read_areas(stream))) return total;
    return total;
}

int32_t SceneDataBlock::write(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, kMagic))) return total;
    if (!add_count(total, write_name8(stream, name))) return total;
    if (!add_count(total, write_count(stream, objects.size()))) return total;
    for (const SceneObjectRecord& object : objects)
        if (!add_count(total, write_object(object, stream))) return total;
    if (!add_count(total, write_count(stream, sprites.size()))) return total;
    for (const SceneSpriteRecord& sprite : sprites)
        if (!add_count(total, write_sprite(sprite, stream))) return total;
    if (!add_count(total, write_count(stream, lights.size()))) return total;
    for (const std::unique_ptr<X4Light>& light : lights) {
        // The count has already been written, so skipping an empty entry would leave fewer lights
        // than it promises; the write fails instead. What went out before stays in the stream.
        if (!light) return -1;
        if (!add_count(total, X4Light::write(*light, stream))) return total;
    }
    if (!add_count(total, write_count(stream, poses.size()))) return total;
    for (const std::unique_ptr<X4Pose>& pose : poses) {
        if (!pose) return -1;
        if (!add_count(total, write_pose_record(stream, *pose))) return total;
    }
    if (!add_count(total, pvs.write_areas(stream))) return total;
    return total;
}

// Goes on after a failure so that each bad light is logged in one run. For scene "port" and light
// "lamp" the key is "port.lamp". The scene name must not be null, as it is made into a
// std::string.
bool SceneDataBlock::register_lights(const char* scene_name) const {
    RenderCore* render = RenderCore::instance();
    bool result = true;
    for (size_t i = 0; i < lights.size(); ++i) {
        const int32_t index = static_cast<int32_t>(i);
        X4Light* light = lights[i].get();
        const char* id = light ? light->name.c_str() : "";
        const std::string key = std::string(scene_name) + "." + id;
        // Stays null when there is no render core or the key is too long, which leads to the
        // failure report at the end of the loop.
        X4LightData* record = nullptr;
        if (!render) {
            log_error("Can't register scene [%s] light [%s]: no render core", scene_name, id);
        } else if (key.size() > Name128::kCapacity - 1) {
            log_error("Can't register scene [%s] light [%s]: name [%s] longer than 127 characters",
                      scene_name, id, key.c_str());
        } else {
            record = render->light_data().find_or_create(key.c_str());
        }
        // A record that is already loaded keeps its light, so registering the same scene again
        // does not replace it.
        if (record && light && !record->entry.has(kResourceHeaderLoaded)) {
            // The record gets a copy of its own because the block frees its lights in
            // release_contents(), independently of the record.
            record->entry.data = light->clone();
            // Set only when the clone exists; otherwise the check below counts the light as
            // failed.
            if (record->entry.data) record->entry.flags |= kResourceHeaderLoaded;
            // Allocated before it lost its light: the new one allocates again.
            if (record->entry.has(kResourceAllocated) && record->entry.data) record->reallocate();
        }
        if (!record || !record->entry.has(kResourceHeaderLoaded)) {
            if (record) record->entry.report("Load failed");
            log_error("Can't load scene [%s] light [%i:%s]", scene_name, index, id);
            result = false;
        }
    }
    return result;
}

void SceneDataBlock::release_contents() {
    for (SceneObjectRecord& object : objects) object.properties.clear();
    // Swapping with an empty temporary gives the memory back, which clear() would not do.
    std::vector<SceneObjectRecord>().swap(objects);
    std::vector<SceneSpriteRecord>().swap(sprites);
    // A light still allocated or on the lights stack says so as it goes.
    for (std::unique_ptr<X4Light>& light : lights) light.reset();
    std::vector<std::unique_ptr<X4Light>>().swap(lights);
    std::vector<std::unique_ptr<X4Pose>>().swap(poses);
    pvs.destroy();
}

SceneDataBlock* scene_data_block(X4SceneDataInstance* record) {
    if (!record || !record->entry.has(kResourceHeaderLoaded)) return nullptr;
    // Also null when the record holds no data or data of another type.
    return dynamic_cast<SceneDataBlock*>(record->entry.data.get());
}

namespace {

// Adapts the render core's reader hook to SceneDataBlock::create(), using the record's own name as
// the prefix of its light keys.
class SceneBlockReader : public SceneDataReader {
public:
    int32_t read_header(X4SceneDataInstance& record, MemoryStream& stream) override {
        return SceneDataBlock::create(record.entry, stream, record.name());
    }
};

}  // namespace

void install_scene_data_reader() {
    // Static because the hook keeps only a pointer: the reader must outlive this call, and a
    // repeated call installs the same object.
    static SceneBlockReader reader;
    SceneDataReader::set_instance(&reader);
}
