/*
 * Pins down how waypoint poses of the seven kinds are created, stored and used. PoseWriter builds
 * a record independently of the code under test, read_binary or read_text loads it through a
 * memory stream, and the fields are compared before the pose is written out again and matched with
 * the input. The failure tests feed damaged records and expect a negative result, often with an
 * exact log text. The remaining tests set up poses directly to check copying, grouping, geometry,
 * projection and XML export. Tests share no state; a LogCapture covers just the scope that
 * declares it.
 */
#include "core/scene/x4_pose.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/xml_document.h"
#include "support/log_capture.h"
#include "support/pose_writer.h"
#include "support/stream_bytes.h"

namespace x4_pose_test {

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// Pairs the reader's return value with the pose it hands out. The round trip tests expect a
// successful result to equal the full record length, and text failures to give -1 with a null
// pose, so check result before using pose.
struct Read {
    int32_t result = 0;
    std::unique_ptr<X4Pose> pose;
};

// The stream is local, so the buffer given to wrap outlives it even when the caller passes a
// temporary string.
Read read_binary(const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    Read read;
    read.result = read_pose_record(stream, read.pose);
    return read;
}

// The text comes from memory; "poses.txt" is just the name argument that read_pose_text takes.
Read read_text(const std::string& text) {
    MemoryStream stream;
    stream.wrap(text.data(), static_cast<int32_t>(text.size()));
    Read read;
    read.result = read_pose_text(stream, "poses.txt", read.pose);
    return read;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions return without a value and so
// cannot stand in a function that returns a string.
std::string binary_of(const X4Pose& pose) {
    MemoryStream stream;
    EXPECT_GT(write_pose_record(stream, pose), 0);
    return bytes_of(stream);
}

std::string text_of(const X4Pose& pose) {
    MemoryStream stream;
    EXPECT_GT(write_pose_text(stream, pose), 0);
    return bytes_of(stream);
}

// Flattens row by row into 12 floats in the order PoseRecordFields uses, so rows can be compared
// and printed by gtest. Indices 0 to 2 are the x axis and 9 to 11 the position. Comparisons on the
// result are exact, with no tolerance.
std::vector<float> floats_of(const Matrix4x3& m) {
    std::vector<float> out;
    for (int32_t row = 0; row < 4; ++row) out.insert(out.end(), {m.row(row).x, m.row(row).y, m.row(row).z});
    return out;
}

std::vector<float> floats_of(const Vector3& v) {
    return {v.x, v.y, v.z};
}

std::vector<std::vector<float>> points_of(const DynamicArray<Vector3>& points) {
    std::vector<std::vector<float>> out;
    for (const Vector3& p : points) out.push_back(floats_of(p));
    return out;
}

// One filled set of fields for each kind, every field away from its default.
PoseRecordFields fields_of_kind(uint32_t type) {
    PoseRecordFields f;
    f.type = type;
    f.name = "wp_" + PoseWriter::type_name(type);
    // Index 10 is the y of the position row: row 3 begins at 9.
    f.pose[10] = -7.25f;
    f.size[0] = 1.5f;
    f.size[1] = 2.5f;
    f.size[2] = 3.5f;
    // 0x123456 does not fit in 16 bits, so a model handle cut short on the way through a record
    // would fail the comparison.
    f.handle = type == 2 ? 0x123456 : 0x42;
    f.texture_set = 3;
    f.model = "crate";
    f.animation = "idle loop";
    f.face_animation = "smile";
    // Of the kinds, expect_fields compares points for just the model (its trajectory) and the
    // volume. The mixed signs and the 6.5 make a swapped or rounded component visible.
    if (type == 2 || type == 6) f.points = {{1, 2, 3}, {-4, 5, 6.5f}, {0, 0, -9}};
    // Gives 0, 0.5, 1 and so on up to 17.5. No two slots are equal, so a shifted or swapped limit
    // cannot go unnoticed.
    for (int32_t i = 0; i < 36; ++i) f.limits[i] = 0.5f * static_cast<float>(i);
    f.min_range = 2.0f;
    f.max_range = 55.0f;
    // Runs from -3 to 8. The x row becomes -3, -2, -1, which has a length, so has_second_pose
    // counts this second pose as present.
    for (int32_t i = 0; i < 12; ++i) f.pose2[i] = static_cast<float>(i) - 3.0f;
    f.resource_name = type == 4 ? "sparks" : "lamp01";
    return f;
}

// The fields a pose holds, in the writer's terms; `with_handles` off for the text form, which has none.
void expect_fields(const X4Pose& pose, const PoseRecordFields& f, bool with_handles) {
    // Adds the kind's name to failures reported below, since callers run this in a loop over the
    // kinds.
    SCOPED_TRACE(PoseWriter::type_name(f.type));
    // Must be fatal: the switch casts by f.type without a runtime check, and a pose of another
    // class would make those static_casts undefined. It returns from this helper alone, not from
    // the calling test.
    ASSERT_EQ(pose.get_type(), static_cast<int32_t>(f.type));
    EXPECT_EQ(pose.name.str(), f.name);
    EXPECT_EQ(floats_of(pose.pose), std::vector<float>(f.pose, f.pose + 12));
    const std::vector<float> size(f.size, f.size + 3);
    // A pose read from text must still have handle 0, the value that stands for no created
    // instance.
    const int32_t handle = with_handles ? f.handle : 0;
    switch (f.type) {
        case X4Pose::kTrigger: {
            const auto& trigger = static_cast<const X4Pose_Trigger&>(pose);
            EXPECT_EQ(floats_of(trigger.size), size);
            EXPECT_EQ(trigger.trigger_handle, handle);
            break;
        }
        case X4Pose::kModel: {
            const auto& model = static_cast<const X4Pose_Model&>(pose);
            EXPECT_EQ(floats_of(model.scale), size);
            EXPECT_EQ(model.instance_handle, handle);
            EXPECT_EQ(model.texture_set, f.texture_set);
            EXPECT_EQ(model.model_name.str(), f.model);
            EXPECT_EQ(model.animation.str(), f.animation);
            EXPECT_EQ(model.face_animation.str(), f.face_animation);
            EXPECT_EQ(points_of(model.trajectory), f.points);
            // Reading a binary model is expected to set current_transform to the stored pose. For
            // text this relation is not checked.
            if (with_handles) {
                EXPECT_EQ(floats_of(model.current_transform), floats_of(model.pose));
            }
            break;
        }
        case X4Pose::kCamera: {
            const auto& camera = static_cast<const X4Pose_Camera&>(pose);
            // Views the limits blocks as 36 consecutive floats. With nine to a block, limits[1][0]
            // is compared with slot 9, which fields_of_kind fills with 4.5.
            EXPECT_EQ(std::vector<float>(&camera.limits[0][0], &camera.limits[0][0] + 36),
                      std::vector<float>(f.limits, f.limits + 36));
            EXPECT_EQ(camera.min_range, f.min_range);
            EXPECT_EQ(camera.max_range, f.max_range);
            EXPECT_EQ(floats_of(camera.pose2), std::vector<float>(f.pose2, f.pose2 + 12));
            break;
        }
        case X4Pose::kParticle:
        // Particle and light share the X4Pose_Resource layout, so one cast serves both.
        case X4Pose::kLight: {
            const auto& resource = static_cast<const X4Pose_Resource&>(pose);
            EXPECT_EQ(floats_of(resource.size), size);
            EXPECT_EQ(resource.handle, handle);
            EXPECT_EQ(resource.resource_name.str(), f.resource_name);
            break;
        }
        case X4Pose::kVolume:
            EXPECT_EQ(points_of(static_cast<const X4Pose_Volume&>(pose).points), f.points);
            break;
        // A point has nothing beyond the name and pose already compared above the switch.
        default:
            break;
    }
}

TEST(X4Pose, FactoryMakesEachKindWithItsDefaults) {
    // Kinds are numbered from 0 without gaps, so counting up to kKindCount reaches each of them.
    for (int32_t type = 0; type < X4Pose::kKindCount; ++type) {
        std::unique_ptr<X4Pose> pose = create_pose(type);
        ASSERT_NE(pose, nullptr);
        EXPECT_EQ(pose->get_type(), type);
        EXPECT_TRUE(pose->name.empty());
    }
    Vector3 size{};
    EXPECT_TRUE(create_pose(X4Pose::kTrigger)->get_size(size));
    EXPECT_EQ(floats_of(size), (std::vector<float>{0.5f, 0.35f, 0.5f}));
    for (int32_t type : {X4Pose::kModel, X4Pose::kParticle, X4Pose::kLight}) {
        EXPECT_TRUE(create_pose(type)->get_size(size));
        EXPECT_EQ(floats_of(size), (std::vector<float>{1, 1, 1})) << type;
    }
    // A point has no size, which get_size reports by returning false.
    EXPECT_FALSE(create_pose(X4Pose::kPoint)->get_size(size));
    auto camera = create_pose(X4Pose::kCamera);
    EXPECT_EQ(static_cast<X4Pose_Camera&>(*camera).min_range, 1.0f);
    EXPECT_EQ(static_cast<X4Pose_Camera&>(*camera).max_range, 100.0f);
    EXPECT_FALSE(create_pose(X4Pose::kModel)->has_trajectory());
}

TEST(X4Pose, FactoryRefusesEveryOtherTypeWithTheLine) {
    // 7 is the first number past the last kind. -1 is shown as its 32-bit pattern. 0x100 has a
    // zero low byte, so a factory that looked at one byte alone would take it for kind 0.
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {7, "0x00000007"}, {-1, "0xFFFFFFFF"}, {0x100, "0x00000100"}};
    for (const auto& [type, shown] : cases) {
        // A fresh capture for each case lets the whole list be compared, which also proves that
        // exactly one line was logged.
        LogCapture log;
        EXPECT_EQ(create_pose(type), nullptr);
        EXPECT_EQ(log.texts(),
                  std::vector<std::string>{"Can't create X4Pose: invalid type requested: " + shown});
    }
}

TEST(X4Pose, BinaryRecordOfEveryKindReadsAndWritesBackTheSameBytes) {
    for (uint32_t type = 0; type < 7; ++type) {
        const PoseRecordFields f = fields_of_kind(type);
        const std::string bytes = PoseWriter::binary(f);
        Read read = read_binary(bytes);
        // A result equal to the record length shows that the reader consumed the whole record. It
        // is fatal because the next line dereferences the pose.
        ASSERT_EQ(read.result, static_cast<int32_t>(bytes.size())) << type;
        expect_fields(*read.pose, f, true);
        // The byte comparison also covers anything in the record that expect_fields does not look
        // at, such as the layout and order of the fields.
        EXPECT_EQ(binary_of(*read.pose), bytes) << type;
    }
}

TEST(X4Pose, TextRecordOfEveryKindReadsAndWritesBackTheSameText) {
    for (uint32_t type = 0; type < 7; ++type) {
        const PoseRecordFields f = fields_of_kind(type);
        const std::string text = PoseWriter::text(f);
        Read read = read_text(text);
        ASSERT_EQ(read.result, static_cast<int32_t>(text.size())) << type;
        // Handles are left out of the text, so the comparison expects 0 in their place.
        expect_fields(*read.pose, f, false);
        EXPECT_EQ(text_of(*read.pose), text) << type;
    }
}

TEST(X4Pose, TextRecordsFollowOneAnotherUntilTheEnd) {
    std::string text;
    for (uint32_t type = 0; type < 7; ++type) text += PoseWriter::text(fields_of_kind(type));
    MemoryStream stream;
    stream.wrap(text.data(), static_cast<int32_t>(text.size()));
    LogCapture log;
    std::vector<int32_t> types;
    std::unique_ptr<X4Pose> pose;
    // The loop below accepts 0 and above as success and stops on any negative value, so the final
    // result has to be checked afterwards to tell the end of input from a bad record. The same
    // unique_ptr is handed to each read and ends up holding the latest pose.
    int32_t result = 0;
    while ((result = read_pose_text(stream, "poses.txt", pose)) >= 0) types.push_back(pose->get_type());
    // -2 means that no further record follows; a malformed record gives -1.
    EXPECT_EQ(result, -2);
    EXPECT_EQ(types, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    // Reaching the end is the normal way out of such a loop and must not log anything.
    EXPECT_EQ(log.texts(), std::vector<std::string>{});
}

TEST(X4Pose, NegativeSizesReadBackPositiveAndSettersKeepThemAsGiven) {
    // These are the kinds for which expect_fields compares a size.
    for (uint32_t type : {1u, 2u, 4u, 5u}) {
        PoseRecordFields f = fields_of_kind(type);
        // Only x and z are negated. y stays 2.5, which shows that the reader drops signs and
        // leaves positive components as they are.
        f.size[0] = -1.5f;
        f.size[2] = -3.5f;
        for (bool binary : {true, false}) {
            Read read = binary ? read_binary(PoseWriter::binary(f)) : read_text(PoseWriter::text(f));
            ASSERT_GT(read.result, 0);
            Vector3 size{};
            ASSERT_TRUE(read.pose->get_size(size));
            EXPECT_EQ(floats_of(size), (std::vector<float>{1.5f, 2.5f, 3.5f})) << type << " " << binary;
            // Making sizes positive belongs to reading. set_size stores -1, 2, -3 unchanged and
            // get_size returns them with their signs.
            EXPECT_TRUE(read.pose->set_size({-1, 2, -3}));
            read.pose->get_size(size);
            EXPECT_EQ(floats_of(size), (std::vector<float>{-1, 2, -3}));
        }
    }
}

TEST(X4Pose, PoseLineNeedsExactlyNinetySixDigits) {
    const float pose[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4};
    const std::string digits = PoseWriter::hex(pose, 12);
    // Twelve floats of eight hex digits make 96. The values have 95, 97 and 0 digits. An empty
    // pose value is refused, although a record that ends before its pose line is accepted, as the
    // short record test shows.
    for (const std::string& value : {digits.substr(0, 95), digits + "0", std::string()}) {
        Read read = read_text(PoseWriter::lines({{"type", "Point"}, {"id", "p"}, {"pose", value}}));
        EXPECT_EQ(read.result, -1) << value.size();
        EXPECT_EQ(read.pose, nullptr);
    }
    // Lower-case digits are not recognised: they read as the digit 0 would.
    std::string lower = digits, zeroed = digits;
    // Builds two variants of the same digits: one in lower case and one with each letter replaced
    // by 0. For example, 1.0f has the bits 3F800000, so its F becomes f in the first and 0 in the
    // second. The unsigned char cast is needed because tolower is undefined for negative char
    // values.
    for (size_t i = 0; i < digits.size(); ++i) {
        const bool letter = digits[i] >= 'A' && digits[i] <= 'F';
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(digits[i])));
        if (letter) zeroed[i] = '0';
    }
    // Without at least one letter among the digits both variants would be equal and the comparison
    // below would prove nothing.
    ASSERT_NE(zeroed, digits);
    Read read = read_text(PoseWriter::lines({{"type", "Point"}, {"id", "p"}, {"pose", lower}}));
    Read expected = read_text(PoseWriter::lines({{"type", "Point"}, {"id", "p"}, {"pose", zeroed}}));
    ASSERT_GT(read.result, 0);
    ASSERT_GT(expected.result, 0);
    EXPECT_EQ(floats_of(read.pose->pose), floats_of(expected.pose->pose));
    // The read succeeds but yields other numbers than the ones encoded, so lower-case input is not
    // reported as an error.
    EXPECT_NE(floats_of(read.pose->pose), std::vector<float>(pose, pose + 12));
}

TEST(X4Pose, ShortTextRecordsKeepTheKindsDefaults) {
    struct Case {
        Lines lines;
        std::string name;
        int32_t type;
    };
    const std::vector<Case> cases = {
        {{{"type", "Trigger"}, {"id", "gate"}}, "gate", X4Pose::kTrigger},
        {{{"type", "Light"}}, "", X4Pose::kLight},
        {{{"type", "Model"}, {"id", "m"}, {"model", "crate"}}, "m", X4Pose::kModel},
    };
    for (const Case& c : cases) {
        Read read = read_text(PoseWriter::lines(c.lines));
        ASSERT_GE(read.result, 0) << c.name;
        ASSERT_NE(read.pose, nullptr);
        EXPECT_EQ(read.pose->get_type(), c.type);
        EXPECT_EQ(read.pose->name.str(), c.name);
        // The default pose is all zeros, not an identity matrix.
        EXPECT_EQ(floats_of(read.pose->pose), std::vector<float>(12, 0.0f));
        // A newly made pose supplies the expected size, so the test follows the factory's defaults
        // instead of repeating them.
        std::unique_ptr<X4Pose> fresh = create_pose(c.type);
        Vector3 size{}, fresh_size{};
        EXPECT_EQ(read.pose->get_size(size), fresh->get_size(fresh_size));
        EXPECT_EQ(floats_of(size), floats_of(fresh_size));
        // This holds for the model case too: its model line comes straight after the id, without
        // the pose line expected before it, and the name "crate" is not taken over.
        EXPECT_STREQ(read.pose->get_resource_name(), "");
    }
}

TEST(X4Pose, ModelTextWithoutAnimationReadsTheLaterLines) {
    PoseRecordFields f = fields_of_kind(X4Pose::kModel);
    const float scale[3] = {2, 2, 2};
    const float point[3] = {2, 3, 4};
    // The animation line is left out between model and face-animation. The reader must log the
    // mismatch, leave animation empty and still use the line it found as the face animation, so
    // that the fields after it stay in step.
    const Lines lines = {{"type", "Model"},
                         {"id", "npc"},
                         {"pose", PoseWriter::hex(f.pose, 12)},
                         {"size", PoseWriter::hex(scale, 3)},
                         {"model", "guard"},
                         {"face-animation", "frown"},
                         {"texture", PoseWriter::hex_int(2)},
                         {"count", PoseWriter::hex_int(1)},
                         {"trajectory", PoseWriter::hex(point, 3)}};
    LogCapture log;
    Read read = read_text(PoseWriter::lines(lines));
    ASSERT_GT(read.result, 0);
    const auto& model = static_cast<const X4Pose_Model&>(*read.pose);
    EXPECT_EQ(model.model_name.str(), "guard");
    EXPECT_EQ(model.animation.str(), "");
    EXPECT_EQ(model.face_animation.str(), "frown");
    EXPECT_EQ(model.texture_set, 2);
    EXPECT_EQ(points_of(model.trajectory), (std::vector<std::vector<float>>{{2, 3, 4}}));
    // Searches for the one message instead of comparing the whole log, so other lines may be
    // logged as well.
    bool complained = false;
    for (const std::string& text : log.texts())
        complained |=
            text.find("Expected [animation] field, but found [face-animation].") != std::string::npos;
    EXPECT_TRUE(complained);
}

TEST(X4Pose, TextRecordFailures) {
    const float pose[12] = {};
    const std::string p = PoseWriter::hex(pose, 12);
    const float size[3] = {1, 1, 1};
    const std::string s = PoseWriter::hex(size, 3);
    struct Case {
        const char* what;
        Lines lines;
    };
    // The type name must match in case, so "point" is unknown. The bad size has 25 digits where
    // three floats need 24. The short items line holds one point, 24 digits, although the count of
    // 2 asks for 48. A missing count is an error for a volume, and for a model once its texture
    // line has been read.
    const std::vector<Case> cases = {
        {"unknown type", {{"type", "point"}}},
        {"wildcard type", {{"type", "((ANY))"}}},
        {"bad size", {{"type", "Trigger"}, {"id", "t"}, {"pose", p}, {"size", s + "0"}}},
        {"model count missing after texture",
         {{"type", "Model"}, {"id", "m"}, {"pose", p}, {"size", s}, {"model", "a"}, {"texture", "00000000"}}},
        {"volume count missing", {{"type", "Volume"}, {"id", "v"}, {"pose", p}}},
        {"volume items short",
         {{"type", "Volume"}, {"id", "v"}, {"pose", p}, {"count", PoseWriter::hex_int(2)}, {"items", s}}},
        {"volume count negative", {{"type", "Volume"}, {"id", "v"}, {"pose", p}, {"count", "FFFFFFFF"}}},
        {"volume count past a line", {{"type", "Volume"}, {"id", "v"}, {"pose", p}, {"count", "56000000"}}},
        {"camera limit short", {{"type", "Camera"}, {"id", "c"}, {"pose", p}, {"limit", s}}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Read read = read_text(PoseWriter::lines(c.lines));
        EXPECT_EQ(read.result, -1) << c.what;
        // A record that fails late, after its type was accepted, must not hand out a half-filled
        // pose.
        EXPECT_EQ(read.pose, nullptr) << c.what;
    }
}

TEST(X4Pose, VolumeWithoutPointsReadsBackEmpty) {
    PoseRecordFields f = fields_of_kind(X4Pose::kVolume);
    // A count of zero is valid in both forms, unlike a missing count line, which the failure test
    // above expects to be refused.
    f.points.clear();
    for (bool binary : {true, false}) {
        Read read = binary ? read_binary(PoseWriter::binary(f)) : read_text(PoseWriter::text(f));
        ASSERT_GT(read.result, 0);
        EXPECT_TRUE(static_cast<X4Pose_Volume&>(*read.pose).points.empty());
    }
}

TEST(X4Pose, BinaryRecordRefusesWhatItsFieldsCannotHold) {
    struct Case {
        const char* what;
        PoseRecordFields fields;
        std::string log;
    };
    std::vector<Case> cases;
    PoseRecordFields f = fields_of_kind(X4Pose::kPoint);
    // A wrong magic is refused without any log line, which is what the empty expected log stands
    // for.
    f.magic = 0x3261AEFF;
    cases.push_back({"wrong magic", f, ""});
    f = fields_of_kind(7);
    cases.push_back({"wildcard type", f, "Can't create X4Pose: invalid type requested: 0x00000007"});
    f = fields_of_kind(X4Pose::kPoint);
    // 128 characters is one more than a name can hold. The message shows the kind, [Point],
    // because the pose has no name yet; later failures show the name that was read before them.
    f.name = std::string(128, 'n');
    cases.push_back({"long name", f,
                     "Can't read waypoint [Point]: a name is longer than 127 characters or than the record"});
    f = fields_of_kind(X4Pose::kModel);
    f.animation = std::string(200, 'a');
    cases.push_back(
        {"long animation", f,
         "Can't read waypoint [wp_Model]: a name is longer than 127 characters or than the record"});
    f = fields_of_kind(X4Pose::kModel);
    // The record still contains three points but declares four, so the count has to be checked
    // against the bytes that remain.
    f.point_count = 4;
    cases.push_back(
        {"trajectory past the end", f, "Can't read waypoint [wp_Model]: 4 points go past the record's end"});
    f = fields_of_kind(X4Pose::kVolume);
    // At 12 bytes a point this count needs 51539607540 bytes. Computed in 32 bits the size would
    // wrap to -12 and could pass a plain comparison, so the check has to hold for huge counts. The
    // message prints the count as unsigned.
    f.point_count = 0xFFFFFFFFu;
    cases.push_back({"points past the end", f,
                     "Can't read waypoint [wp_Volume]: 4294967295 points go past the record's end"});
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(read_binary(PoseWriter::binary(c.fields)).result, -1) << c.what;
        // The whole log is compared, so a case must produce its one message and nothing more.
        EXPECT_EQ(log.texts(), c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log})
            << c.what;
    }
}

TEST(X4Pose, EveryCutBinaryRecordFails) {
    for (uint32_t type = 0; type < 7; ++type) {
        const std::string bytes = PoseWriter::binary(fields_of_kind(type));
        // Tries each proper prefix, from no bytes at all to one byte short of the full record. The
        // exact error code is left open; the result just has to be negative.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            LogCapture log;
            EXPECT_LT(read_binary(bytes.substr(0, cut)).result, 0) << type << " cut at " << cut;
        }
    }
}

TEST(X4Pose, TextWriterRefusesWhatCannotBeReadBack) {
    LogCapture log;
    X4Pose_Volume volume;
    volume.name.assign("floor");
    // A point takes 24 hex digits, so 86 points need 2064 and 85 need 2040. The limit for one line
    // falls between the two.
    ASSERT_TRUE(volume.points.resize_exact(86));
    MemoryStream stream;
    EXPECT_EQ(write_pose_text(stream, volume), -1);
    X4Pose_Light light;
    // A line break inside a name would split its value over two lines of the record, so the writer
    // refuses it.
    light.name.assign("two\r\nlines");
    EXPECT_EQ(write_pose_text(stream, light), -1);
    X4Pose_Model model;
    model.name.assign("m");
    // The blank check applies to the other text fields too, here to the animation, while the
    // message names the pose by its own name.
    model.animation.assign(" walk");
    EXPECT_EQ(write_pose_text(stream, model), -1);
    // The three refused writes share this stream. It must still be empty, so the writer checks
    // everything before it puts out the first byte.
    EXPECT_EQ(stream.size(), 0);
    EXPECT_EQ(
        log.texts(),
        (std::vector<std::string>{
            "Can't write waypoint [floor]: 86 volume points do not fit one line",
            "Can't write waypoint [two\r\nlines] as text: a name holds a line break or starts with a blank",
            "Can't write waypoint [m] as text: a name holds a line break or starts with a blank"}));
    // 85 points still fit one line and read back.
    ASSERT_TRUE(volume.points.resize_exact(85));
    // Marks the last point, so the check at the end shows that the line was read to its very end.
    volume.points[84] = {1, 2, 3};
    MemoryStream fits;
    ASSERT_GT(write_pose_text(fits, volume), 0);
    Read read = read_text(bytes_of(fits));
    ASSERT_GT(read.result, 0);
    EXPECT_EQ(floats_of(static_cast<X4Pose_Volume&>(*read.pose).points[84]), (std::vector<float>{1, 2, 3}));
}

TEST(X4Pose, CameraNameKindByTheLastSuffix) {
    // Just the text after the last dot counts: "cam.fixed.line" is 2, and "cam.pair.x" is 0
    // because x is no known suffix, even though pair comes before it. Case matters, and nothing
    // has to stand before the dot.
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"cam.fixed", 1},  {"cam.line", 2}, {"cam.pair", 3}, {"cam.flyer", 4}, {"cam.fixed.line", 2},
        {"cam.pair.x", 0}, {"cam", 0},      {".flyer", 4},   {"cam.Fixed", 0}};
    for (const auto& [name, expected] : cases) {
        X4Pose_Camera camera;
        camera.name.assign(name);
        EXPECT_EQ(camera_name_kind(camera), expected) << name;
    }
}

TEST(X4Pose, ModelsGroupByTheNameUpToTheFirstHash) {
    struct Case {
        const char* own;
        const char* other;
        int32_t other_type;
        bool grouped;
    };
    // The part compared includes the hash: "crowd#1" and "crowd#" share "crowd#", while "crowdy#1"
    // differs at the y. A name without a hash belongs to no group, not even with an identical
    // name. Later hashes are ignored, so "a#b#c" and "a#x" meet in "a#". The other pose must be a
    // model as well.
    const std::vector<Case> cases = {
        {"crowd#1", "crowd#2", X4Pose::kModel, true},    {"crowd#1", "crowd#", X4Pose::kModel, true},
        {"crowd#1", "crowd", X4Pose::kModel, false},     {"crowd#1", "crowdy#1", X4Pose::kModel, false},
        {"crowd#1", "crowd#2", X4Pose::kTrigger, false}, {"crowd", "crowd", X4Pose::kModel, false},
        {"a#b#c", "a#x", X4Pose::kModel, true},
    };
    for (const Case& c : cases) {
        X4Pose_Model own;
        own.name.assign(c.own);
        std::unique_ptr<X4Pose> other = create_pose(c.other_type);
        other->name.assign(c.other);
        EXPECT_EQ(own.same_group(*other), c.grouped) << c.own << " " << c.other;
    }
    X4Pose_Light light;
    light.name.assign("crowd#1");
    X4Pose_Model model;
    model.name.assign("crowd#2");
    // The pose that is asked must be a model too; these names would match if both were.
    EXPECT_FALSE(light.same_group(model));
}

TEST(X4Pose, CopyDataCarriesTheKindFieldsTheKindNames) {
    X4Pose_Model model;
    model.scale = {2, 3, 4};
    model.instance_handle = 9;
    model.texture_set = 1;
    model.model_name.assign("crate");
    model.animation.assign("open");
    model.face_animation.assign("smile");
    ASSERT_TRUE(model.trajectory.resize_exact(2));
    model.trajectory[1] = {5, 6, 7};
    X4Pose_Model model_copy;
    model.copy_data_to(model_copy);
    EXPECT_EQ(floats_of(model_copy.scale), (std::vector<float>{2, 3, 4}));
    EXPECT_EQ(model_copy.instance_handle, 9);
    EXPECT_EQ(model_copy.texture_set, 1);
    EXPECT_EQ(model_copy.model_name.str(), "crate");
    EXPECT_EQ(model_copy.animation.str(), "open");
    // The face animation is the one model field set here that copy_data_to does not carry over.
    EXPECT_EQ(model_copy.face_animation.str(), "");
    EXPECT_EQ(points_of(model_copy.trajectory), points_of(model.trajectory));

    X4Pose_Trigger trigger;
    trigger.size = {4, 5, 6};
    trigger.trigger_handle = 3;
    X4Pose_Trigger trigger_copy;
    // Starts at 8 so that the 0 expected below proves the handle is actively cleared. It is
    // neither left alone nor taken from the source, unlike the model's instance handle, which is
    // copied.
    trigger_copy.trigger_handle = 8;
    trigger.copy_data_to(trigger_copy);
    EXPECT_EQ(floats_of(trigger_copy.size), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(trigger_copy.trigger_handle, 0);

    // A pose of another kind is left alone.
    X4Pose_Light light;
    trigger.copy_data_to(light);
    EXPECT_EQ(floats_of(light.size), (std::vector<float>{1, 1, 1}));
}

TEST(X4Pose, TakeInstanceMovesTheHandle) {
    X4Pose_Light from, to;
    from.handle = 0x77;
    // The source has to give up its handle, so that the two poses do not both refer to one
    // instance.
    to.take_instance(from);
    EXPECT_EQ(to.handle, 0x77);
    EXPECT_EQ(from.handle, 0);
    EXPECT_TRUE(to.is_created());
    EXPECT_FALSE(from.is_created());
    // pop leaves the pose without an instance, so is_created turns false afterwards.
    EXPECT_TRUE(to.pop());
    EXPECT_FALSE(to.is_created());
}

TEST(X4Pose, ModelAndVolumeIgnoreSetPose) {
    Matrix4x3 moved = {};
    moved.position = {1, 2, 3};
    for (int32_t type = 0; type < X4Pose::kKindCount; ++type) {
        std::unique_ptr<X4Pose> pose = create_pose(type);
        pose->set_pose(moved);
        // For these two kinds set_pose leaves the zero pose of a new object in place; the others
        // take over the position.
        const bool ignored = type == X4Pose::kModel || type == X4Pose::kVolume;
        EXPECT_EQ(pose->pose.position.x, ignored ? 0.0f : 1.0f) << type;
    }
}

TEST(X4Pose, SettersCutNamesAt127Characters) {
    X4Pose_Model model;
    const std::string long_name(300, 'x');
    EXPECT_TRUE(model.set_resource_name(long_name.c_str(), false));
    EXPECT_TRUE(model.set_animation(long_name.c_str(), false));
    // 127 characters plus the terminator fill a Name128. The setters shorten a longer name and
    // still return true, whereas the binary reader refuses such a name.
    EXPECT_EQ(std::string(model.get_resource_name()), std::string(127, 'x'));
    EXPECT_EQ(std::string(model.get_animation()), std::string(127, 'x'));
    X4Pose_Point point;
    EXPECT_FALSE(point.set_resource_name("a", false));
    // The getter has to return an empty string here, since EXPECT_STREQ treats a null pointer as
    // different from "".
    EXPECT_STREQ(point.get_resource_name(), "");
}

TEST(X4Pose, PointSegmentDistance) {
    const Vector3 a{0, 0, 0}, b{10, 0, 0};
    struct Case {
        Vector3 point;
        Vector3 a, b;
        float expected;
    };
    // 10000 is the answer when the point does not project onto the segment. On this segment of
    // length 10 an overshoot of 0.005 is still accepted and one of 0.02 is not. A segment with
    // equal ends has no direction to project on and also gives 10000.
    const std::vector<Case> cases = {
        {{5, 3, 0}, a, b, 3},          {{0, 0, 4}, a, b, 4},         {{-0.005f, 2, 0}, a, b, 2},
        {{-0.02f, 2, 0}, a, b, 10000}, {{10.5f, 1, 0}, a, b, 10000}, {{1, 1, 1}, a, a, 10000},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(point_segment_distance(c.point, c.a, c.b), c.expected, 1e-4f)
            << c.point.x << " " << c.point.y << " " << c.point.z;
}

TEST(X4Pose, VolumeFloorHeightFromTheFan) {
    X4Pose_Volume volume;
    // The centre lies at y = 1 and the corners at y = 0. For a point at y = 1.5 the differences
    // are therefore 0.5 to the centre and 1.5 to a corner, and these are the results of the first
    // two cases.
    volume.pose.position = {0, 1, 0};
    ASSERT_TRUE(volume.points.resize_exact(4));
    volume.points[0] = {2, 0, 2};
    volume.points[1] = {-2, 0, 2};
    volume.points[2] = {-2, 0, -2};
    volume.points[3] = {2, 0, -2};
    struct Case {
        Vector3 point;
        float low, high, expected;
    };
    // A difference must be strictly above low: with low = 1.5 the corner's 1.5 is rejected as
    // well, which leaves 2 x 1.5 = 3. A point outside the polygon gets the same fallback, 2 x -5 =
    // -10.
    const std::vector<Case> cases = {
        {{0.5f, 1.5f, 1}, -5, 5, 0.5f},    // the centre is the nearest corner below
        {{0.5f, 1.5f, 1}, 0.6f, 5, 1.5f},  // the centre's difference is not above low
        {{0.5f, 1.5f, 1}, 1.5f, 5, 3.0f},  // no candidate: 2 x low
        {{5, 1.5f, 0}, -5, 5, -10.0f},     // outside the polygon
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(volume_floor_height(volume, c.point, c.low, c.high), c.expected) << c.low;
    // Without points there is no fan to test, and the expected result is again 2 x low, here 2 x
    // 1.
    X4Pose_Volume empty;
    EXPECT_FLOAT_EQ(volume_floor_height(empty, {0, 0, 0}, 1, 2), 2.0f);
}

class HalfwayProjection : public PoseScreenProjection {
public:
    bool project_to_screen(const Vector3& world, Vector2& screen) override {
        seen.push_back(floats_of(world));
        if (!has_camera) return false;
        screen = {512.0f + world.x, 384.0f - world.y};
        return true;
    }
    bool has_camera = true;
    std::vector<std::vector<float>> seen;
};

TEST(X4Pose, ScreenPositionThroughTheCurrentCamera) {
    X4Pose_Point point;
    point.pose.position = {10, 20, 30};
    // With no projection installed, the world x and y are returned as they are.
    Vector2 plain = screen_position(point);
    EXPECT_EQ(plain.x, 10.0f);
    EXPECT_EQ(plain.y, 20.0f);

    HalfwayProjection projection;
    // Declared after the projection, so it is destroyed first and the installed pointer does not
    // outlive the object.
    ScopedInstance<PoseScreenProjection> installed(&projection);
    Vector2 projected = screen_position(point);
    // 512 + 10 = 522 across and 384 - 20 = 364 down.
    EXPECT_EQ(projected.x, 522.0f);
    EXPECT_EQ(projected.y, 364.0f);
    EXPECT_EQ(projection.seen, (std::vector<std::vector<float>>{{10, 20, 30}}));
    // A projection that returns false leads to the same fallback as having none: the world x
    // again.
    projection.has_camera = false;
    EXPECT_EQ(screen_position(point).x, 10.0f);
}

TEST(X4Pose, NewCameraPoseHasItsRangesAndNoSecondPose) {
    X4Pose_Camera camera;
    EXPECT_TRUE(camera.name.empty());
    EXPECT_EQ(camera.min_range, 1.0f);
    EXPECT_EQ(camera.max_range, 100.0f);
    EXPECT_EQ(std::vector<float>(&camera.limits[0][0], &camera.limits[0][0] + 36),
              std::vector<float>(36, 0.0f));
    EXPECT_EQ(floats_of(camera.pose2), std::vector<float>(12, 0.0f));
    // The zero x row of a new camera is what marks the second pose as absent.
    EXPECT_FALSE(camera.has_second_pose());
}

TEST(X4Pose, SecondPoseCountsOnlyWhenItsXRowHasALength) {
    struct Case {
        Matrix4x3 pose2;
        bool present;
    };
    // The first case fills the other rows and the position and is still absent. The last one shows
    // that a small negative component is enough, so neither a check on the sign nor one on x alone
    // would do.
    const std::vector<Case> cases = {
        {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7}}, false},
        {{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, true},
        {{{0, 0, -0.001f}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, true},
    };
    for (const Case& c : cases) {
        X4Pose_Camera camera;
        camera.pose2 = c.pose2;
        EXPECT_EQ(camera.has_second_pose(), c.present) << floats_of(c.pose2)[0] << floats_of(c.pose2)[2];
        camera.clear_second_pose();
        // Clearing has to zero the whole matrix, although a zero x row alone would already count
        // as absent.
        EXPECT_EQ(floats_of(camera.pose2), std::vector<float>(12, 0.0f));
        EXPECT_FALSE(camera.has_second_pose());
    }
}

TEST(X4Pose, CopyToCopiesNamePoseAndCameraFields) {
    X4Pose_Camera source;
    // The longest name that fits leaves exactly one byte for the terminator.
    const std::string long_name(127, 'n');
    source.name.assign(long_name.c_str());
    source.pose.position = {1, 2, 3};
    source.pose.x_axis = {0, 0, 1};
    source.limits[X4Pose_Camera::kRight][8] = 4.5f;
    source.min_range = 3;
    source.max_range = 30;
    source.pose2.x_axis = {1, 0, 0};
    source.pose2.position = {9, 8, 7};

    X4Pose_Camera target;
    // Fills the whole buffer, terminator included, so a copy that moved the 127 characters without
    // ending the string would be caught below.
    std::memset(target.name.data(), 'x', Name128::kCapacity);
    X4Pose::copy_to(source, target);

    EXPECT_EQ(target.name.str(), long_name);
    EXPECT_EQ(target.name.c_str()[127], '\0');
    EXPECT_EQ(floats_of(target.pose), floats_of(source.pose));
    EXPECT_EQ(target.limits[X4Pose_Camera::kRight][8], 4.5f);
    EXPECT_EQ(target.min_range, 3.0f);
    EXPECT_EQ(target.max_range, 30.0f);
    EXPECT_EQ(floats_of(target.pose2), floats_of(source.pose2));

    // A pose of another kind takes the name and the pose only.
    X4Pose_Point point;
    X4Pose::copy_to(source, point);
    EXPECT_EQ(point.name.str(), long_name);
    EXPECT_EQ(floats_of(point.pose), floats_of(source.pose));
}

TEST(X4Pose, CameraTextLinesKeepOrResetTheirFields) {
    // The remaining 33 values are zero. Since the camera starts with 9 everywhere, a zero in
    // limits[3][8] shows that the block was overwritten to its end.
    const float limits[36] = {1, 2, 3};
    const float range = 7.5f;
    const float pose2[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6};
    const std::string limit = PoseWriter::hex(limits, 36);
    const std::string r = PoseWriter::hex(&range, 1);
    const std::string p2 = PoseWriter::hex(pose2, 12);
    struct Case {
        const char* what;
        Lines lines;
        bool ok;
        float first_limit;  // limits read back
        float min_range;
        float pose2_position_x;
    };
    // The camera starts with limits 9, min_range 2 and a second pose at x = -1.
    const std::vector<Case> cases = {
        {"all lines", {{"limit", limit}, {"min_range", r}, {"pose2", p2}}, true, 1, 7.5f, 4},
        {"no pose2 keeps the second pose", {{"limit", limit}, {"min_range", r}}, true, 1, 7.5f, -1},
        {"no limit reads zero limits", {{"min_range", r}}, true, 0, 7.5f, -1},
        {"no lines", {}, true, 0, 2, -1},
        {"min_range of six digits", {{"limit", limit}, {"min_range", r.substr(0, 6)}}, false, 1, 2, -1},
        {"pose2 one digit long", {{"pose2", p2 + "0"}}, false, 0, 2, -1},
    };
    for (const Case& c : cases) {
        X4Pose_Camera camera;
        for (auto& block : camera.limits)
            for (float& value : block) value = 9;
        camera.min_range = 2;
        camera.pose2.position.x = -1;
        camera.pose2.x_axis.x = 1;
        // read_text_data is called directly and starts at the kind's own lines, so the four
        // characters that PoseWriter::lines puts in front of them are dropped.
        const std::string text = PoseWriter::lines(c.lines).substr(4);
        MemoryStream stream;
        stream.wrap(text.data(), static_cast<int32_t>(text.size()));
        LogCapture log;
        const int32_t result = camera.read_text_data(stream, "camera.txt");
        if (c.ok) {
            EXPECT_GE(result, 0) << c.what;
        } else {
            EXPECT_EQ(result, -1) << c.what;
        }
        // Limits are reset to zero when their line is missing, while min_range and the second pose
        // keep their old values. A failed read does not roll back: with the six-digit min_range,
        // where eight digits are needed, the limits read before it stay at 1.
        EXPECT_EQ(camera.limits[0][0], c.first_limit) << c.what;
        EXPECT_EQ(camera.limits[3][8], 0.0f) << c.what;
        EXPECT_EQ(camera.min_range, c.min_range) << c.what;
        EXPECT_EQ(camera.pose2.position.x, c.pose2_position_x) << c.what;
    }
}

TEST(X4Pose, XmlElementsOfTheKinds) {
    XmlTag root("waypoints");
    X4Pose_Model model;
    model.name.assign("crate01");
    model.model_name.assign("crate");
    model.texture_set = 2;
    model.pose.position = {1, 2, 3};
    model.scale = {2, 2, 2};
    model.export_xml(root, 4);
    X4Pose_Point point;
    point.name.assign("spot");
    // A number of -1 leaves the No attribute out, so the point's single attribute is its name.
    point.export_xml(root, -1);
    X4Pose_Volume volume;
    volume.export_xml(root, 0);
    X4Pose_Camera camera;
    camera.limits[X4Pose_Camera::kLeft][0] = 1.5f;
    camera.export_xml(root, 0);
    // Four poses were exported but the volume adds no element, which makes the camera child 2.
    ASSERT_EQ(root.child_count(), 3);

    const XmlTag& m = root.child(0);
    EXPECT_STREQ(m.name().c_str(), "model");
    std::vector<std::string> attributes;
    for (int32_t i = 0; i < m.attribute_count(); ++i)
        attributes.push_back(m.attribute(i).name.str() + "=" + m.attribute(i).value.c_str());
    // Empty names are still written as attributes with an empty value, and the order is fixed.
    EXPECT_EQ(attributes, (std::vector<std::string>{"No=4", "name=crate01", "model=crate",
                                                    "animation=", "face-animation=", "textureSet=2"}));
    std::vector<std::string> children;
    for (int32_t i = 0; i < m.child_count(); ++i) children.push_back(m.child(i).name().str());
    // The first four children are the rows of the pose, with c for the position. The size comes
    // last, and the point, which has none, stops at four.
    EXPECT_EQ(children, (std::vector<std::string>{"x", "y", "z", "c", "size"}));
    const XmlTag& c = m.child(3);
    ASSERT_EQ(c.attribute_count(), 4);
    EXPECT_STREQ(c.attribute(0).value.c_str(), "Vector");
    // Attribute 0 is the type and the three components follow, so attribute 3 is the position's z
    // of 3, written with six decimals.
    EXPECT_STREQ(c.attribute(3).value.c_str(), "3.000000");

    const XmlTag& p = root.child(1);
    EXPECT_STREQ(p.name().c_str(), "point");
    ASSERT_EQ(p.attribute_count(), 1);
    EXPECT_STREQ(p.attribute(0).name.c_str(), "name");
    EXPECT_EQ(p.child_count(), 4);

    const XmlTag& cam = root.child(2);
    EXPECT_STREQ(cam.name().c_str(), "camera");
    ASSERT_GE(cam.attribute_count(), 3);
    EXPECT_STREQ(cam.attribute(2).name.c_str(), "limitLeft");
    // rfind with position 0 can match only at the very start, so this tests the prefix: the first
    // two limits are checked and the rest of the list is left open.
    EXPECT_EQ(std::string(cam.attribute(2).value.c_str()).rfind("1.500000 0.000000", 0), 0u);
}

}  // namespace

}  // namespace x4_pose_test
