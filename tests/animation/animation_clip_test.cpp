/*
 * Builds ".ani4" clips in memory with a writer, reads them back through AnimationClip and checks
 * the fields, log lines and sampled key values that come out. The first tests hand the bytes
 * straight to the reader; the last ones pack them as resources and load them by name through
 * AnimationDataManager, where a matching ".events" text can add further events. A LogCapture has
 * to exist before the call whose lines a test compares, and resources have to be added before
 * build() runs. The expected log texts contain the clip name, frame range and value indexes, so a
 * change of wording in the reader shows up here.
 */
#include "core/animation/animation_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "support/animation_writer.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/resource_instance_double.h"

namespace {

// Returns whatever the reader returns: the tests expect the number of bytes consumed for a clip
// that loads and -1 for one that is refused. The stream gets a pointer into bytes, so the string
// must live through the call, which also holds for a temporary such as writer.bytes(). The name is
// the one that shows up in log lines as [walk].
int32_t read_clip(const std::string& bytes, AnimationClip& clip, const char* name = "walk") {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return clip.read(stream, name);
}

// Plain copy of an event's three values, so that a whole list can be compared in one expectation,
// order included.
struct EventValues {
    std::string name;
    int32_t from;
    int32_t to;
    bool operator==(const EventValues& o) const { return name == o.name && from == o.from && to == o.to; }
};

// GoogleTest picks up this operator when a comparison fails and prints "footstep 1..2" instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const EventValues& e) {
    return out << e.name << " " << e.from << ".." << e.to;
}

std::vector<EventValues> event_values(const AnimationClip& clip) {
    std::vector<EventValues> out;
    for (const AnimationEvent& e : clip.events) out.push_back({e.name.str(), e.from, e.to});
    return out;
}

// ---- the ".ani4" reader

TEST(AnimationClipFile, FlagsDecideWhetherTheClipLoads) {
    struct Case {
        uint32_t flags;
        bool loads;
    };
    // Bits 1 to 3 together (0xE) still load, while bit 4 or the top bit alone makes the reader
    // refuse the clip.
    const Case cases[] = {
        {Ani4Writer::kLoops | Ani4Writer::kReferenceSpeed, true},
        {0xE, true},
        {0x10, false},
        {0x80000000u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        LogCapture log;
        Ani4Writer writer(10, c.flags);
        // The same speed is requested in each case, but the clip is expected to report 2.5 just
        // where kReferenceSpeed is set and 0 otherwise.
        writer.track("root").keys(kPositionX, 0, {1.0f}).reference_speed(2.5f);
        const std::string bytes = writer.bytes();
        AnimationClip clip;
        const int32_t read = read_clip(bytes, clip);
        if (c.loads) {
            // A result equal to the full size proves that no trailing bytes were left unread,
            // whether or not the flags call for a reference speed.
            EXPECT_EQ(read, static_cast<int32_t>(bytes.size()));
            EXPECT_EQ(clip.loops(), (c.flags & Ani4Writer::kLoops) != 0);
            EXPECT_EQ(clip.reference_speed, (c.flags & Ani4Writer::kReferenceSpeed) ? 2.5f : 0.0f);
            EXPECT_TRUE(log.texts().empty());
        } else {
            EXPECT_EQ(read, -1);
            EXPECT_EQ(log.texts(), std::vector<std::string>{
                                       "Animation flags format invalid. Please re-export this animation"});
        }
    }
}

// Ten frames give the valid range 0..9, so -5 becomes 0 and 12 becomes 9. Both ends of one event
// are wrong here, which yields two log lines; the 1 in [1:footstep] is the event's zero-based
// index. The event is kept after clamping, and its neighbours stay untouched.
TEST(AnimationClipFile, EventsOutsideTheFramesAreClampedWithOneLineEach) {
    LogCapture log;
    Ani4Writer writer(10);
    // The last name fills its whole field, without a terminator.
    const std::string full(128, 'e');
    // A 128-character name leaves no room for a terminator, so it is expected back cut to 127
    // characters.
    writer.event("sound=door", 2, 4).event("footstep", -5, 12).event(full, 1, 1);
    AnimationClip clip;
    ASSERT_GT(read_clip(writer.bytes(), clip), 0);
    EXPECT_EQ(
        event_values(clip),
        (std::vector<EventValues>{{"sound=door", 2, 4}, {"footstep", 0, 9}, {full.substr(0, 127), 1, 1}}));
    EXPECT_EQ(
        log.texts(),
        (std::vector<std::string>{
            "Invalid animation event range [walk][1:footstep] range: from=-5, but must be in range "
            "[0..9]. Changed to 0",
            "Invalid animation event range [walk][1:footstep] range: to=12, but must be in range [0..9]. "
            "Changed to 9"}));
}

TEST(AnimationClipFile, EveryComponentKeepsItsOwnKeys) {
    // Distinct keys per component show the file's rotation-before-scale order
    // landing in the record's scale-before-rotation order.
    Ani4Writer writer(4, Ani4Writer::kLoops);
    writer.track("bip01").keys(kPositionX, 0, {1}).keys(kPositionY, 0, {2}).keys(kPositionZ, 0, {3});
    writer.keys(kRotationX, 0, {0.1f}).keys(kRotationY, 0, {0.2f}).keys(kRotationZ, 0, {0.3f});
    writer.keys(kRotationW, 0, {0.4f}).keys(kScaleX, 0, {5}).keys(kScaleY, 0, {6}).keys(kScaleZ, 0, {7});
    // The second track covers clip frames 1..2 and has one key for each of them; it also proves
    // that the reader finds the start of the next track correctly.
    writer.track("bip01 head", 1, 2).keys(kPositionY, 0, {8, 9});
    // The two records are filled with different bytes, so reading byte 175 of the second one as
    // 0xCD shows that the reader steps by the right record size.
    writer.record(0xAB).record(0xCD);
    Ani4Writer::Attachment dust;
    dust.name = "dust";
    dust.particle = "p_dust";
    dust.bone = "bip01";
    dust.scale[1] = 3;
    // One attachment against two spare ones: the different counts reveal a reader that mixes up
    // the two lists.
    writer.attachment(dust).spare_attachment(dust).spare_attachment(dust).event("footstep", 1, 2);
    const std::string bytes = writer.bytes();

    AnimationClip clip;
    ASSERT_EQ(read_clip(bytes, clip), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(clip.tracks.count(), 2);
    EXPECT_EQ(clip.find_track("bip01 head"), 1);
    EXPECT_EQ(clip.frame_count, 4);
    // Four frames have three steps between them at 25 steps per second, so the clip lasts 0.12 s,
    // not 4/25.
    EXPECT_FLOAT_EQ(clip.duration(), 3.0f / 25.0f);
    EXPECT_EQ(clip.records.count(), 2);
    EXPECT_EQ(clip.records[1].bytes[175], 0xCD);
    ASSERT_EQ(clip.attachments.count(), 1);
    EXPECT_STREQ(clip.attachments[0].particle.c_str(), "p_dust");
    EXPECT_EQ(clip.attachments[0].size.y, 3.0f);
    EXPECT_EQ(clip.spare_attachments.count(), 2);
    EXPECT_EQ(event_values(clip), (std::vector<EventValues>{{"footstep", 1, 2}}));

    // None of the ten wanted values equals its identity counterpart, so a component that sampling
    // skips cannot pass unnoticed.
    Transform40 pose = transform40_identity();
    sample_bone_keys(clip, 0, 0, pose);
    const float got[10] = {pose.position.x, pose.position.y, pose.position.z, pose.scale.x,
                           pose.scale.y,    pose.scale.z,    pose.rotation.x, pose.rotation.y,
                           pose.rotation.z, pose.rotation.w};
    // Listed in the order of got: position, scale, rotation. The squares of the rotation values
    // add up to 0.3, not 1, so the exact comparison also shows that sampling hands back stored
    // keys without normalising them.
    const float want[10] = {1, 2, 3, 5, 6, 7, 0.1f, 0.2f, 0.3f, 0.4f};
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(got[i], want[i]) << "component " << i;
}

// Tries each length from 0 up to one byte short of the whole file. The clip has a track, keys, a
// record, an event, both kinds of attachment and a reference speed, so the cut falls inside each
// of these sections at some point. A section missing from this clip would go untested, so a new
// one in the format belongs here too.
TEST(AnimationClipFile, EveryCutShortFileIsRefused) {
    Ani4Writer writer(3, Ani4Writer::kReferenceSpeed);
    writer.track("root").keys(kPositionX, 0, {1, 2, 3}).record(1).event("footstep", 0, 2);
    Ani4Writer::Attachment spark;
    spark.name = "spark";
    writer.attachment(spark).spare_attachment(spark).reference_speed(1.5f);
    const std::string bytes = writer.bytes();
    LogCapture log;
    for (size_t size = 0; size < bytes.size(); ++size) {
        AnimationClip clip;
        EXPECT_LT(read_clip(bytes.substr(0, size), clip), 0) << size << " bytes";
    }
}

TEST(AnimationClipFile, DamagedFieldsRefuseTheClip) {
    // Three keys on one component give a pool of three stored values with valid indexes 0..2. The
    // damage is applied after that, either to a channel's value range or to the track itself. The
    // lambdas passed in capture nothing, which is what lets them convert to a function pointer.
    auto with_track = [](void (*damage)(Ani4Writer&)) {
        Ani4Writer writer(5);
        writer.track("root").keys(kPositionX, 0, {1, 2, 3});
        damage(writer);
        return writer.bytes();
    };
    std::string huge_count = Ani4Writer(5).bytes();
    // The writer has no tracks, so the count was zero and is now at least 127, with no track data
    // to back it.
    huge_count[8] = '\x7F';  // the track count's first byte
    std::string negative_count = Ani4Writer(5).bytes();
    // Four 0xFF bytes read as -1 in a signed 32-bit count, whatever the byte order.
    negative_count.replace(8, 4, "\xFF\xFF\xFF\xFF");
    struct Case {
        const char* name;
        std::string bytes;
        std::string line;
    };
    // The key ranges break the pool limits in three ways: the last index is 3, the first index is
    // 3 while the last is a valid 2, and the last index is below zero. An empty line text means
    // that the refusal must log something but its wording is left open.
    const Case cases[] = {
        {"last key past the pool", with_track([](Ani4Writer& w) { w.channel(kPositionY, 0, 1, 3); }),
         "Invalid animation [walk] bone [root] keys: values 1..3 outside the 3 stored values"},
        {"first key past the pool", with_track([](Ani4Writer& w) { w.channel(kRotationW, 0, 3, 2); }),
         "Invalid animation [walk] bone [root] keys: values 3..2 outside the 3 stored values"},
        {"keys ending below the pool", with_track([](Ani4Writer& w) { w.channel(kScaleZ, 0, 0, -2); }),
         "Invalid animation [walk] bone [root] keys: values 0..-2 outside the 3 stored values"},
        {"bone name of 128", with_track([](Ani4Writer& w) { w.tracks()[0].bone = std::string(128, 'b'); }),
         ""},
        {"more tracks than bytes", huge_count, ""},
        {"negative track count", negative_count, ""},
        {"no frames", Ani4Writer(0).bytes(), "Invalid animation [walk]: 0 frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        AnimationClip clip;
        EXPECT_EQ(read_clip(c.bytes, clip), -1);
        // Has to be an ASSERT, because back() on an empty vector is undefined.
        ASSERT_FALSE(log.texts().empty());
        if (!c.line.empty()) {
            // Compares the final line alone, so the reader may log others before it.
            EXPECT_EQ(log.texts().back(), c.line);
        }
    }
}

// ---- key sampling

TEST(KeySampling, FramesOutsideTheKeysTakeTheNearestRunEnd) {
    // The track covers clip frames 5..12; its x keys start at local frame 2.
    Ani4Writer writer(20);
    // Local frame 2 of a track that starts at clip frame 5 is clip frame 7, so the keys 10, 11 and
    // 12 stand at clip frames 7, 8 and 9.
    writer.track("root", 5, 12).keys(kPositionX, 2, {10, 11, 12});
    AnimationClip clip;
    ASSERT_GT(read_clip(writer.bytes(), clip), 0);
    // Frames 0 to 6 take the first key and 10 to 19 the last. Frames 0 and 19 lie outside the
    // track's own 5..12 as well, and they are held at the same ends instead of being rejected.
    const struct {
        int32_t frame;
        float x;
    } cases[] = {{0, 10}, {5, 10}, {6, 10}, {7, 10}, {8, 11}, {9, 12}, {10, 12}, {12, 12}, {19, 12}};
    for (const auto& c : cases) {
        Transform40 pose = transform40_identity();
        sample_bone_keys(clip, 0, c.frame, pose);
        EXPECT_EQ(pose.position.x, c.x) << "frame " << c.frame;
    }
}

TEST(KeySampling, ComponentsWithoutKeysKeepTheCallersValues) {
    Ani4Writer writer(3);
    writer.track("root").keys(kScaleX, 0, {2, 4, 6});
    AnimationClip clip;
    ASSERT_GT(read_clip(writer.bytes(), clip), 0);
    // Start values that differ from the identity separate "left alone" from "reset". Position and
    // the y scale keep theirs, and the x scale takes its key for frame 1, which is 4. Rotation
    // behaves differently: with no rotation keys the halves are replaced by the identity, so x
    // becomes 0 and w becomes 1.
    Transform40 pose{Quaternion{0.5f, 0.5f, 0.5f, 0.5f}, Vector3{7, 8, 9}, Vector3{1.5f, 1.5f, 1.5f}};
    sample_bone_keys(clip, 0, 1, pose);
    EXPECT_EQ(pose.position.x, 7);
    EXPECT_EQ(pose.position.z, 9);
    EXPECT_EQ(pose.scale.x, 4);
    EXPECT_EQ(pose.scale.y, 1.5f);
    EXPECT_EQ(pose.rotation.x, 0);
    EXPECT_EQ(pose.rotation.w, 1);
}

TEST(ClipRootMatrix, IsTheRootTrackAtFrameZero) {
    // A quarter turn about z (x goes to y), scale 2, 3, 4; frame 1 differs.
    const float s = std::sqrt(0.5f);
    Ani4Writer writer(2);
    // The root is the second track on purpose, so taking track 0 would fail. The keys that follow
    // belong to the track added last.
    writer.track("bip01").track("root");
    writer.keys(kRotationZ, 0, {s, 0}).keys(kRotationW, 0, {s, 1});
    writer.keys(kScaleX, 0, {2, 1}).keys(kScaleY, 0, {3, 1}).keys(kScaleZ, 0, {4, 1});
    writer.keys(kPositionX, 0, {1, 0}).keys(kPositionY, 0, {2, 0}).keys(kPositionZ, 0, {3, 0});
    AnimationClip clip;
    ASSERT_GT(read_clip(writer.bytes(), clip), 0);
    Matrix4x3 m{};
    ASSERT_TRUE(clip.root_matrix(m));
    // Each axis is turned, then scaled: x (1,0,0) becomes (0,2,0), y (0,1,0) becomes (-3,0,0) and
    // z stays (0,0,4), followed by the position. The keys at frame 1 would give a plain identity
    // matrix instead.
    const float want[12] = {0, 2, 0, -3, 0, 0, 0, 0, 4, 1, 2, 3};
    const Vector3 rows[4] = {m.x_axis, m.y_axis, m.z_axis, m.position};
    for (int32_t i = 0; i < 12; ++i) {
        // i / 3 picks the row and i % 3 the component, so element 3 is the x of the y axis, -3. A
        // tolerance is needed because the square root of 0.5 is rounded.
        const Vector3& row = rows[i / 3];
        const float got = i % 3 == 0 ? row.x : i % 3 == 1 ? row.y : row.z;
        EXPECT_NEAR(got, want[i], 1e-5f) << "element " << i;
    }
}

TEST(ClipRootMatrix, NeedsATrackNamedExactlyRoot) {
    Ani4Writer writer(2);
    // The clip itself loads without a "root" track; asking for the matrix is what fails, and the
    // differing capital letter is enough to miss the name.
    writer.track("Root").keys(kPositionX, 0, {1});
    AnimationClip clip;
    ASSERT_GT(read_clip(writer.bytes(), clip), 0);
    LogCapture log;
    Matrix4x3 m{};
    EXPECT_FALSE(clip.root_matrix(m));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Required root bone for animation"});
}

// ---- the ".events" text and the repository

class ClipContent : public ResourceContentTest {};

// An event line needs digits at its very start, two dots, one single space, a non-empty name and a
// closing newline; a line that misses any of these adds nothing, and reading goes on with the next
// one. The name stops at a carriage return, a tab or the byte 0x80. A number too large for 32 bits
// becomes 2147483647, and an end below the start is accepted.
TEST_F(ClipContent, EventsTextLinesOfTheRightShapeAddEvents) {
    const std::string long_name(200, 'n');
    struct Case {
        const char* text;
        std::vector<EventValues> events;
    };
    const std::vector<Case> cases = {
        {"3..7 footstep\r\n", {{"footstep", 3, 7}}},
        {"3..7  footstep\n", {}},
        {"3.7 footstep\n", {}},
        {"a3..7 footstep\n", {}},
        {"3..7 footstep", {}},
        {"3..7 \n", {}},
        {"3..7 foot step\tx\n", {{"foot step", 3, 7}}},
        {"3..7 foot\x80step\n", {{"foot", 3, 7}}},
        {"3..7 \x80step\n", {}},
        {"1..2 sound=step\nbad line\n10..20 footstep\n\n5..6 last",
         {{"sound=step", 1, 2}, {"footstep", 10, 20}}},
        {"99999999999..0 big\n", {{"big", 2147483647, 0}}},
    };
    // Resources are named clip0, clip1 and so on, so the index links each text to its expected
    // events in the second loop.
    for (size_t i = 0; i < cases.size(); ++i) add(".events", "clip" + std::to_string(i), cases[i].text);
    add(".events", "long", "0..1 " + long_name + "\n");
    ASSERT_TRUE(build());

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        AnimationClip clip;
        // True is expected even where no line qualifies, so the result does not tell whether any
        // events were added.
        EXPECT_TRUE(clip.read_events_text(("clip" + std::to_string(i)).c_str()));
        EXPECT_EQ(event_values(clip), cases[i].events);
    }
    AnimationClip clip;
    EXPECT_TRUE(clip.read_events_text("long"));
    ASSERT_EQ(clip.events.count(), 1);
    // The 200-character name is cut to 127, the same limit as in the binary file.
    EXPECT_EQ(clip.events[0].name.str(), long_name.substr(0, 127));
}

TEST_F(ClipContent, HeaderLoadAppendsTheTextEventsUnclamped) {
    Ani4Writer walk(10, Ani4Writer::kLoops);
    walk.track("root").keys(kPositionZ, 0, {0, 1}).event("footstep", 2, 3);
    add(".ani4", "walk", walk.bytes());
    // The clip has frames 0..9, so this range lies wholly outside; the clamping done for the
    // file's own events does not apply to text events, which are appended after them.
    add(".events", "walk", "50..60 late\n");
    add(".ani4", "idle", Ani4Writer(5).bytes());
    add(".ani4", "broken", Ani4Writer(5, 0x10).bytes());
    ASSERT_TRUE(build());

    LogCapture log;
    AnimationDataManager clips;
    AnimationClip* clip = clips.find_or_create("walk")->load_clip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(event_values(*clip), (std::vector<EventValues>{{"footstep", 2, 3}, {"late", 50, 60}}));
    // A second load returns the same clip, and the events must not be appended again.
    EXPECT_EQ(clips.find_or_create("walk")->load_clip(), clip);

    AnimationClip* idle = clips.find_or_create("idle")->load_clip();
    ASSERT_NE(idle, nullptr);
    // A clip without an ".events" text has no events, and its absence is not logged.
    EXPECT_TRUE(idle->events.empty());
    EXPECT_TRUE(log.texts().empty());

    // The refusal travels up: the reader logs the flags line, the loader adds the line with the
    // clip name, load_clip() returns null and the entry is marked unavailable.
    X4AnimData* broken = clips.find_or_create("broken");
    EXPECT_EQ(broken->load_clip(), nullptr);
    EXPECT_TRUE(broken->entry.has(kResourceUnavailable));
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"Animation flags format invalid. Please re-export this animation",
                                        "Fail read animation data [broken] header"}));
    clips.release_all();
}

// Names sort by character code, so the capital R of "Run" comes before "idle"; an order that
// ignored case would put "idle" first. Four calls leave three items because the second "walk"
// finds the first one. A name without a file still gets its item, logs one line and never has its
// header loaded.
TEST_F(ClipContent, RepositoryMakesEachClipOnceInNameOrder) {
    add(".ani4", "walk", Ani4Writer(2).bytes());
    add(".ani4", "Run", Ani4Writer(2).bytes());
    ASSERT_TRUE(build());
    LogCapture log;
    AnimationDataManager clips;
    EXPECT_EQ(clips.release_stage(), 4);
    EXPECT_EQ(clips.allocation_stage(), 10);
    X4AnimData* walk = clips.find_or_create("walk");
    clips.find_or_create("Run");
    clips.find_or_create("idle");
    EXPECT_EQ(clips.find_or_create("walk"), walk);
    ASSERT_EQ(clips.count(), 3);
    EXPECT_STREQ(clips.item(0)->name(), "Run");
    EXPECT_STREQ(clips.item(1)->name(), "idle");
    EXPECT_STREQ(clips.item(2)->name(), "walk");
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{
                  "Fail while create animation data [idle]: Resource file [idle.ani4] not found"});
    EXPECT_FALSE(clips.item(1)->entry.has(kResourceHeaderLoaded));
}

}  // namespace
