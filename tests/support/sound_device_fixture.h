#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/foundation/vector_math.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_services.h"
#include "core/sound/sound_settings.h"
#include "platform/audio/audio_output.h"
#include "support/log_capture.h"

// What the sound code asks of the game, as the test sets it. The streaming
// thread reads the pause and the window from its own thread.
class TestSoundServices : public SoundServices {
public:
    bool hard_paused() override { return paused.load(); }
    bool window_active() override { return active.load(); }
    bool quitting() override { return quitting_game; }
    const char* scene_name() override { return scene.c_str(); }
    bool find_waypoint(const char* name, Vector3& position) override;

    std::atomic<bool> paused{false};
    std::atomic<bool> active{true};
    bool quitting_game = false;
    std::string scene = "mainmenu";
    std::map<std::string, Vector3> waypoints;
};

// The process-wide sound settings, put back when the object goes.
class ScopedSoundSettings {
public:
    ScopedSoundSettings() : saved_(sound_settings()) {}
    ~ScopedSoundSettings() { sound_settings() = saved_; }
    ScopedSoundSettings(const ScopedSoundSettings&) = delete;
    ScopedSoundSettings& operator=(const ScopedSoundSettings&) = delete;

    SoundDeviceSettings& device() { return sound_settings().device; }

private:
    SoundSettings saved_;
};

// A snapshot with the game, world and real clocks all at the time and delta
// (a time system must be installed, as the fixture does).
CurrentTime sound_time(double time, double delta);

// A sound device on a test clock. The device is installed and initialised
// (unless asked otherwise; the log then starts empty after the start-up
// lines) with a null output on its audio device: advance()
// moves the clocks and pulls the mix for the same seconds. The streaming
// thread rests (the services report a hard pause) so that a test runs the
// streaming passes itself with stream_pass(); let_streaming_run() wakes it.
// The log, an object repository, the time system and the services are
// installed for the fixture's life; sound settings changed through
// `settings` are put back.
class SoundDeviceFixture {
public:
    explicit SoundDeviceFixture(bool initialize = true);
    ~SoundDeviceFixture();
    SoundDeviceFixture(const SoundDeviceFixture&) = delete;
    SoundDeviceFixture& operator=(const SoundDeviceFixture&) = delete;

    // Initialises the device now and attaches the output; the result of
    // SoundDevice::initialize.
    bool initialize();
    // Releases the device (global sounds, packages, audio device); the
    // output goes first.
    bool release();

    // The clocks' snapshot now.
    CurrentTime now() const { return CurrentTime(); }
    double world_time() const { return clocks.world_clock.time; }
    // Moves the game, world and real clocks on by the seconds (under the
    // sound lock, as the streaming thread reads them) and mixes as much.
    void advance(double seconds);
    // Only the output: mixes the seconds without moving the clocks.
    void mix(double seconds);
    // One streaming pass on the test's thread.
    bool stream_pass() { return device.stream_pass(); }
    // The device's update with the clocks' snapshot.
    bool update() { return device.update(now()); }
    void let_streaming_run(bool run) { services.paused = !run; }

    // Null until the device has an audio device.
    platform::NullAudioOutput* output() { return output_.get(); }

    LogCapture log;
    ScopedSoundSettings settings;
    TestSoundServices services;
    TimeSystem clocks;
    ObjectRepository repository;
    SoundDevice device;

private:
    ScopedInstance<SoundServices> installed_services_{&services};
    ScopedInstance<TimeSystem> installed_clocks_{&clocks};
    ScopedInstance<ObjectRepository> installed_repository_{&repository};
    ScopedInstance<SoundDevice> installed_device_{&device};
    std::unique_ptr<platform::NullAudioOutput> output_;
};

// A test with a sound device initialised on the test clock.
class SoundDeviceTest : public ::testing::Test {
protected:
    SoundDeviceFixture sound;
};
