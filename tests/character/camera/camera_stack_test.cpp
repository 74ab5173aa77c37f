/*
 * Checks how camera command texts become shots, how broken texts are reported, and how a shot is
 * stored as a fixed-size record. Parser tests feed a text to a CameraStack and compare the
 * resulting CameraCommand field by field with one built by hand. Failure tests compare the
 * captured log lines as well, because wording and caret column are part of what is expected. A
 * stack that still holds shots logs a line when it is destroyed, so tests that watch the log must
 * mind when they clear it. The record tests write one filled command, look at raw byte offsets and
 * read it back.
 */
#include "core/character/camera/camera_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "support/log_capture.h"
#include "support/stream_bytes.h"

namespace camera_stack_test {

namespace {

// The factor of the command texts, as written there.
constexpr float kDeg = 0.017452778f;

// The trace label tells the two targets of a command apart in a failure, since both go through the
// same three checks.
void expect_target(const CameraTarget& got, const CameraTarget& want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.object_name.str(), want.object_name.str());
    EXPECT_EQ(got.bone_name.str(), want.bone_name.str());
    EXPECT_FLOAT_EQ(got.offset, want.offset);
}

// Uses EXPECT rather than ASSERT, so one run shows every field that differs. A field added to
// CameraCommand goes unchecked by the parser and record tests until it is compared here too.
void expect_command(const CameraCommand& got, const CameraCommand& want) {
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.word.str(), want.word.str());
    EXPECT_FLOAT_EQ(got.duration, want.duration);
    EXPECT_EQ(got.shake_axes, want.shake_axes);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(got.shake_x[i], want.shake_x[i]);
        EXPECT_FLOAT_EQ(got.shake_y[i], want.shake_y[i]);
        EXPECT_FLOAT_EQ(got.shake_z[i], want.shake_z[i]);
        EXPECT_FLOAT_EQ(got.rotation[i], want.rotation[i]);
        EXPECT_FLOAT_EQ(got.pan[i], want.pan[i]);
    }
    EXPECT_FLOAT_EQ(got.blend_time, want.blend_time);
    EXPECT_FLOAT_EQ(got.blend_shape, want.blend_shape);
    EXPECT_EQ(got.screen_blend, want.screen_blend);
    expect_target(got.target, want.target, "target");
    expect_target(got.centre, want.centre, "centre");
    EXPECT_FLOAT_EQ(got.twist, want.twist);
    EXPECT_FLOAT_EQ(got.zoom, want.zoom);
    EXPECT_FLOAT_EQ(got.fov, want.fov);
}

// The offset is the stored value, not the number in the text: the parser scales by 0.01, so ":50"
// is expected as 0.5.
CameraTarget target_of(const char* object, const char* bone, float offset) {
    CameraTarget target;
    target.object_name.assign(object);
    target.bone_name.assign(bone);
    target.offset = offset;
    return target;
}

// A shot at the word with the given flags; the rest at the parser's defaults.
CameraCommand shot(const char* word, uint32_t flags) {
    CameraCommand command;
    command.word.assign(word);
    command.flags = flags;
    return command;
}

// The text is only borrowed, so it must outlive the vector of cases. String literals do, and the
// one built text is static for that reason.
struct ShotCase {
    const char* text;
    CameraCommand want;
};

// The lambda takes the command by value, so a block can change its local command after adding it
// and reuse it for the next text without touching the stored case.
std::vector<ShotCase> shot_cases() {
    std::vector<ShotCase> cases;
    auto add = [&](const char* text, CameraCommand want) { cases.push_back({text, want}); };

    add("[cam1]", shot("cam1", 0x2));
    {
        // 0x2 is missing because the dot before the word takes it away. The blend in front of the
        // bracket gives 0x100, r gives 0x10 and f gives 0x200. Angles are scaled by kDeg, while
        // f20 is taken in hundredths and becomes 0.2.
        CameraCommand c = shot("cam1", 0x100 | 0x10 | 0x200);
        c.blend_time = 2;
        c.blend_shape = 0.5f;
        c.duration = 3;
        c.rotation[0] = 10 * kDeg;
        c.rotation[1] = 5 * kDeg;
        c.fov = 0.2f;
        add("2:0.5[3 .cam1 r10,5 f20]", c);
    }
    {
        CameraCommand c = shot("cam", 0x2 | 0x4);
        // A target without a bone gets "bip01 head" and offset 0. Once a number follows the colon,
        // the bone stays empty and only the offset is set.
        c.target = target_of("hero", "bip01 head", 0);
        add("[cam *hero]", c);
        c.target = target_of("hero", "", 0.5f);
        add("[cam *hero:50]", c);
        // A named bone without a number leaves a tiny offset instead of zero. The product is
        // spelled out because EXPECT_FLOAT_EQ allows only a few units in the last place, so plain
        // 0 would not match.
        c.target = target_of("hero", "bip01_spine", 0.00000001f * 0.01f);
        add("[cam *hero:bip01_spine]", c);
    }
    {
        CameraCommand c = shot("trace", 0x2 | 0x100);
        c.blend_time = 1;
        c.screen_blend = 1;
        add("b1[trace]", c);
        // A bare b still sets 0x100 and the screen blend, with a blend time of 0.
        c.blend_time = 0;
        add("b[trace]", c);
    }
    {
        CameraCommand c = shot("c", 0x2 | 0x10);
        add("[c r]", c);
        // The comma alone skips the first angle, which keeps its default, and 5 goes to the
        // second.
        c.rotation[1] = 5 * kDeg;
        add("[c r,5]", c);
        c = shot("c", 0x2 | 0x20);
        add("[c t]", c);
        // A number with two decimal points is not refused: the twist comes out as -12345 scaled by
        // kDeg, and the parse succeeds without a log line.
        c.twist = -12345 * kDeg;
        add("[c t1.2.3]", c);
        c.twist = -1.5f * kDeg;
        add("[c t-1.5]", c);
    }
    {
        // A second shake of an axis overwrites it; the second value defaults to 1.
        CameraCommand c = shot("c", 0x2);
        // One bit per shaken axis. The first value of a pair is scaled by kDeg, the second is kept
        // as written. A bare $z takes 20 degrees and 1, and the later $x5 also puts the 4 of
        // $x30,4 back to 1.
        c.shake_axes = 0x1 | 0x2 | 0x4;
        c.shake_x[0] = 5 * kDeg;
        c.shake_x[1] = 1;
        c.shake_y[0] = 10 * kDeg;
        c.shake_y[1] = 2;
        c.shake_z[0] = 20 * kDeg;
        c.shake_z[1] = 1;
        add("[c $x30,4 $x5 $y10,2 $z]", c);
    }
    {
        CameraCommand c = shot("c", 0x2 | 0x8);
        // A number straight after @ is an offset in hundredths with both names empty, so 150 gives
        // 1.5. A blank may stand before the sign.
        c.centre = target_of("", "", 1.5f);
        add("[c @150]", c);
        c.centre = target_of("", "", -0.25f);
        add("[c @ -25]", c);
        c.centre = target_of("door", "hinge", 0.00000001f * 0.01f);
        add("[c @door:hinge]", c);
    }
    {
        CameraCommand c = shot("c", 0x2 | 0x40 | 0x80);
        c.zoom = -0.3f;
        c.pan[0] = 0.1f;
        c.pan[1] = -0.2f;
        add("[c z-30 p10,-20]", c);
        // A bare z still sets its flag, so a zoom of 0 that was asked for differs from no zoom at
        // all.
        c.zoom = 0;
        c.pan[0] = 0;
        c.pan[1] = 0.05f;
        add("[c z p,5]", c);
    }
    // The marks count only in this order. In "!.cam" the first sets 0x1 and the dot clears 0x2,
    // but after a leading dot the exclamation mark already belongs to the word.
    add("[!.cam]", shot("cam", 0x1));
    add("[.!cam]", shot("!cam", 0));
    add("[]", shot("", 0x2));
    {
        // Blanks, CR and LF stand between the tokens.
        CameraCommand c = shot("cam", 0x2 | 0x100 | 0x4);
        c.blend_time = 1;
        c.blend_shape = 2;
        c.duration = 4;
        c.target = target_of("hero", "", 0.1f);
        add("\r\n 1 : 2 [4  cam \n *hero : 10 ]  \r\n", c);
    }
    // Blanks alone are a valid text and give one shot with an empty word, unlike the empty string,
    // which is refused in a later test.
    add("   ", shot("", 0x2));
    {
        // A word of 200 letters is cut to 127 without an error, which leaves room for the
        // terminator in the 128 bytes the record gives it.
        const std::string word(127, 'w');
        static const std::string text = "[" + std::string(200, 'w') + "]";
        add(text.c_str(), shot(word.c_str(), 0x2));
    }
    return cases;
}

TEST(CameraStack, ParsesEachShotIntoItsFields) {
    for (const ShotCase& c : shot_cases()) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        CameraStack stack;
        // ASSERT, because indexing the stack below makes sense only once one shot is known to be
        // there.
        ASSERT_TRUE(stack.parse(c.text));
        ASSERT_EQ(stack.count(), 1);
        expect_command(stack[0], c.want);
        EXPECT_TRUE(log.texts().empty());
        // Without this the destructor would log the line about an unreleased stack.
        stack.clear();
    }
}

TEST(CameraStack, ShotsFollowInTheirOrderAndEntriesAnswerWhereTheNextBegins) {
    const char* text = "[3 cam1] 2:0.5[.cam2]\r\n";
    CameraStack stack;
    ASSERT_TRUE(stack.parse(text));
    ASSERT_EQ(stack.count(), 2);
    EXPECT_EQ(stack[0].word.str(), "cam1");
    EXPECT_EQ(stack[0].duration, 3.0f);
    EXPECT_EQ(stack[1].word.str(), "cam2");
    EXPECT_EQ(stack[1].flags, 0x100u);

    // A second parse appends.
    ASSERT_TRUE(stack.parse("[cam3]"));
    ASSERT_EQ(stack.count(), 3);
    EXPECT_EQ(stack[2].word.str(), "cam3");
    stack.clear();
    EXPECT_EQ(stack.count(), 0);

    CameraCommand first;
    // Entries answer the offset of the next one, with blanks skipped. "[3 cam1]" takes offsets 0
    // to 7 and the blank is at 8, so the answer is 9. The second entry also takes the trailing CR
    // and LF and ends at the text length.
    EXPECT_EQ(CameraStack::parse_entry(first, text, 0), 9);
    CameraCommand second;
    EXPECT_EQ(CameraStack::parse_entry(second, text, 9), static_cast<int32_t>(std::strlen(text)));
    EXPECT_EQ(second.word.str(), "cam2");
    CameraCommand broken;
    // An entry that fails answers -1, which cannot be mistaken for an offset.
    EXPECT_EQ(CameraStack::parse_entry(broken, "[cam", 0), -1);
}

// The three lines of one report: the message, the text, the caret line.
std::vector<std::string> report(const std::string& message, const std::string& text, int32_t column) {
    // The column counts from zero and equals the number of blanks before the caret, so column 4
    // puts it under the fifth character.
    return {message, text, std::string(static_cast<size_t>(column), ' ') + "^"};
}

// Some failures are reported twice, first by the inner step and then by the one around it. Both
// reports repeat the whole text and the same column, which makes six lines instead of three.
std::vector<std::string> reports(const std::string& text, const std::string& message, int32_t column,
                                 const char* second = nullptr) {
    std::vector<std::string> lines = report(message, text, column);
    if (second) {
        const std::vector<std::string> more = report(second, text, column);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    return lines;
}

TEST(CameraStack, ErrorsReportTheirLinesWithTheCaretAndFreeEveryShot) {
    const char* kEnd = "Expected end of camera position word '['";
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // Columns count through the whole text, not the failing entry: in "[2 a][-0.5 b]" the minus
    // sign is at 6. When the text simply runs out, the caret goes under its last character, as
    // with column 4 for "[cam1".
    const std::vector<Case> cases = {
        {"[cam1", reports("[cam1", "Unexpected EOL : Await for text end", 4, "Unexpected EOL")},
        {"[", reports("[", "Unexpected EOL at -1: Await for text", 0, "Unexpected EOL")},
        {"[cam1]]", reports("[cam1]]", "Await for '[' symbol", 6)},
        {"[c]x", reports("[c]x", "Await for '[' symbol", 3)},
        {"[cam1 q]", reports("[cam1 q]", "Unexpected symbol", 6, kEnd)},
        {"[cam1 ", reports("[cam1 ", "Unexpected EOL", 5)},
        {"[cam1 t5", reports("[cam1 t5", "Unexpected EOL: Await for float end", 7, kEnd)},
        {"[3", reports("[3", "Unexpected EOL: Await for float end", 1)},
        {"2", reports("2", "Unexpected EOL: Await for float end", 0)},
        {"b", reports("b", "Unexpected EOL: Await for float", 0)},
        {"[c r r]", reports("[c r r]", "Camera rotation already defined", 5, kEnd)},
        {"[c *a *b]", reports("[c *a *b]", "Camera target already defined", 6, kEnd)},
        {"[c @1 @2]", reports("[c @1 @2]", "Camera rotation center already defined", 6, kEnd)},
        {"[c t1 t2]", reports("[c t1 t2]", "Camera twist already defined", 6, kEnd)},
        {"[c z1 z2]", reports("[c z1 z2]", "Camera zoom  already defined", 6, kEnd)},
        {"[c f1 f2]", reports("[c f1 f2]", "Camera fov already defined", 6, kEnd)},
        {"[c p p]", reports("[c p p]", "Camera pan already defined", 5, kEnd)},
        {"[c f", reports("[c f", "Unexpected FOV EOL", 3, kEnd)},
        {"[c f12", reports("[c f12", "Unexpected FOV EOL", 5, kEnd)},
        {"[c *]", reports("[c *]", "Unexpected EOL at 4: Await for text", 4, kEnd)},
        {"[c * ", reports("[c * ", "Unexpected EOL at -1: Await for text", 4, kEnd)},
        {"[c *hero:]", reports("[c *hero:]", "Unexpected EOL at 9: Await for text", 9, kEnd)},
        {"[c *hero", reports("[c *hero", "Unexpected EOL : Await for text end", 7, kEnd)},
        {"[c $w]", reports("[c $w]", "Unknown effect type", 4, kEnd)},
        {"[c r10,", reports("[c r10,", "Unexpected EOL", 6)},
        // A shot that ends before it starts, or blends in backwards, would hold the camera for good.
        {"[-1 shot_a]", reports("[-1 shot_a]", "Camera shot length must not be negative", 1)},
        {"[2 a][-0.5 b]", reports("[2 a][-0.5 b]", "Camera shot length must not be negative", 6)},
        {"-2[shot_a]", reports("-2[shot_a]", "Camera blend time must not be negative", 0)},
        {"b-1:2[shot_a]", reports("b-1:2[shot_a]", "Camera blend time must not be negative", 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CameraStack stack;
        // A shot parsed earlier must be dropped as well when a later text fails, so the count
        // expected at the end is 0, not 1.
        ASSERT_TRUE(stack.parse("[held]"));
        LogCapture log;
        EXPECT_FALSE(stack.parse(c.text.c_str()));
        EXPECT_EQ(log.texts(), c.lines);
        std::vector<std::string> messages;
        // Every third line, starting with the first, is a message. Only those are logged as
        // errors; the text and caret lines must not show up at that severity.
        for (size_t i = 0; i < c.lines.size(); i += 3) messages.push_back(c.lines[i]);
        EXPECT_EQ(log.texts_with(kSeverityError), messages);
        EXPECT_EQ(stack.count(), 0);
    }
}

TEST(CameraStack, EmptyTextIsRefused) {
    // The cast gives both list elements one type; a bare nullptr would keep the loop from deducing
    // it.
    for (const char* text : {"", static_cast<const char*>(nullptr)}) {
        LogCapture log;
        CameraStack stack;
        EXPECT_FALSE(stack.parse(text));
        EXPECT_EQ(log.texts(), std::vector<std::string>{"Expected commands for camera. Found empty string"});
        EXPECT_EQ(stack.count(), 0);
    }
}

TEST(CameraStack, DestroyingAStackThatHoldsShotsReportsIt) {
    const std::string kLine = "Camera stack is not released before destructor call";
    {
        LogCapture log;
        CameraStack stack;
        ASSERT_TRUE(stack.parse("[a][b]"));
        stack.destroy();
        EXPECT_EQ(stack.count(), 0);
        // Destroying gives up the storage too, not just the shots.
        EXPECT_EQ(stack.commands.capacity(), 0);
        // A second call finds nothing to release and must stay silent, so the log still holds a
        // single line.
        stack.destroy();
        EXPECT_EQ(log.texts(), std::vector<std::string>{kLine});
    }
    {
        LogCapture log;
        {
            // The inner scope runs the destructor before the log is checked.
            CameraStack stack;
            ASSERT_TRUE(stack.parse("[a]"));
        }
        EXPECT_EQ(log.texts(), std::vector<std::string>{kLine});
    }
    {
        LogCapture log;
        {
            CameraStack stack;
            ASSERT_TRUE(stack.parse("[a]"));
            // Clearing answers false here, yet it releases the shots, so the destructor has
            // nothing to report.
            EXPECT_FALSE(stack.clear());
        }
        EXPECT_TRUE(log.texts().empty());
    }
}

// ---- The stored record

CameraCommand filled_command() {
    // Neighbouring numeric fields hold different values, so two fields swapped in the record show
    // up as a wrong value at an offset.
    CameraCommand c = shot("cam1", 0x3ff);
    c.duration = 3;
    c.shake_axes = 0x5;
    c.shake_x[0] = 0.1f;
    c.shake_x[1] = 0.2f;
    c.shake_y[0] = 0.3f;
    c.shake_y[1] = 0.4f;
    c.shake_z[0] = 0.5f;
    c.shake_z[1] = 0.6f;
    c.blend_time = 2;
    c.blend_shape = 0.5f;
    c.screen_blend = 1;
    c.target = target_of("hero", "bip01 head", 0.25f);
    c.centre = target_of("door", "hinge", -1.5f);
    c.rotation[0] = 0.7f;
    c.rotation[1] = 0.8f;
    c.twist = 0.9f;
    c.zoom = 1.1f;
    c.fov = 1.2f;
    c.pan[0] = 1.3f;
    c.pan[1] = 1.4f;
    return c;
}

// The offsets follow from the field sizes: 4 for the flags and 128 for the word put the duration
// at 132. Each target takes 128 + 128 + 4 = 260 bytes, so they start at 176 and 436 and the
// rotation at 696. Writer and reader could share a mistake that a round trip alone would hide.
TEST(CameraCommandRecord, FieldsStandAtTheirOffsetsAndReadBack) {
    const CameraCommand command = filled_command();
    MemoryStream stream;
    ASSERT_EQ(write_camera_command(stream, command), CameraCommand::kRecordSize);
    const std::string bytes = bytes_of(stream);
    ASSERT_EQ(bytes.size(), 724u);

    EXPECT_EQ(value_at<uint32_t>(bytes, 0), 0x3ffu);
    // The unused rest of the word must be zeros: 4 letters and 124 zero bytes fill the field.
    EXPECT_EQ(bytes.substr(4, 128), "cam1" + std::string(124, '\0'));
    EXPECT_EQ(value_at<float>(bytes, 132), 3.0f);
    EXPECT_EQ(value_at<uint32_t>(bytes, 136), 0x5u);
    EXPECT_EQ(value_at<float>(bytes, 140), 0.1f);
    EXPECT_EQ(value_at<float>(bytes, 160), 0.6f);
    EXPECT_EQ(value_at<float>(bytes, 164), 2.0f);
    EXPECT_EQ(value_at<float>(bytes, 168), 0.5f);
    EXPECT_EQ(value_at<int32_t>(bytes, 172), 1);
    // The explicit length keeps the terminator in the comparison; built from the literal alone,
    // the string would stop before it.
    EXPECT_EQ(bytes.substr(176, 5), std::string("hero\0", 5));
    EXPECT_EQ(bytes.substr(304, 11), std::string("bip01 head\0", 11));
    EXPECT_EQ(value_at<float>(bytes, 432), 0.25f);
    EXPECT_EQ(bytes.substr(436, 5), std::string("door\0", 5));
    EXPECT_EQ(bytes.substr(564, 6), std::string("hinge\0", 6));
    EXPECT_EQ(value_at<float>(bytes, 692), -1.5f);
    EXPECT_EQ(value_at<float>(bytes, 696), 0.7f);
    EXPECT_EQ(value_at<float>(bytes, 704), 0.9f);
    EXPECT_EQ(value_at<float>(bytes, 708), 1.1f);
    EXPECT_EQ(value_at<float>(bytes, 712), 1.2f);
    EXPECT_EQ(value_at<float>(bytes, 720), 1.4f);

    MemoryStream in;
    in.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    CameraCommand read;
    ASSERT_EQ(read_camera_command(in, read), CameraCommand::kRecordSize);
    expect_command(read, command);
}

TEST(CameraCommandRecord, ReaderTerminatesFullTextsAndFailsOnShortRecords) {
    MemoryStream stream;
    ASSERT_EQ(write_camera_command(stream, filled_command()), CameraCommand::kRecordSize);
    std::string bytes = bytes_of(stream);
    // Fills offsets 4 to 131, the whole word field, so no terminator is left. The reader has to
    // end the text itself at 127 letters and still find the duration at 132.
    std::memset(&bytes[4], 'w', 128);

    MemoryStream in;
    in.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    CameraCommand read;
    ASSERT_EQ(read_camera_command(in, read), CameraCommand::kRecordSize);
    EXPECT_EQ(read.word.str(), std::string(127, 'w'));
    EXPECT_EQ(read.duration, 3.0f);

    // Cuts at nothing, inside the word field and one byte before the end, so even a nearly
    // complete record must fail.
    for (size_t size : {size_t{0}, size_t{100}, bytes.size() - 1}) {
        MemoryStream cut;
        cut.wrap(bytes.data(), static_cast<int32_t>(size));
        CameraCommand partial;
        EXPECT_LT(read_camera_command(cut, partial), 0) << size;
    }
}

}  // namespace

}  // namespace camera_stack_test
