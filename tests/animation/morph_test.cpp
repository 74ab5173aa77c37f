#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/animation/animation_core.h"
#include "core/animation/model_animator.h"
#include "core/animation/model_morph.h"
#include "core/animation/morph_data_manager.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/stored_names.h"
#include "support/lip_writer.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/script_content.h"
#include "support/test_objects.h"

namespace {

using Texts = std::vector<std::string>;
using Frame = LipTrackBytes::Frame;

// A model with a name alone, given no record or scene; a test that needs a scene assigns one
// itself. The name shows up in the log lines and in the voice name "hero.morph".
class Speaker : public Model {
public:
    explicit Speaker(const char* name) : Model(name) {}
};

// Voices as the owner's scene would keep them; a test sets their lengths and
// ends their playing.
class TestVoices : public MorphVoices {
public:
    // What add() was given and whether the voice plays; add() on a name already present replaces
    // the entry and leaves it stopped.
    struct Voice {
        std::string resource;
        bool playing = false;
    };

    bool exists(Model& /*owner*/, const char* name) override { return voices.count(name) > 0; }
    bool add(Model& /*owner*/, const char* name, const char* resource) override {
        voices[name] = Voice{resource, false};
        return true;
    }
    bool remove(Model& /*owner*/, const char* name) override { return voices.erase(name) > 0; }
    // Returns the value just assigned, so playing succeeds for any name. The map's operator[] also
    // inserts an unknown name, here and in stop() and is_playing(); remove() is what takes a name
    // out again, which the tests see as an empty map.
    bool play(Model& /*owner*/, const char* name) override { return voices[name].playing = true; }
    void stop(Model& /*owner*/, const char* name) override { voices[name].playing = false; }
    bool is_playing(Model& /*owner*/, const char* name) override { return voices[name].playing; }
    // One length serves all voices, whatever the name, so a test sets seconds before it plays a
    // morph.
    float length(Model& /*owner*/, const char* /*name*/) override { return seconds; }

    std::map<std::string, Voice> voices;
    float seconds = 0;
};

// Writing leaves the stream at its end, so it is rewound before the track reads it. The result is
// that of track.read(): the number of bytes taken when the data is good.
int32_t read_bytes(const std::string& bytes, LipTrack& track) {
    MemoryStream stream;
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.set_position(0);
    return track.read(stream);
}

// A track's repository and one speaking model, with the voices and the game clock installed.
class MorphTest : public ResourceContentTest {
protected:
    // Adds the tracks before build(), so that the repository can find them by name. "hello" has
    // 100 frames at the default rate, "two" has 50 frames at 25 a second, and "empty" has no frame
    // at all.
    void SetUp() override {
        ResourceContentTest::SetUp();
        add(".lip", "hello", LipTrackBytes::at_rate(LipTrackBytes::numbered(100)).bytes());
        // 2 s of frames whose weights count the frame.
        add(".lip", "two", LipTrackBytes::at_rate(LipTrackBytes::numbered(50), 25.0).bytes());
        add(".lip", "empty", LipTrackBytes::at_rate({}).bytes());
        ASSERT_TRUE(build());
    }

    // Drops the morph while the core its track came from still holds its data; only then is the
    // core released.
    void TearDown() override {
        current.reset();
        core.release();
        ResourceContentTest::TearDown();
    }

    // Destroys the previous morph before creating the next, so a reference returned by an earlier
    // call is no longer valid. The track must be one that SetUp added: for an unknown name
    // create_model_morph gives null, which would be dereferenced here.
    LipSyncMorph& make(const char* track) {
        current.reset();
        std::unique_ptr<ModelMorph> made = create_model_morph(speaker, track);
        current.reset(static_cast<LipSyncMorph*>(made.release()));
        return *current;
    }

    // Pushes before playing, because play() refuses a morph that is not on its track.
    LipSyncMorph& playing(const char* track) {
        LipSyncMorph& made = make(track);
        EXPECT_TRUE(made.push());
        EXPECT_TRUE(made.play());
        return made;
    }

    // Starts from a buffer of zeros, so zeros in the result may mean closed lips or nothing
    // written; last_update tells the two apart. The first call after play() sets the start time,
    // and later calls are measured from it: with "two", calls at 1.0 and 2.6 give 1.6 s * 25 =
    // frame 40.
    std::vector<float> weights_at(double time) {
        float weights[8] = {};
        last_update = current->advance(time, weights, 8);
        return std::vector<float>(weights, weights + 8);
    }

    // Members are destroyed in reverse order, so a ScopedInstance placed after the object it
    // installs is gone before that object is. The same order lets the morph in current go before
    // the speaker it refers to.
    AnimationCore core;
    ScopedInstance<AnimationCore> core_installed{&core};
    TestVoices voices;
    ScopedInstance<MorphVoices> voices_installed{&voices};
    TimeSystem clocks;
    ScopedInstance<TimeSystem> clocks_installed{&clocks};
    Speaker speaker{"hero"};
    std::unique_ptr<LipSyncMorph> current;  // the morph make() made last
    // What the last advance() returned: whether it wrote weights.
    bool last_update = false;
    // Captures from the fixture's construction on, so SetUp is included; the tests that compare
    // the whole log rely on SetUp logging nothing.
    LogCapture log;
};

}  // namespace

// ---- the ".lip" stream

TEST(LipTrack, ReadsWhatItsWriterWrote) {
    LipTrack track;
    const std::string bytes = LipTrackBytes::at_rate(LipTrackBytes::numbered(3)).bytes();
    ASSERT_EQ(read_bytes(bytes, track), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(track.frames.count(), 3);
    EXPECT_EQ(track.frames[2].weights[0], 2.0f);
    EXPECT_EQ(track.frames[2].weights[7], -2.0f);
    // The step is the share of the track that one frame takes, here 1/3 for three frames, and does
    // not depend on the rate.
    EXPECT_DOUBLE_EQ(track.step, 1.0 / 3);

    MemoryStream written;
    EXPECT_EQ(track.write(written), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(stream_text(written), bytes);
}

TEST(LipTrack, RefusesCountsItsDataCannotHold) {
    // Two frames of eight floats take 64 bytes. A count of 3 is the smallest that runs past them,
    // 0xFFFFFFFF reads as -1 in a signed 32-bit count, and 0x7FFFFFFF times 32 bytes no longer
    // fits in 32 bits, so a size check has to survive that product. The last case cuts off the
    // frames and the count, and fails without a log line.
    LipTrackBytes damaged = LipTrackBytes::at_rate(LipTrackBytes::numbered(2));
    const struct {
        int64_t count;
        size_t cut;  // bytes taken off the end
        const char* line;
    } cases[] = {
        {0xFFFFFFFF, 0, "Lip track with -1 frames is longer than its data"},
        {3, 0, "Lip track with 3 frames is longer than its data"},
        {0x7FFFFFFF, 0, "Lip track with 2147483647 frames is longer than its data"},
        {-1, 64 + 4, ""},  // the stored count kept, and cut off
    };
    for (const auto& c : cases) {
        LogCapture log;
        damaged.count_override = c.count;
        std::string bytes = damaged.bytes();
        bytes.resize(bytes.size() - c.cut);
        std::unique_ptr<LipTrack> track;
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.set_position(0);
        // A failed read returns a negative number and leaves the pointer null, so a caller never
        // gets a partly filled track.
        EXPECT_LT(read_lip_track(stream, track), 0) << c.count;
        EXPECT_EQ(track, nullptr);
        EXPECT_EQ(log.texts(), *c.line ? Texts{c.line} : Texts{}) << c.count;
    }
}

// The length is 1 / rate as a float: a rate that gives none, or one too long
// to hold, leaves the track silent.
TEST(LipTrack, ARateThatCannotTimeTheFramesIsSilent) {
    // The rate counts whole tracks per second, not frames: 22050 / 256 / 100 is about 0.861, which
    // makes the track last about 1.16 s.
    const struct {
        double rate;
        bool silent;
    } cases[] = {
        {22050.0 / 256.0 / 100.0, false},
        {0.0, true},
        {-1.0, true},
        {std::numeric_limits<double>::infinity(), true},
        {1e78, true},    // 1e-78 s is no float
        {1e-300, true},  // 1e300 s neither
    };
    for (const auto& c : cases) {
        LipTrack track;
        // One frame is enough to keep the track from being silent for want of frames, so the rate
        // alone decides the result.
        track.frames.append(LipFrame{});
        track.rate = c.rate;
        EXPECT_EQ(track.silent(), c.silent) << c.rate;
        EXPECT_EQ(track.duration() == 0.0f, c.silent) << c.rate;
    }
}

TEST(LipTrack, FramesBlendChannelByChannel) {
    LipFrame a{};
    LipFrame b{};
    for (int32_t i = 0; i < kLipChannelCount; ++i) {
        a.weights[i] = 1.0f;
        b.weights[i] = static_cast<float>(i);
    }
    LipFrame out{};
    // The factor is the share of the first frame, not of the second: channel 4 gives 0.25 * 1 +
    // 0.75 * 4 = 3.25.
    lip_frame_lerp(a, b, out, 0.25f);
    EXPECT_FLOAT_EQ(out.weights[0], 0.25f);
    EXPECT_FLOAT_EQ(out.weights[4], 0.25f + 0.75f * 4);
}

// ---- pushing on the track

TEST_F(MorphTest, PushRefusesASecondPushAndAnInvalidTrack) {
    LipSyncMorph& morph = make("hello");
    EXPECT_TRUE(morph.push());
    EXPECT_TRUE(morph.pushed());
    EXPECT_FALSE(morph.push());
    // Goes straight to the track, past the morph's own check, and is refused there too with a
    // slightly different line; hence the two texts below.
    EXPECT_FALSE(morph.track.push(morph));
    EXPECT_EQ(log.texts(), (Texts{"Can't push morph [hero] twice", "Can't push model morph [hero] twice"}));

    // This instance is built by hand for a name without content, so its push fails on validity.
    // Both the reason and the failed push are logged, and the morph stays unpushed.
    X4MorphAnimationDataInstance missing("nobody");
    LipSyncMorph stranger(missing, speaker);
    EXPECT_FALSE(missing.push(stranger));
    EXPECT_FALSE(stranger.pushed());
    EXPECT_TRUE(log.contains("Can't push leap morpher: resourse [nobody] is invalid"));
    EXPECT_TRUE(log.contains("Can't push model morph [hero] instance to repository"));
}

// Uses a valid track whose reference list refuses the morph, which leaves the list as the one
// cause of failure. The morph must not be marked as pushed before the list has taken it, or a
// later pop would look for a reference that is not there.
TEST_F(MorphTest, AMorphTheListCannotTakeStaysUnpushed) {
    class FullTrack : public X4MorphAnimationDataInstance {
    public:
        using X4MorphAnimationDataInstance::X4MorphAnimationDataInstance;

    protected:
        bool add_reference(X4ResourceInstance& /*morph*/) override { return false; }
    };
    FullTrack track("hello");
    LipSyncMorph morph(track, speaker);
    EXPECT_FALSE(morph.push());
    EXPECT_FALSE(morph.pushed());
    EXPECT_EQ(track.references.count(), 0);
    EXPECT_EQ(log.texts(), Texts{"Can't push model morph [hero] instance to repository"});
}

TEST_F(MorphTest, PopTakesTheMorphOffItsTrack) {
    LipSyncMorph& morph = make("hello");
    EXPECT_FALSE(morph.track.pop(morph));
    EXPECT_EQ(log.texts(), Texts{"Can't pop model morph [hero]: push first"});
    ASSERT_TRUE(morph.push());
    EXPECT_EQ(morph.track.references.count(), 1);
    EXPECT_TRUE(morph.track.pop(morph));
    EXPECT_FALSE(morph.pushed());
    EXPECT_EQ(morph.track.references.count(), 0);
}

TEST_F(MorphTest, ReleasingUnreferencedDataFreesTracksNoMorphSpeaks) {
    LipSyncMorph& morph = playing("hello");
    X4MorphAnimationDataInstance* idle = core.morphs().find_or_create("two");
    // Both tracks are loaded first, so that what differs after the release is only that a morph is
    // pushed on one of them.
    ASSERT_NE(idle->load_track(), nullptr);
    ASSERT_NE(morph.track.load_track(), nullptr);

    core.release_unreferenced_animations();
    EXPECT_EQ(idle->track(), nullptr);
    // The loaded flag has to go together with the data; the load_track() at the end shows that the
    // freed track can be loaded again.
    EXPECT_FALSE(idle->entry.has(kResourceHeaderLoaded));
    EXPECT_NE(morph.track.track(), nullptr);
    EXPECT_NE(idle->load_track(), nullptr);
}

TEST_F(MorphTest, TrackSourcesAreNotCompiledInGame) {
    EXPECT_FALSE(core.morphs().compile("voices/hello.trk"));
    EXPECT_EQ(log.texts(), (Texts{"Leap synchronization DB compilation NOT possible in game",
                                  "Fail to import morph data from file [voices/hello.trk]"}));
}

TEST_F(MorphTest, AMissingTrackMakesNoMorph) {
    EXPECT_EQ(create_model_morph(speaker, "nobody"), nullptr);
    EXPECT_EQ(log.texts(), Texts{"leap morpher[nobody]: resource is invalid"});
}

// ---- playing and stopping

TEST_F(MorphTest, PlayAndStopRefuseTheWrongState) {
    // Walks through the states in order: not pushed, pushed but not playing, then playing. The
    // four refusals are logged in that order, and stopping gives a different line depending on
    // whether the push or the play is missing.
    LipSyncMorph& morph = make("hello");
    EXPECT_FALSE(morph.play());
    EXPECT_FALSE(morph.stop_track());
    ASSERT_TRUE(morph.push());
    EXPECT_FALSE(morph.stop_track());
    // Close to the 1.161 s of the lips, so that play() adds no line about different durations to
    // the log compared below.
    voices.seconds = 1.16f;
    EXPECT_TRUE(morph.play());
    EXPECT_FALSE(morph.play());
    EXPECT_EQ(log.texts(),
              (Texts{"Can't play morph [hero]: push first", "Can't stop morph [hero]: push and play first",
                     "Can't stop morph [hero]: not played", "Morph [hero] already played"}));
}

TEST_F(MorphTest, PlayStartsTheVoiceNamedAfterTheOwner) {
    voices.seconds = 1.16f;
    LipSyncMorph& morph = playing("hello");
    // The voice is named after the model plus ".morph", while its resource is the name of the
    // track.
    ASSERT_EQ(voices.voices.count("hero.morph"), 1u);
    EXPECT_EQ(voices.voices["hero.morph"].resource, "hello");
    EXPECT_TRUE(voices.voices["hero.morph"].playing);
    EXPECT_TRUE(morph.is_playing());

    // Stopping removes the voice altogether instead of just silencing it, so the map ends up
    // empty.
    EXPECT_TRUE(morph.stop_track());
    EXPECT_FALSE(morph.is_playing());
    EXPECT_TRUE(voices.voices.empty());
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(MorphTest, WarnsWhenVoiceAndLipsDifferByMoreThanATenth) {
    // The lips last 2.0 s. Voices of 2.2 and 1.85 s are 0.2 and 0.15 s off and get a warning; 2.05
    // s is 0.05 s off and does not. The line prints one decimal, so 1.85 appears as 1.9.
    const struct {
        float voice;
        const char* line;
    } cases[] = {
        {2.2f, "The [two] Lip file (2.0 sec) and Voice file (2.2 sec) has DIFFERENT durations"},
        {2.05f, ""},
        {1.85f, "The [two] Lip file (2.0 sec) and Voice file (1.9 sec) has DIFFERENT durations"},
        {2.0f, ""},
    };
    for (const auto& c : cases) {
        // Hides the fixture's log for one round, so a line from one case is not counted in the
        // next.
        LogCapture log;
        voices.voices.clear();
        voices.seconds = c.voice;
        playing("two");
        EXPECT_EQ(log.texts(), *c.line ? Texts{c.line} : Texts{}) << c.voice;
        current->stop_track();
    }
}

TEST_F(MorphTest, WithoutAVoiceTheLipsStillPlay) {
    // Replaces the fixture's voices with none for this test. Playing must still succeed and the
    // updates must still write weights.
    ScopedInstance<MorphVoices> no_voices{nullptr};
    LipSyncMorph& morph = playing("hello");
    EXPECT_TRUE(morph.is_playing());
    weights_at(5.0);
    EXPECT_TRUE(last_update);
}

namespace {

// Scene sounds whose payload is their flag word; playing sets 0x2.
class VoiceSceneServices : public SceneServices {
public:
    // Keeps the given flags as the sound's payload, so sound_flags() reports playing as soon as
    // play_sound() has set the bit. The alias is recorded because it carries the track's name.
    GameObject* create_sound(int32_t /*channel*/, const char* name, const char* alias,
                             uint32_t flags) override {
        aliases.push_back(alias);
        auto* sound = new TestObject(name, kObjectSound);
        sound->payload = flags;
        return sound;
    }
    uint32_t sound_flags(GameObject& sound) override { return static_cast<TestObject&>(sound).payload; }
    bool play_sound(GameObject& sound) override {
        static_cast<TestObject&>(sound).payload |= kPlaying;
        return true;
    }
    void stop_sound(GameObject& sound) override { static_cast<TestObject&>(sound).payload &= ~kPlaying; }
    float sound_length(GameObject& /*sound*/) override { return seconds; }
    bool sound_muted() override { return false; }

    static constexpr uint32_t kPlaying = 0x2;
    Texts aliases;
    float seconds = 0;
};

}  // namespace

TEST_F(MorphTest, TheVoiceIsASoundOfTheOwnersSceneInRowOne) {
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> repository_installed(&repository);
    VoiceSceneServices services;
    ScopedInstance<SceneServices> services_installed(&services);
    // Puts the scene's own voices in place of the fixture's TestVoices, so the voice becomes a
    // real sound object of the speaker's scene.
    ScopedInstance<MorphVoices> scene_voices(&scene_morph_voices());
    Scene scene{"room"};
    speaker.scene = &scene;
    services.seconds = 2.2f;

    LipSyncMorph& morph = playing("two");
    ASSERT_EQ(scene.find_sound(1, "hero.morph"), 0);
    auto& voice = static_cast<TestObject&>(*object_from_handle(scene.sound_rows[1][0]));
    EXPECT_EQ(services.aliases, Texts{"two"});
    EXPECT_TRUE(voice.payload & VoiceSceneServices::kPlaying);
    EXPECT_EQ(log.texts(),
              Texts{"The [two] Lip file (2.0 sec) and Voice file (2.2 sec) has DIFFERENT durations"});

    // Starts the clock at 1.0, so 3.5 is 2.5 s in, past the 2.0 s of lips. The morph still counts
    // as playing because the sound's flag is set; once the flag is cleared, the next update stops
    // the morph and takes the sound out of row 1.
    weights_at(1.0);
    weights_at(3.5);
    EXPECT_TRUE(morph.is_playing());
    voice.payload &= ~VoiceSceneServices::kPlaying;
    weights_at(3.6);
    EXPECT_FALSE(morph.is_playing());
    EXPECT_EQ(scene.find_sound(1, "hero.morph"), -1);
    // The scene is local to this test and the speaker outlives it, so the pointer is cleared
    // before the scene goes.
    speaker.scene = nullptr;
}

// ---- the weights over time

TEST_F(MorphTest, AHundredFramesAtTheDefaultRateLastAboutOnePointOneSix) {
    voices.seconds = 1.16f;
    LipSyncMorph& morph = playing("hello");
    EXPECT_NEAR(morph.get_duration(), 100 / (22050.0 / 256.0), 1e-5);

    const double start = 10.0;
    const double half = morph.get_duration() / 2.0;
    // Offsets from the start with the frame they fall on. They do not run forward in time, half
    // the length coming before a quarter, so the weights must follow from the time given and not
    // from earlier updates.
    const struct {
        double at;
        float channel0;
    } cases[] = {
        {0, 0},
        {half, 50},
        {half / 2, 25},
        // Half way from frame 10 to frame 11.
        {10.5 * morph.get_duration() / 100, 10.5f},
    };
    weights_at(start);
    for (const auto& c : cases) {
        const std::vector<float> weights = weights_at(start + c.at);
        EXPECT_TRUE(last_update);
        EXPECT_NEAR(weights[0], c.channel0, 1e-3) << c.at;
        EXPECT_NEAR(weights[7], -c.channel0, 1e-3) << c.at;
    }
    EXPECT_TRUE(speaker.flags & Model::kElementsDirty);
}

TEST_F(MorphTest, AfterTheEndTheLipsCloseAndStopOnceTheVoiceIsOver) {
    voices.seconds = 2.0f;
    LipSyncMorph& morph = playing("two");
    weights_at(1.0);
    EXPECT_NEAR(weights_at(2.6)[0], 40.0f, 1e-3);

    // 2.5 s after the start the track is over and zeros are written to close the lips, but the
    // morph goes on until its voice ends.
    EXPECT_EQ(weights_at(3.5), std::vector<float>(8, 0.0f));
    EXPECT_TRUE(morph.is_playing());
    voices.voices["hero.morph"].playing = false;
    EXPECT_EQ(weights_at(3.6), std::vector<float>(8, 0.0f));
    // The update that stops the morph still reports a write, so its zeros reach the caller.
    EXPECT_TRUE(last_update);
    EXPECT_FALSE(morph.is_playing());
    EXPECT_TRUE(voices.voices.empty());
}

TEST_F(MorphTest, ASilentTrackWritesNothing) {
    // A track without frames can be pushed and played, but its updates return false and leave the
    // caller's weights alone.
    LipSyncMorph& morph = playing("empty");
    EXPECT_TRUE(morph.is_playing());
    EXPECT_EQ(morph.get_duration(), 0.0f);
    weights_at(1.0);
    EXPECT_FALSE(last_update);
}

TEST_F(MorphTest, AModelsVoiceMovesItsAnimatorsLips) {
    speaker.flags |= Model::kShown | Model::kQualityVisible;
    auto owned = std::make_unique<ModelAnimator>(speaker);
    ModelAnimator& animator = *owned;
    speaker.animator = std::move(owned);
    voices.seconds = 2.0f;

    // voice() creates, pushes and plays the morph in one call and returns the voice's length.
    EXPECT_FLOAT_EQ(speaker.voice("two"), 2.0f);
    ASSERT_NE(speaker.morph, nullptr);
    EXPECT_TRUE(speaker.test_voice());
    CurrentTime time(0.0);
    // The first simulate() fixes the start at 4.0, so 5.6 is 1.6 s in: frame 40 at 25 a second.
    time.game.time = 4.0;
    speaker.simulate(time, 0);
    time.game.time = 5.6;
    speaker.simulate(time, 0);
    EXPECT_NEAR(animator.lip_sync_weights[0], 40.0f, 1e-3);
    EXPECT_NEAR(animator.lip_sync_weights[7], -40.0f, 1e-3);

    // Stopping undoes all that voice() set up: the morph is gone, the animator's lips are back at
    // zero, the voice is removed and the track has no reference left.
    speaker.stop_voice();
    EXPECT_EQ(speaker.morph, nullptr);
    EXPECT_EQ(animator.lip_sync_weights[0], 0.0f);
    EXPECT_TRUE(voices.voices.empty());
    EXPECT_EQ(core.morphs().find("two")->references.count(), 0);

    // An unknown track returns a length of 0 and leaves the model without a morph.
    EXPECT_FLOAT_EQ(speaker.voice("nobody"), 0.0f);
    EXPECT_EQ(speaker.morph, nullptr);
    EXPECT_TRUE(log.contains("leap morpher[nobody]: resource is invalid"));
    speaker.animator.reset();
}

// A speaking model a script hides goes silent with closed lips, and stays so
// when shown again; hidden a second time, it pops without a complaint.
TEST_F(MorphTest, AHiddenSpeakerStopsItsVoiceAndItsLips) {
    RenderObjectRegistry registry;
    X4ModelData record{"talker", registry};
    record.entry.data = std::make_unique<X4ModelDefault>();
    // No files: the record stands loaded as it is.
    record.entry.flags = (record.entry.flags & ~kResourceUnavailable) | kResourceHeaderLoaded;
    Scene scene{"room"};
    // Its room is entered: shown again, the speaker is pushed at once.
    scene.set_pushed(true);
    Model talker(record, scene, "talker_1");
    auto owned = std::make_unique<ModelAnimator>(talker);
    ModelAnimator& animator = *owned;
    talker.animator = std::move(owned);
    voices.seconds = 2.0f;
    ASSERT_TRUE(talker.push());
    ASSERT_TRUE(talker.pushed());
    ASSERT_FLOAT_EQ(talker.voice("two"), 2.0f);
    CurrentTime time(0.0);
    time.game.time = 4.0;
    talker.simulate(time, 0);
    time.game.time = 4.6;
    talker.simulate(time, 0);
    // 0.6 s after the start at 25 frames a second is frame 15, so the lips are open when the model
    // is hidden.
    ASSERT_NEAR(animator.lip_sync_weights[0], 15.0f, 1e-3);

    // The first round hides a speaking model; the second hides one whose morph is back on the
    // track but silent.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(talker.show(false, 0));
        EXPECT_FALSE(talker.pushed());
        EXPECT_FALSE(talker.test_voice());
        EXPECT_TRUE(voices.voices.empty());
        EXPECT_EQ(core.morphs().find("two")->references.count(), 0);
        for (const bool shown : {false, true}) {
            if (shown) ASSERT_TRUE(talker.show(true, 0));
            // Had the track kept running, 4.8 and 5.2 would be frames 20 and 30 in the first
            // round, so zeros here mean that it really stopped.
            for (const double at : {4.8, 5.2}) {
                time.game.time = at + round;
                talker.simulate(time, 0);
                EXPECT_EQ(animator.lip_sync_weights[0], 0.0f) << "shown " << shown << " at " << at;
            }
        }
        EXPECT_TRUE(talker.pushed());
        // Hiding takes the morph off its track but keeps it, and showing the model pushes it again
        // without playing it.
        EXPECT_EQ(core.morphs().find("two")->references.count(), 1);
        EXPECT_FALSE(talker.test_voice());
    }
    EXPECT_EQ(log.texts_with(kSeverityError), Texts{});
    talker.show(false, 0);
    talker.release_morph();
    talker.animator.reset();
}

// ---- save and load

TEST_F(MorphTest, ALoadedMorphResumesWhereItWasSaved) {
    voices.seconds = 2.0f;
    playing("two");
    weights_at(10.0);
    // Saving reads the game clock, so it is set to the moment of the save, 1.5 s after the start
    // at 10.0.
    clocks.game_clock.time = 11.5;
    MemoryStream saved;
    ASSERT_GT(current->save(saved), 0);
    const std::vector<float> at_save = weights_at(11.5);

    saved.set_position(0);
    // A saved morph begins with a tag and the name of its track. Both are read before load(),
    // because the name is needed to create the morph that loads the rest.
    int32_t tag = 0;
    Name128 track;
    ASSERT_GT(read_value(saved, tag), 0);
    EXPECT_EQ(tag, ModelMorph::kSavedTag);
    ASSERT_GT(read_name8(saved, track, "morph track"), 0);
    EXPECT_STREQ(track.c_str(), "two");
    LipSyncMorph& loaded = make(track.c_str());
    ASSERT_GT(loaded.load(saved), 0);
    // The start is stored relative to the clock at the save: 10.0 - 11.5 = -1.5. The first update
    // after loading turns it back into a time on the current clock.
    EXPECT_DOUBLE_EQ(loaded.start, -1.5);
    EXPECT_FALSE(loaded.pushed());
    EXPECT_TRUE(loaded.is_playing());

    // Pushed again by its owner and saved before its first update, it writes the same bytes.
    ASSERT_TRUE(loaded.push());
    MemoryStream again;
    loaded.save(again);
    EXPECT_EQ(stream_text(again), stream_text(saved));

    // At 100.0, far from the old clock, the loaded morph is still 1.5 s into the track: 1.5 * 25 =
    // 37.5, half way between two frames.
    EXPECT_EQ(weights_at(100.0), at_save);
    EXPECT_NEAR(at_save[0], 37.5f, 1e-3);
}

TEST_F(MorphTest, AModelPushesItsLoadedMorphWithItself) {
    voices.seconds = 2.0f;
    LipSyncMorph& morph = playing("two");
    // Recreates the state after a load, playing but not pushed. Both sides are cleared, the
    // morph's flag and the track's list, so the single reference found later comes from the
    // model's push.
    morph.set_pushed(false);
    morph.track.references.list.free();
    // The model takes over the morph through a plain pointer, and release_morph() at the end frees
    // it; current no longer owns it.
    speaker.morph = current.release();
    speaker.flags |= Model::kShown | Model::kQualityVisible;

    EXPECT_TRUE(speaker.push());
    EXPECT_TRUE(morph.pushed());
    EXPECT_EQ(morph.track.references.count(), 1);
    EXPECT_TRUE(log.texts().empty());
    speaker.release_morph();
}

TEST_F(MorphTest, AModelSavedSpeakingAMissingTrackLoadsWithoutAMorph) {
    ScopedInstance<AnimationServices> animators(&model_animator_services());
    RenderObjectRegistry registry;
    X4ModelData record{"talker", registry};
    record.entry.data = std::make_unique<X4ModelDefault>();
    Scene scene{"room"};
    Model model(record, scene, "talker_1");
    // The track was there when the game was saved.
    X4MorphAnimationDataInstance gone("gone");
    auto speaking = std::make_unique<LipSyncMorph>(gone, model);
    // Set directly, since play() would refuse a morph that was not pushed.
    speaking->flags = LipSyncMorph::kPlaying;
    model.morph = speaking.release();
    model.light_set.assign("evening");
    MemoryStream saved;
    const int32_t written = model.save(saved);
    ASSERT_GT(written, 0);

    Model loaded(record, scene, nullptr);
    saved.set_position(0);
    // Loading takes exactly as many bytes as were written, so the data of the morph that could not
    // be made is consumed and does not shift what follows.
    EXPECT_EQ(loaded.load(saved), written);
    EXPECT_EQ(loaded.morph, nullptr);
    EXPECT_STREQ(loaded.light_set.c_str(), "evening");
    EXPECT_TRUE(log.contains("leap morpher[gone]: resource is invalid"));
    // The track instance is declared after the model and so is destroyed before it; the morph that
    // refers to it has to be released first.
    model.release_morph();
}

// ---- the script class

namespace {

class MorphsLua : public ScriptContentTest {
protected:
    // Packs two lip tracks and adds the script registration before start(), so that scripts find
    // the morphs object from the beginning.
    void SetUp() override {
        ScriptContentTest::SetUp();
        PackageWriter::Package& voices = writer.package("[voices_#.bin]").mask("x.bin >> x");
        for (const char* name : {"hello", "bye"})
            writer.add(voices, 0, ".lip", name, LipTrackBytes::at_rate(LipTrackBytes::numbered(2)).bytes());
        add_morphs_script_registration();
        ASSERT_TRUE(start(""));
    }

    // Stores the expression's value as text in a global and reads it back, so numbers are compared
    // as strings, such as "2" for a count. A script that fails gives "<error>".
    std::string eval(const std::string& expression) {
        if (!run("result__ = tostring(" + expression + ")")) return "<error>";
        return global("result__");
    }
};

}  // namespace

TEST_F(MorphsLua, ScriptsListTheLipTracksFromOne) {
    // Indices run from 1 to the count. With two tracks, 0, 3 and -1 lie outside and give the text
    // "Invalid INDEX" instead of a script error.
    const struct {
        const char* expression;
        const char* result;
    } cases[] = {
        {"morphs:classof()", "Morph"},        {"morphs:count()", "2"},
        {"morphs:name(0)", "Invalid INDEX"},  {"morphs:name(3)", "Invalid INDEX"},
        {"morphs:name(-1)", "Invalid INDEX"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;
    const std::string first = eval("morphs:name(1)");
    const std::string second = eval("morphs:name(2)");
    // Either order of the names is accepted, but both must appear, so a list that repeats one
    // track fails.
    EXPECT_TRUE((first == "hello" && second == "bye") || (first == "bye" && second == "hello")) << first;
}
