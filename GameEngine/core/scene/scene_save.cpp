// The scene's saved record and the readers of the scene data's placed members.

#include <cstring>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene.h"
#include "core/scene/scene_data_block.h"
#include "core/scene/scene_lookup.h"
#include "core/scene/scene_record_text.h"
#include "core/scene/scene_save_services.h"
#include "core/scene/scene_services.h"
#include "core/scene/scene_sky.h"
#include "core/scene/x4_pose.h"
#include "core/script/timer_core.h"

namespace {

// The smallest stored fade group: its state, value and entry count; and entry:
// its value, the envelope and an empty name.
constexpr int32_t kMinFadeGroupBytes = 12;
// Both minimums must not exceed what the smallest real item takes in the record, or count_fits
// would refuse valid records. A smaller figure only makes the check looser.
constexpr int32_t kMinFadeEntryBytes = 4 + BlenderHeader::kSavedSize + 2;

// A count read from the record, refused (logged) when more entries of the
// smallest size than the stream still holds are claimed.
bool count_fits(DataStream& stream, uint32_t count, int32_t smallest, const char* what, const Scene& scene) {
    // Dividing what is left, rather than multiplying the count, keeps a huge count from wrapping
    // round 32 bits. With 100 bytes left and a smallest size of 12, 8 entries pass and 9 are
    // refused.
    if (count <= static_cast<uint32_t>(stream.remaining() / smallest)) return true;
    return log_error("Can't read %u %s of scene [%s]: record too short", count, what, scene.get_name());
}

// Stores a 32-bit count and then each raw handle value, so three handles take 4 + 12 = 16 bytes.
// read_handles expects exactly this layout.
int32_t write_handles(DataStream& stream, const DynamicArray<ObjectHandle>& list) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(list.count())))) return total;
    for (ObjectHandle handle : list)
        if (!add_count(total, write_value(stream, handle.value))) return total;
    return total;
}

// Empties the list, then reads it.
int32_t read_handles(DataStream& stream, DynamicArray<ObjectHandle>& list, const char* what,
                     const Scene& scene) {
    // Freed before the first read, so a failure leaves only the handles read so far and none of
    // the old ones.
    list.free();
    int32_t total = 0;
    uint32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // Must come before the reserve: a damaged count would otherwise ask for memory the record
    // could never fill. The 4 is the stored size of one handle.
    if (!count_fits(stream, count, 4, what, scene)) return -1;
    if (!list.reserve(static_cast<int32_t>(count))) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (!add_count(total, read_value(stream, value))) return total;
        // The value is taken as stored, without asking whether it names a live object. That check
        // belongs to drop_foreign_handles, which load does not call.
        list.append(ObjectHandle(value));
    }
    return total;
}

// Compares only the index part, so two handles with the same index count as duplicates even if
// their other bits differ. Looking only below end makes the first listing the one that stays.
bool listed_before(const DynamicArray<ObjectHandle>& list, int32_t end, ObjectHandle handle) {
    for (int32_t i = 0; i < end; ++i)
        if (list[i].index_value() == handle.index_value()) return true;
    return false;
}

// Keeps the list's members of the kind in their order.
void drop_foreign(DynamicArray<ObjectHandle>& list, GameObjectType kind, const char* what,
                  const Scene& scene) {
    // The index moves on only past a kept handle, because a removal brings the next one to the
    // same place. For A, B, A, C with B foreign, B goes at 1, the second A then goes at 1 as a
    // repeat, and C stays there, leaving A, C.
    for (int32_t i = 0; i < list.count();) {
        const ObjectHandle handle = list[i];
        if (scene_member(handle, kind, ObjectHandle(&scene)) && !listed_before(list, i, handle)) {
            ++i;
            continue;
        }
        log_error("Scene [%s] drops handle [%u] of its %s: no %s of the scene, or listed twice",
                  scene.get_name(), handle.value, what, game_object_type_name(kind));
        list.remove_ordered(i);
    }
}

// The earliest match wins, so a later member with the same name cannot be found this way.
// create_object_from_data has to allow for that.
GameObject* first_named(const DynamicArray<ObjectHandle>& list, const char* name) {
    for (ObjectHandle handle : list) {
        GameObject* object = object_from_handle(handle);
        if (same_name(object, name)) return object;
    }
    return nullptr;
}

// The bytes a kind-data step moved in the stream (a point answers 1 and
// moves none), or its negative result: the record's counts stay its sizes.
template <class Step>
int32_t moved(DataStream& stream, Step step) {
    // The step's own positive answer is ignored in favour of the distance the stream position
    // travelled. A point that answers 1 with the position still at 200 therefore counts as 0
    // bytes.
    const int32_t before = stream.tell();
    const int32_t result = step();
    return result < 0 ? result : stream.tell() - before;
}

int32_t write_raw_block(DataStream& stream, const void* data, int32_t size) {
    return stream.write(data, size);
}

// A block of fixed size; a short read is the end of the record (-1).
int32_t read_raw_block(DataStream& stream, void* data, int32_t size) {
    // A read may return fewer bytes than asked without being negative, and counting that as
    // success would leave the rest of the block unset. The target may already be partly
    // overwritten when -1 comes back.
    const int32_t got = stream.read(data, size);
    if (got < 0) return got;
    return got == size ? got : -1;
}

// Each group is its state, value and entry count, followed by its entries. One group without
// entries makes 4 + 12 = 16 bytes in all.
int32_t save_fade_groups(DataStream& stream, const DynamicArray<FadeGroup>& groups) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(groups.count())))) return total;
    for (const FadeGroup& group : groups) {
        if (!add_count(total, write_value(stream, group.state)) ||
            !add_count(total, write_value(stream, group.value)) ||
            !add_count(total, write_value(stream, static_cast<uint32_t>(group.entries.count()))))
            return total;
        for (const FadeEntry& entry : group.entries) {
            if (!add_count(total, write_value(stream, entry.value)) ||
                !add_count(total, entry.envelope.save(stream)) ||
                !add_count(total, write_short_text(stream, entry.name)))
                return total;
        }
    }
    return total;
}

// Frees every group with its entries, then reads them.
int32_t load_fade_groups(DataStream& stream, DynamicArray<FadeGroup>& groups, const Scene& scene) {
    groups.free();
    int32_t total = 0;
    uint32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    if (!count_fits(stream, count, kMinFadeGroupBytes, "fade groups", scene)) return -1;
    if (!groups.reserve(static_cast<int32_t>(count))) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        FadeGroup group;
        uint32_t entries = 0;
        if (!add_count(total, read_value(stream, group.state)) ||
            !add_count(total, read_value(stream, group.value)) ||
            !add_count(total, read_value(stream, entries)))
            return total;
        // Measured against what is left after this group's header, so each group's claim is
        // checked on its own before memory is reserved for it.
        if (!count_fits(stream, entries, kMinFadeEntryBytes, "fade entries", scene)) return -1;
        if (!group.entries.reserve(static_cast<int32_t>(entries))) return -1;
        for (uint32_t k = 0; k < entries; ++k) {
            FadeEntry entry;
            if (!add_count(total, read_value(stream, entry.value)) ||
                !add_count(total, entry.envelope.load(stream)) ||
                !add_count(total, read_short_text(stream, entry.name, scene.get_name())))
                return total;
            group.entries.append(entry);
        }
        // A group joins the list only once all its entries are read, so a failure inside an entry
        // leaves only complete groups behind.
        groups.append(std::move(group));
    }
    return total;
}

}  // namespace

namespace {

class NoSceneSaveServices : public SceneSaveServices {};

}  // namespace

// Fails instead of moving 0 bytes, because the camera count is already in the record and a count
// without camera data could not be read back. A scene without cameras never gets here and can be
// saved without installed services.
int32_t SceneSaveServices::save_camera(DataStream& /*stream*/, SceneCamera& /*camera*/) {
    log_error("Can't save a scene camera: no camera services");
    return -1;
}

int32_t SceneSaveServices::load_camera(DataStream& /*stream*/, SceneCamera& /*camera*/) {
    log_error("Can't load a scene camera: no camera services");
    return -1;
}

// The instance is looked up on each call, so services installed later are picked up by the next
// call. save and load keep the reference for their whole run, so the installed object must outlive
// them.
SceneSaveServices& scene_save_services() {
    static NoSceneSaveServices none;
    SceneSaveServices* installed = SceneSaveServices::instance();
    return installed ? *installed : none;
}

// Writes the sections in a fixed order with no tags or section sizes, so load must read the same
// fields in the same order and any change has to be made in both. The shadow manager, timers and
// sky must exist, as they are used without a check. A failure stops at once and leaves a partial
// record in the stream.
int32_t Scene::save(DataStream& stream) {
    // Rain hidden since the last save must not come back with the next load.
    if (rain && (rain->flags & RainState::kShown))
        scene_flags |= kRainShown;
    else
        scene_flags &= ~kRainShown;
    // load learns from this bit alone whether a fade group section follows, so it has to be
    // settled before the flags are written.
    if (fade_groups.empty())
        scene_flags &= ~kFadeGroups;
    else
        scene_flags |= kFadeGroups;

    SceneSaveServices& parts = scene_save_services();
    int32_t total = 0;
    // The marks a load sets whatever it reads are left out.
    const uint32_t saved_flags = scene_flags & ~(kReleased | kFullUpdate);
    // The || chain runs left to right and stops at the first failure, so the order of the operands
    // is the record format. The pose goes in as its raw memory, so changing its layout changes the
    // format too.
    if (!add_count(total, write_value(stream, saved_flags)) || !add_count(total, light_sets_.save(stream)) ||
        !add_count(total, write_value(stream, physics_scene_handle.value)) ||
        !add_count(total, write_value(stream, ground_model.value)) ||
        !add_count(total, write_raw_block(stream, &pose, static_cast<int32_t>(sizeof(pose)))) ||
        !add_count(total, write_value(stream, current_camera)) ||
        !add_count(total, write_value(stream, main_character_handle.value)))
        return total;

    if (!add_count(total, write_value(stream, static_cast<uint32_t>(cameras.count())))) return total;
    for (SceneCamera* camera : cameras)
        if (!add_count(total, parts.save_camera(stream, *camera))) return total;
    if (!add_count(total, shadow_manager->save(stream)) || !add_count(total, timers->save(stream)) ||
        !add_count(total, parts.save_triggers(stream, triggers_core)) ||
        !add_count(total, visibility.write_areas(stream)) ||
        !add_count(total, visibility.write_objects(stream)) ||
        !add_count(total, parts.save_teleport_points(stream, teleport_points)) ||
        !add_count(total, scene_sky_->save(stream)))
        return total;

    // A dynamic waypoint is a point: only the count tells anything.
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(dynamic_waypoints.count()))))
        return total;
    // The points add nothing to the total: three of them cost only the 4 bytes of the count.
    for (const X4Pose* waypoint : dynamic_waypoints)
        if (!add_count(total, moved(stream, [&] { return waypoint->save_data(stream); }))) return total;

    if (!add_count(total, parts.save_screen_actions(stream, screen_action_state)) ||
        !add_count(total, write_short_text(stream, ambient_area)) ||
        !add_count(total, write_handles(stream, grids)) || !add_count(total, write_handles(stream, models)) ||
        !add_count(total, write_handles(stream, sprites)) ||
        !add_count(total, write_handles(stream, lights)) ||
        !add_count(total, write_handles(stream, particles)))
        return total;
    // The number of rows is not stored, only a count for each row, so changing how many rows a
    // scene has changes the record layout.
    for (const DynamicArray<ObjectHandle>& row : sound_rows)
        if (!add_count(total, write_handles(stream, row))) return total;
    if (!add_count(total, write_value(stream, main_dialog_handle.value)) ||
        !add_count(total, write_handles(stream, dialogs)))
        return total;
    if ((scene_flags & kFadeGroups) && !add_count(total, save_fade_groups(stream, fade_groups))) return total;
    // As the last step it needs no early return, since the total is handed back either way.
    add_count(total, parts.save_camera_states(stream));
    return total;
}

// Overwrites the scene in place and does not roll back: after a failure the parts already read
// stay replaced and the rest keep their old state. Reading back cameras needs both SceneServices,
// to make them, and SceneSaveServices, to fill them.
int32_t Scene::load(DataStream& stream) {
    const char* scene = get_name();
    SceneServices& services = scene_services();
    SceneSaveServices& parts = scene_save_services();
    int32_t total = 0;
    if (!add_count(total, read_value(stream, scene_flags)) || !add_count(total, light_sets_.load(stream)))
        return total;
    if (!light_sets_.refresh()) {
        log_error("Fail to restore lightset links for light areas");
        return -1;
    }
    if (!add_count(total, read_value(stream, physics_scene_handle.value)) ||
        !add_count(total, read_value(stream, ground_model.value)) ||
        !add_count(total, read_raw_block(stream, &pose, static_cast<int32_t>(sizeof(pose)))) ||
        !add_count(total, read_value(stream, current_camera)) ||
        !add_count(total, read_value(stream, main_character_handle.value)))
        return total;

    // The old cameras go back to the service that deletes them before the list is freed, as the
    // list holds only pointers.
    for (SceneCamera* camera : cameras) services.delete_camera(camera);
    cameras.free();
    uint32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // A camera's stored size is not known here, so one byte each is the loosest usable bound. It
    // still refuses 5000 cameras when 300 bytes are left.
    if (!count_fits(stream, count, 1, "cameras", *this)) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        SceneCamera* camera = services.create_camera(*this, "");
        if (!camera) {
            log_error("Can't create camera %u of scene [%s] for loading", i, scene);
            return -1;
        }
        // The camera is listed before its data is read, so one whose reading fails still has an
        // owner in the list. Only when the append fails must it be deleted here.
        if (!cameras.append(camera)) {
            services.delete_camera(camera);
            return -1;
        }
        if (!add_count(total, parts.load_camera(stream, *camera))) return total;
    }

    if (!add_count(total, shadow_manager->load(stream)) || !add_count(total, timers->load(stream)) ||
        !add_count(total, parts.load_triggers(stream, triggers_core)) ||
        !add_count(total, visibility.read_areas(stream)) ||
        !add_count(total, visibility.read_objects(stream)) ||
        !add_count(total, parts.load_teleport_points(stream, teleport_points)) ||
        !add_count(total, scene_sky_->load(stream)))
        return total;

    release_dynamic_waypoints();
    if (!add_count(total, read_value(stream, count))) return total;
    // count_fits cannot bound this count, because points take no bytes in the record and any
    // number would seem to fit. The fixed maximum stops a damaged count from allocating without
    // end.
    if (count > kMaxDynamicWaypoints) {
        log_error("Can't read %u dynamic waypoints of scene [%s]: more than %u", count, scene,
                  kMaxDynamicWaypoints);
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        X4Pose* point = new X4Pose_Point();
        // The list owns the point from here on, so it is deleted by hand only when the append
        // fails.
        if (!dynamic_waypoints.append(point)) {
            delete point;
            return -1;
        }
        if (!add_count(total, moved(stream, [&] { return point->load_data(stream); }))) return total;
    }

    if (!add_count(total, parts.load_screen_actions(stream, screen_action_state)) ||
        !add_count(total, read_short_text(stream, ambient_area, scene)) ||
        !add_count(total, read_handles(stream, grids, "grids", *this)) ||
        !add_count(total, read_handles(stream, models, "models", *this)) ||
        !add_count(total, read_handles(stream, sprites, "sprites", *this)) ||
        !add_count(total, read_handles(stream, lights, "lights", *this)) ||
        !add_count(total, read_handles(stream, particles, "particles", *this)))
        return total;
    for (DynamicArray<ObjectHandle>& row : sound_rows)
        if (!add_count(total, read_handles(stream, row, "sounds", *this))) return total;
    if (!add_count(total, read_value(stream, main_dialog_handle.value)) ||
        !add_count(total, read_handles(stream, dialogs, "dialogs", *this)))
        return total;
    // The bit comes from the flags read at the start of this record, so it matches what save
    // wrote.
    if ((scene_flags & kFadeGroups) && !add_count(total, load_fade_groups(stream, fade_groups, *this)))
        return total;
    if (!add_count(total, parts.load_camera_states(stream))) return total;

    // Not on stack; the next path-grid access reloads, the first pass updates all.
    scene_flags = (scene_flags & ~kOnStack) | kReleased | kFullUpdate;
    // Comes after every section has been read, so a failed load does not show rain. If the rain
    // cannot be created, that is logged and the load still succeeds.
    if (scene_flags & kRainShown) {
        log_message("<<%s Rain>>", "Show");
        if (!rain) create_rain();
        if (!rain)
            log_error("Can't show rain: Create rain for scene first");
        else
            rain->flags |= RainState::kShown;
    }
    return total;
}

// Answers the object only if it is live, of the kind and owned by the scene, else null. Handle
// indices start at 1 and repository slots at 0: index 5 looks at slot 4, and an index of 0 gives
// -1.
GameObject* scene_member(ObjectHandle handle, GameObjectType kind, ObjectHandle scene) {
    ObjectRepository* repository = ObjectRepository::instance();
    const int32_t index = static_cast<int32_t>(handle.index_value()) - 1;
    // Liveness has to be settled before resolve, because the result is used without a null check.
    if (!repository || !repository->is_live(index)) return nullptr;
    GameObject* object = repository->resolve(handle);
    if (object->get_type() != kind) return nullptr;
    const uint32_t owner = object->get_scene_handle().index_value();
    // A sound may belong to no scene (owner index 0) and is then accepted for any scene, while a
    // light or model without an owner is refused for a scene with a nonzero index.
    if (owner == scene.index_value() || (kind == kObjectSound && owner == 0)) return object;
    return nullptr;
}

// The member objects must already be in the repository when this runs, since a handle that finds
// no live object is dropped. Each sound row is checked separately, so a sound listed in two rows
// stays in both.
void Scene::drop_foreign_handles() {
    drop_foreign(grids, kObjectGrid, "grids", *this);
    drop_foreign(models, kObjectModel, "models", *this);
    drop_foreign(sprites, kObjectSprite, "sprites", *this);
    drop_foreign(lights, kObjectLight, "lights", *this);
    drop_foreign(particles, kObjectParticle, "particles", *this);
    for (DynamicArray<ObjectHandle>& row : sound_rows) drop_foreign(row, kObjectSound, "sounds", *this);
    drop_foreign(dialogs, kObjectDialog, "dialogs", *this);
    // An empty handle just means there is no physics scene, so it is passed over without a
    // message.
    if (!physics_scene_handle.empty() &&
        !scene_member(physics_scene_handle, kObjectPhysicsScene, ObjectHandle(this))) {
        log_error("Scene [%s] drops handle [%u] of its physics scene: no physicsScene of the scene",
                  get_name(), physics_scene_handle.value);
        physics_scene_handle = ObjectHandle();
    }
}

bool Scene::create_object_from_data(const SceneObjectRecord& record) {
    // Success is told by the list: the model's own type is not known here.
    const bool taken = first_named(models, record.name.c_str()) != nullptr;
    create_model(record.resource.c_str(), record.name.c_str(), record.matrix, &record.properties, 0);
    // If the name was listed beforehand, the search would find the older model and prove nothing,
    // so the call reports failure. With "door" already in the list, a record named "door" ends in
    // the error below.
    if (GameObject* made = taken ? nullptr : first_named(models, record.name.c_str())) {
        scene_services().mark_scene_data_model(*made);
        return true;
    }
    log_error("\r\n\r\n---------------------- CRITICAL SCENE ERROR --------------------------------\r\n\r\n");
    return log_error(" Cannot create model instance '%s' ( model data [%s]) in scene [%s]",
                     record.name.c_str(), record.resource.c_str(), get_name());
}

bool Scene::create_sprite_from_data(const SceneSpriteRecord& record) {
    float values[12];
    // Copies 12 x 4 = 48 bytes, so the record's matrix must begin with twelve consecutive floats,
    // in the order create_sprite expects them.
    std::memcpy(values, &record.matrix, sizeof(values));
    if (create_sprite(record.resource.c_str(), record.name.c_str(), values)) return true;
    log_error("%s", "---------------------- CRITICAL SCENE ERROR --------------------------------");
    return log_error(" Cannot create sprite instance '%s' ( model data [%s]) in scene [%s]",
                     record.name.c_str(), record.resource.c_str(), get_name());
}
