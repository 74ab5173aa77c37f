#include "game/dialog.h"

#include <string>

#include "core/foundation/logger.h"
#include "core/scene/scene.h"
#include "game/dialog_data_manager.h"

Dialog::Dialog(const char* name) : GameObject(name), full_name(name) {}

Dialog::Dialog(X4DialogData* data, Scene* scene, const char* label)
    : GameObject(data ? data->name() : ""), data(data), owner(scene) {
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
