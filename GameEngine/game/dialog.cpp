/*
 * Plays scripted conversations. Dialog::update drives everything: while the phrase player is idle,
 * advance picks the next phrase of the dialog's label and hands its commands to the player, which
 * runs them at their delays by calling back into start_command and finish_command. Scripts hear of
 * each stage through posted events. A negative phrase index means that nothing plays; play needs
 * that state, and stop needs the opposite. Aliases keep the scene objects that command names stand
 * for. Save and load carry the position, aliases, speakers, handlers and label, but not the
 * running phrase's commands.
 */
#include "game/dialog.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/character/camera/camera_stack.h"
#include "core/character/camera/camera_stack_blender.h"
#include "core/character/camera/scene_camera.h"
#include "core/foundation/bounded_reader.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/scene.h"
#include "core/script/script_event.h"
#include "core/sound/sound.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_package.h"
#include "game/dialog_data_manager.h"
#include "game/game_services.h"

namespace {

// Indexed by Handler, as the handler names are, so the order here must follow that enumeration.
const char* const kEventNames[Dialog::kHandlerCount] = {
    "Dialog.onStarted",        "Dialog.onFinished",        "Dialog.onPhraseStarted",
    "Dialog.onPhraseFinished", "Dialog.onSubtitleStarted", "Dialog.onSubtitleFinished",
};

// What a running command's delay field holds, and the delay it was given.
constexpr float kRunningOffset = 100.0f;
// Undoes the mark start_command puts on a running voice or sound. A delay of 2.5 is stored as
// -102.5, and 102.5 - 100 gives 2.5 again. The offset also lets a delay of 0 become negative.
float given_delay(float delay) {
    return delay < 0.0f ? std::fabs(delay) - kRunningOffset : delay;
}

// The group and line of a voice name "group\line"; both empty (logged)
// without a backslash.
void split_voice_name(const char* voice, Name128& group, Name128& line) {
    // Cleared first, so a malformed name cannot leave an earlier voice in the outputs. Only the
    // first backslash splits: "a\b\c" gives group "a" and line "b\c".
    group.clear();
    line.clear();
    const char* slash = std::strchr(voice, '\\');
    if (!slash) {
        log_error("INVALID dialog phrase voice name [%s]", voice);
        return;
    }
    group.assign(std::string(voice, static_cast<size_t>(slash - voice)).c_str());
    line.assign(slash + 1);
}

// The voice of the command: its argument, else the phrase's name.
const char* voice_name(const DialogCommand& command, const DialogPhrasePlayer& player) {
    return command.argument && *command.argument ? command.argument : player.phrase_name.c_str();
}

GameObject* object_of(ObjectHandle handle) {
    return handle.empty() ? nullptr : object_from_handle(handle);
}

// The type is checked before the cast, so any other kind of object gives null, just as an empty
// handle does.
Model* model_by_handle(ObjectHandle handle) {
    GameObject* object = object_of(handle);
    return object && object->get_type() == kObjectModel ? static_cast<Model*>(object) : nullptr;
}

// The scene sound of that name in the channel's group, while it plays.
bool scene_sound_playing(int32_t group, const char* name) {
    Scene* scene = game_services().current_scene();
    if (!scene) return false;
    const int32_t index = scene->find_sound(group, name);
    Sound* sound = index >= 0 ? scene->sound_at(group, index) : nullptr;
    return sound && (sound->flags & Sound::kPlaying);
}

// Voices cannot be heard: no output, or the master or voice volume at 0.
bool voices_silent() {
    SoundDevice* device = SoundDevice::instance();
    if (!device || !device->has_output()) return true;
    const float master = device->overall_volume();
    return master == 0.0f || master * device->channel_volume(kSoundVoice) == 0.0f;
}

// Seconds of the voice path's sound; 0 when there is none.
double voice_length(const char* path) {
    // With a length of 0, a silent voice ends as soon as its own delay has passed.
    SoundDevice* device = SoundDevice::instance();
    SoundAlias* alias = device ? device->packages().find_alias(kSoundVoice, path) : nullptr;
    return alias ? alias->duration() : 0.0;
}

}  // namespace

// ---- Dialog

Dialog::Dialog(const char* name)
    : GameObject(name), full_name(name), player(std::make_unique<DialogPhrasePlayer>(this)) {}

Dialog::Dialog(X4DialogData* data, Scene* scene, const char* label)
    : GameObject(data ? data->name() : ""),
      data(data),
      owner(scene),
      player(std::make_unique<DialogPhrasePlayer>(this)) {
    if (label && *label) set_label(label);
}

Dialog::~Dialog() = default;

// The full name follows the label: dialog "intro" with label "start" becomes "intro.start". Change
// the label through here, or the two drift apart.
void Dialog::set_label(const char* text) {
    label.assign(text);
    full_name.assign((std::string(name().c_str()) + "." + label.c_str()).c_str());
}

bool Dialog::set_handler(Handler which, const char* name) {
    const size_t length = name ? std::strlen(name) : 0;
    // load reads handler names with this same limit, so a name accepted here can be read back from
    // a saved record.
    if (length > static_cast<size_t>(kLongestHandler))
        return log_script_error(
            "Can't set the %s handler of dialog [%s]: name of %zu characters is longer than %i",
            kEventNames[which], get_name(), length, kLongestHandler);
    handlers[which] = name ? name : "";
    return true;
}

ObjectHandle Dialog::get_scene_handle() const {
    if (!owner) {
        report_object_error(this, "Memory broken in GameObject index access");
        return ObjectHandle();
    }
    return ObjectHandle(owner);
}

const char* Dialog::data_name() const {
    return data ? data->name() : name().c_str();
}

bool Dialog::push() {
    if (state & kPushed) return log_error("Can't push dialog [%s] twice", get_name());
    // With dialog data the pushing is left to the data, which lists the instance; only a dialog
    // without data sets the flag here. pop mirrors this.
    if (data) return data->push_instance(*this);
    state |= kPushed;
    return true;
}

bool Dialog::pop() {
    if (!(state & kPushed)) return log_error("Can't pop dialog [%s]: push first", get_name());
    if (data) return data->pop_instance(*this);
    state &= ~kPushed;
    return true;
}

bool Dialog::simulate_late(const CurrentTime& time, uint32_t) {
    return update(time);
}

bool Dialog::release() {
    player->reset();
    aliases.free();
    return true;
}

// ---- Playing

bool Dialog::play(int32_t phrase) {
    if (current_phrase_index >= 0) return log_script_error("Dialog[%s]: Can't play: Stop first", get_name());
    // Phrases count from 1; an index below would play nothing and never end.
    if (phrase < 1)
        return log_script_error("Dialog[%s]: Can't play phrase [%i]: phrases count from 1", get_name(),
                                phrase);
    // Holds the phrase before the wanted one, because advance counts up first: play(1) stores 0,
    // and the next update starts phrase 1. Nothing but the start event happens in this call.
    current_phrase_index = phrase - 1;
    // Cleared so that finish reacts only to camera commands of this run.
    state &= ~kCameraChanged;
    post_event(kOnStarted);
    return true;
}

bool Dialog::update(const CurrentTime& time) {
    if (current_phrase_index < 0) return true;
    CurrentTime step = time;
    for (;;) {
        // A false result means that advance could not go on and has already finished the dialog,
        // so there is nothing left to update.
        if (player->idle() && !advance(false, step)) return false;
        player->update(step);
        // The loop goes round only when a phrase ended within this update and the dialog still
        // plays. A phrase that is still busy, or the end of the dialog, leaves it.
        if (!player->idle() || current_phrase_index < 0) return true;
        // The next phrase starts within this update, without time passing.
        step.game.delta = 0;
        step.world.delta = 0;
        step.real.delta = 0;
    }
}

const DialogList* Dialog::labels() {
    if (!data) return nullptr;
    // The header is loaded on first need. The result can still be null, which advance treats as
    // unreadable data.
    if (!data->entry.has(kResourceHeaderLoaded)) data->load_header();
    return data->labels();
}

// Normal mode moves on to the next phrase. Skip mode stays at the current one, breaks it off and
// runs its skip commands, or goes to the closing phrase when stop has asked for that. The paths
// that fail finish the dialog first, so the player is not left running.
bool Dialog::advance(bool skip_mode, const CurrentTime& time) {
    if (!skip_mode) {
        ++current_phrase_index;
        state &= ~kClosing;
    } else if (current_phrase_index == 0) {
        // Play was called but no phrase has started yet, so the skip applies to the first phrase.
        current_phrase_index = 1;
    }
    const DialogList* list = labels();
    if (!list) {
        finish(time);
        return log_dialog_error("Can't read dialog [%s] data", get_name());
    }
    // This lookup relies on the labels being sorted by name.
    const DialogLabel* found = find_by_name_sorted(*list, label.c_str());
    if (!found) {
        finish(time);
        return log_dialog_error("Can't play dialog [%s] label %s: Label not found", get_name(),
                                label.c_str());
    }
    const int32_t count = found->phrases.count();
    if (!skip_mode && count == 0) {
        finish(time);
        return log_dialog_error("Can't play dialog [%s] label %s: Label is EMPTY", get_name(), label.c_str());
    }
    // A last phrase named "#end" is the closing phrase. It is reached by playing through to the
    // end, and stop jumps straight to it.
    const bool closing = count > 0 && found->phrases[count - 1].name == "#end";
    if (current_phrase_index == kStopping) {
        // Without a closing phrase a stop ends the dialog here. The false result is no error, and
        // stop ignores it.
        if (!closing) {
            finish(time);
            return false;
        }
        current_phrase_index = count;
    }
    // With three phrases, index 4 arrives here after the third has ended.
    if (current_phrase_index > count || current_phrase_index < 1) {
        // Past the last phrase: the dialog's normal end.
        finish(time);
        return true;
    }
    const DialogPhrase& phrase = found->phrases[current_phrase_index - 1];
    if (current_phrase_index == count && closing) {
        // While this flag is set, stop and skip refuse, so the closing phrase runs to its end.
        state |= kClosing;
        player->start(phrase.commands, phrase.name.c_str(), phrase.delay);
        return true;
    }
    if (!skip_mode) {
        player->start(phrase.commands, phrase.name.c_str(), phrase.delay);
        return true;
    }
    // Stopping first carries out the commands still waiting in the phrase; the skip commands
    // replace the program only afterwards.
    player->stop(time);
    if (phrase.skip_commands.count() > 0) {
        player->start(phrase.skip_commands, phrase.name.c_str(), 0.0f);
        // Keeps the skip commands from being skipped or stopped themselves. The next normal
        // advance clears the flag.
        state |= kClosing;
    } else {
        // The player stays idle after the stop above, so the next update simply goes on with the
        // following phrase.
        log_dialog("Warning: Can't play skip phrase %i in dialog [%s]: Skip program NOT defined",
                   current_phrase_index, get_name());
    }
    return true;
}

void Dialog::finish(const CurrentTime& time) {
    // The player goes first, so the end of a phrase still running is posted before the end of the
    // dialog.
    player->stop(time);
    current_phrase_index = kFinished;
    post_event(kOnFinished);
    // Set by a camera command of this run, unless the dialog is marked kDontRestoreCamera. Without
    // it a blend that is playing is left alone, since it need not come from this dialog.
    if (!(state & kCameraChanged)) return;
    state &= ~kCameraChanged;
    SceneCamera* camera = game_services().current_camera();
    if (camera && camera->stack_blender && camera->stack_blender->playing())
        camera->stack_blender->stop(time);
}

// Ends the current phrase and goes to the closing phrase if there is one, so the dialog may still
// be playing when this returns true. It returns false while a closing phrase or skip commands
// already run.
bool Dialog::stop() {
    if (current_phrase_index < 0) return log_error("Can't stop dialog: play first");
    if (state & kClosing) return false;
    const CurrentTime time;
    player->stop(time);
    current_phrase_index = kStopping;
    advance(true, time);
    return true;
}

bool Dialog::skip() {
    if (state & kClosing) return false;
    // Between phrases there is nothing to skip, which counts as success.
    if (player->idle()) return true;
    const CurrentTime time;
    if (advance(true, time)) return true;
    return log_script_error("Can't skip phrase [%i] in dialog [%s]", current_phrase_index, get_name());
}

// The script gets the dialog's name, and for subtitle events also the voice's group and line.
// Without a handler name the event is only logged.
void Dialog::post_event(Handler which, const char* group, const char* line) {
    const std::string& handler = handlers[which];
    if (handler.empty()) {
        if (Logger* logger = Logger::instance()) {
            LogEntryText line(*logger, kLogDialog, kSeverityInformation);
            line.text().text(kEventNames[which]).text(" (skip event)");
        }
        return;
    }
    ScriptEvent event;
    if (group)
        event.init4(handler.c_str(), get_name(), group, line ? line : "");
    else
        event.init2(handler.c_str(), get_name());
    post_script_event(kEventNames[which], event);
    event.release();
}

// ---- Commands

ObjectHandle Dialog::resolve_command_object(const DialogCommand& command) {
    // The object comes through the alias list, so a name is searched for in the scene once. A name
    // that was not found is kept too, with an empty handle, and is therefore logged once and not
    // at each command.
    GameServices& services = game_services();
    int32_t mode = services.camera_mode();
    SceneCamera* camera = services.current_camera();
    // A playing camera blend counts as the player's mode, so objects are resolved during it
    // whatever mode the game reports.
    if (camera && camera->stack_blender && camera->stack_blender->playing()) mode = kCameraModePlayer;
    // In still-frame mode commands get no object. A voice then plays as a scene sound, while an
    // animation fails for lack of a model.
    if (mode == kCameraModeStillframe || command.object.empty()) return ObjectHandle();
    int32_t index = find_alias(command.object.c_str());
    if (index < 0) index = insert_alias(command.object.c_str(), command.object.c_str(), true);
    return index >= 0 ? aliases[index].object : ObjectHandle();
}

// Carries out one command and records the outcome in the command itself. A failure makes it
// invalid, so the player passes over it from then on. Voices and sounds stay open until
// finish_command ends them; the other types are done at once. In skip mode voices and sounds are
// not started but count as successful.
bool Dialog::start_command(int32_t index, DialogCommand& command, bool skip_mode, const CurrentTime& time) {
    const double elapsed = time.game.time - player->start_time;
    const ObjectHandle object = resolve_command_object(command);
    const int32_t type = command.type;
    const char* argument = command.argument_text();
    bool done = false;
    switch (type) {
        case kDialogCommandCamera: {
            CameraStack stack;
            if (!stack.parse(argument)) {
                log_dialog_error("Can't get command camera stack data");
                break;
            }
            done = game_services().play_camera_stack(stack, time);
            // This mark is what later makes finish stop the camera blend.
            if (!(state & kDontRestoreCamera)) state |= kCameraChanged;
            stack.clear();
            break;
        }
        case kDialogCommandVoice:
            done = skip_mode || play_voice(command, object);
            break;
        case kDialogCommandAnim:
        case kDialogCommandFace: {
            const bool body = type == kDialogCommandAnim;
            if (object.empty()) {
                log_dialog_error(body ? "Can't play animation on zero object"
                                      : "Can't play face animation on zero object");
                break;
            }
            Model* model = model_by_handle(object);
            if (!model) {
                GameObject* other = object_of(object);
                log_dialog_error(body ? "Can't play animation for non-model object [%s]"
                                      : "Can't play face animation for non-model object [%s]",
                                 other ? other->get_name() : "NULL");
                break;
            }
            done = body ? model->sequence(argument) : model->face_sequence(argument);
            if (done && body) model->refresh_now(time);
            break;
        }
        case kDialogCommandTeleport:
            done = game_services().teleport_object(argument, object, 0.0f);
            if (done) {
                if (Model* model = model_by_handle(object)) model->refresh_now(time);
            }
            break;
        case kDialogCommandHide:
        case kDialogCommandShow:
            // An empty argument is passed as null, not as an empty text.
            done = game_services().customize_object(object, type == kDialogCommandShow,
                                                    *argument ? argument : nullptr);
            break;
        case kDialogCommandScript:
            done = call_script(command, object);
            break;
        case kDialogCommandLook:
            // The command counts as done even when the look could not be set; set_look logs that
            // itself.
            set_look(command.object.c_str(), argument);
            done = true;
            break;
        case kDialogCommandSound:
            done = skip_mode || play_sound(index, command, object);
            break;
        case kDialogCommandPlay:
        case kDialogCommandStop:
            done = game_services().set_object_play(object, type == kDialogCommandPlay);
            break;
        case kDialogCommandReset:
            done = game_services().reset_object(object);
            break;
        // An unknown type leaves done false, so it is logged below and made invalid like a failed
        // command.
        default:
            break;
    }
    if (!done) {
        log_dialog_error("%3.1f#FAILED>>>    %s:%s[[DLG_CMD]](%i)>  #%s>> %s(%s)", elapsed, get_name(),
                         label.c_str(), current_phrase_index, command.object.c_str(),
                         dialog_command_name(type), argument);
        command.type = kDialogCommandInvalid;
        return false;
    }
    if (Logger* logger = Logger::instance()) {
        // Every command is logged: the line is put together from its pieces, as
        // "%3.1f#%20s >> %20s(%s)\t\t\t>>>  %s:%s[[DLG_CMD]](%i)>" would print it.
        LogEntryText line(*logger, kLogDialog, kSeverityInformation);
        line.text()
            .fixed(elapsed, 3, 1)
            .text("#")
            .right(command.object.c_str(), 20)
            .text(" >> ")
            .right(dialog_command_name(type), 20)
            .text("(")
            .text(argument)
            .text(")\t\t\t>>>  ")
            .text(get_name())
            .text(":")
            .text(label.c_str())
            .text("[[DLG_CMD]](")
            .integer(current_phrase_index)
            .text(")>");
    }
    if (type == kDialogCommandVoice || type == kDialogCommandSound) {
        // The negative delay marks the command as running: 2.5 becomes -102.5. The player reads
        // the sign to avoid starting it twice, and given_delay recovers the number. In skip mode
        // nothing was started, so nothing is marked.
        if (!skip_mode) command.delay = -(std::fabs(command.delay) + kRunningOffset);
    } else {
        command.type = kDialogCommandDone;
    }
    return true;
}

bool Dialog::play_voice(DialogCommand& command, ObjectHandle object) {
    Name128 group;
    Name128 line;
    split_voice_name(voice_name(command, *player), group, line);
    post_event(kOnSubtitleStarted, group.c_str(), line.c_str());
    const std::string path = std::string(group.c_str()) + "\\" + line.c_str();
    // finish_command builds this name in the same way to test and delete the scene sound, so the
    // two must stay alike.
    const std::string sound = std::string(get_name()) + "." + line.c_str();
    GameServices& services = game_services();
    // Without an object the voice is a sound of the scene. The speakers below then stay as they
    // were, because nobody in the scene is speaking.
    if (object.empty()) {
        if (!services.play_scene_sound(path.c_str(), kSoundVoice, sound.c_str()))
            return log_error("Can't play voice [%s]", path.c_str());
        return true;
    }
    if (!model_by_handle(object)) {
        GameObject* other = object_of(object);
        return log_dialog_error("Can't play voice [%s] for not-model object [%s]", path.c_str(),
                                other ? other->get_name() : "NULL");
    }
    if (!services.object_voice(object, path.c_str()))
        return log_error("Can't play voice [%s] for object [%s]", path.c_str(), command.object.c_str());
    previous_speaker = current_speaker;
    current_speaker = object;
    return true;
}

bool Dialog::play_sound(int32_t index, DialogCommand& command, ObjectHandle object) {
    const char* argument = command.argument_text();
    Name128 instance;
    // The command's index keeps two commands with the same sound apart: in dialog "intro", sound
    // "door" of command 3 is "intro.door.3". finish_command rebuilds this name to find the sound.
    instance.format("%s.%s.%i", get_name(), argument, index);
    GameServices& services = game_services();
    if (!services.play_scene_sound(argument, kSoundEffect, instance.c_str()))
        return log_error("Can't play sound [%s] for object [%s]", argument, command.object.c_str());
    if (object.empty()) return true;
    Scene* scene = services.current_scene();
    const int32_t found = scene ? scene->find_sound(kSoundEffect, instance.c_str()) : -1;
    // The link ties the sound to the object. When the sound cannot be found again the command
    // still succeeds, since it is already playing.
    if (Sound* sound = found >= 0 ? scene->sound_at(kSoundEffect, found) : nullptr)
        services.link_objects(ObjectHandle(sound), object);
    return true;
}

// Posts a call to a script function made of "dlg_" and the argument's first word. The argument
// "open door 2" calls dlg_open with the dialog's name, the data's name and "door 2"; without
// further words "nul" is passed instead. The object's name follows as a last argument when there
// is an object.
bool Dialog::call_script(const DialogCommand& command, ObjectHandle object) {
    // The argument as a name field holds it: its first word names the call, the rest follows.
    const char* text = command.argument_text();
    const size_t length = strnlen(text, Name128::kCapacity - 1);
    const char* blank = static_cast<const char*>(std::memchr(text, ' ', length));
    // A blank at the very start does not split, since it would leave the function without a name
    // of its own.
    const bool split = blank && blank > text;
    const size_t word = split ? static_cast<size_t>(blank - text) : length;
    constexpr size_t kPrefix = 4;
    char function[Name128::kCapacity];
    std::memcpy(function, "dlg_", kPrefix);
    // Cut so that prefix, word and the closing zero together fill the buffer at most.
    const size_t kept = word < Name128::kCapacity - 1 - kPrefix ? word : Name128::kCapacity - 1 - kPrefix;
    std::memcpy(function + kPrefix, text, kept);
    function[kPrefix + kept] = '\0';
    // The rest ends where the name field would.
    char rest[Name128::kCapacity];
    if (split) {
        // For "open door 2" the length is 11 and the word 4, which leaves 6 characters for "door
        // 2". The blank itself is dropped.
        const size_t rest_length = length - word - 1;
        std::memcpy(rest, blank + 1, rest_length);
        rest[rest_length] = '\0';
    } else {
        std::memcpy(rest, "nul", 4);
    }
    ScriptEvent event;
    event.init3(function, get_name(), data_name());
    event.add_text(rest);
    if (GameObject* target = object_of(object)) event.add_text(target->get_name());
    const bool posted = post_script_event("dialog call", event);
    event.release();
    return posted;
}

// Ends a voice or sound once it has stopped playing, or at once when forced. The player calls this
// at each update for a started command, so returning early just means that it is still running. A
// command that start_command has marked done or invalid matches neither branch.
void Dialog::finish_command(int32_t index, DialogCommand& command, const CurrentTime& time, bool forced) {
    GameServices& services = game_services();
    if (command.type == kDialogCommandVoice) {
        const ObjectHandle object = resolve_command_object(command);
        Name128 group;
        Name128 line;
        split_voice_name(voice_name(command, *player), group, line);
        const std::string path = std::string(group.c_str()) + "\\" + line.c_str();
        const std::string sound = std::string(get_name()) + "." + line.c_str();
        if (!forced) {
            bool running;
            if (voices_silent()) {
                // Nothing tells when a silent voice ends: it lasts its sound's length.
                const double elapsed = time.game.time - player->start_time;
                // With a delay of 2.5 and a sound of 4 seconds the voice counts as running until
                // 6.5 seconds into the phrase, so subtitles keep their pace without any output.
                running = elapsed >= 0.0 && elapsed < given_delay(command.delay) + voice_length(path.c_str());
            } else if (!object.empty()) {
                // A voice on an object is asked for through the object, any other through its
                // scene sound, matching the two ways play_voice starts one.
                running = services.test_voice(object);
            } else {
                running = scene_sound_playing(kSoundVoice, sound.c_str());
            }
            if (running) return;
        }
        // A forced end also ends a silent voice, so its subtitle goes.
        if (!object.empty())
            services.stop_voice(object);
        else
            services.delete_scene_sound(sound.c_str(), kSoundVoice);
        post_event(kOnSubtitleFinished, group.c_str(), line.c_str());
        command.type = kDialogCommandDone;
        log_dialog("Dialog: Stopped voice [%s]", sound.c_str());
        return;
    }
    if (command.type == kDialogCommandSound) {
        Name128 instance;
        instance.format("%s.%s.%i", get_name(), command.argument_text(), index);
        if (!forced && scene_sound_playing(kSoundEffect, instance.c_str())) return;
        services.delete_scene_sound(instance.c_str(), kSoundEffect);
        command.type = kDialogCommandDone;
        log_dialog("Dialog: Stopped sound [%s]", instance.c_str());
    }
}

// ---- Aliases

int32_t Dialog::find_alias(const char* alias_name) const {
    // A binary search, which needs the aliases in strcmp order. insert_alias keeps that order, so
    // add entries through it and not at the end.
    if (!alias_name) return -1;
    int32_t low = 0;
    int32_t high = aliases.count() - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const int compare = std::strcmp(aliases[middle].alias.c_str(), alias_name);
        if (compare == 0) return middle;
        if (compare < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

// Looks the object up and enters it in alias order, even when nothing was found. Callers check
// find_alias first, because a duplicate is not refused here. The returned index holds only until
// the next insertion shifts the entries.
int32_t Dialog::insert_alias(const char* object_name, const char* alias_name, bool log_missing) {
    DialogAlias alias;
    alias.alias.assign(alias_name);
    alias.object_name.assign(object_name);
    GameServices& services = game_services();
    // Particles are tried first and without logging, as a miss here is normal. They get no look
    // mode, while other objects start with the automatic one.
    alias.object = services.find_particle(alias.object_name.c_str(), false);
    if (!alias.object.empty()) {
        alias.look_mode = kDialogLookNone;
    } else {
        alias.object = services.find_object(alias.object_name.c_str(), log_missing);
        alias.look_mode = kDialogLookAuto;
    }
    int32_t position = 0;
    while (position < aliases.count() &&
           std::strcmp(aliases[position].alias.c_str(), alias.alias.c_str()) < 0)
        ++position;
    if (!aliases.insert_at(position, alias)) return -1;
    return position;
}

ObjectHandle Dialog::resolve_alias(const char* alias_name) {
    int32_t index = find_alias(alias_name);
    // Unlike a command's lookup, this one does not log a missing object.
    if (index < 0) index = insert_alias(alias_name, alias_name, false);
    return index >= 0 ? aliases[index].object : ObjectHandle();
}

bool Dialog::set_look(const char* alias_name, const char* look) {
    if (!alias_name) alias_name = "";
    int32_t index = find_alias(alias_name);
    if (index < 0) index = insert_alias(alias_name, alias_name, true);
    const ObjectHandle object = index >= 0 ? aliases[index].object : ObjectHandle();
    if (object.empty())
        return log_dialog_error("Required object [%s] to execute LOOK dialog command", alias_name);
    if (!model_by_handle(object))
        return log_dialog_error("Can't set look for non-model object [%s]", alias_name);
    // Lower case lets "None" or "AUTO" match the two keywords. Any other text is taken as the name
    // of the object to look at and is stored in lower case too.
    const Name128 text(to_lower_ascii(look ? look : "").c_str());
    for (DialogAlias& alias : aliases) {
        // Matched by object and not by alias name. When two aliases share an object the first one
        // takes the look, and get_speaker_head_position also stops at the first.
        if (alias.object != object) continue;
        if (text == "none") {
            alias.look_mode = kDialogLookNone;
        } else if (text == "auto") {
            alias.look_mode = kDialogLookAuto;
        } else {
            alias.look_mode = kDialogLookTarget;
            alias.look_target = text;
        }
        break;
    }
    return true;
}

bool Dialog::add_alias(const char* object_name, const char* alias_name, const char* look) {
    if (!alias_name) alias_name = "";
    if (!object_name) object_name = "";
    const int32_t index = find_alias(alias_name);
    if (index >= 0) {
        // An alias in use keeps its object. The look given is still applied below, to that present
        // object.
        log_dialog_error("Can't add dialog alias ([%s]->[%s]): alias already used with object [%s]",
                         alias_name, object_name, aliases[index].object_name.c_str());
    } else {
        insert_alias(object_name, alias_name, true);
    }
    return set_look(alias_name, look);
}

// The pose written is that of the object the speaker looks at, not of the speaker passed in. It
// returns false for an object without an alias or whose look mode is not a target.
bool Dialog::get_speaker_head_position(ObjectHandle object, Matrix4x3& out) {
    if (object.empty()) return false;
    for (const DialogAlias& alias : aliases) {
        if (alias.object != object) continue;
        if (alias.look_mode != kDialogLookTarget) return false;
        return game_services().get_pose(
            alias.look_target.c_str(), out, "bip01 head",
            GameServices::kPoseMissingBoneGivesObject | GameServices::kPoseKeepNameBone);
    }
    return false;
}

// ---- Save record

namespace {

// The smallest saved alias: three empty texts, the handle and the look mode.
constexpr int32_t kSmallestAlias = 3 * 2 + 4 + 4;
constexpr int32_t kLongestText = 127;
// Marks the label at the end of the record: "DLBL" read as a little-endian number.
constexpr uint32_t kLabelTag = 0x4C424C44;

// Logs why a saved record is refused; -1.
int32_t refuse_record(const Dialog& dialog, const char* reason) {
    log_error("Can't load dialog [%s]: %s", dialog.get_name(), reason);
    return -1;
}

// The order of the fields must match read_alias. The first failing write ends the record, and the
// total is returned as add_count left it.
int32_t write_alias(DataStream& stream, const DialogAlias& alias) {
    int32_t total = 0;
    if (!add_count(total, write_text16(stream, alias.alias.str()))) return total;
    if (!add_count(total, write_text16(stream, alias.object_name.str()))) return total;
    if (!add_count(total, write_text16(stream, alias.look_target.str()))) return total;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(alias.object.value)))) return total;
    add_count(total, write_value(stream, alias.look_mode));
    return total;
}

int32_t read_alias(DataStream& stream, DialogAlias& alias) {
    int32_t total = 0;
    std::string text;
    if (!add_count(total, read_text16(stream, text, kLongestText))) return total;
    alias.alias.assign(text);
    if (!add_count(total, read_text16(stream, text, kLongestText))) return total;
    alias.object_name.assign(text);
    if (!add_count(total, read_text16(stream, text, kLongestText))) return total;
    alias.look_target.assign(text);
    int32_t handle = 0;
    if (!add_count(total, read_value(stream, handle))) return total;
    // The handle comes back as the saved number; the object is not looked up again by its name.
    alias.object = ObjectHandle(handle);
    add_count(total, read_value(stream, alias.look_mode));
    return total;
}

// The label behind its tag, found set; a record without the tag leaves the
// stream where it was.
int32_t read_label(DataStream& stream, Name128& label, bool& found) {
    found = false;
    // Fewer than four bytes cannot hold a tag, so the record has no label, which is not an error.
    if (stream.remaining() < 4) return 0;
    const int32_t at = stream.tell();
    uint32_t tag = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, tag))) return total;
    if (tag != kLabelTag) {
        // The bytes read were not a tag and may belong to whatever follows in the stream, so they
        // are put back and not counted.
        stream.set_position(at);
        return 0;
    }
    found = true;
    std::string text;
    if (!add_count(total, read_text16(stream, text, kLongestText))) return total;
    label.assign(text);
    return total;
}

}  // namespace

// Writes the position, flags and aliases, then the speakers, handlers and label, in the order load
// reads them. The phrase player is not written: a dialog saved during phrase 3 goes on with phrase
// 4 when loaded into one whose player is idle.
int32_t Dialog::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, current_phrase_index))) return total;
    if (!add_count(total, write_value(stream, state))) return total;
    if (!add_count(total, write_value(stream, aliases.count()))) return total;
    for (const DialogAlias& alias : aliases) {
        if (!add_count(total, write_alias(stream, alias))) return total;
    }
    // The count covers the index, the flags and the aliases.
    int32_t tail = 0;
    // Counted apart from the total; its count is returned only when one of these writes fails.
    if (!add_count(tail, write_value(stream, static_cast<int32_t>(current_speaker.value)))) return tail;
    if (!add_count(tail, write_value(stream, static_cast<int32_t>(previous_speaker.value)))) return tail;
    for (const std::string& handler : handlers) {
        if (!add_count(tail, write_text32(stream, handler))) return tail;
    }
    if (!add_count(tail, write_value(stream, kLabelTag)) ||
        !add_count(tail, write_text16(stream, label.str())))
        return tail;
    return total;
}

// Everything is read into locals first and taken over only once the whole record has been read, so
// a refused record leaves the dialog as it was. Success returns the same partial count as save.
int32_t Dialog::load(DataStream& stream) {
    int32_t total = 0;
    int32_t index = 0;
    uint32_t flags = 0;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, index)) || !add_count(total, read_value(stream, flags)) ||
        !add_count(total, read_value(stream, count)))
        return refuse_record(*this, "record is cut short");
    // The next phrase is index + 1.
    if (index == std::numeric_limits<int32_t>::max())
        return refuse_record(*this, "phrase index is out of range");
    // Checked before any alias is made: with 14 bytes as the smallest alias, 100 remaining bytes
    // allow at most 7. A damaged count is refused here instead of taking memory.
    if (count < 0 || count > stream.remaining() / kSmallestAlias)
        return refuse_record(*this, "alias count is more than the record holds");
    // Aliases are made as they are read: one takes far more room than its smallest record.
    DynamicArray<DialogAlias> loaded;
    for (int32_t i = 0; i < count; ++i) {
        if (!append_record(stream, loaded, count)) return refuse_record(*this, "no memory for the aliases");
        if (!add_count(total, read_alias(stream, loaded[i])))
            return refuse_record(*this, "alias text is longer than its field or the record");
    }
    int32_t tail = 0;
    int32_t current = 0;
    int32_t previous = 0;
    if (!add_count(tail, read_value(stream, current)) || !add_count(tail, read_value(stream, previous)))
        return refuse_record(*this, "record is cut short");
    std::string names[kHandlerCount];
    for (std::string& handler : names) {
        if (!add_count(tail, read_text32(stream, handler, kLongestHandler)))
            return refuse_record(*this, "handler name is longer than its field or the record");
    }
    Name128 saved_label;
    bool labelled = false;
    if (!add_count(tail, read_label(stream, saved_label, labelled)))
        return refuse_record(*this, "label is longer than its field or the record");
    // Only a warning: the rest of the record is still used, and the dialog keeps whatever label it
    // already has.
    if (!labelled) log_warning("Dialog [%s] was saved without its label: it can't play", name().c_str());
    current_phrase_index = index;
    // Whether the dialog is listed by its data is this run's business.
    state = (flags & ~kPushed) | (state & kPushed);
    aliases = std::move(loaded);
    current_speaker = ObjectHandle(current);
    previous_speaker = ObjectHandle(previous);
    for (int32_t i = 0; i < kHandlerCount; ++i) handlers[i] = std::move(names[i]);
    // Goes through set_label so that the full name is rebuilt along with the label.
    if (!saved_label.empty()) set_label(saved_label.c_str());
    return total;
}

// ---- The phrase player

DialogPhrasePlayer::~DialogPhrasePlayer() {
    // The argument blocks belong to the commands and are freed by hand, so this must happen before
    // the array itself goes.
    reset();
    commands.free();
}

void DialogPhrasePlayer::reset() {
    // Only the argument texts are freed; the command entries stay in the array. A start time of -1
    // is what marks the player as not running.
    for (DialogCommand& command : commands) command.free_argument();
    start_time = -1.0;
    closing_delay = 0.0;
}

void DialogPhrasePlayer::start(const DynamicArray<DialogCommand>& program, const char* phrase, float delay) {
    // The commands kept keep their argument blocks for the new texts.
    for (int32_t i = program.count(); i < commands.count(); ++i) commands[i].free_argument();
    // On failure the array is emptied, so the copy loop below has nothing to do and the phrase
    // runs without commands. It ends after its closing delay, and the dialog moves on.
    if (!commands.resize_exact(program.count())) {
        reset();
        commands.free();
        log_dialog_error("Can't start phrase [%s]: no memory for its commands", phrase ? phrase : "");
    }
    // copy_from sets every field.
    for (int32_t i = 0; i < commands.count(); ++i) commands[i].copy_from(program[i]);
    phrase_name.assign(phrase ? phrase : "");
    // Zero means given but not yet begun; the first update replaces it with the real start time.
    // The commands are copies, because running them changes their type and delay while the
    // dialog's data must stay reusable.
    start_time = 0.0;
    closing_delay = delay;
}

void DialogPhrasePlayer::update(const CurrentTime& time) {
    if (start_time < 0.0) return;
    const double now = time.game.time;
    if (start_time == 0.0) {
        if (Logger* logger = Logger::instance()) {
            LogEntryText line(*logger, kLogDialog, kSeverityInformation);
            line.text().text("--------- phrase ").integer(dialog->current_phrase_index).text(" -------");
        }
        dialog->post_event(Dialog::kOnPhraseStarted);
        // The small addition keeps the start time from being 0 at game time 0, which would begin
        // the phrase again at the next update. It also puts elapsed just below 0, so the commands
        // wait for a later update.
        start_time = now + 1e-10;
        // Stands for an end not yet known, until the commands are done and the closing delay can
        // be added.
        end_time = 10000000.0;
    }
    const double elapsed = now - start_time;
    if (elapsed < 0.0) return;
    if (elapsed <= end_time) {
        bool busy = false;
        for (int32_t i = 0; i < commands.count(); ++i) {
            DialogCommand& command = commands[i];
            if (command.type == kDialogCommandInvalid || command.type == kDialogCommandDone) continue;
            // A command with delay 2.5 still waits at 2.0 seconds and keeps the phrase open.
            // Running commands have a negative delay and so pass this test.
            if (command.delay > elapsed) {
                busy = true;
                continue;
            }
            // Started only while the delay is not negative, so a running voice or sound just has
            // its end checked.
            if (command.delay >= 0.0f) dialog->start_command(i, command, false, time);
            dialog->finish_command(i, command, time, false);
            if (command.type != kDialogCommandDone) busy = true;
        }
        // When the last command ends at 6.5 seconds and the closing delay is 1, the phrase ends at
        // 7.5. Setting the delay to -1 makes this happen once; otherwise each update would push
        // the end further away.
        if (!busy && closing_delay >= 0.0) {
            end_time = elapsed + closing_delay;
            closing_delay = -1.0;
        }
    }
    // Tested after the commands and not instead of them, so a phrase with a closing delay of 0
    // ends in the same update as its last command.
    if (elapsed >= end_time) {
        start_time = -1.0;
        dialog->post_event(Dialog::kOnPhraseFinished);
    }
}

// Breaks the phrase off but still brings about its effects. Running voices and sounds are ended by
// force, and commands still waiting are carried out now in skip mode, so objects are teleported,
// shown or hidden as the full phrase would have done, without new voices or sounds starting.
void DialogPhrasePlayer::stop(const CurrentTime& time) {
    if (start_time < 0.0) return;
    for (int32_t i = 0; i < commands.count(); ++i) {
        DialogCommand& command = commands[i];
        if (command.type == kDialogCommandInvalid || command.type == kDialogCommandDone) continue;
        if (command.delay < 0.0f)
            dialog->finish_command(i, command, time, true);
        else
            dialog->start_command(i, command, true, time);
    }
    start_time = -1.0;
    dialog->post_event(Dialog::kOnPhraseFinished);
}
