extern "C" {
#include <lua.h>
}

#include <luabind/luabind.hpp>
#include <string>

#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/scene/scene.h"
#include "core/script/text_argument.h"
#include "game/dialog.h"
#include "game/dialog_data_manager.h"
#include "game/dialog_script.h"
#include "game/game_services.h"

// The script class "DialogDataManager" and the global "dlg".

namespace {

Scene* scene_now() {
    // Asked for on each call and not kept, so a change of scene is seen at once. It can be null,
    // and the callers here test for that.
    return game_services().current_scene();
}

// The record of that exact name with its labels loaded; none when they
// cannot be had.
const DialogList* readable_labels(const char* data_name) {
    DialogDataManager* manager = DialogDataManager::instance();
    X4DialogData* data = manager ? manager->get_data(data_name) : nullptr;
    // An unavailable record is turned away before any attempt to load it. The name went to
    // get_data() in the case given, so scripts must spell it as the record is named.
    if (!data || data->entry.has(kResourceUnavailable)) return nullptr;
    if (!data->entry.has(kResourceHeaderLoaded) && !data->load_header()) return nullptr;
    return data->labels();
}

// Dialogs are named in lower case: a name is looked up as it is stored.
Name128 stored_name(const char* full_name) {
    // "Intro.Meet" becomes "intro.meet", and null becomes an empty name.
    return Name128(to_lower_ascii(text_or_empty(full_name)));
}

Dialog* dialog_of(ObjectHandle handle) {
    GameObject* object = handle.empty() ? nullptr : object_from_handle(handle);
    // A handle can lead to another kind of game object, so the type is checked before the cast. An
    // empty handle, a missing object and a wrong type all give null.
    return object && object->get_type() == kObjectDialog ? static_cast<Dialog*>(object) : nullptr;
}

}  // namespace

int32_t DialogDataManagerScript::obj_count() {
    Scene* scene = scene_now();
    // These are the dialogs of the current scene; count() below deals with the dialog files
    // instead.
    return scene ? scene->dialogs.count() : 0;
}

std::string DialogDataManagerScript::obj_name(int32_t index) {
    Scene* scene = scene_now();
    // Scripts count from 1 and the scene from 0, so index 1 asks for entry 0.
    return scene ? scene->get_dialog_name(index - 1) : "NULL SCENE PTR";
}

int32_t DialogDataManagerScript::count() {
    const FileResources* resources = FileResources::instance();
    const DialogDataManager* manager = DialogDataManager::instance();
    if (!resources || !manager) return 0;
    // Counts resource files, whether or not a record was made for them. name() must use the same
    // extension and mask, or its indexes would not match this count.
    return resources->count(manager->compiled_extension(), text_or_empty(manager->package_mask()));
}

std::string DialogDataManagerScript::name(int32_t index) {
    // count() is 0 when either singleton is missing, so each index is refused then and both can be
    // dereferenced below.
    if (index < 1 || index > count()) {
        log_script_error("Can't get dialog name by invalid index");
        return "INVALID DIALOG INDEX";
    }
    const FileResources& resources = *FileResources::instance();
    const DialogDataManager& manager = *DialogDataManager::instance();
    const uint32_t handle =
        resources.handle_at(manager.compiled_extension(), index - 1, text_or_empty(manager.package_mask()));
    const char* entry = handle ? resources.resource_name(handle) : nullptr;
    // A std::string cannot be built from a null pointer, so a missing entry is answered with a
    // text. Scripts get a string in every case and have to compare it to notice a failure.
    return entry ? entry : "INVALID DLG FILE";
}

int32_t DialogDataManagerScript::label_count(const char* data_name) {
    const DialogList* labels = readable_labels(text_or_empty(data_name));
    if (!labels) {
        log_script_error("Can't get label count for dialog [%s]: Dialog data can't be read",
                         text_or_empty(data_name));
        // A readable dialog without labels also gives 0; the log line is what tells the two apart.
        return 0;
    }
    return labels->labels.count();
}

std::string DialogDataManagerScript::label_name(const char* data_name, int32_t index) {
    const DialogList* labels = readable_labels(text_or_empty(data_name));
    if (!labels) {
        log_script_error("Can't get label name for dialog [%s]: Dialog data can't be read",
                         text_or_empty(data_name));
        // Unreadable data gives an empty string, whereas a bad index gives a message text.
        return std::string();
    }
    if (index < 1 || index > labels->labels.count()) {
        log_script_error("Invalid dialog [%s] label [%i] index", text_or_empty(data_name), index);
        return "INVALID LABEL INDEX";
    }
    // The name is copied into the returned string, so it stays valid when the labels are released
    // later.
    return labels->labels[index - 1].name.c_str();
}

int32_t DialogDataManagerScript::phrase_count(const char* full_name) {
    DialogDataManager* manager = DialogDataManager::instance();
    // Takes the full "dialog.label" name, in whatever case, since the manager lower-cases it, and
    // may load the file. A label that cannot be found counts as 0 phrases.
    const DialogLabel* label = manager ? manager->find_label(full_name) : nullptr;
    return label ? label->phrases.count() : 0;
}

Dialog* DialogDataManagerScript::create_main(const char* full_name) {
    Scene* scene = scene_now();
    // The flag is the one difference from create(). The name is handed over in the case given,
    // without stored_name().
    return scene ? scene->create_dialog(text_or_empty(full_name), true) : nullptr;
}

Dialog* DialogDataManagerScript::create(const char* full_name) {
    Scene* scene = scene_now();
    return scene ? scene->create_dialog(text_or_empty(full_name), false) : nullptr;
}

bool DialogDataManagerScript::remove(const char* full_name) {
    Scene* scene = scene_now();
    // The temporary name lives until the whole expression ends, so its text stays valid during the
    // call.
    return scene && scene->delete_dialog(stored_name(full_name).c_str());
}

Dialog* DialogDataManagerScript::get(const char* full_name) {
    Scene* scene = scene_now();
    Dialog* dialog = scene ? dialog_of(scene->find_dialog(stored_name(full_name).c_str())) : nullptr;
    // Logs the name as the script wrote it, not in the lower-case form that was searched for.
    if (!dialog) log_error("Can't find game dialog with name [%s]", text_or_empty(full_name));
    return dialog;
}

bool DialogDataManagerScript::test(const char* full_name) {
    Scene* scene = scene_now();
    // Nothing is logged for a missing dialog, which lets scripts probe before they call get().
    // Just the handle is tested, not the type of the object behind it.
    return scene && !scene->find_dialog(stored_name(full_name).c_str()).empty();
}

namespace {

// The one object behind "dlg"; it has no state of its own.
DialogDataManagerScript g_manager_script;

// A dialog as the script's "Dialog", or nil.
luabind::object dialog_object(lua_State* state, Dialog* dialog) {
    if (dialog) return luabind::object(state, DialogScript(dialog));
    // Nil has to be on the stack before an object can be made from it. The object then holds its
    // own reference, so the slot is popped and the stack ends at the depth it had.
    lua_pushnil(state);
    luabind::object nil(luabind::from_stack(state, -1));
    lua_pop(state, 1);
    return nil;
}

// The parameter is unused but required: luabind passes the object a method is called on as the
// first argument of a bound free function.
const char* manager_class(const DialogDataManagerScript&) {
    return "DialogDataManager";
}

int32_t manager_obj_count(DialogDataManagerScript& self) {
    return self.obj_count();
}

std::string manager_obj_name(DialogDataManagerScript& self, int32_t index) {
    return self.obj_name(index);
}

int32_t manager_count(DialogDataManagerScript& self) {
    return self.count();
}

std::string manager_name(DialogDataManagerScript& self, int32_t index) {
    return self.name(index);
}

int32_t manager_label_count(DialogDataManagerScript& self, const luabind::object& data_name) {
    // The name arrives as a raw script value, and text_argument() turns it into text. That text is
    // used within this one expression and not kept.
    return self.label_count(text_argument(data_name).c_str());
}

std::string manager_label_name(DialogDataManagerScript& self, const luabind::object& data_name,
                               int32_t index) {
    return self.label_name(text_argument(data_name).c_str(), index);
}

int32_t manager_phrase_count(DialogDataManagerScript& self, const luabind::object& full_name) {
    return self.phrase_count(text_argument(full_name).c_str());
}

luabind::object manager_create_main(DialogDataManagerScript& self, const luabind::object& full_name,
                                    lua_State* state) {
    // luabind supplies the Lua state itself, so a script passes just the name. The state is needed
    // to build the result, which is nil when no dialog was created.
    return dialog_object(state, self.create_main(text_argument(full_name).c_str()));
}

luabind::object manager_create(DialogDataManagerScript& self, const luabind::object& full_name,
                               lua_State* state) {
    return dialog_object(state, self.create(text_argument(full_name).c_str()));
}

bool manager_delete(DialogDataManagerScript& self, const luabind::object& full_name) {
    // delete is a C++ keyword, so the method is called remove here while scripts use "delete".
    return self.remove(text_argument(full_name).c_str());
}

luabind::object manager_get(DialogDataManagerScript& self, const luabind::object& full_name,
                            lua_State* state) {
    return dialog_object(state, self.get(text_argument(full_name).c_str()));
}

bool manager_test(DialogDataManagerScript& self, const luabind::object& full_name) {
    return self.test(text_argument(full_name).c_str());
}

}  // namespace

void register_dialog_data_manager_script(lua_State* state) {
    // The names in quotes are what scripts call, so changing one breaks existing scripts. Each Lua
    // state that needs the class must be given its own call.
    luabind::module(state)[luabind::class_<DialogDataManagerScript>("DialogDataManager")
                               .def("classof", &manager_class)
                               .def("obj_count", &manager_obj_count)
                               .def("obj_name", &manager_obj_name)
                               .def("count", &manager_count)
                               .def("name", &manager_name)
                               .def("label_count", &manager_label_count)
                               .def("label_name", &manager_label_name)
                               .def("phrase_count", &manager_phrase_count)
                               .def("createMain", &manager_create_main)
                               .def("create", &manager_create)
                               .def("delete", &manager_delete)
                               .def("get", &manager_get)
                               .def("test", &manager_test)];
    // This must follow the class registration, without which luabind cannot convert the pointer. A
    // pointer is stored, so Lua does not own the object and never deletes it.
    luabind::globals(state)["dlg"] = &g_manager_script;
}
