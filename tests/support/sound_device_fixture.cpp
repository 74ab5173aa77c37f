/*
 * Drives a sound device from clocks the test moves. initialize() ties a null output to the
 * device's audio object, and advance() moves the clocks, then pulls the same seconds through it.
 * Without an audio object there is no output and mixing does nothing.
 */
#include "support/sound_device_fixture.h"

#include "core/foundation/sound_lock.h"

bool TestSoundServices::find_waypoint(const char* name, Vector3& position) {
    // A null name is looked up as the empty string; a miss leaves position untouched.
    auto found = waypoints.find(name ? name : "");
    if (found == waypoints.end()) return false;
    position = found->second;
    return true;
}

CurrentTime sound_time(double time, double delta) {
    CurrentTime snapshot(-1.0);
    for (ClockSnapshot* clock : {&snapshot.game, &snapshot.world, &snapshot.real}) {
        clock->time = time;
        clock->delta = delta;
        clock->remaining = delta;
    }
    return snapshot;
}

SoundDeviceFixture::SoundDeviceFixture(bool initialize_now) {
    // Set before the device starts, so streaming finds the pause from the outset.
    services.paused = true;
    if (initialize_now) {
        EXPECT_TRUE(initialize());
        log.logger().clear();
    }
}

SoundDeviceFixture::~SoundDeviceFixture() {
    release();
}

bool SoundDeviceFixture::initialize() {
    output_.reset();
    const bool initialized = device.initialize();
    if (device.audio()) output_ = std::make_unique<platform::NullAudioOutput>(*device.audio());
    return initialized;
}

bool SoundDeviceFixture::release() {
    output_.reset();
    return device.release();
}

void SoundDeviceFixture::advance(double seconds) {
    {
        SoundLockGuard guard;
        for (Time* clock : {static_cast<Time*>(&clocks.game_clock), static_cast<Time*>(&clocks.world_clock),
                            static_cast<Time*>(&clocks.real_clock)}) {
            clock->time += seconds;
            // Time adds up but delta is replaced: two calls of 0.5 from zero leave time 1.0 and
            // delta 0.5.
            clock->delta = seconds;
        }
    }
    mix(seconds);
}

void SoundDeviceFixture::mix(double seconds) {
    if (output_) output_->advance(seconds);
}
