#include "core/input/input_core.h"

#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/model_controller.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/input/event_handlers/event_handler_manager.h"
#include "core/input/input_devices.h"
#include "core/input/input_services.h"
#include "core/input/script_input.h"
#include "core/input/virtual_input.h"
#include "core/render/frame/camera_modes.h"

namespace InputSystem {

namespace {

std::unique_ptr<input_core_t>& built_core() {
    static ListedRecord<std::unique_ptr<input_core_t>> core;
    return core.get();
}

// The handlers in the order the core creates them.
constexpr event_handlers_t kHandlerOrder[] = {global_handler, default_handler,  console_handler,
                                              debug_handler,  inputbox_handler, empty_handler};
// The listeners in the order the core registers them ("locked" is a second
// tools listener).
constexpr frame_listeners_t kListenerOrder[] = {fps,          gta, fly, tools, locked, fps_dialog_cursor,
                                                point_n_click};

// The held buttons and actions of the core built over these devices.
void release_held_of(input_manager_t& devices) {
    input_core_t* core = built_input_core();
    if (core && core->is_built() && &core->devices() == &devices) core->input().release_all();
}

}  // namespace

InputServices& input_services() {
    static InputServices defaults;
    InputServices* installed = InputServices::instance();
    return installed ? *installed : defaults;
}

input_core_data_t::~input_core_data_t() {
    // The devices hold the handlers, and the global handler holds the virtual
    // input, which holds the devices.
    if (devices) devices->detach_handlers();
    listeners.reset();
    handlers.reset();
    input.reset();
    setup.reset();
    devices.reset();
}

input_core_t::input_core_t() = default;
input_core_t::~input_core_t() = default;

void input_core_t::build() {
    if (data_) return;
    auto data = std::make_unique<input_core_data_t>();
    data->devices = std::make_shared<input_manager_t>();
    data->setup = std::make_shared<input_setup_t>();
    data->input = std::make_shared<virtual_input_t>(data->devices, data->setup);
    data->handlers = std::make_shared<event_handler_manager_t>(data->devices);
    data->listeners = std::make_shared<frame_listener_manager_t>(data->devices, data->input);
    data_ = std::move(data);

    for (event_handlers_t value : kHandlerOrder)
        data_->handlers->insert(value, make_event_handler(value, data_->input));
    for (frame_listeners_t value : kListenerOrder)
        data_->listeners->register_listener(value, make_frame_listener(value));

    data_->listeners->set_blocked(false);
    log_message("frame listener control unblocked");
    data_->handlers->set_blocked(false);
    log_message("event handlers control unblocked");

    data_->handlers->set_event_handler(global_handler);
    data_->handlers->set_event_handler(default_handler);
    data_->listeners->set_frame_listener(gta);
    script_adapters::script_input().set_virtual_input(data_->input);
    data_->input->set_toggle("always_run", false);
    // Settings asking for a pad that does not answer would leave every device
    // disabled and the menus deaf: mouse and keyboard take over.
    if (!set_input_type(input_services().stored_input_type())) {
        log_warning("No gamepad answers: mouse and keyboard instead");
        set_input_type(2);
    }
}

void input_core_t::update(const CurrentTime& time) {
    if (!data_) return;
    input_manager_t& devices = *data_->devices;
    devices.get_joystick().update();
    devices.get_keyboard().update();
    data_->listeners->set_text_input(data_->handlers->text_input());
    if (frame_listener_t* listener = data_->listeners->active()) {
        if (devices.get_input_type() == 0) {
            listener->update_keyboard(time);
            listener->update_mouse(time);
        } else if (devices.get_input_type() == 1) {
            listener->update_gamepad(time);
        }
    }
    devices.get_mouse().end_frame();
    data_->handlers->update(time);
}

bool input_core_t::set_input_type(int32_t type) {
    if (!data_) return false;
    data_->input->release_all();
    log_message("set_input_type %d", type);
    input_services().store_input_type(type);
    return data_->devices->set_input_type(type == 1 ? 1 : 0);
}

bool input_core_t::set_block_control(bool block) {
    if (!data_) return false;
    // The first-person and point-and-click listeners keep control to themselves.
    if (is_frame_listener(fps) || is_frame_listener(point_n_click)) return false;
    data_->listeners->set_blocked(block);
    log_message(block ? "frame listener control blocked" : "frame listener control unblocked");
    data_->handlers->set_blocked(block);
    log_message(block ? "event handlers control blocked" : "event handlers control unblocked");
    if (ModelController* controller = main_controller()) {
        if (block) controller->reset_input();
        controller->set_input_blocked(block);
        controller->capture_facing();
    }
    data_->control_blocked = block;
    return true;
}

void input_core_t::block_movement(bool block) {
    if (!data_) return;
    data_->listeners->set_movement_blocked(block);
    if (ModelController* controller = main_controller()) {
        controller->set_input_blocked(block);
        controller->set_command_mode(false);
    }
}

void input_core_t::release_held() {
    if (!data_) return;
    data_->devices->release_held();
    data_->listeners->release_held();
}

bool input_core_t::is_frame_listener(int32_t listener) const {
    frame_listener_t* registered = data_ ? data_->listeners->find(listener) : nullptr;
    if (!registered) {
        return log_error("Unsupported frame listener [%s]",
                         "InputSystem::frame_listener_manager_t::get_frame_listener");
    }
    return data_->listeners->active() == registered;
}

input_core_t& input_core() {
    if (input_core_t* installed = input_core_t::instance()) return *installed;
    std::unique_ptr<input_core_t>& core = built_core();
    if (!core) {
        core = std::make_unique<input_core_t>();
        core->build();
    }
    return *core;
}

input_core_t* built_input_core() {
    return built_core().get();
}

void*& window_handle() {
    static ListedRecord<void*> handle;
    return handle.get();
}

ModelController* main_controller() {
    CameraControllerServices* scene = CameraControllerServices::instance();
    if (!scene || !scene->scene_loaded()) return nullptr;
    const ObjectHandle handle = scene->main_character();
    if (handle.empty()) return nullptr;
    GameObject* object = object_from_handle(handle);
    if (!object) {
        log_error("Can't get main controller: Set main character first");
        return nullptr;
    }
    return scene->controller_of(*object);
}

bool accept_event_of_disabled(device_kind_t kind, input_manager_t& devices) {
    CameraServices* cameras = CameraServices::instance();
    if (!cameras || cameras->camera_stack_playing()) return false;
    const int32_t mode = cameras->camera_mode();
    if (mode != kCameraModeGame && mode != kCameraMode3d && mode != kCameraModeGta) return false;
    const int32_t type = kind == device_kind_t::joystick ? 1 : 2;
    release_held_of(devices);
    log_message("set_input_type %d", type);
    input_services().store_input_type(type);
    return devices.set_input_type(type == 1 ? 1 : 0);
}

}  // namespace InputSystem
