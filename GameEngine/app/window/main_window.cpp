#include "app/window/main_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/loop/main_loop.h"
#include "app/startup/game_core.h"
#include "core/foundation/code_page.h"
#include "core/foundation/logger.h"
#include "core/foundation/utf8_text.h"
#include "core/input/event_handlers/event_handler_manager.h"
#include "core/input/input_core.h"
#include "core/input/input_devices.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_core.h"
#include "core/script/script_engine.h"
#include "core/script/script_event.h"
#include "core/script/script_system.h"
#include "core/script/script_variable_store.h"
#include "platform/input/input_sources.h"
#include "platform/window/clipboard.h"
#include "platform/window/cursor.h"
#include "platform/window/video.h"

namespace {

constexpr const char* kCloseSource = "Windows message close";
constexpr const char* kTextCategory = "system";

// The display mode the window follows; a default one while there is no
// render device.
VideoSettings& display_mode() {
    if (RenderDevice* device = RenderDevice::instance()) return device->current_mode();
    static ListedRecord<VideoSettings> fallback;
    return fallback.get();
}

// A text of the current language, or the default when the locales lack it.
std::string locale_text(const char* name, const char* default_text) {
    ScriptVariableStore* store = ScriptVariableStore::instance();
    if (!store) {
        log_error("\n\nCan't find script variable [%s.%s]", ScriptLocales().name(),
                  (std::string(kTextCategory) + "." + name).c_str());
        return default_text;
    }
    std::string text;
    if (!store->locales().find_text(kTextCategory, name, text)) return default_text;
    return text;
}

void post_close_event(const char* function) {
    ScriptEvent event;
    event.init1(function);
    game_core().add_script_event(event, kCloseSource);
}

}  // namespace

AppMainWindow::AppMainWindow() = default;

AppMainWindow::~AppMainWindow() {
    confine_cursor(false);
    window_.destroy();
    if (InputSystem::window_handle() == &window_) InputSystem::window_handle() = nullptr;
    if (DeviceWindowHost::instance() == this) DeviceWindowHost::set_instance(nullptr);
    if (started_video_) platform::stop_video();
}

bool AppMainWindow::create() {
    if (exists()) return true;
    if (!platform::video_started()) {
        if (!platform::start_video()) return log_system_error("Failed to register the window class");
        started_video_ = true;
    }
    const platform::WindowStyle style =
        full_screen_ ? platform::WindowStyle::Popup : platform::WindowStyle::Captioned;
    game_core().cursor_show_count = platform::show_cursor(false);

    const WindowRect rect = get_window_rect();
    if (!window_.create("Loading...", rect.x, rect.y, rect.width, rect.height, style, false)) {
        destroy();
        return log_system_error("Window Creation Error.");
    }
    // A full-screen mode covers the display from the start.
    if (full_screen_) window_.set_full_screen(true);
    InputSystem::window_handle() = &window_;
    // A new window starts with the keyboard, as the window itself starts active.
    platform::WindowEvent activated;
    activated.type = platform::WindowEventType::Activated;
    platform::feed_keyboard_event(activated);
    DeviceWindowHost::set_instance(this);
    place_on_desktop();
    return true;
}

void AppMainWindow::destroy() {
    if (window_.exists()) {
        window_.set_title("");
        window_.set_close_text("");
    }
    // Full screen never changed the desktop's display settings here, so only
    // the cursor comes back.
    if (full_screen_) platform::show_cursor(true);
    if (window_.exists()) platform::set_relative_mouse(false);
    window_.destroy();
    if (InputSystem::window_handle() == &window_) InputSystem::window_handle() = nullptr;
    if (DeviceWindowHost::instance() == this) DeviceWindowHost::set_instance(nullptr);
    has_pending_ = false;
    iconic_ = false;
    if (started_video_) {
        platform::stop_video();
        started_video_ = false;
    }
}

bool AppMainWindow::exists() const {
    return window_.exists();
}

bool AppMainWindow::pump_message() {
    platform::WindowEvent message;
    if (has_pending_) {
        message = pending_;
        has_pending_ = false;
    } else if (!platform::poll_event(message)) {
        return false;
    }
    handle_message(message);
    return true;
}

void AppMainWindow::pump_messages() {
    while (pump_message()) {
    }
}

void AppMainWindow::remember_previous_focus(platform::Window* window) {
    game_core().previous_focus_window = window;
}

void AppMainWindow::wait_message(int32_t timeout_ms) {
    // The layer's wait takes the message; it is held for the next pump.
    if (has_pending_) return;
    has_pending_ = platform::wait_event(pending_, timeout_ms);
}

void AppMainWindow::handle_message(const platform::WindowEvent& message) {
    using platform::WindowEventType;
    switch (message.type) {
        case WindowEventType::Activated:
        case WindowEventType::Deactivated:
            platform::feed_keyboard_event(message);
            on_activation(message.type == WindowEventType::Activated);
            break;
        case WindowEventType::Minimised:
            on_minimise();
            break;
        case WindowEventType::Restored:
            on_restore();
            break;
        case WindowEventType::CloseCommand:
            on_close_command();
            break;
        case WindowEventType::CloseMessage:
            on_close_message();
            break;
        case WindowEventType::DisplayChange:
            place_on_desktop();
            break;
        case WindowEventType::RawMouse:
            on_raw_mouse(message.mouse);
            break;
        case WindowEventType::KeyDown:
        case WindowEventType::KeyUp:
        case WindowEventType::TextInput:
            platform::feed_keyboard_event(message);
            break;
        case WindowEventType::None:
            break;
    }
}

void AppMainWindow::on_activation(bool active) {
    // The layer cannot push a window to the bottom; letting go of the
    // topmost state is the nearest.
    if (!full_screen_) window_.set_topmost(active);
    active_ = active;
    // What is let go in another window never comes back as a release, and no
    // frame runs meanwhile: every held key and button is let go now, with the
    // walk the keys steered. The keys are read afresh with the focus back.
    InputSystem::input_core_t* input = InputSystem::built_input_core();
    if (!active_ && input) input->release_held();
    game_core().set_window_pause(!active_ || iconic_);
    tell_scripts_activation();
}

void AppMainWindow::step_aside() {
    active_ = false;
    window_.minimise();
}

void AppMainWindow::on_minimise() {
    iconic_ = true;
    if (!full_screen_) {
        minimised_ = true;
        active_ = false;
    }
    // Minimised in either mode, the game stands.
    game_core().set_window_pause(true);
    tell_scripts_activation();
}

void AppMainWindow::on_restore() {
    iconic_ = false;
    active_ = true;
    if (!full_screen_) minimised_ = false;
    game_core().set_window_pause(false);
    tell_scripts_activation();
}

void AppMainWindow::on_close_command() {
    // The window stays: the scripts decide whether the game ends.
    active_ = true;
    GameCore& core = game_core();
    core.hard_pause = false;
    // The game's own pause (a menu's) is the scripts' to lift.
    core.set_window_pause(false);
    tell_scripts_activation();
    post_close_event("game_close_window");
}

void AppMainWindow::on_close_message() {
    log_message("Called exit from task manager (Ctrl+Alt+Del)");
    post_close_event("close_game_through_the_tack_manager");
    destroy();
    GameCore& core = game_core();
    core.exit_code = 1;
    if (ThisMainLoop* loop = ThisMainLoop::instance()) loop->stop();
    log_system("Exit");
    if (Logger* logger = Logger::instance()) logger->flush();
}

void AppMainWindow::on_raw_mouse(const platform::RawMouseInput& input) {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    if (!window_.cursor_position(x, y) || !window_.client_size(width, height)) return;
    if (width <= 0 || height <= 0) return;
    const bool inside = x >= 0 && y >= 0 && x <= width && y <= height;
    // A button pressed in the window and let go outside it is still released
    // (the only part of such a record that goes on), so no button stays held.
    constexpr uint16_t kReleases =
        platform::kRawMouseLeftUp | platform::kRawMouseRightUp | platform::kRawMouseMiddleUp;
    if (!inside && active_ && (input.button_flags & kReleases) != 0) {
        InputSystem::raw_mouse_t release;
        release.x = static_cast<float>(std::clamp(x, 0, width)) * (kVirtualWidth / static_cast<float>(width));
        release.y =
            static_cast<float>(std::clamp(y, 0, height)) * (kVirtualHeight / static_cast<float>(height));
        release.button_flags = input.button_flags & kReleases;
        InputSystem::input_core().devices().get_mouse().on_raw_input(release);
        return;
    }
    if (!inside || !active_) return;

    InputSystem::raw_mouse_t record;
    record.x = static_cast<float>(x) * (kVirtualWidth / static_cast<float>(width));
    record.y = static_cast<float>(y) * (kVirtualHeight / static_cast<float>(height));
    record.dx = static_cast<float>(input.dx);
    record.dy = static_cast<float>(input.dy);
    record.wheel = static_cast<float>(input.wheel_delta);
    record.button_flags = input.button_flags;
    InputSystem::input_core().devices().get_mouse().on_raw_input(record);

    GameCore& core = game_core();
    core.cursor_x = record.x;
    core.cursor_y = record.y;
}

bool AppMainWindow::pointer_place(float& x, float& y) const {
    if (!window_.exists() || !active_ || iconic_) return false;
    int client_x = 0;
    int client_y = 0;
    int width = 0;
    int height = 0;
    if (!window_.cursor_position(client_x, client_y) || !window_.client_size(width, height)) return false;
    if (width <= 0 || height <= 0) return false;
    if (client_x < 0 || client_y < 0 || client_x > width || client_y > height) return false;
    // The same arithmetic as a raw record's, so that an unmoved pointer reads the same.
    x = static_cast<float>(client_x) * (kVirtualWidth / static_cast<float>(width));
    y = static_cast<float>(client_y) * (kVirtualHeight / static_cast<float>(height));
    return true;
}

void AppMainWindow::tell_scripts_activation() {
    if (ScriptSystem* scripts = ScriptSystem::instance())
        scripts->engine().run_function("game_window_ncactivate", active_ ? "true" : "false");
}

void AppMainWindow::confine_cursor(bool confine) {
    if (window_.exists()) window_.confine_cursor(confine);
}

bool AppMainWindow::camera_owns_mouse() const {
    if (!window_.exists() || !active_ || iconic_ || platform::cursor_show_count() >= 0) return false;
    InputSystem::input_core_t* input = InputSystem::built_input_core();
    if (input && input->is_built() && input->handlers().text_input()) return false;
    const int32_t mode = game_core().camera_mode;
    return mode != kCameraModeStillframe && mode != kCameraMode2d && mode != kCameraModeDialogCursor;
}

void AppMainWindow::update_mouse_mode() {
    platform::set_relative_mouse(camera_owns_mouse());
}

WindowRect AppMainWindow::get_window_rect() {
    VideoSettings& mode = display_mode();
    if (!mode.window_mode) return WindowRect{0, 0, mode.width, mode.height};

    RenderDevice* device = RenderDevice::instance();
    const int32_t desktop_width = device ? device->desktop_width() : mode.width;
    const int32_t desktop_height = device ? device->desktop_height() : mode.height;
    int screen_width = desktop_width;
    int screen_height = desktop_height;
    platform::desktop_size(screen_width, screen_height);

    WindowRect rect;
    if (mode.width > screen_width || mode.height > screen_height) {
        rect = WindowRect{0, 0, screen_width, screen_height};
        log_error("This block is started when we set the window size larger than the monitor resolution.");
    } else {
        rect.x = std::abs((desktop_width - mode.width) / 2);
        rect.y = std::abs((desktop_height - mode.height) / 2);
        rect.width = mode.width;
        rect.height = mode.height;
    }
    mode.width = rect.width;
    mode.height = rect.height;
    return rect;
}

void AppMainWindow::place_on_desktop() {
    if (full_screen_) return;
    window_.set_topmost(true);
    window_.show();
    window_.set_close_text(utf8_from_wide(close_text_));
}

bool AppMainWindow::apply_window_texts() {
    const std::string close_text = locale_text("mm_exit", "Exit");
    full_screen_ = !display_mode().window_mode;
    set_close_text(to_wide(close_text));
    set_window_title();
    return true;
}

void AppMainWindow::set_window_title() {
    set_title(to_wide(locale_text("SF_ui_title", "Game")));
}

void AppMainWindow::set_title(const std::u16string& title) {
    window_.set_title(utf8_from_wide(title));
    title_ = title;
}

void AppMainWindow::set_close_text(const std::u16string& text) {
    close_text_ = text;
    window_.set_close_text(utf8_from_wide(text));
}

void AppMainWindow::set_cursor_position(float x, float y) {
    int width = 0;
    int height = 0;
    if (!window_.client_size(width, height) || width <= 0 || height <= 0) return;
    // In floating point: 1024 / width in whole numbers is 0 on a window wider
    // than the virtual screen.
    const float client_x = x / (kVirtualWidth / static_cast<float>(width));
    const float client_y = y / (kVirtualHeight / static_cast<float>(height));
    window_.warp_cursor(static_cast<int>(std::lround(client_x)), static_cast<int>(std::lround(client_y)));
}

bool AppMainWindow::recreate_window() {
    RenderDevice* device = RenderDevice::instance();
    if (!device) return log_error("Can't recreate the window without a render device");

    // A mode the device does not offer changes nothing: the window, the render
    // core and the device stay on the mode they run.
    const platform::PresentParameters kept = device->present_parameters();
    const VideoSettings asked = device->current_mode();
    if (!device->fill_present_parameters()) {
        device->keep_present_parameters(kept);
        return log_error("Video mode %ix%i (%s) can't be set: the device stays on %ix%i", asked.width,
                         asked.height, asked.window_mode ? "window" : "full screen",
                         device->current_mode().width, device->current_mode().height);
    }

    const bool full_screen = !device->current_mode().window_mode;
    if (full_screen != full_screen_) {
        full_screen_ = full_screen;
        // The display keeps its own mode: full screen fills it, and the back
        // buffer at the mode's size is stretched over it when presented. The
        // border can change only outside full screen, hence the order.
        if (full_screen) {
            window_.set_style(platform::WindowStyle::Popup);
            window_.set_full_screen(true);
        } else {
            window_.set_full_screen(false);
            window_.set_style(platform::WindowStyle::Captioned);
        }
        window_.set_topmost(full_screen);
    }
    if (RenderCore* render_core = RenderCore::instance()) render_core->deallocate();
    // A failed reset leaves the device lost; the next frame's check recovers it.
    if (!device->reset_device()) return false;
    device->restore_render_resources();

    if (!full_screen_) {
        const WindowRect rect = get_window_rect();
        window_.move_resize(rect.x, rect.y, rect.width, rect.height);
        window_.set_topmost(true);
    }
    window_.show_normal();
    return true;
}

bool get_clipboard_text(std::string& text) {
    std::string utf8;
    if (!platform::get_clipboard_text(utf8)) return false;
    text = narrow_from_utf8(utf8);
    return true;
}

bool set_clipboard_text(const std::string& text) {
    return platform::set_clipboard_text(utf8_from_narrow(text));
}

bool set_clipboard_wide_text(const std::u16string& text) {
    return platform::set_clipboard_text(utf8_from_wide(text));
}
