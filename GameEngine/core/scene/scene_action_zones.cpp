/*
 * Tracks which action items are within reach in a scene and tells world handlers when they come,
 * go or change focus. During a frame, accepted items gather in the current set;
 * update_action_zones then compares it with near, the set of the last compared frame, queues out
 * and over records, swaps the sets and fires the events. Offers therefore have to come before the
 * update. Icon slots belong to the scene's zone state, while the icon counter, the last direction
 * and the last selection mode are shared by all scenes. Apart from this, query_view_targets picks
 * a head pose for the camera to focus on.
 */
#include "core/scene/scene_action_zones.h"

#include <cmath>
#include <cstring>

#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/scene.h"
#include "core/scene/scene_lookup.h"
#include "core/scene/scene_services.h"
#include "core/scene/scene_settings.h"

namespace {

// Model flag bits the zones read: seen by the camera this frame; a playable
// character with a skeleton.
constexpr uint64_t kModelInView = 0x8;
constexpr uint64_t kModelStoryCharacter = 0x2000000;
// How far before the item the ray's hit may lie.
constexpr float kOcclusionSlack = 0.5f;
// The smallest angle above the view axis a focus candidate has.
constexpr float kFocusMinimumAngle = 0.35f;
// A quest object state that keeps a model out of the action mode's zones.
constexpr int32_t kQuestStateNoAction = 5;
// The only model whose accepted items need the action mode.
constexpr const char* kActionModeOnlyModel = "see_tamberly";
constexpr int32_t kItemShift = 24;

// The point through the transform (row vectors).
Vector3 through(const Vector3& p, const Matrix4x3& m) {
    return {p.x * m.x_axis.x + p.y * m.y_axis.x + p.z * m.z_axis.x + m.position.x,
            p.x * m.x_axis.y + p.y * m.y_axis.y + p.z * m.z_axis.y + m.position.y,
            p.x * m.x_axis.z + p.y * m.y_axis.z + p.z * m.z_axis.z + m.position.z};
}

// Packs the item number above the model's handle index: item 2 on index 5 gives 0x02000005, from
// which zone_item returns 2. Eight bits are left for the item, so numbers above 255 would run into
// other keys.
uint32_t zone_key(GameObject& model, int32_t item) {
    return ObjectHandle(&model).index_value() | (static_cast<uint32_t>(item) << kItemShift);
}

int32_t zone_item(uint32_t key) {
    return static_cast<int32_t>(key >> kItemShift);
}

// Turns a key back into its model on every use, so a zone record never holds a pointer across
// frames. Null means no zone, a handle that no longer resolves, or an object that is not a model.
GameObject* zone_model(uint32_t key) {
    if (key == 0) return nullptr;
    GameObject* object = object_from_handle(ObjectHandle(key & ObjectHandle::kIndexMask));
    return object && object->get_type() == kObjectModel ? object : nullptr;
}

// The kind the camera works as: a camera following the mode takes the
// kind of the camera mode (of the stack's mode while a stack plays).
int32_t effective_camera_kind(int32_t kind) {
    if (kind != CAMERA_KIND_FOLLOW_MODE) return kind;
    return camera_kind_of_mode(scene_services().camera_mode());
}

// The camera kinds under which the late pass compares the zones.
bool compares_zones(int32_t kind, uint8_t action_mode) {
    return kind == CAMERA_KIND_GTA || (kind == CAMERA_KIND_STACK && action_mode == 0);
}

// Icon 0 stands for "no icon", so it is ignored here, as is a number outside the table. Callers
// can pass a record's icon without checking it.
void free_icon(ActionZoneState& zones, int32_t icon) {
    if (icon > 0 && icon < ActionZoneState::kIconSlots) zones.icons[icon] = 0;
}

// The next free icon from where the last search stopped; 0 when all are taken.
int32_t take_icon(ActionZoneState& zones) {
    int32_t& counter = action_zone_globals().icon_counter;
    for (int32_t step = 0; step < ActionZoneState::kIconSlots; ++step) {
        // Wraps the counter back to 1, because slot 0 is never handed out. The counter is shared
        // by the scenes but the slots are not, so a number free in one scene may be taken in
        // another.
        if (counter >= ActionZoneState::kIconSlots || counter < 1) counter = 1;
        const int32_t slot = counter++;
        if (zones.icons[slot] == 0) {
            zones.icons[slot] = 1;
            return slot;
        }
    }
    return 0;
}

// Each queued record in key order becomes the exposed record while the
// world's handler of the event runs. The list is taken first, so a handler
// may queue or reset freely.
void fire_events(ActionZoneState& zones, ActionZoneMap& list, S_EVENT event) {
    ActionZoneMap fired;
    fired.swap(list);
    ActionZoneServices& services = action_zone_services();
    for (const auto& entry : fired) {
        // The handler takes no argument besides the event, so the record is published in the zone
        // state for the length of the call and blanked afterwards.
        zones.event = entry.second;
        services.fire_world_event(event);
        zones.event = ActionZoneRecord();
    }
}

void queue(ActionZoneMap& list, const ActionZoneRecord& record) {
    // Keeps one record per key: a later record for the same zone in the same list replaces the
    // earlier one, so a handler runs once per zone and list, with the state queued last.
    list[record.key] = record;
}

bool listed(const ActionZoneMap& map, uint32_t key) {
    return map.find(key) != map.end();
}

// Zones offered this frame that no update compares (the automatic camera
// offers them too) are dropped with the icons they took, so that no later
// frame announces them.
void drop_current_zones(ActionZoneState& zones) {
    for (const auto& entry : zones.current)
        if (!listed(zones.near, entry.first)) free_icon(zones, entry.second.icon);
    zones.current.clear();
}

}  // namespace

ActionZoneServices& action_zone_services() {
    // Stands in until a services object is installed. The installed instance is looked up on each
    // call, so installing or replacing it takes effect at once.
    static ActionZoneServices none;
    ActionZoneServices* installed = ActionZoneServices::instance();
    return installed ? *installed : none;
}

ActionZoneGlobals& action_zone_globals() {
    static ActionZoneGlobals globals;
    return globals;
}

void Scene::reset_action_zones() {
    action_zones.reset();
}

// Offers one item for this frame, if the camera allows it. The kinds let through here are not the
// ones update_action_zones compares: under the automatic camera, or a stack camera in action mode
// 1, items are tested and recorded but the update then drops them without events.
void Scene::test_action_spot(GameObject& model, int32_t item) {
    ActionZoneServices& services = action_zone_services();
    Vector3 camera_position;
    int32_t kind = 0;
    if (!services.current_camera(*this, camera_position, kind)) return;
    kind = effective_camera_kind(kind);
    const bool gated = kind == CAMERA_KIND_AUTO || kind == CAMERA_KIND_GTA ||
                       (kind == CAMERA_KIND_STACK && action_zones.action_mode == 1 &&
                        services.quest_object_state(model) != kQuestStateNoAction);
    if (!gated) return;

    GameObject* character = object_from_handle(main_character());
    if (!character || character == &model || !action_zones.main_character_ready) return;
    Vector3 position, forward;
    if (!services.character_view(*character, position, forward)) return;
    check_action_spot(model, item, position, forward);
}

// Tests one item and records it in the current set. It has to be available and not hidden from the
// camera; after that, action mode 1 accepts it at any distance, while the other modes need it in
// range or faced by the character.
void Scene::check_action_spot(GameObject& model, int32_t item, const Vector3& position,
                              const Vector3& forward) {
    ActionZoneServices& services = action_zone_services();
    SceneServices& scene = scene_services();
    Vector3 camera_position;
    int32_t kind = 0;
    if (!services.current_camera(*this, camera_position, kind)) return;
    if (!services.action_item_available(model, item, action_zones.action_mode != 0)) return;

    const Vector3 spot = services.action_item_position(model, item);
    const Vector3 to_spot = vec3_sub(spot, camera_position);
    const float distance = vec3_length(to_spot);
    GameObject* physics = object_from_handle(physics_scene_handle);
    // The distance check also guards the division below when the camera sits exactly on the item.
    if (physics && distance > 0.0f) {
        const Vector3 direction = {to_spot.x / distance, to_spot.y / distance, to_spot.z / distance};
        Vector3 normal;
        const float hit =
            scene.raycast_closest(*physics, camera_position, direction, distance, kActionZoneRayMask, normal);
        // Something nearer than the item blocks it, with slack so that the surface the item rests
        // on does not. For an item 10 away, a hit at 9.6 passes and a hit at 9.0 rejects it.
        if (distance - hit > kOcclusionSlack) return;
    }

    // Range is measured on the ground plane, so a height difference between the character and the
    // item does not count.
    const float dx = spot.x - position.x;
    const float dz = spot.z - position.z;
    const float horizontal = std::sqrt(dx * dx + dz * dz);
    const SceneGeneralSettings& settings = scene_settings().general;
    const bool in_range = (scene.model_flags(model) & kModelInView) != 0 && scene.model_visible(model) &&
                          horizontal <= services.action_item_range(model, item);
    // The offset is not normalised, so the dot product is the distance ahead along forward, not a
    // cosine. With forward (0, 0, 1) and an offset of dx 1, dz 2 it is 2, and the setting has to
    // be on that scale.
    const bool facing = horizontal <= settings.distance_to_enable_sf_with_orientation &&
                        forward.x * dx + forward.z * dz >= settings.dot_value_to_enable_sf;
    const bool accepted = in_range || facing;
    if (accepted && std::strcmp(model.get_name(), kActionModeOnlyModel) == 0 && action_zones.action_mode != 1)
        return;
    if (!accepted && action_zones.action_mode != 1) return;

    // A zone keeps its icon while it stays near. One already current this
    // frame keeps the icon it took, so a second offer does not hold a slot.
    const uint32_t key = zone_key(model, item);
    int32_t icon = 0;
    if (const auto near = action_zones.near.find(key); near != action_zones.near.end()) {
        icon = near->second.icon;
    } else if (const auto current = action_zones.current.find(key); current != action_zones.current.end()) {
        icon = current->second.icon;
    } else {
        // May return 0 when the slots have run out; the zone is still recorded and announced, only
        // without an icon.
        icon = take_icon(action_zones);
    }

    // Unlike the range test, this compares full 3D distances from the character. The recorded zone
    // is measured again because the character may have moved, and a tie keeps it. A recorded key
    // whose model is gone gives way to this zone.
    bool nearest = true;
    if (GameObject* recorded = zone_model(action_zones.nearest_key)) {
        const Vector3 recorded_spot =
            services.action_item_position(*recorded, zone_item(action_zones.nearest_key));
        nearest = vec3_length(vec3_sub(spot, position)) < vec3_length(vec3_sub(recorded_spot, position));
    }
    if (nearest) {
        action_zones.nearest_key = key;
        action_zones.nearest_icon = icon;
    }

    ActionZoneRecord record;
    record.key = key;
    record.icon = icon;
    // Does nothing if the key is already present, so the first offer's record stands.
    action_zones.current.emplace(key, record);
}

// Runs after the frame's offers. When there is no character or the camera kind is not compared,
// near stays as it was, so those zones are neither announced as left nor stripped of their icons
// until a later frame compares them.
void Scene::update_action_zones() {
    ActionZoneServices& services = action_zone_services();
    ActionZoneState& zones = action_zones;
    GameObject* character = object_from_handle(main_character());
    Vector3 camera_position;
    int32_t kind = 0;
    const bool updates = character && services.current_camera(*this, camera_position, kind) &&
                         compares_zones(effective_camera_kind(kind), zones.action_mode);
    if (!updates) {
        drop_current_zones(zones);
        return;
    }

    services.run_pre_update();
    const bool selection_mode = services.selection_mode(*character);
    select_zone_by_direction(selection_mode);

    // Focus changes, queued before the comparison of the two sets.
    if (!selection_mode) {
        // Outside selection mode a zone that is alone counts as selected. If near holds A and
        // current holds A and B, A gets kSelectedOff here and B gets kEntered below. In the
        // opposite case A gets kSelectedOn and B gets kLeft. Both focus changes travel in the out
        // list, so the state tells them apart.
        if (zones.current.size() > 1 && zones.near.size() == 1 &&
            listed(zones.current, zones.near.begin()->first)) {
            ActionZoneRecord& stored = zones.near.begin()->second;
            ActionZoneRecord record = stored;
            record.state = ActionZoneRecord::kSelectedOff;
            queue(zones.out_events, record);
            stored.state = ActionZoneRecord::kPlain;
        } else if (zones.current.size() == 1 && zones.near.size() > 1 &&
                   listed(zones.near, zones.current.begin()->first)) {
            ActionZoneRecord& stored = zones.current.begin()->second;
            ActionZoneRecord record = stored;
            record.state = ActionZoneRecord::kSelectedOn;
            queue(zones.out_events, record);
            stored.state = ActionZoneRecord::kPlain;
        }
    }
    if ((selection_mode || zones.action_mode != 0) && zones.selected.key != zones.previous_selected.key) {
        // The zone losing the selection has to be still offered, and the one gaining it has to
        // have been near already. Otherwise the set comparison below announces it as left or
        // entered.
        if (listed(zones.current, zones.previous_selected.key))
            queue(zones.out_events, zones.previous_selected);
        if (listed(zones.near, zones.selected.key)) queue(zones.over_events, zones.selected);
    }
    uint8_t& last_selection_mode = action_zone_globals().selection_mode;
    // When selection mode switches, the selected zone gets an out and an over event so that its
    // handlers run again under the new mode. On switching off, the previous selection is used,
    // because select_zone_by_direction has cleared the selected one unless a single zone was
    // offered.
    if ((selection_mode ? 1 : 0) != last_selection_mode) {
        if (selection_mode && listed(zones.near, zones.selected.key)) {
            queue(zones.out_events, zones.selected);
            queue(zones.over_events, zones.selected);
        } else if (!selection_mode && listed(zones.current, zones.previous_selected.key)) {
            queue(zones.out_events, zones.previous_selected);
            queue(zones.over_events, zones.previous_selected);
        }
    }
    last_selection_mode = selection_mode ? 1 : 0;

    // What is in only one of the two sets came or went.
    for (const auto& entry : zones.near) {
        if (listed(zones.current, entry.first)) continue;
        ActionZoneRecord record = entry.second;
        // Frees the slot at once, but the copied record keeps the number so the out handler can
        // still tell which icon was meant.
        free_icon(zones, record.icon);
        record.state = ActionZoneRecord::kLeft;
        queue(zones.out_events, record);
    }
    for (const auto& entry : zones.current) {
        if (listed(zones.near, entry.first)) continue;
        ActionZoneRecord record = entry.second;
        record.state = ActionZoneRecord::kEntered;
        queue(zones.over_events, record);
    }

    // Has to come before the swap, since the records to announce are still in current.
    if (zones.reannounce) {
        announce_current_zones();
        zones.reannounce = 0;
    }
    // The sets are swapped before any handler runs, so a handler calling select_action_model
    // searches this frame's zones, and anything it offers goes into the next comparison.
    zones.near.swap(zones.current);
    zones.current.clear();

    // Out events go first, so a zone queued in both lists is closed before it is opened again.
    fire_events(zones, zones.out_events, kOnActionOut);
    fire_events(zones, zones.over_events, kOnActionOver);
}

// Moves selected to previous_selected and chooses the new selection from the current set. The
// update compares the two keys afterwards, so it has to call this before queuing focus events.
void Scene::select_zone_by_direction(bool selection_mode) {
    ActionZoneState& zones = action_zones;
    // A lone zone is selected whatever the mode. If it stays alone, the next frame copies it to
    // previous_selected too, the keys match and no further change is queued.
    if (zones.current.size() == 1) {
        zones.previous_selected = zones.selected;
        zones.selected = zones.current.begin()->second;
        return;
    }
    if (!selection_mode) {
        // Clears the selection only once, so later frames do not overwrite previous_selected with
        // an empty record.
        if (zones.selected.key != 0) {
            zones.previous_selected = zones.selected;
            zones.selected.key = 0;
            zones.selected.icon = 0;
        }
        return;
    }

    ActionZoneServices& services = action_zone_services();
    zones.previous_selected = zones.selected;
    zones.selected = ActionZoneRecord();
    const uint32_t previous_key = zones.previous_selected.key;
    GameObject* previous_model = zone_model(previous_key);
    const auto kept = zones.current.find(previous_key);
    // Keeps the earlier selection while its model still has items and the zone is still offered;
    // failing that, the first zone of the set is taken.
    if (previous_model && services.action_item_count(*previous_model) > 0 && kept != zones.current.end()) {
        zones.selected = kept->second;
    } else if (!zones.current.empty()) {
        zones.selected = zones.current.begin()->second;
    }

    // The selection moves once per push of the direction: only when the
    // last direction seen was released.
    Vector3& remembered = action_zone_globals().direction;
    const bool held = remembered.x != 0.0f && remembered.y != 0.0f;
    remembered = zones.selection_direction;
    if (held || (remembered.x == 0.0f && remembered.y == 0.0f)) return;

    Vector3 direction = remembered;
    const float direction_length = vec3_length(direction);
    if (direction_length != 0.0f) {
        direction = {direction.x / direction_length, direction.y / direction_length,
                     direction.z / direction_length};
    }

    GameObject* selected_model = zone_model(zones.selected.key);
    float x0 = 0, y0 = 0;
    if (!selected_model ||
        !services.project_action_item(*selected_model, zone_item(zones.selected.key), x0, y0))
        return;
    const ActionZoneRecord* candidate = nullptr;
    float best = 0;
    for (const auto& entry : zones.current) {
        if (entry.first == zones.selected.key) continue;
        GameObject* model = zone_model(entry.first);
        float x = 0, y = 0;
        if (!model || !services.project_action_item(*model, zone_item(entry.first), x, y)) continue;
        const float dx = x - x0;
        const float dy = y - y0;
        // Candidates lie within 60 degrees of the pushed direction on screen, and the nearest of
        // them wins. Pushing along (1, 0), an offset of (3, 4) gives 0.6 and qualifies, while (1,
        // 2) gives about 0.45 and does not. A zone projected onto the same point gives 0 and is
        // passed over.
        const float span = std::sqrt(dx * dx + dy * dy);
        const float factor = span != 0.0f ? 1.0f / span : 1.0f;
        const float along = dx * factor * direction.x + dy * factor * direction.y;
        if (along >= 0.5f && (!candidate || span < best)) {
            candidate = &entry.second;
            best = span;
        }
    }
    if (candidate) zones.selected = *candidate;
}

// Writes into the stored records, not copies, so the state and flag carry over into near with the
// swap. An over record already queued for the same zone is replaced.
void Scene::announce_current_zones() {
    for (auto& entry : action_zones.current) {
        entry.second.state = ActionZoneRecord::kEntered;
        entry.second.flag = 1;
        queue(action_zones.over_events, entry.second);
    }
}

// Ends the near zones at once, without waiting for an update. Flag 1 marks these out records apart
// from those of an ordinary departure, which keep the flag they had.
void Scene::reset_action_list() {
    ActionZoneState& zones = action_zones;
    for (const auto& entry : zones.near) {
        ActionZoneRecord record = entry.second;
        free_icon(zones, record.icon);
        record.state = ActionZoneRecord::kLeft;
        record.flag = 1;
        queue(zones.out_events, record);
    }
    fire_events(zones, zones.out_events, kOnActionOut);
    // Discards whatever the handlers queued while the out events ran, so it does not fire in a
    // later update.
    zones.out_events.clear();
    zones.current.clear();
    zones.near.clear();
    // Reclaims slots still held, such as those of zones offered this frame that never became near;
    // their records were cleared above, so nothing else would free them.
    for (int32_t slot = 0; slot < ActionZoneState::kIconSlots; ++slot) {
        if (zones.icons[slot] == 0) continue;
        log_warning("Remaining icon in indexIdIcoLua list !");
        zones.icons[slot] = 0;
    }
}

// Searches near, so only zones from the last compared frame can be chosen. With several items on
// the model, the first in the set wins. In selection mode the next update keeps the choice as long
// as the zone is still offered.
bool Scene::select_action_model(const char* name) {
    if (!name) return false;
    for (const auto& entry : action_zones.near) {
        GameObject* model = zone_model(entry.first);
        if (!same_name(model, name)) continue;
        action_zones.previous_selected = action_zones.selected;
        action_zones.selected = entry.second;
        return true;
    }
    return false;
}

// During a dialog with a model given, the dialog alone decides the result. Otherwise visible story
// characters are searched for a head to focus on; when none qualifies, pose is left unchanged.
bool Scene::query_view_targets(Matrix4x3& pose, ObjectHandle model) {
    ActionZoneServices& services = action_zone_services();
    SceneServices& scene = scene_services();
    if (!main_dialog().empty() && !model.empty()) {
        GameObject* dialog = object_from_handle(main_dialog());
        return dialog && services.dialog_focus(*dialog, model, pose);
    }
    if (scene.camera_mode() == kCameraMode3d) return false;
    Matrix4x3 camera = {};
    if (!services.first_camera_pose(*this, camera)) return false;
    Matrix4x3 view = {};
    matrix4x3_inverse(camera, view);

    const SceneGeneralSettings& settings = scene_settings().general;
    bool found_wide = false, found_any = false;
    float wide_depth = 0, any_depth = 0;
    Matrix4x3 wide_head = {}, any_head = {};
    for (ObjectHandle handle : models) {
        GameObject* object = object_from_handle(handle);
        if (!object || !scene.model_visible(*object)) continue;
        const uint64_t flags = scene.model_flags(*object);
        if ((flags & (kModelInView | kModelStoryCharacter)) != (kModelInView | kModelStoryCharacter))
            continue;
        Matrix4x3 head = {};
        if (!services.head_transform(*object, head)) continue;
        const Vector3 v = through(head.position, view);
        // The camera looks along negative z, and the angle is measured up from the plane across
        // the view: straight ahead is about 1.57, behind is negative. A head at (1, 0, -1) gives
        // 0.785, while (3, 0, -1) gives 0.32 and falls under the minimum.
        const float angle = std::atan2(-v.z, std::sqrt(v.x * v.x + v.y * v.y));
        const float depth = -v.z;
        if (vec3_length(v) > settings.dof_maximum_focus_aim_distance || angle < kFocusMinimumAngle) continue;
        // Tracks two winners, the deepest head close enough to the view axis and the deepest of
        // all candidates. The first is preferred below even when the second is farther away.
        if (angle >= settings.dof_maximum_focus_angle && (!found_wide || depth > wide_depth)) {
            found_wide = true;
            wide_depth = depth;
            wide_head = head;
        }
        if (!found_any || depth > any_depth) {
            found_any = true;
            any_depth = depth;
            any_head = head;
        }
    }
    if (found_wide && wide_depth > 0.0f) {
        pose = wide_head;
        return true;
    }
    if (!found_any) return false;
    pose = any_head;
    return any_depth > 0.0f;
}
