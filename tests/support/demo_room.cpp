#include "support/demo_room.h"

#include <cstring>

#include "app/loop/main_loop.h"
#include "app/startup/game_core.h"
#include "app/startup/phase_guards.h"
#include "app/window/main_window.h"
#include "core/foundation/logger.h"
#include "core/render/resources/movie_player.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/sound/movie_manager.h"
#include "core/sound/sound_device.h"
#include "platform/system/paths.h"
#include "platform/video/video_clip.h"
#include "platform/window/event_injection.h"

namespace {

// Only a hung decoder makes a frame wait this long.
constexpr int kDecodeWaitMs = 60000;

}  // namespace

DemoRoom::DemoRoom(const std::string& content) {
    executable_.path = platform::to_engine_path(content) + "\\game";
}

DemoRoom::~DemoRoom() {
    if (started_) release_game_guarded();
    // The game never plays into the output once it is gone.
    game_core().close_sound_output();
    if (TimeSystem* clocks = TimeSystem::instance()) clocks->set_counter(nullptr);
}

bool DemoRoom::start() {
    if (TimeSystem* clocks = TimeSystem::instance()) clocks->set_counter(&counter_);
    // As the game runs: the written lines are not kept a second time.
    if (Logger* logger = Logger::instance()) logger->set_capture(false);
    // The sound device starts no streaming thread: each frame runs its pass.
    if (SoundDevice* sound = SoundDevice::instance()) sound->options().streaming_thread = false;
    started_ = true;
    if (!init_system_guarded() || !init_engine_guarded()) return false;
    game_core().game_state = GameCore::kStateGameLoop;
    return ScriptSystem::instance()->engine().run_function("game_start");
}

void DemoRoom::frame() {
    // A playing clip is decoded on a thread of its own: the frame waits until
    // the picture due after its step is there, so a loaded machine does not
    // make the clip run late on the game clock.
    if (auto* movies = dynamic_cast<movie_manager_t*>(MoviePlayer::instance())) {
        if (platform::VideoClip* clip = movies->video())
            clip->wait_decoded(movies->clip_time() + kFrameMs / 1000.0, kDecodeWaitMs);
    }
    ThisMainLoop::instance()->update_frame();
    ScriptSystem::instance()->engine().process_events();
    counter_.ms += kFrameMs;
    sound_output_.advance(kFrameMs / 1000.0);
    // The voices and sounds whose data the output played out end here, and
    // the streams are filled again for the next frame.
    SoundDevice* sound = SoundDevice::instance();
    if (sound && sound->stream_due()) sound->stream_pass();
}

bool DemoRoom::SteppedSoundOutput::open(platform::AudioDevice& device, std::string& /*error*/) {
    output_ = std::make_unique<platform::NullAudioOutput>(device);
    return true;
}

void DemoRoom::SteppedSoundOutput::advance(double seconds) {
    if (!output_) return;
    output_->advance(seconds);
    // Nothing looks at the samples: they are not kept.
    output_->clear();
}

bool DemoRoom::frames_until_logged(const char* text, int limit) {
    for (int i = 0; i < limit; ++i) {
        frame();
        if (logged_since_last_look(text)) return true;
    }
    return false;
}

void DemoRoom::window_frames(int count) {
    for (int i = 0; i < count; ++i) {
        if (ThisMainWindow* window = ThisMainWindow::instance()) {
            while (window->pump_message()) {
            }
        }
        frame();
        // What the pump does after each pass.
        if (ThisMainWindow* window = ThisMainWindow::instance()) window->update_mouse_mode();
    }
}

bool DemoRoom::window_key(int scan_code, const char* text) {
    if (!platform::inject_key(scan_code, true) || (text && !platform::inject_text(text))) return false;
    window_frames(1);
    if (!platform::inject_key(scan_code, false)) return false;
    window_frames(1);
    return true;
}

bool DemoRoom::window_frames_until_logged(const char* text, int limit) {
    for (int i = 0; i < limit; ++i) {
        window_frames(1);
        if (logged_since_last_look(text)) return true;
    }
    return false;
}

bool DemoRoom::logged_since_last_look(const char* text) {
    const Logger* logger = Logger::instance();
    if (!logger) return false;
    // The next look starts after the entry found, so that a later entry of
    // the same frame is still found by it.
    while (looked_at_ < logger->entry_count()) {
        const char* entry = logger->entry(looked_at_++).text;
        if (entry && std::strstr(entry, text)) return true;
    }
    return false;
}

int DemoRoom::log_count_containing(const char* text, int32_t from) {
    const Logger* logger = Logger::instance();
    int count = 0;
    for (int32_t i = from; logger && i < logger->entry_count(); ++i) {
        const char* entry = logger->entry(i).text;
        if (entry && std::strstr(entry, text)) ++count;
    }
    return count;
}

bool DemoRoom::run_lua(const char* code) {
    return ScriptSystem::instance()->engine().execute_code(code);
}

int DemoRoom::log_count(const char* text) {
    const Logger* logger = Logger::instance();
    int count = 0;
    for (int32_t i = 0; logger && i < logger->entry_count(); ++i) {
        const char* entry = logger->entry(i).text;
        if (entry && std::strcmp(entry, text) == 0) ++count;
    }
    return count;
}
