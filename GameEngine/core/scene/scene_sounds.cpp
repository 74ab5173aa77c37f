/*
 * Manages the sounds and dialogs a scene owns. Sounds are kept in one list per group and dialogs
 * in a single list, both as handles that are resolved to objects at each use. Creating, playing
 * and inspecting these objects goes through scene_services(), while the methods here refuse
 * duplicate names, keep the lists in step and destroy what is removed. An object belongs to the
 * scene once its handle is in a list; until then the method that created it must clean it up.
 */
#include <cstring>

#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/scene/scene.h"
#include "core/scene/scene_lookup.h"
#include "core/scene/scene_services.h"

namespace {

// These bits are tested against the word returned by sound_flags, so they have to match the flags
// kept by the sounds themselves.
constexpr uint32_t kSoundPlaying = 0x2;
constexpr uint32_t kSoundInHandler = 0x10;
constexpr uint32_t kSoundMuted = 0x20;
constexpr int32_t kProgressKeepAlive = 16;
// Shared by the sounds added without a name, so a search for it finds the first one in the group.
const char* const kUnnamedSound = "auto-sound-id";

// Rows index the five sound lists and channels: anything else is refused
// before it can index past them.
bool valid_row(int32_t row) {
    if (row >= 0 && row < Scene::kSoundGroupCount) return true;
    return log_error("INVALID SOUND INDEX");
}

// Returns the first match in list order. The index holds until the list changes.
int32_t find_named_index(const DynamicArray<ObjectHandle>& list, const char* name) {
    for (int32_t i = 0; i < list.count(); ++i)
        if (same_name(object_from_handle(list[i]), name)) return i;
    return -1;
}

}  // namespace

// A bad group, an empty name and a missing sound all give -1; only the bad group is logged.
int32_t Scene::find_sound(int32_t group, const char* name) {
    if (!valid_row(group)) return -1;
    if (!name || !*name) return -1;
    return find_named_index(sound_rows[group], name);
}

Sound* Scene::add_sound(int32_t group, const char* name, const char* alias, uint32_t flags) {
    if (!valid_row(group)) return nullptr;
    // Names must be unique within their group, not across groups. A null name skips the test and
    // an empty one is never found, so such sounds can be added repeatedly.
    if (name && find_sound(group, name) >= 0) {
        log_error("Scene sound [%s] already exist in scene [%s]", name, get_name());
        return nullptr;
    }
    SceneServices& services = scene_services();
    GameObject* sound = services.create_sound(group, name ? name : kUnnamedSound, alias,
                                              flags | SceneServices::kSoundOnStack);
    if (!sound) return nullptr;
    if (!sound_rows[group].append(ObjectHandle(sound))) {
        log_error("Can't add sound [%s] to scene [%s]: Out of memory", sound->get_name(), get_name());
        // No list holds the sound yet, so it would leak if it were not destroyed here.
        sound->release();
        delete sound;
        return nullptr;
    }
    return services.as_sound(sound);
}

// The name serves the log message alone; group and index select the sound. Removing an entry can
// move others, so indexes found earlier must be looked up again.
bool Scene::delete_sound_at(int32_t group, int32_t index, const char* name) {
    if (!valid_row(group)) return false;
    DynamicArray<ObjectHandle>& row = sound_rows[group];
    // An index out of range and a handle whose object is gone end alike: an error, with the list
    // unchanged.
    GameObject* sound = index >= 0 && index < row.count() ? object_from_handle(row[index]) : nullptr;
    if (!sound) return log_error("Can't delete NULL scene sound %i", index);
    SceneServices& services = scene_services();
    const uint32_t flags = services.sound_flags(*sound);
    // The sound's own handler is still running, and deleting the sound would destroy the object
    // under it.
    if (flags & kSoundInHandler)
        return log_error("Sound [%s] try to delete self from our event handler", name ? name : "");
    // Playback is stopped while the object still exists; release and delete follow.
    if (flags & kSoundPlaying) services.stop_sound(*sound);
    sound->release();
    delete sound;
    row.remove_at(index);
    return true;
}

bool Scene::delete_sound(const char* name, int32_t group) {
    if (!valid_row(group)) return false;
    const int32_t index = find_sound(group, name);
    if (index >= 0) return delete_sound_at(group, index, name);
    // Nothing could be heard of a sound that was never made.
    if (scene_services().sound_muted()) return true;
    return log_error("Can't find scene sound [%s]: Sound Delete failed", name ? name : "");
}

// Restarts sounds that are marked as playing but need their playback set up again. The first dead
// handle ends the walk with an error, so the sounds after it are not restored.
bool Scene::restore_sounds(const CurrentTime& time) {
    SceneServices& services = scene_services();
    for (int32_t row = 0; row < kSoundGroupCount; ++row) {
        for (int32_t i = 0; i < sound_rows[row].count(); ++i) {
            GameObject* sound = object_from_handle(sound_rows[row][i]);
            if (!sound)
                return log_error("The [%s] sound [%i] in scene [%s] has NULL ptr", kSoundRowNames[row], i,
                                 get_name());
            const uint32_t flags = services.sound_flags(*sound);
            // A muted sound plays again when its volume comes back.
            if (!(flags & kSoundPlaying) || (flags & kSoundMuted)) continue;
            // An on-stack sound that still has its buffer needs no restart.
            if ((flags & SceneServices::kSoundOnStack) && services.sound_has_buffer(*sound)) continue;
            if (services.sound_envelope_active(*sound)) {
                // The envelope starts it again on its next pass.
                services.clear_sound_playing(*sound);
                sound->simulate(time, 0);
            } else {
                services.play_sound(*sound);
            }
        }
    }
    return true;
}

// Unlike restore_sounds, this passes over dead handles and goes on after a failure, which shows in
// the result alone. With skip set, nothing is refreshed and the result is true.
bool Scene::refresh_sound_volumes(bool skip) {
    SceneServices& services = scene_services();
    bool result = true;
    for (const DynamicArray<ObjectHandle>& row : sound_rows) {
        for (ObjectHandle handle : row) {
            GameObject* sound = object_from_handle(handle);
            if (!sound || skip) continue;
            if (!services.refresh_sound_volume(*sound)) result = false;
        }
    }
    return result;
}

Dialog* Scene::create_dialog(const char* label, bool main) {
    // Checked before anything is created, so a refused second main dialog leaves nothing to undo.
    if (main && object_from_handle(main_dialog_handle)) {
        log_error("Can't create new main scene dialog: Delete old main scene dialog first");
        return nullptr;
    }
    // Lets the name search and the error messages below work with a valid string.
    if (!label) label = "";
    // A dialog is named in lower case, as the split gives its parts.
    if (find_named_index(dialogs, Name128(to_lower_ascii(label)).c_str()) >= 0) {
        log_error("Dialog with name [%s] already exist in scene [%s]", label, get_name());
        return nullptr;
    }
    SceneServices& services = scene_services();
    Name128 resource;
    Name128 dialog_label;
    if (!services.split_dialog_label(label, resource, dialog_label)) {
        log_error("Can't validate dialog name");
        return nullptr;
    }
    GameObject* dialog = services.create_dialog(*this, resource.c_str(), dialog_label.c_str());
    if (!dialog) {
        log_error("Cannot create dialog instance [%s] (in scene [%s]", label, get_name());
        return nullptr;
    }
    if (!dialogs.append(ObjectHandle(dialog))) {
        log_error("Cannot create dialog instance [%s] (in scene [%s]", label, get_name());
        // As with sounds, a dialog that could not be listed is destroyed here.
        dialog->release();
        delete dialog;
        return nullptr;
    }
    // A scene already on stack pushes the new dialog at once; otherwise it stays unpushed here.
    if (scene_flags & kOnStack) dialog->push();
    services.report_progress(kProgressKeepAlive, 0.0f);
    // Recorded last, so a failed creation never leaves the main handle on a destroyed dialog.
    if (main) main_dialog_handle = ObjectHandle(dialog);
    return services.as_dialog(dialog);
}

// An unknown name gives an empty handle and no log entry.
ObjectHandle Scene::find_dialog(const char* name) {
    const int32_t index = find_named_index(dialogs, name);
    return index >= 0 ? dialogs[index] : ObjectHandle();
}

bool Scene::delete_dialog(const char* name) {
    const int32_t index = find_named_index(dialogs, name);
    if (index < 0)
        return log_error("delDialog(): Can't find dialog object [%s] in scene [%s]", name ? name : "",
                         get_name());
    GameObject* dialog = object_from_handle(dialogs[index]);
    // Compared before remove_at, while the index still refers to this dialog. Clearing the handle
    // also lets create_dialog accept a new main dialog.
    if (dialogs[index] == main_dialog_handle) main_dialog_handle = ObjectHandle();
    dialogs.remove_at(index);
    // The dialog has left the list by now, so a search by name during pop or release no longer
    // finds it. Pop runs only for a dialog that was pushed.
    if (scene_services().dialog_pushed(*dialog)) dialog->pop();
    dialog->release();
    delete dialog;
    return true;
}

// Failures return a readable text instead of null, so the result can be printed directly but does
// not show by itself that the index was wrong.
const char* Scene::get_dialog_name(int32_t index) {
    if (index < 0 || index >= dialogs.count()) return "INVALID DIALOG INDEX";
    const GameObject* dialog = object_from_handle(dialogs[index]);
    return dialog ? dialog->get_name() : "NULL DIALOG PTR";
}
