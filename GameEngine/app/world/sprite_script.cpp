/*
 * Lets scripts show and hide a sprite and its elements and edit its lists of hidden objects and
 * particles, and tells the sprite code which kind of camera is in use. Apart from classof, the
 * bound methods go through ScriptApply, which stands between the script's SpriteRef and the plain
 * functions here that take a Sprite. Names are first resolved to an index or a handle, and a
 * failed lookup is logged or answered with a fixed value. The camera source is a separate part,
 * with its own functions to install and remove it.
 */
#include "app/world/sprite_script.h"

#include <luabind/luabind.hpp>

#include "app/startup/game_core.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/render/frame/camera_modes.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_object_ref.h"

// The script class "Sprite": a hold on the sprite, checked on every call.

namespace {

// Keeps no data: the kind is worked out from the game core at each call, so a change of camera or
// mode shows at the next question.
class GameSpriteCamera : public SpriteCameraSource {
public:
    // There are three cases: no camera gives -1, a camera with a kind of its own gives that kind,
    // and one that follows the mode gets the kind belonging to the mode in force.
    int32_t camera_kind() override {
        GameCore& core = game_core();
        SceneCamera* camera = core.get_current_camera();
        if (!camera) return -1;
        if (camera->kind != CAMERA_KIND_FOLLOW_MODE) return camera->kind;
        // While the camera stack plays, its mode takes the place of camera_mode, which itself
        // stays unchanged.
        const bool stack = (core.state_flags & GameCore::kCameraStackPlaying) != 0;
        return camera_kind_of_mode(stack ? kCameraStackMode : core.camera_mode);
    }
};

// Static, so the pointer handed to set_instance stays valid for as long as it is installed.
GameSpriteCamera g_camera;

using SpriteRef = ScriptObjectRef<Sprite>;

// Turns a plain function into one luabind can bind. The function is a template argument, so each
// use yields its own call that takes a SpriteRef where the function takes a Sprite.
template <auto kFunction>
constexpr auto on_sprite = &ScriptApply<SpriteRef, kFunction>::call;

// Takes the hold itself and reads nothing from it, so it can answer even when the sprite is gone.
const char* sprite_class(const SpriteRef&) {
    return "Sprite";
}

// The scripts pass a number to both; it means nothing.
void sprite_hide(Sprite& sprite, double /*unused*/) {
    sprite.hide();
}

// The number has to stay in the signature, because luabind matches a call by its arguments.
void sprite_show(Sprite& sprite, double /*unused*/) {
    sprite.set_visible(true);
}

// Answers true only if the element really changed. An unknown name gives false, and so does an
// element already in the wanted state: showing a visible element logs the call, changes nothing
// and returns false.
bool set_element(Sprite& sprite, const char* name, bool show) {
    const char* wanted = text_or_empty(name);
    const int32_t index = sprite.find_element(wanted);
    if (index < 0) {
        if (show)
            log_error("ELEMENT_SHOW: Can't find element with name [%s] in sprite [%s]", wanted,
                      sprite.get_name());
        else
            log_error("ELEMENT_HIDE: Can't find element with name [%s] in sprite [%s]", wanted,
                      sprite.get_name());
        return false;
    }
    if (show)
        log_message("Script call: Show element [%s] for sprite [%s]", wanted, sprite.get_name());
    else
        log_message("Script call: Hide element [%s] for sprite [%s]", wanted, sprite.get_name());
    // element(index) is read next, so the index must also lie below the sprite's element count,
    // not just be 0 or more.
    if (index >= sprite.element_count()) return false;
    const bool shown = (sprite.element(index).flags & SpriteElement::kShown) != 0;
    if (shown == show) return false;
    sprite.set_element_visible(index, show);
    return true;
}

bool sprite_element_show(Sprite& sprite, const char* name, double /*unused*/) {
    return set_element(sprite, name, true);
}

bool sprite_element_hide(Sprite& sprite, const char* name, double /*unused*/) {
    return set_element(sprite, name, false);
}

// An unknown name answers false.
bool element_visible(Sprite& sprite, const char* name) {
    const char* wanted = text_or_empty(name);
    const int32_t index = sprite.find_element(wanted);
    // The false given here looks the same to a script as that of a hidden element; the log line
    // tells them apart.
    if (index < 0 || index >= sprite.element_count()) {
        log_error("ELEMENT_VISIBLE: Can't find element with name [%s] in sprite [%s]", wanted,
                  sprite.get_name());
        return false;
    }
    return (sprite.element(index).flags & SpriteElement::kShown) != 0;
}

// Counts the items of the sprite's model, not element_count() of the sprite, which the functions
// above use. It belongs with element_name, which reads the same items.
int32_t element_count(const Sprite& sprite) {
    const X4ModelSprite* model = sprite.model();
    return model ? model->items.count() : 0;
}

// An index outside the items also answers "NOT LOADED".
const char* element_name(const Sprite& sprite, int32_t index) {
    // The index is 0-based, unlike the 1-based numbers of the world's enum_obj_name: with 3 items,
    // 0 to 2 are accepted.
    const X4ModelSprite* model = sprite.model();
    if (!model || index < 0 || index >= model->items.count()) return "NOT LOADED";
    return model->items[index].id.c_str();
}

// The length of the sprite's hidden list, not a count of objects in the scene. Valid indexes for
// object_name run from 0 to one less than this.
int32_t object_count(const Sprite& sprite) {
    return sprite.hidden_objects.count();
}

int32_t particle_count(const Sprite& sprite) {
    return sprite.hidden_particles.count();
}

const char* sprite_object_name(const Sprite& sprite, int32_t index) {
    const DynamicArray<ObjectHandle>& list = sprite.hidden_objects;
    // The range is tested before the list is read. An index outside it and a handle that leads to
    // no object both end as null and share the message below.
    GameObject* object = index >= 0 && index < list.count() ? object_from_handle(list[index]) : nullptr;
    if (object) return object->get_name();
    log_script_error("Sprite [%s]: Invalid hide object list index", sprite.get_name());
    return "none";
}

// The counterpart of sprite_object_name for the hidden_particles list, with the same 0-based index
// and the same "none" on failure.
const char* particle_name(const Sprite& sprite, int32_t index) {
    const DynamicArray<ObjectHandle>& list = sprite.hidden_particles;
    GameObject* object = index >= 0 && index < list.count() ? object_from_handle(list[index]) : nullptr;
    if (object) return object->get_name();
    log_script_error("Sprite [%s]: Invalid hide particle list index", sprite.get_name());
    return "none";
}

bool object_visible(Sprite& sprite, const char* name, bool visible) {
    const ObjectHandle handle = game_core().find_object(text_or_empty(name), true);
    // An empty handle must not enter the list, so an unknown name ends here, with log_script_error
    // supplying the answer.
    if (handle.empty()) {
        return log_script_error("Sprite [%s]: cant change object [%s] visibility", sprite.get_name(),
                                text_or_empty(name));
    }
    // The entry is rebuilt from index_value() and not taken over as found. Both adding and
    // removing use this form, so the same object gives the same entry each time.
    return Sprite::set_listed(sprite.hidden_objects, ObjectHandle(handle.index_value()), visible);
}

bool particle_visible(Sprite& sprite, const char* name, bool visible) {
    const ObjectHandle handle = game_core().find_particle(text_or_empty(name), true);
    if (handle.empty()) {
        return log_script_error("Sprite [%s]: cant change particle [%s] visibility", sprite.get_name(),
                                text_or_empty(name));
    }
    // Uses the same index form as object_visible; the two should be changed together.
    return Sprite::set_listed(sprite.hidden_particles, ObjectHandle(handle.index_value()), visible);
}

// The class is bound for SpriteRef, not for Sprite, so Lua values are holds. This is the type that
// the world's sprite lookup hands to scripts.
void register_sprite(lua_State* state) {
    luabind::module(state)[luabind::class_<SpriteRef>("Sprite")
                               .def("classof", &sprite_class)
                               .def("hide", on_sprite<&sprite_hide>)
                               .def("show", on_sprite<&sprite_show>)
                               .def("element_hide", on_sprite<&sprite_element_hide>)
                               .def("element_show", on_sprite<&sprite_element_show>)
                               .def("element_visible", on_sprite<&element_visible>)
                               .def("element_count", on_sprite<&element_count>)
                               .def("element_name", on_sprite<&element_name>)
                               .def("object_count", on_sprite<&object_count>)
                               .def("object_name", on_sprite<&sprite_object_name>)
                               .def("object_visible", on_sprite<&object_visible>)
                               .def("particle_count", on_sprite<&particle_count>)
                               .def("particle_name", on_sprite<&particle_name>)
                               .def("particle_visible", on_sprite<&particle_visible>)];
}

}  // namespace

void add_sprite_script_registration() {
    add_script_api_registration(kApiSprite, &register_sprite);
}

// Can be called again without harm, since it sets the same pointer each time.
void install_sprite_camera_source() {
    SpriteCameraSource::set_instance(&g_camera);
}

// Only takes the pointer back. g_camera itself lives on, so the source can be installed again
// later.
void remove_sprite_camera_source() {
    SpriteCameraSource::set_instance(nullptr);
}
