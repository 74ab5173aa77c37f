#include "game/dialog.h"

#include <string>

#include "core/foundation/logger.h"
#include "core/scene/scene.h"
#include "game/dialog_data_manager.h"

Dialog::Dialog(const char* name)
    : GameObject(name), full_name(name), player(std::make_unique<DialogPhrasePlayer>(this)) {}

Dialog::Dialog(X4DialogData* data, Scene* scene, const char* label)
    : GameObject(data ? data->name() : ""),
      data(data),
      owner(scene),
      player(std::make_unique<DialogPhrasePlayer>(this)) {
    if (!label || !*label) return;
    this->label.assign(label);
    full_name.assign((std::string(name().c_str()) + "." + this->label.c_str()).c_str());
}

ObjectHandle Dialog::get_scene_handle() const {
    return owner ? ObjectHandle(owner) : ObjectHandle();
}

bool Dialog::push() {
    if (state & kPushed) return log_error("Can't push dialog [%s] twice", get_name());
    state |= kPushed;
    return true;
}

bool Dialog::pop() {
    if (!(state & kPushed)) return log_error("Can't pop dialog [%s]: push first", get_name());
    state &= ~kPushed;
    return true;
}

// Placeholders: the playback lands with its own change.
Dialog::~Dialog() = default;
int32_t Dialog::save(DataStream&) {
    return 0;
}
int32_t Dialog::load(DataStream&) {
    return 0;
}
bool Dialog::simulate_late(const CurrentTime& time, uint32_t) {
    return update(time);
}
bool Dialog::release() {
    return true;
}
bool Dialog::play(int32_t) {
    return false;
}
bool Dialog::stop() {
    return false;
}
bool Dialog::skip() {
    return false;
}
bool Dialog::update(const CurrentTime&) {
    return true;
}
ObjectHandle Dialog::resolve_alias(const char*) {
    return ObjectHandle();
}
bool Dialog::get_speaker_head_position(ObjectHandle, Matrix4x3&) {
    return false;
}
bool Dialog::add_alias(const char*, const char*, const char*) {
    return false;
}
bool Dialog::set_look(const char*, const char*) {
    return false;
}

void DialogPhrasePlayer::start(const DynamicArray<DialogCommand>&, const char*, float) {}
void DialogPhrasePlayer::update(const CurrentTime&) {}
void DialogPhrasePlayer::stop(const CurrentTime&) {}
void DialogPhrasePlayer::reset() {}
