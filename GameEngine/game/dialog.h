#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "game/dialog_data.h"

class Dialog;
class Scene;
class X4DialogData;

// Where an alias's object looks during the dialog.
enum DialogLookMode : int32_t { kDialogLookNone = 0, kDialogLookAuto = 1, kDialogLookTarget = 2 };

// A name the dialog data uses, bound to an object of the scene.
struct DialogAlias {
    Name128 alias;
    Name128 object_name;
    ObjectHandle object;  // 0: no object was found
    int32_t look_mode = kDialogLookNone;
    // An object or waypoint name, optionally ":bone", or "%camera%".
    Name128 look_target;
};

// Plays one phrase program: copies of its commands on the game clock. A
// command copy's delay turns negative while it runs.
class DialogPhrasePlayer {
public:
    explicit DialogPhrasePlayer(Dialog* owner) : dialog(owner) {}
    ~DialogPhrasePlayer();
    DialogPhrasePlayer(const DialogPhrasePlayer&) = delete;
    DialogPhrasePlayer& operator=(const DialogPhrasePlayer&) = delete;

    // Copies the program and waits for the first update.
    void start(const DynamicArray<DialogCommand>& program, const char* phrase, float delay);
    void update(const CurrentTime& time);
    // Settles every command at once and goes idle.
    void stop(const CurrentTime& time);
    // Frees the copies; idle.
    void reset();
    bool idle() const { return start_time < 0.0; }

    Name128 phrase_name;
    // -1 idle, 0 waiting for its first update, else the start on the game clock.
    double start_time = -1.0;
    double closing_delay = 0.0;
    double end_time = 10000000.0;
    Dialog* dialog;
    DynamicArray<DialogCommand> commands;
};

// A running conversation of a scene: one label of a dialog resource played
// phrase by phrase, raising the "Dialog." script events.
class Dialog : public GameObject {
public:
    static constexpr uint32_t kPushed = 0x1;
    static constexpr uint32_t kClosing = 0x400;
    static constexpr uint32_t kCameraChanged = 0x8000;
    static constexpr uint32_t kDontRestoreCamera = 0x10000;

    // The longest handler name a saved record holds.
    static constexpr int32_t kLongestHandler = 2047;

    // Phrase index values besides 1..n.
    static constexpr int32_t kReady = -1;
    static constexpr int32_t kFinished = -2;
    static constexpr int32_t kStopping = -100;

    // The six handler names, in their saved order.
    enum Handler : int32_t {
        kOnStarted,
        kOnFinished,
        kOnPhraseStarted,
        kOnPhraseFinished,
        kOnSubtitleStarted,
        kOnSubtitleFinished,
        kHandlerCount
    };

    // A dialog known by its name alone.
    explicit Dialog(const char* name);
    // The label of the resource record, for the scene; the base name is the
    // record's name, the dialog's name "<record>.<label>".
    Dialog(X4DialogData* data, Scene* scene, const char* label);
    ~Dialog() override;

    GameObjectType get_type() const override { return kObjectDialog; }
    const char* get_name() const override { return full_name.c_str(); }
    ObjectHandle get_scene_handle() const override;
    bool push() override;
    bool pop() override;
    // The record: phrase index, flags, aliases, speakers, handler names, then
    // the label behind a tag; the count covers the index, the flags and the
    // aliases. A record without the tag (an older save) loads without its
    // label (logged), and the dialog cannot play.
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    bool simulate(const CurrentTime& /*time*/, uint32_t /*flags*/) override { return true; }
    // The whole playback step.
    bool simulate_late(const CurrentTime& time, uint32_t flags) override;
    bool update_frame(const CurrentTime& /*time*/, uint32_t /*flags*/) override { return true; }
    bool prepare_render(const CurrentTime& /*time*/, uint32_t /*flags*/) override { return true; }
    bool update_lightset() override { return true; }
    bool release() override;

    bool play(int32_t phrase);
    bool stop();
    bool skip();
    bool is_playing() const { return current_phrase_index >= 0; }
    bool update(const CurrentTime& time);

    // The object bound to the alias, adding the alias when it is new.
    virtual ObjectHandle resolve_alias(const char* alias);
    // The look pose of the object during the dialog (the scene camera's focus).
    virtual bool get_speaker_head_position(ObjectHandle object, Matrix4x3& out);
    bool add_alias(const char* object_name, const char* alias_name, const char* look);
    bool set_look(const char* alias_name, const char* look);
    // The alias's index in the table, or -1.
    int32_t find_alias(const char* alias_name) const;

    // The playback steps the player runs. Advancing moves to the next phrase
    // (normal mode) or replaces the current one by its skip program; false
    // when the dialog could not go on.
    bool advance(bool skip_mode, const CurrentTime& time);
    // Carries out the command; false (logged, the command disabled) on failure.
    bool start_command(int32_t index, DialogCommand& command, bool skip_mode, const CurrentTime& time);
    // Ends a running voice or sound once it is over, or at once when forced.
    void finish_command(int32_t index, DialogCommand& command, const CurrentTime& time, bool forced);
    // The object the command acts on; 0 in a camera mode without live objects.
    ObjectHandle resolve_command_object(const DialogCommand& command);
    // Posts the event to its handler, or logs it as skipped.
    void post_event(Handler which, const char* group = nullptr, const char* line = nullptr);

    // The data resource's name ("" without data).
    const char* data_name() const;

    const std::string& handler(Handler which) const { return handlers[which]; }
    // A name longer than a saved record holds is refused (logged, false) and
    // the old one stays.
    bool set_handler(Handler which, const char* name);

    Name128 label;
    Name128 full_name;
    X4DialogData* data = nullptr;  // not owned
    Scene* owner = nullptr;        // not owned
    std::unique_ptr<DialogPhrasePlayer> player;
    // -1 ready, 1..n the phrase playing, -2 finished or stopped.
    int32_t current_phrase_index = kReady;
    uint32_t state = 0;
    // Sorted by alias name in byte order.
    DynamicArray<DialogAlias> aliases;
    ObjectHandle current_speaker;
    ObjectHandle previous_speaker;
    std::string handlers[kHandlerCount];

private:
    // Sets the label and the full name "<record>.<label>".
    void set_label(const char* text);
    // Stops the player and ends the dialog with onFinished; then gives the
    // camera back when a camera command took it.
    void finish(const CurrentTime& time);
    // The data's labels, its header loaded on first need; none (the data
    // marked as it failed) when they cannot be had.
    const DialogList* labels();
    // Inserts a new alias at its sorted place; its index or -1.
    int32_t insert_alias(const char* object_name, const char* alias_name, bool log_missing);
    bool play_voice(DialogCommand& command, ObjectHandle object);
    bool play_sound(int32_t index, DialogCommand& command, ObjectHandle object);
    bool call_script(const DialogCommand& command, ObjectHandle object);
};
