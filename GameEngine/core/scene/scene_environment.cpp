/*
 * Drives a scene's surroundings from global script variables: the automatic ambient sounds, the
 * models' lightmap texture sets and the model scales. The ambient update first settles which area
 * the camera is in, then gathers sound requests from the variables, starts what is missing and
 * fades out what is no longer requested. Weather and time of day come from the game's current
 * scene, which need not be the scene being updated. Cameras, sprites, models and sound objects are
 * reached through the environment and scene services.
 */
#include "core/scene/scene_environment.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/random.h"
#include "core/foundation/string_utils.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/scene.h"
#include "core/scene/scene_lookup.h"
#include "core/scene/scene_services.h"
#include "core/scene/scene_sky.h"
#include "core/scene/x4_pose.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"

namespace {

// The position in each table is the number the sky keeps, and the words become parts of variable
// paths, so neither order nor spelling can change alone.
constexpr const char* kWeatherNames[] = {"clear", "clouds", "rain", "fog"};
constexpr const char* kTimeOfDayNames[] = {"morning", "day", "evening", "nighttime"};
constexpr int32_t kDefaultWeather = 0;
constexpr int32_t kDefaultTimeOfDay = 1;

constexpr const char* kSpritePrefix = "sounds.ambient.sprite.ambient_";
constexpr const char* kAreaPrefix = "sounds.ambient.3d.ambient_";
constexpr const char* kAreaKey = "default";
constexpr const char* kDefaultArea = "default";
constexpr const char* kAreaWaypointPrefix = "sound:";
// Marks an array element that switches another one: "enabled>wind" belongs to the sound "wind".
constexpr const char* kSwitchPrefix = "enabled>";

// The volume floor window and the start of the search for the lowest one.
constexpr float kAreaLow = -0.1f;
constexpr float kAreaHigh = 1000.0f;

constexpr uint32_t kElementEnabled = 0x1;
// Carries the start permission of an explicit sound from one update to the next, in the sprite
// element's own flags.
constexpr uint32_t kElementSoundOn = 0x4;
constexpr uint32_t kMadeImplicitly = 0x2;
constexpr float kFadeOutSeconds = 1.0f;

// An automatic ambient sound of the scene, and whether a request keeps it.
struct AutomaticSound {
    // A plain pointer, meant to last only for the one update that collects it.
    GameObject* object;
    bool kept;
};

const char* weather_name(int32_t index) {
    // Numbers outside 0 to 3 fall back to the default name, so a path can still be built.
    return index >= 0 && index < 4 ? kWeatherNames[index] : kWeatherNames[kDefaultWeather];
}

const char* time_of_day_name(int32_t index) {
    return index >= 0 && index < 4 ? kTimeOfDayNames[index] : kTimeOfDayNames[kDefaultTimeOfDay];
}

// The weather and time of day of the game's current scene; clear and day
// without one.
void current_sky_state(int32_t& weather, int32_t& time_of_day) {
    weather = kDefaultWeather;
    time_of_day = kDefaultTimeOfDay;
    if (Scene* current = environment_services().current_scene()) {
        weather = current->sky().weather;
        time_of_day = current->sky().time_of_day;
    }
}

ScriptVariable* globals_tree() {
    ScriptVariableStore* store = ScriptVariableStore::instance();
    return store ? store->globals().tree() : nullptr;
}

// The global variable at the path, silently; none when it does not exist.
ScriptVariable* find_global(ScriptVariable* root, const char* path) {
    if (!root || !root->test(path)) return nullptr;
    return root->find(path);
}

// The scene's first member of the list whose name is exactly the name.
// a + r (b - a) with r in [0, 1), kept below b when rounding reaches it.
float draw_in_range(float a, float b) {
    // With a = 2, b = 4 and r = 0.25 the result is 2.5. Equal ends give that value itself; the
    // step back below b applies only when b is the larger end.
    double r = random_unit();
    if (r >= 1.0) r = std::nextafter(1.0, 0.0);
    // Worked out in double, but the cast to float can still round up to b, which the next line
    // corrects by one float step.
    float value = static_cast<float>(a + r * (static_cast<double>(b) - a));
    if (b > a && value >= b) value = std::nextafter(b, a);
    return value;
}

}  // namespace

// Splits a text of the form "#row:name", where both the mark and the row are optional. With the
// name of row 2, "#<row name>:wind" gives an explicit request for "wind" in row 2. A text without
// a known row name keeps the request's default row and stays whole, even if it holds a colon.
AmbientSoundRequest& parse_ambient_sound(const char* spec, AmbientSoundRequest& request, ScriptVariable* link,
                                         const char* fade_range) {
    request = AmbientSoundRequest();
    request.name.assign(spec ? spec : "");
    request.link = link;

    const char* name = request.name.c_str();
    if (name[0] == '#') {
        name += 1;
        request.explicit_flag = 1;
    }
    for (int32_t row = 0; row < Scene::kSoundGroupCount; ++row) {
        const char* row_name = Scene::kSoundRowNames[row];
        const size_t length = std::strlen(row_name);
        // The colon must follow at once, so a row name that merely begins a longer word does not
        // match.
        if (std::strncmp(name, row_name, length) == 0 && name[length] == ':') {
            request.row = row;
            name += length + 1;
            break;
        }
    }
    // The rest moves to the front of the field.
    const Name128 rest(name);
    // Copied by way of rest because name points into the very field being assigned.
    request.name = rest;

    // "0.5;2" draws a fade from 0.5 up to but not including 2, while "3" alone gives exactly 3. A
    // fade text also makes the sound explicit, with or without the '#'.
    if (fade_range && fade_range[0] != '\0') {
        request.explicit_flag = 1;
        const std::string text = fade_range;
        const size_t separator = text.find(';');
        const float a = parse_float(text.substr(0, separator).c_str());
        const float b = separator == std::string::npos ? a : parse_float(text.substr(separator + 1).c_str());
        request.fade = draw_in_range(a, b);
    }
    return request;
}

void Scene::find_ambient_area() {
    if (scene_services().camera_mode() == kCameraMode2d) {
        // Leaves no area in 2d mode, so returning to another mode counts as entering an area
        // again.
        ambient_area.clear();
        return;
    }
    if (ambient_area.empty()) ambient_area.assign(kDefaultArea);

    EnvironmentServices& environment = environment_services();
    Vector3 camera_position = {0, 0, 0};
    // Without a camera position the last area stays, or the default one set just above.
    if (current_camera < 0 || !environment.camera_position(*this, current_camera, camera_position)) return;

    DynamicArray<X4Pose*> poses;
    environment.collect_waypoints(waypoint_set, poses);
    float best = kAreaHigh;
    const X4Pose* kept = nullptr;
    for (const X4Pose* pose : poses) {
        if (!pose || pose->kind != X4Pose::kVolume || !starts_with(pose->name.c_str(), kAreaWaypointPrefix))
            continue;
        const auto& volume = static_cast<const X4Pose_Volume&>(*pose);
        const float height = volume_floor_height(volume, camera_position, kAreaLow, kAreaHigh);
        // The lowest height within the window wins: of volumes at 12 and 3 the second is taken. On
        // a tie the later pose wins, and a height equal to the upper limit still counts.
        if (height >= kAreaLow && height <= best) {
            best = height;
            kept = pose;
        }
    }
    // The waypoint "sound:cave" gives the area "cave".
    ambient_area.assign(kept ? kept->name.c_str() + std::strlen(kAreaWaypointPrefix) : kDefaultArea);
}

// Adds the requests found for one area or sprite element. On entry, enabled tells whether a single
// explicit sound may start; it comes back false once a request has been added and is otherwise
// unchanged. The result tells only that a variable exists, not that it gave a request.
bool Scene::resolve_ambient_sounds(const char* name, DynamicArray<AmbientSoundRequest>& requests,
                                   const char* prefix, const char* key, bool& enabled) {
    int32_t weather = 0;
    int32_t time_of_day = 0;
    current_sky_state(weather, time_of_day);
    const char* scene_text = environment_services().game_scene_text();

    ScriptVariable* root = globals_tree();
    PathText path;
    // For scene text "port", rain, evening, area "cave" and key "default" this ends in
    // "port#rain_evening.cave.default". If that variable is missing or empty, "port.cave.default"
    // is tried instead.
    path.format("%s%s#%s_%s.%s.%s", prefix, scene_text, weather_name(weather), time_of_day_name(time_of_day),
                name, key);
    ScriptVariable* variable = find_global(root, path.c_str());
    if (!variable || variable->get_string().empty()) {
        path.format("%s%s.%s.%s", prefix, scene_text, name, key);
        variable = find_global(root, path.c_str());
    }
    if (!variable) return false;

    const std::string value = variable->get_string();
    // Any other text is itself the description of a single sound; "array" means that the children
    // describe the sounds.
    if (value != "array") {
        AmbientSoundRequest request;
        parse_ambient_sound(value.c_str(), request, variable, nullptr);
        // An explicit sound without permission to start is still requested, but only to keep a
        // running one from being faded out.
        request.keep = request.explicit_flag != 0 && !enabled ? 1 : 0;
        requests.append(request);
        enabled = false;
        return true;
    }

    for (int32_t i = 0; i < variable->child_count(); ++i) {
        ScriptVariable& element = variable->child(i);
        if (element.name()[0] == '\0') continue;
        const std::string spec = to_lower_ascii(element.name());
        // Switches sit among the sounds they control and are not sounds themselves.
        if (starts_with(spec.c_str(), kSwitchPrefix)) continue;

        // Starts true, so the sound is requested unless the lookup turns it off. The path still
        // names the variable actually found, so the switch is looked up beside its sound.
        bool on = true;
        const std::string switch_path = std::string(path.c_str()) + "." + kSwitchPrefix + spec;
        ScriptVariableStore::get_global_bool(switch_path.c_str(), on);
        if (!on) continue;

        const std::string fade_range = element.get_string();
        AmbientSoundRequest request;
        // In an array the child's name is the sound and its text is the fade range.
        parse_ambient_sound(spec.c_str(), request, &element, fade_range.c_str());
        requests.append(request);
        enabled = false;
    }
    return true;
}

void Scene::update_ambient_sounds() {
    // Copied before the area is found anew, as the comparison further down needs both.
    const Name128 previous_area = ambient_area;
    find_ambient_area();

    SceneServices& services = scene_services();
    EnvironmentServices& environment = environment_services();

    DynamicArray<AutomaticSound> existing;
    for (const DynamicArray<ObjectHandle>& row : sound_rows) {
        for (ObjectHandle handle : row) {
            GameObject* sound = object_from_handle(handle);
            // Sounds without the automatic prefix are left out here, so they are neither matched
            // nor faded out below.
            if (sound && starts_with(sound->get_name(), kAutoAmbientPrefix)) existing.append({sound, false});
        }
    }

    DynamicArray<AmbientSoundRequest> requests;
    const int32_t mode = services.camera_mode();
    // Still frames gather no requests, so all automatic sounds collected above fade out.
    if (mode != kCameraModeStillframe) {
        if (mode == kCameraMode2d) {
            for (ObjectHandle handle : sprites) {
                GameObject* sprite = object_from_handle(handle);
                if (!sprite || !environment.sprite_shown(*sprite)) continue;
                const int32_t count = environment.sprite_element_count(*sprite);
                for (int32_t e = 0; e < count; ++e) {
                    const uint32_t flags = environment.sprite_element_flags(*sprite, e);
                    if ((flags & kElementEnabled) == 0) continue;
                    bool on = (flags & kElementSoundOn) != 0;
                    resolve_ambient_sounds(sprite->get_name(), requests, kSpritePrefix,
                                           environment.sprite_element_item(*sprite, e), on);
                    // Writes the permission back: once a request has been added the bit is
                    // cleared, and an explicit sound does not start again until something sets it.
                    environment.set_sprite_element_flags(
                        *sprite, e, on ? flags | kElementSoundOn : flags & ~kElementSoundOn);
                }
            }
        }
        if (!ambient_area.empty()) {
            // Set on the pass the area changes, so an explicit sound starts once per entry.
            bool entered = ambient_area != previous_area;
            resolve_ambient_sounds(ambient_area.c_str(), requests, kAreaPrefix, kAreaKey, entered);
        }
    }

    for (const AmbientSoundRequest& request : requests) {
        Name128 name;
        name.format("%s%s", kAutoAmbientPrefix, request.name.c_str());
        bool found = false;
        for (AutomaticSound& sound : existing) {
            if (std::strcmp(sound.object->get_name(), name.c_str()) != 0) continue;
            sound.kept = true;
            found = true;
        }
        // A running sound is only marked as kept, not started over.
        if (found || request.keep) continue;

        DynamicArray<ObjectHandle>& row = sound_rows[request.row];
        const int32_t before = row.count();
        add_sound(request.row, name.c_str(), request.name.c_str(),
                  request.explicit_flag ? 0 : kMadeImplicitly);
        // A new sound is recognised by its row having grown, and it is then the last entry.
        GameObject* made = row.count() > before ? object_from_handle(row[row.count() - 1]) : nullptr;
        if (made) {
            environment.set_sound_fade(*made, request.row != 0 ? 1.0f : 0.0f, request.fade);
            environment.add_sound_flags(*made, kAmbientSoundSelfReleasing);
        } else if (request.link) {
            // This changes the script variable itself, so later updates see it; an array child
            // left without a name is passed over when requests are gathered.
            request.link->free_text();
            request.link->set_float(1.0f);
            request.link->clear_name();
        }
    }

    for (const AutomaticSound& sound : existing) {
        if (sound.kept) continue;
        environment.fade_out_sound(*sound.object, kFadeOutSeconds);
        environment.add_sound_flags(*sound.object, kAmbientSoundFading);
    }
}

// For scene "port" at day in clear weather the path is "lightmap.lm_port.day.clear", with the time
// before the weather, unlike the sound paths. Having no such variable is an ordinary case and
// returns false without a log entry.
bool Scene::update_lightmaps() {
    int32_t weather = 0;
    int32_t time_of_day = 0;
    current_sky_state(weather, time_of_day);
    PathText path;
    path.format("lightmap.lm_%s.%s.%s", get_name(), time_of_day_name(time_of_day), weather_name(weather));

    ScriptVariable* root = globals_tree();
    if (!root) return log_error("\n\nCan't find script variable [%s.%s]", "globals", path.c_str());
    ScriptVariable* variable = find_global(root, path.c_str());
    if (!variable) return false;

    EnvironmentServices& environment = environment_services();
    for (int32_t i = 0; i < variable->child_count(); ++i) {
        const ScriptVariable& child = variable->child(i);
        GameObject* model = find_named(models, child.name());
        if (!model) {
            // One missing model does not stop the others, and the result is still true.
            log_error("Lightmap update: Can't find lightmap object [%s]: object not exist <<setup.%s>>",
                      child.name(), path.c_str());
            continue;
        }
        // The number is cut to a whole one: 2.9 selects set 2.
        environment.set_model_texture_set(*model, static_cast<int32_t>(child.get_float()));
    }
    return true;
}

void Scene::apply_model_scales() {
    PathText path;
    path.format("scale.%s", get_name());
    ScriptVariable* root = globals_tree();
    if (!root) {
        log_error("\n\nCan't find script variable [%s.%s]", "globals", path.c_str());
        return;
    }
    ScriptVariable* variable = find_global(root, path.c_str());
    if (!variable) return;

    const bool scaled_mode = scene_services().camera_mode() == kCameraMode3d;
    EnvironmentServices& environment = environment_services();
    for (int32_t i = 0; i < variable->child_count(); ++i) {
        const ScriptVariable& child = variable->child(i);
        // The child's name is lowered before the search, unlike in update_lightmaps(), and a model
        // that is not found is passed over silently.
        GameObject* model = find_named(models, to_lower_ascii(child.name()).c_str());
        if (!model) continue;
        // A child value of 1.5 applies only in 3d mode; in other modes the listed models go back
        // to 1.
        const float scale = scaled_mode ? child.get_float() : 1.0f;
        // Only the x scale is compared, which stands for the whole because one value is set for
        // the model here.
        if (environment.model_scale_x(*model) != scale) environment.set_model_scale(*model, scale);
    }
}

float Scene::distance_to_first_camera(const Vector3& position) {
    Vector3 camera = {0, 0, 0};
    // Measures from camera 0, not from the current one. Without it the result is 0, which a caller
    // cannot tell from standing at the camera.
    if (!environment_services().camera_position(*this, 0, camera)) return 0.0f;
    const float dx = position.x - camera.x;
    const float dy = position.y - camera.y;
    const float dz = position.z - camera.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void Scene::mark_models_elements_dirty() {
    EnvironmentServices& environment = environment_services();
    // A handle that no longer leads to an object is skipped.
    for (ObjectHandle handle : models)
        if (GameObject* model = object_from_handle(handle)) environment.mark_model_elements_dirty(*model);
}

void Scene::mark_particles_restart() {
    SceneServices& services = scene_services();
    for (ObjectHandle handle : particles)
        if (GameObject* particle = object_from_handle(handle)) services.restart_particle(*particle);
}

// The installed services are looked up on each call, so a reference should not be held across an
// installation; until then callers share one default object.
EnvironmentServices& environment_services() {
    static EnvironmentServices none;
    EnvironmentServices* installed = EnvironmentServices::instance();
    return installed ? *installed : none;
}
