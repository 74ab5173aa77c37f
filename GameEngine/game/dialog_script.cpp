extern "C" {
#include <lua.h>
}

#include <luabind/luabind.hpp>
#include <string>

#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/script/script_api_registry.h"
#include "core/script/text_argument.h"
#include "game/dialog.h"
#include "game/dialog_script.h"

// The script class "Dialog". A script holds a DialogScript by value: the
// dialog's handle and name, looked up again on every call.

DialogScript::DialogScript(Dialog* dialog) : handle(dialog), name(dialog ? dialog->get_name() : "") {}

// The handle is looked up afresh here, so callers use the result at once and don't store it. An
// empty handle skips the lookup and ends in the same logged refusal as a stale one.
Dialog* DialogScript::live() const {
    // The handle's slot may have gone to another object since.
    GameObject* object = handle.empty() ? nullptr : object_from_handle(handle);
    // The type test is what makes the static_cast valid; the name test catches another dialog that
    // took over the slot. A dialog renamed after the script got it therefore counts as gone too.
    if (object && object->get_type() == kObjectDialog && name == object->get_name())
        return static_cast<Dialog*>(object);
    log_script_error("Try to use null dialog object");
    return nullptr;
}

// The && stops before a null dialog is touched, so false means either a dialog that is gone,
// already logged by live(), or a refusal by the dialog itself. stop() and skip() work alike.
bool DialogScript::play(int32_t phrase) const {
    Dialog* dialog = live();
    return dialog && dialog->play(phrase);
}

bool DialogScript::stop() const {
    Dialog* dialog = live();
    return dialog && dialog->stop();
}

bool DialogScript::skip() const {
    Dialog* dialog = live();
    return dialog && dialog->skip();
}

bool DialogScript::is_playing() const {
    Dialog* dialog = live();
    return dialog && dialog->is_playing();
}

// live() comes first, so a call on a dialog that is gone reports only that, whatever its texts. A
// missing look is no error here, unlike a missing object or alias.
bool DialogScript::alias(const char* object, const char* alias, const char* look) const {
    Dialog* dialog = live();
    if (!dialog) return false;
    const bool has_object = object && *object;
    const bool has_alias = alias && *alias;
    // Both missing must be tested first: the two checks below each print the other text and rely
    // on it being there. With an empty object and the alias "bob", the second check fires and
    // prints bob.
    if (!has_object && !has_alias) return log_script_error("Alias name and object empty");
    if (!has_object) return log_script_error("Can't create empty alias [%s]=[]", alias);
    if (!has_alias) return log_script_error("Alias name empty for object [%s", object);
    return dialog->add_alias(object, alias, text_or_empty(look));
}

bool DialogScript::aim(const char* alias, const char* look) const {
    Dialog* dialog = live();
    return dialog && dialog->set_look(text_or_empty(alias), text_or_empty(look));
}

namespace {

// The argument is unused, so the class name is answered without a lookup, even when the dialog is
// gone.
const char* dialog_class(const DialogScript&) {
    return "Dialog";
}

// Read through a dialog that is gone, a property is nil.
luabind::object nil_object(lua_State* state) {
    // from_stack takes its own reference to the value, so the push can be undone at once and the
    // Lua stack keeps its old height.
    lua_pushnil(state);
    luabind::object nil(luabind::from_stack(state, -1));
    lua_pop(state, 1);
    return nil;
}

luabind::object dialog_phrase(const DialogScript& self, lua_State* state) {
    const Dialog* dialog = self.live();
    return dialog ? luabind::object(state, dialog->current_phrase_index) : nil_object(state);
}

bool dialog_play(const DialogScript& self, int32_t phrase) {
    return self.play(phrase);
}

bool dialog_stop(const DialogScript& self) {
    return self.stop();
}

bool dialog_skip(const DialogScript& self) {
    return self.skip();
}

bool dialog_is_play(const DialogScript& self) {
    return self.is_playing();
}

// A luabind::object parameter matches any Lua value, so nil or a number gets as far as
// text_argument instead of failing luabind's overload match. The std::string locals keep the
// c_str() pointers valid until alias() returns.
bool dialog_alias(const DialogScript& self, const luabind::object& object, const luabind::object& alias,
                  const luabind::object& look) {
    const std::string object_text = text_argument(object);
    const std::string alias_text = text_argument(alias);
    const std::string look_text = text_argument(look);
    return self.alias(object_text.c_str(), alias_text.c_str(), look_text.c_str());
}

bool dialog_aim(const DialogScript& self, const luabind::object& alias, const luabind::object& look) {
    const std::string alias_text = text_argument(alias);
    const std::string look_text = text_argument(look);
    return self.aim(alias_text.c_str(), look_text.c_str());
}

// The six handler properties, one getter and setter pair per handler.
template <Dialog::Handler kWhich>
luabind::object get_handler(const DialogScript& self, lua_State* state) {
    const Dialog* dialog = self.live();
    return dialog ? luabind::object(state, dialog->handler(kWhich)) : nil_object(state);
}

template <Dialog::Handler kWhich>
void set_handler(DialogScript& self, const luabind::object& name) {
    if (Dialog* dialog = self.live()) dialog->set_handler(kWhich, text_argument(name).c_str());
}

luabind::object get_dont_restore_camera(const DialogScript& self, lua_State* state) {
    const Dialog* dialog = self.live();
    // Compared with 0 to hand Lua a boolean: as a number, even 0 would count as true in a script's
    // condition.
    return dialog ? luabind::object(state, (dialog->state & Dialog::kDontRestoreCamera) != 0)
                  : nil_object(state);
}

void set_dont_restore_camera(DialogScript& self, bool on) {
    Dialog* dialog = self.live();
    if (!dialog) return;
    dialog->state =
        on ? dialog->state | Dialog::kDontRestoreCamera : dialog->state & ~Dialog::kDontRestoreCamera;
}

}  // namespace

// The quoted names are what scripts use, so renaming one breaks them. "phrase" has a getter only,
// which makes it read-only in Lua.
void register_dialog_script(lua_State* state) {
    luabind::module(
        state)[luabind::class_<DialogScript>("Dialog")
                   .def("classof", &dialog_class)
                   .property("phrase", &dialog_phrase)
                   .def("play", &dialog_play)
                   .def("stop", &dialog_stop)
                   .def("skip", &dialog_skip)
                   .def("isPlay", &dialog_is_play)
                   .def("alias", &dialog_alias)
                   .def("aim", &dialog_aim)
                   .property("onStarted", &get_handler<Dialog::kOnStarted>, &set_handler<Dialog::kOnStarted>)
                   .property("onFinished", &get_handler<Dialog::kOnFinished>,
                             &set_handler<Dialog::kOnFinished>)
                   .property("onPhraseStarted", &get_handler<Dialog::kOnPhraseStarted>,
                             &set_handler<Dialog::kOnPhraseStarted>)
                   .property("onPhraseFinished", &get_handler<Dialog::kOnPhraseFinished>,
                             &set_handler<Dialog::kOnPhraseFinished>)
                   .property("onSubtitleStarted", &get_handler<Dialog::kOnSubtitleStarted>,
                             &set_handler<Dialog::kOnSubtitleStarted>)
                   .property("onSubtitleFinished", &get_handler<Dialog::kOnSubtitleFinished>,
                             &set_handler<Dialog::kOnSubtitleFinished>)
                   .property("dont_restore_camera", &get_dont_restore_camera, &set_dont_restore_camera)];
}

// Only function pointers are handed over, so no lua_State is needed at this point.
void add_dialog_script_registration() {
    add_script_api_registration(kApiDialogDataManager, &register_dialog_data_manager_script);
    add_script_api_registration(kApiDialog, &register_dialog_script);
}
