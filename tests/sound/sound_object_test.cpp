#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/sound/sound.h"
#include "core/sound/sound_services.h"
#include "support/log_capture.h"
#include "support/scoped_instance.h"
#include "support/stream_bytes.h"

namespace sound_object_test {

// The record's offsets: the 3D block, then flags, volume and the name's length.
constexpr size_t kFlagsOffset = 64;
constexpr size_t kNameLengthOffset = 72;

std::string saved(Sound& sound) {
    MemoryStream stream;
    EXPECT_GT(sound.save(stream), 0);
    return bytes_of(stream);
}

// Loads the bytes into the sound; the result of the load.
int32_t load(Sound& sound, const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return sound.load(stream);
}

// The waypoints a teleport finds.
class WaypointServices : public SoundServices {
public:
    bool find_waypoint(const char* name, Vector3& position) override {
        if (std::string(name) != "gate") return false;
        position = Vector3{4.0f, 0.0f, -2.0f};
        return true;
    }
};

// Sounds of no alias: they never connect, but keep every state of their own.
class SoundObjectTest : public ::testing::Test {
protected:
    LogCapture log;
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
};

TEST_F(SoundObjectTest, ConstructionSetsLoopAnd3DBits) {
    const struct {
        bool loop;
        bool is_3d;
        uint32_t flags;
    } cases[] = {{false, false, 0},
                 {true, false, Sound::kLoop},
                 {false, true, Sound::k3D | Sound::kAttenuated},
                 {true, true, Sound::kLoop | Sound::k3D | Sound::kAttenuated}};
    for (const auto& c : cases) {
        Sound sound(nullptr, "door", c.loop, c.is_3d);
        EXPECT_EQ(sound.flags, c.flags);
        EXPECT_EQ(sound.volume, 100.0f);
        EXPECT_STREQ(sound.get_name(), "door");
        EXPECT_EQ(sound.get_type(), kObjectSound);
        EXPECT_FALSE(sound.blend().active);
        EXPECT_EQ(sound.blend().value, 0.0f);
    }
}

TEST_F(SoundObjectTest, RecordRoundTripsButForTheFlagsTheLoadChanges) {
    Sound original(nullptr, "engine hum", true, true);
    original.set_position(Vector3{1.0f, 2.0f, 3.0f});
    original.flags |=
        Sound::kPlaying | Sound::kConnected | Sound::kPushed | Sound::kMuted | Sound::kInHandler;
    original.volume = 35.0f;
    original.set_fade(1.5f, 0.25f);
    ASSERT_TRUE(original.set_event(kOnPlay, "engine_started"));
    ASSERT_TRUE(original.set_event(kOnStop, "engine_stopped"));
    const std::string bytes = saved(original);
    // Block, flags, volume, name, envelope, 24 handler lengths and two names.
    EXPECT_EQ(bytes.size(), 64u + 4 + 4 + 1 + 10 + BlenderHeader::kSavedSize + 24 * 2 + 14 + 14);
    EXPECT_EQ(value_at<uint32_t>(bytes, 0), 64u);

    Sound loaded(nullptr, "", false, false);
    ASSERT_EQ(load(loaded, bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(loaded.flags, Sound::kLoop | Sound::k3D | Sound::kAttenuated | Sound::kPositionSet |
                                Sound::kPositionChanged | Sound::kPlaying | Sound::kRestored);
    EXPECT_STREQ(loaded.own_name.c_str(), "engine hum");
    EXPECT_EQ(loaded.volume, 35.0f);
    EXPECT_EQ(loaded.params3d.position.z, 3.0f);
    EXPECT_TRUE(loaded.blend().active);
    EXPECT_STREQ(loaded.script().events.get_event(kOnStop), "engine_stopped");

    // Everything but the flags is written back as it was read.
    std::string again = saved(loaded);
    ASSERT_EQ(again.size(), bytes.size());
    EXPECT_EQ(again.substr(0, kFlagsOffset), bytes.substr(0, kFlagsOffset));
    EXPECT_EQ(again.substr(kFlagsOffset + 4), bytes.substr(kFlagsOffset + 4));
}

TEST_F(SoundObjectTest, ASavedNameLongerThanItsFieldIsCutAndReadPast) {
    Sound original(nullptr, "x", false, false);
    ASSERT_TRUE(original.set_event(kOnStop, "after_the_name"));
    std::string bytes = saved(original);
    bytes.replace(kNameLengthOffset, 2, std::string(1, static_cast<char>(200)) + std::string(200, 'a'));

    Sound loaded(nullptr, "", false, false);
    EXPECT_EQ(load(loaded, bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(loaded.own_name.str(), std::string(127, 'a'));
    EXPECT_STREQ(loaded.script().events.get_event(kOnStop), "after_the_name");
}

TEST_F(SoundObjectTest, ASavedNameRunningPastTheRecordIsRefused) {
    Sound original(nullptr, "x", false, false);
    std::string bytes = saved(original).substr(0, kNameLengthOffset);
    bytes += static_cast<char>(250);
    bytes += "only a few bytes";

    Sound loaded(nullptr, "kept", false, false);
    EXPECT_LT(load(loaded, bytes), 0);
    EXPECT_STREQ(loaded.own_name.c_str(), "kept");
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 1u);
}

TEST_F(SoundObjectTest, AHandlerIsSetOnce) {
    Sound sound(nullptr, "door", false, false);
    EXPECT_TRUE(sound.set_event(kOnPlay, "opened"));
    EXPECT_FALSE(sound.set_event(kOnPlay, "opened_again"));
    EXPECT_TRUE(log.contains(
        "Can't set event class SoundScript::[door].onPlay = [opened_again]: Already assigned to [opened]"));
    EXPECT_FALSE(sound.set_event(kOnStop, ""));
    EXPECT_TRUE(log.contains("Can't set event class SoundScript::[door].onStop to []"));
}

TEST_F(SoundObjectTest, SetFadeArmsTheEnvelopeAndFadeOutEndsIt) {
    Sound once(nullptr, "once", false, false);
    once.set_fade(2.0f, 0.5f);
    BlenderHeader& envelope = once.blend();
    EXPECT_TRUE(envelope.active);
    EXPECT_EQ(envelope.value, 0.0f);
    EXPECT_EQ(envelope.start, 0.5);
    EXPECT_DOUBLE_EQ(envelope.fade_in.rate, 0.5);
    // Without data the sound lasts 0 s: the envelope ends 0.2 s past its start.
    EXPECT_DOUBLE_EQ(envelope.end, 0.7);

    Sound looping(nullptr, "loop", true, false);
    looping.set_fade(1.0f, 0.0f);
    EXPECT_TRUE(looping.blend().active);
    EXPECT_LT(looping.blend().end, 0.0);

    // A running envelope fades out from now; 0 puts it at rest.
    looping.blend().value = 1.0f;
    looping.blend().elapsed = 3.0;
    looping.fade_out(0.5f);
    EXPECT_DOUBLE_EQ(looping.blend().end, 3.0);
    EXPECT_DOUBLE_EQ(looping.blend().fade_out.rate, 2.0);
    EXPECT_EQ(looping.blend().low, 0.0f);
    looping.fade_out(0.0f);
    EXPECT_FALSE(looping.blend().active);
    EXPECT_EQ(looping.blend().value, 0.0f);
}

TEST_F(SoundObjectTest, SmallMovesAreIgnoredUntilApplied) {
    Sound sound(nullptr, "step", false, true);
    EXPECT_FALSE(sound.set_position(Vector3{0.01f, 0.0f, 0.0f}));
    EXPECT_NE(sound.flags & Sound::kPositionSet, 0u);
    EXPECT_EQ(sound.params3d.position.x, 0.0f);
    EXPECT_TRUE(sound.set_position(Vector3{1.0f, 0.0f, 0.0f}));
    // A change not yet applied takes any move.
    EXPECT_TRUE(sound.set_position(Vector3{1.01f, 0.0f, 0.0f}));
    EXPECT_EQ(sound.params3d.position.x, 1.01f);
}

TEST_F(SoundObjectTest, TeleportGoesToANamedWaypoint) {
    WaypointServices services;
    ScopedInstance<SoundServices> installed{&services};
    Sound sound(nullptr, "bell", false, true);
    EXPECT_TRUE(sound.teleport("gate"));
    EXPECT_EQ(sound.params3d.position.x, 4.0f);
    EXPECT_EQ(sound.params3d.position.z, -2.0f);

    EXPECT_FALSE(sound.teleport(""));
    EXPECT_TRUE(log.contains("Fail teleport sound to empty destination: [bell]->NULL"));
    EXPECT_FALSE(sound.teleport("nowhere"));
    EXPECT_TRUE(
        log.contains("Required waypoint with name [nowhere] to execute TELEPORT for Sound object [bell]"));
}

TEST_F(SoundObjectTest, PushAndPopPairUp) {
    Sound sound(nullptr, "door", false, false);
    EXPECT_FALSE(sound.pop());
    EXPECT_TRUE(log.contains("Sound [door] not registered: Can't pop"));
    EXPECT_TRUE(sound.push());
    EXPECT_FALSE(sound.push());
    EXPECT_TRUE(log.contains("Sound [door] already registered: Cant push twice"));
    EXPECT_TRUE(sound.pop());
    EXPECT_EQ(sound.flags & Sound::kPushed, 0u);
}

TEST_F(SoundObjectTest, AReleasedSoundIsLeftAlone) {
    Sound sound(nullptr, "door", false, false);
    sound.flags |= Sound::kAutorelease;
    CurrentTime time(0.1);
    // An autorelease sound that no longer plays is released by its next pass.
    EXPECT_TRUE(sound.simulate(time, 0));
    EXPECT_EQ(sound.flags & (Sound::kAutorelease | Sound::kReleased), Sound::kReleased);
}

TEST_F(SoundObjectTest, TheScriptFaceOutlivesItsSound) {
    auto sound = std::make_unique<Sound>(nullptr, "door", false, false);
    std::shared_ptr<SoundScript> face = sound->shared_script();
    EXPECT_EQ(face->live_owner("name"), sound.get());
    sound.reset();
    EXPECT_EQ(face->live_owner("name"), nullptr);
    EXPECT_TRUE(log.contains("Can't call Sound:name(): its sound was deleted"));
    EXPECT_TRUE(face->events.is_empty(kOnPlay));
}

}  // namespace sound_object_test
