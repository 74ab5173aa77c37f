/*
 * Checks point and directional lights, mostly by turning them into bytes and back. A record made
 * by LightRecordWriter is read into an X4Light and written again, and the bytes must agree;
 * damaged or cut records must be refused. Other tests place lights with set_pose() and check the
 * matrices, bounds and fixed-function values derived from that, the allocation and in-use flags,
 * and the XML export. The small helpers below hide the stream handling, and log captures verify
 * what is reported.
 */
#include "core/scene/x4_light.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/xml_document.h"
#include "core/scene/scene_settings.h"
#include "platform/gfx/gfx_records.h"
#include "support/light_records.h"
#include "support/log_capture.h"

namespace x4_light_test {

namespace {

using Texts = std::vector<std::string>;

// The axes are those of the identity, so in the expected matrices just the position row depends on
// the arguments.
Matrix4x3 placed_at(float x, float y, float z) {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    m.position = Vector3{x, y, z};
    return m;
}

std::string written(const X4Light& light) {
    MemoryStream stream;
    EXPECT_GT(X4Light::write(light, stream), 0);
    // The size is passed on explicitly, because the record may contain zero bytes that would end a
    // plain C string early.
    return std::string(reinterpret_cast<const char*>(stream.buffer()), stream.size());
}

// Reads the bytes; the count must cover them all.
std::unique_ptr<X4Light> read_record(const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::unique_ptr<X4Light> light;
    // Checking the count as well catches a reader that returns a light but stops short of the
    // record's end, which would put whatever follows it out of step.
    EXPECT_EQ(X4Light::read(stream, light), static_cast<int32_t>(bytes.size()));
    return light;
}

std::string texture_record(const char* texture_name) {
    TextureRef texture;
    // Makes the stored form of a texture reference, which the tests place into a light record as
    // ready bytes.
    texture.set(TextureRef::kKind2D, texture_name, 1, 2, 3);
    MemoryStream stream;
    texture.write(stream);
    return std::string(reinterpret_cast<const char*>(stream.buffer()), stream.size());
}

// The first three rows are the x, y and z axes and the fourth is the position. The caller must
// pass four rows.
void expect_rows(const Matrix4x3& m, const std::vector<Vector3>& rows) {
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(m.row(i).x, rows[i].x) << "row " << i;
        EXPECT_FLOAT_EQ(m.row(i).y, rows[i].y) << "row " << i;
        EXPECT_FLOAT_EQ(m.row(i).z, rows[i].z) << "row " << i;
    }
}

TEST(X4Light, InUseWhilePushedOrAllocatedEachReasonLoggedAndAgainOnDelete) {
    const struct {
        uint32_t light_flags;
        bool in_use;
        Texts lines;
    } cases[] = {
        {0, false, {}},
        {X4Light::kPushed, true, {"Can't right delete light [lamp]: pop from lights stack first"}},
        {X4Light::kAllocated, true, {"Can't right delete light [lamp]: deallocate first"}},
        {X4Light::kPushed | X4Light::kAllocated,
         true,
         {"Can't right delete light [lamp]: deallocate first",
          "Can't right delete light [lamp]: pop from lights stack first"}},
    };
    for (const auto& c : cases) {
        // The capture lives outside the inner block so that it still records while the light is
        // destroyed.
        LogCapture lines;
        {
            X4Light light("lamp");
            light.flags = c.light_flags;
            EXPECT_EQ(light.report_still_in_use(), c.in_use) << c.light_flags;
            EXPECT_EQ(lines.texts(), c.lines) << c.light_flags;
        }
        // The destructor repeats the check, so each reason is logged twice in all: once for the
        // call and once for the delete. With both flags set, the line about deallocating comes
        // first.
        Texts twice = c.lines;
        twice.insert(twice.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(lines.texts(), twice) << c.light_flags;
    }
}

TEST(X4Light, RecordsOfBothKindsReadAndWriteBackByteForByte) {
    LightRecordFields plain_point;
    LightRecordFields textured_point;
    textured_point.name = "fill_desk";
    // The flags have to agree with the name, since reading sets the fill and shadow bits from the
    // name. With "fill_desk" but no kFill, the bytes written back would differ.
    textured_point.flags = X4Light::kFill | X4Light::kAttenuated | X4Light::kInitiallyHidden;
    textured_point.bone = "hand_r";
    textured_point.textures[0] = texture_record("lights\\spot");
    textured_point.material = 0;
    textured_point.mode = 3;
    LightRecordFields direct;
    direct.type = 1;
    direct.name = "shadowforced_sun";
    // The prefix "shadowforced_" asks for both bits, so both are stored here for the same reason.
    direct.flags = X4Light::kShadow | X4Light::kShadowForced;
    direct.textures[0] = texture_record("sun_a");
    direct.textures[1] = texture_record("sun_b");
    LightRecordFields direct_untextured = direct;
    direct_untextured.textures[0].clear();
    direct_untextured.textures[1].clear();

    for (const LightRecordFields* fields : {&plain_point, &textured_point, &direct, &direct_untextured}) {
        const std::string bytes = LightRecordWriter::write(*fields);
        std::unique_ptr<X4Light> light = read_record(bytes);
        ASSERT_NE(light, nullptr) << fields->name;
        EXPECT_EQ(light->get_type(), static_cast<int32_t>(fields->type));
        EXPECT_EQ(light->name, fields->name.c_str());
        EXPECT_EQ(light->light_sets[3], "night");
        // Comparing whole records covers each stored field at once, including those that no other
        // line here looks at.
        EXPECT_EQ(written(*light), bytes) << fields->name;
    }
}

TEST(X4Light, LightsPlacedInCodeSurviveWriteReadWrite) {
    X4Light_DIRECT direct;
    direct.name = "beam";
    // These lights come from code, so there are no given bytes to compare with. The first write
    // serves as the reference for the second.
    direct.set_pose(placed_at(1, 2, 3), placed_at(4, -2, 9), 1.5f, 7.0f);
    direct.extra_value = 0.25f;
    X4Light_POINT point;
    point.name = "bulb";
    Matrix4x3 scaled = placed_at(-1, 0, 2);
    // A stretched axis makes the matrix more than a move, so the inverse that the light derives
    // has to survive the trip too.
    scaled.y_axis.y = 3.0f;
    point.set_pose(scaled, 4.0f);

    for (const X4Light* light : {static_cast<X4Light*>(&direct), static_cast<X4Light*>(&point)}) {
        const std::string first = written(*light);
        std::unique_ptr<X4Light> again = read_record(first);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(written(*again), first) << light->name.c_str();
    }
}

TEST(X4Light, NameDecidesShadowAndFillBitsAndReadClearsStackAndAllocationBits) {
    // The match is case sensitive: "Shadow1" and "Fill_room" lose the bits they had stored.
    // "shadowforce" lacks the final "d" and therefore counts as an ordinary shadow. Other bits,
    // such as kAttenuated or the topmost one, pass through unchanged.
    const struct {
        const char* name;
        uint32_t stored;
        uint32_t read;
    } cases[] = {
        {"shadowforced_key", 0, X4Light::kShadow | X4Light::kShadowForced},
        {"Shadow1", X4Light::kShadow | X4Light::kShadowForced, 0},
        {"shadow_lamp", 0, X4Light::kShadow},
        {"shadowforce", X4Light::kShadowForced, X4Light::kShadow},
        {"fill_room", 0, X4Light::kFill},
        {"Fill_room", X4Light::kFill, 0},
        {"lamp", X4Light::kPushed | X4Light::kAllocated, 0},
        {"lamp", X4Light::kClearedOnRead | X4Light::kAttenuated | X4Light::kInitiallyHidden,
         X4Light::kAttenuated | X4Light::kInitiallyHidden},
        {"shadowforced_x", X4Light::kPushed | X4Light::kFill | 0x80000000u,
         X4Light::kShadow | X4Light::kShadowForced | 0x80000000u},
    };
    for (const auto& c : cases) {
        // The rule is the same for both kinds of light, so each row runs for type 0 and type 1. A
        // light fresh from a file is on no stack and has no textures allocated; keeping those
        // stored bits would make it report itself as in use.
        for (uint32_t type : {0u, 1u}) {
            LightRecordFields fields;
            fields.type = type;
            fields.name = c.name;
            fields.flags = c.stored;
            std::unique_ptr<X4Light> light = read_record(LightRecordWriter::write(fields));
            ASSERT_NE(light, nullptr);
            EXPECT_EQ(light->flags, c.read) << c.name << " stored " << std::hex << c.stored;
        }
    }
}

TEST(X4Light, DirectionalLightAimsAtItsTargetAndProjectsItsBox) {
    X4Light_DIRECT light;
    light.set_pose(placed_at(0, 5, 0), placed_at(0, 5, -8), 2.0f, 10.0f);

    // The projection maps the box to 0..1. Across, the scale is 1 / (2 * 2) = 0.25 with an offset
    // of 0.5, so x = -2 gives 0 and x = 2 gives 1. In depth it is 1 / 10, which takes 0..10 to
    // 0..1.
    expect_rows(light.projection, {{0.25f, 0, 0}, {0, 0.25f, 0}, {0, 0, 0.1f}, {0.5f, 0.5f, 0}});
    // Looking down -z: right is -x, up stays +y.
    expect_rows(light.pose, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 5, 0}});
    // This is the inverse of the matrix given to set_pose(), not of the pose turned towards the
    // target: the axes are unturned and the position is negated.
    expect_rows(light.inverse_pose, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -5, 0}});
    EXPECT_FLOAT_EQ(light.get_inverse_range(), 0.1f);
    EXPECT_FLOAT_EQ(light.get_range(), 10.0f);
    Vector3 direction = light.get_direction();
    EXPECT_FLOAT_EQ(direction.z, -1.0f);
    // The box runs along the given pose's third axis from the light's position.
    EXPECT_FLOAT_EQ(light.box.pose.position.z, 5.0f);
    // The half sizes are the radius across and half the range of 10 in depth, so the box is
    // centred 5 along its axis.
    EXPECT_FLOAT_EQ(light.box.half_sizes.x, 2.0f);
    EXPECT_FLOAT_EQ(light.box.half_sizes.z, 5.0f);

    light.set_radius(4.0f);
    // set_radius() rebuilds the projection, 1 / (2 * 4) = 0.125, and leaves the aim as it was.
    EXPECT_FLOAT_EQ(light.projection.x_axis.x, 0.125f);
    EXPECT_FLOAT_EQ(light.pose.z_axis.z, -1.0f);
}

TEST(X4Light, DirectionalTargetStraightAboveLeavesZeroSideAxes) {
    X4Light_DIRECT light;
    // The target is straight up, in line with the up axis the side axes are built from. The cross
    // product is then zero, and it stays zero without being divided by its length, which would
    // fill the pose with invalid numbers.
    light.set_pose(placed_at(1, 0, 1), placed_at(1, 6, 1), 1.0f, 6.0f);
    expect_rows(light.pose, {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 1}});
}

TEST(X4Light, PointLightDerivesInverseSphereAndInverseRadius) {
    X4Light_POINT light;
    light.set_pose(placed_at(2, 3, 4), 5.0f);
    expect_rows(light.inverse_matrix, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-2, -3, -4}});
    // The addresses are compared: a point light has no projection of its own and hands out its
    // inverse matrix instead.
    EXPECT_EQ(&light.get_projection_matrix(), &light.inverse_matrix);
    EXPECT_FLOAT_EQ(light.get_inverse_range(), 0.2f);
    EXPECT_FLOAT_EQ(light.sphere.get_radius(), 5.0f);
    EXPECT_FLOAT_EQ(light.get_direction().y, -1.0f);

    IntersectionSphere near;
    near.set_center(Vector3{2, 3, 10}, 1.0f);
    IntersectionSphere far;
    far.set_center(Vector3{2, 3, 10.5f}, 1.0f);
    // The spheres have radii 5 and 1. The first centre is 6 away, so they just touch, and that
    // counts as a hit. The second is 6.5 away and misses.
    EXPECT_TRUE(light.intersects(near));
    EXPECT_FALSE(light.intersects(far));

    // The light moves 1.5 closer, so the distance falls to 5. This hits only if set_matrix() moves
    // the bounding sphere along with the matrix.
    light.set_matrix(placed_at(2, 3, 5.5f));
    EXPECT_TRUE(light.intersects(far));
}

TEST(X4Light, FixedFunctionLightTakesRangeAndAttenuationFromSettings) {
    // The settings are shared by the whole program, so they are put back to their defaults before
    // numbers are expected from them.
    scene_settings().ffp_light = FfpLightSettings();
    // With kAttenuated, the range is three times the point light's radius of 5 or the directional
    // light's length of 10. Without it, the range is so large that it does not limit the light,
    // and the attenuation is a constant 1.
    const struct {
        int32_t type;
        uint32_t flags;
        platform::LightType kind;
        float range;
        float attenuation[3];
    } cases[] = {
        {X4Light::kPoint, X4Light::kAttenuated, platform::kLightPoint, 15.0f, {0.5f, 0.0f, 0.02f}},
        {X4Light::kPoint, 0, platform::kLightPoint, 1e10f, {1.0f, 0.0f, 0.0f}},
        {X4Light::kDirect, X4Light::kAttenuated, platform::kLightDirectional, 30.0f, {1.0f, 0.0f, 0.0f}},
        {X4Light::kDirect, 0, platform::kLightDirectional, 1e10f, {1.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<X4Light> light = X4Light::create(c.type);
        light->color = Vector3{1.0f, 0.5f, 0.25f};
        light->flags = c.flags;
        if (c.type == X4Light::kPoint) {
            static_cast<X4Light_POINT&>(*light).set_pose(placed_at(0, 0, 0), 5.0f);
        } else {
            static_cast<X4Light_DIRECT&>(*light).set_pose(placed_at(0, 0, 0), placed_at(0, 0, 1), 5.0f,
                                                          10.0f);
        }
        platform::Light built{};
        // The result tells whether the light is attenuated, not whether it was built. The
        // structure is filled in either way.
        EXPECT_EQ(light->build_ffp_light(built, Vector3{2.0f, 4.0f, 0.5f}), c.flags != 0);
        EXPECT_EQ(built.type, c.kind);
        EXPECT_FLOAT_EQ(built.range, c.range) << c.type << " " << c.flags;
        EXPECT_FLOAT_EQ(built.falloff, 1.0f);
        EXPECT_FLOAT_EQ(built.attenuation0, c.attenuation[0]);
        EXPECT_FLOAT_EQ(built.attenuation1, c.attenuation[1]);
        EXPECT_FLOAT_EQ(built.attenuation2, c.attenuation[2]);
        // 1.5 x 0.5 x the light set's multiplier of each colour.
        EXPECT_FLOAT_EQ(built.diffuse.r, 1.5f);
        EXPECT_FLOAT_EQ(built.diffuse.g, 1.5f);
        EXPECT_FLOAT_EQ(built.diffuse.b, 0.09375f);
        EXPECT_FLOAT_EQ(built.diffuse.a, 0.0f);
    }
}

TEST(X4Light, AllocationSetsItsBitOnlyWhenEveryTextureIsFound) {
    // For the directional light only the first of its two textures is named, so one that can't be
    // found is enough to fail the whole allocation.
    const struct {
        int32_t type;
        bool first_in_use;
        bool allocated;
    } cases[] = {
        {X4Light::kPoint, false, true},
        {X4Light::kPoint, true, false},
        {X4Light::kDirect, false, true},
        {X4Light::kDirect, true, false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<X4Light> light = X4Light::create(c.type);
        light->name = "lamp";
        // No texture manager is installed: a named texture can't be found.
        if (c.first_in_use) light->get_texture(0)->set(TextureRef::kKind2D, "missing", 0, 0, 0);
        LogCapture lines;
        EXPECT_EQ(light->allocate(), c.allocated);
        EXPECT_EQ(light->allocated(), c.allocated);
        if (!c.allocated) {
            // A failed allocation must not leave the bit set, and releasing what was never
            // allocated is refused and logged.
            EXPECT_FALSE(light->deallocate(0));
            EXPECT_TRUE(lines.contains("Can't deallocate light [lamp]: allocate first"));
            continue;
        }
        // The second call is refused but does not undo the first, as the successful deallocate()
        // below shows.
        EXPECT_FALSE(light->allocate());
        EXPECT_EQ(lines.texts(), Texts{"Can't allocate light [lamp]: Already allocated"});
        EXPECT_TRUE(light->deallocate(0));
        EXPECT_FALSE(light->allocated());
    }
}

TEST(X4Light, TexturesByIndex) {
    X4Light_POINT point;
    X4Light_DIRECT direct;
    // A point light has one texture and returns it whatever the index, while a directional light
    // returns null outside 0 and 1. Code that handles both kinds has to check for null.
    for (int32_t k : {0, 1, 5}) EXPECT_EQ(point.get_texture(k), &point.texture);
    EXPECT_EQ(direct.get_texture(0), &direct.textures[0]);
    EXPECT_EQ(direct.get_texture(1), &direct.textures[1]);
    EXPECT_EQ(direct.get_texture(2), nullptr);
    EXPECT_EQ(direct.get_texture(-1), nullptr);
}

TEST(X4Light, CloneCopiesEveryStoredField) {
    for (uint32_t type : {0u, 1u}) {
        LightRecordFields fields;
        fields.type = type;
        fields.textures[0] = texture_record("a");
        fields.textures[1] = texture_record("b");
        fields.flags = X4Light::kAttenuated;
        fields.bone = "spine";
        std::unique_ptr<X4Light> light = read_record(LightRecordWriter::write(fields));
        ASSERT_NE(light, nullptr);
        std::unique_ptr<X4Light> copy = light->clone();
        EXPECT_EQ(copy->get_type(), light->get_type());
        // The bytes cover what is stored. The radius and the bounds are asked for separately,
        // because a copy could hold the right fields and still have stale bounds.
        EXPECT_EQ(written(*copy), written(*light));
        EXPECT_FLOAT_EQ(copy->get_radius(), light->get_radius());
        EXPECT_FLOAT_EQ(copy->get_bounds().get_radius(), light->get_bounds().get_radius());
    }
}

std::string exported(const X4Light& light) {
    XmlTag root("lights");
    // The light adds its tag as a child of the given one, and 7 becomes its "No" attribute. The
    // text is made from the parent so that the indentation is checked as well.
    EXPECT_NE(light.export_xml(root, 7), nullptr);
    std::string out;
    root.write(out, 0);
    return out;
}

TEST(X4Light, ExportsItsTagWithKindData) {
    LightRecordFields fields;
    fields.name = "desk";
    fields.bone = "arm";
    fields.material = 1;
    fields.mode = 2;
    fields.radius = 4.0f;
    // The part both kinds share; "%s" holds the place of the type name until it is filled in
    // below.
    const std::string shared =
        "<lights>\n"
        "  <light No='7' id='desk' bone='arm' type='%s' material='Interior' mode='replace'>\n"
        "    <diffuse class='RGBColor' r='1.000000' g='0.500000' b='0.250000'/>\n"
        "    <lightset>\n"
        "      <morning>dawn</morning>\n"
        "      <day>noon</day>\n"
        "      <evening>dusk</evening>\n"
        "      <nighttime>night</nighttime>\n"
        "    </lightset>\n";
    // The attenuation is the inverse of the radius, 1 / 4 = 0.25.
    const std::string point_data =
        "    <data radius='4.000000' attenuation='0.250000'>\n"
        "      <position class='Vector' x='3.000000' y='4.000000' z='5.000000'/>\n"
        "    </data>\n";
    // The target stands 10 further along z than the pose, 5 + 10 = 15, which agrees with the
    // distance attribute.
    const std::string direct_data =
        "    <data radius='4.000000' distance='10.000000'>\n"
        "      <pose>\n"
        "        <x class='Vector' x='1.000000' y='0.000000' z='0.000000'/>\n"
        "        <y class='Vector' x='0.000000' y='1.000000' z='0.000000'/>\n"
        "        <z class='Vector' x='0.000000' y='0.000000' z='1.000000'/>\n"
        "        <c class='Vector' x='3.000000' y='4.000000' z='5.000000'/>\n"
        "      </pose>\n"
        "      <target>\n"
        "        <x class='Vector' x='1.000000' y='0.000000' z='0.000000'/>\n"
        "        <y class='Vector' x='0.000000' y='1.000000' z='0.000000'/>\n"
        "        <z class='Vector' x='0.000000' y='0.000000' z='1.000000'/>\n"
        "        <c class='Vector' x='3.000000' y='4.000000' z='15.000000'/>\n"
        "      </target>\n"
        "    </data>\n";
    const std::string end = "  </light>\n</lights>\n";
    // The writer starts each line with CR LF.
    auto with_type = [&](const char* type, const std::string& data) {
        std::string text = shared + data + end;
        text.replace(text.find("%s"), 2, type);
        // The last line break goes, because the writer puts a break before each line and none
        // after the last. That is also why the expected text begins with one.
        text.pop_back();
        std::string crlf = "\r\n";
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return crlf;
    };

    std::unique_ptr<X4Light> point = read_record(LightRecordWriter::write(fields));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(exported(*point), with_type("Point", point_data));
    // The same fields are written again as the other kind, so the shared part of the export must
    // come out identical.
    fields.type = 1;
    std::unique_ptr<X4Light> direct = read_record(LightRecordWriter::write(fields));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(exported(*direct), with_type("Direct", direct_data));
}

TEST(X4Light, ExportNamesUnknownMaterialAndModeEmpty) {
    X4Light_POINT light;
    // Both numbers lie outside the known names, one above and one below. The attributes are still
    // written, with empty values.
    light.material = 7;
    light.mode = -1;
    XmlTag root("lights");
    XmlTag* tag = light.export_xml(root, 0);
    ASSERT_NE(tag, nullptr);
    std::string out;
    tag->write(out, 0);
    EXPECT_NE(out.find("material='' mode=''"), std::string::npos) << out;
}

TEST(X4Light, DamagedRecordsFailWithALoggedReason) {
    const std::string long_name(128, 'n');
    // Names may have at most 127 characters. The cases try 128, then 128 + 127 = 255 and 127 + 2 =
    // 129, so the logged length shows which string was measured. The damage functions are lambdas
    // without captures, as a plain function pointer requires, and therefore get the long name as
    // an argument.
    const struct {
        const char* what;
        void (*damage)(LightRecordFields&, const std::string&);
        int32_t result;
        const char* line;
    } cases[] = {
        {"magic", [](LightRecordFields& f, const std::string&) { f.magic = 0xAD90DA78; }, -1,
         "Can't read light: bad magic AD90DA78"},
        {"type", [](LightRecordFields& f, const std::string&) { f.type = 2; }, -1,
         "Can't read light: unknown light type 2"},
        {"name", [](LightRecordFields& f, const std::string& n) { f.name = n; }, -1,
         "Can't read light: name of 128 characters is longer than 127"},
        {"bone", [](LightRecordFields& f, const std::string& n) { f.bone = n + n.substr(0, 127); }, -1,
         "Can't read light: bone name of 255 characters is longer than 127"},
        {"light set",
         [](LightRecordFields& f, const std::string& n) { f.light_sets[2] = n.substr(0, 127) + "xx"; }, -1,
         "Can't read light: light set name of 129 characters is longer than 127"},
    };
    for (const auto& c : cases) {
        LightRecordFields fields;
        fields.type = 1;
        // The damage comes after the type is set, so the case with an unknown type can replace it.
        c.damage(fields, long_name);
        const std::string bytes = LightRecordWriter::write(fields);
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        std::unique_ptr<X4Light> light;
        LogCapture lines;
        EXPECT_EQ(X4Light::read(stream, light), c.result) << c.what;
        EXPECT_TRUE(lines.contains(c.line)) << c.what;
    }
}

TEST(X4Light, NamesOf127CharactersFitAndWriteBack) {
    LightRecordFields fields;
    // This is the longest length allowed, one less than the shortest one refused above.
    fields.name = std::string(127, 'a');
    fields.bone = std::string(127, 'b');
    fields.light_sets[0] = std::string(127, 'c');
    const std::string bytes = LightRecordWriter::write(fields);
    std::unique_ptr<X4Light> light = read_record(bytes);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->bone.length(), 127u);
    EXPECT_EQ(written(*light), bytes);
}

TEST(X4Light, CutRecordsFailAtEveryLength) {
    LightRecordFields fields;
    fields.type = 1;
    fields.textures[0] = texture_record("sun");
    const std::string bytes = LightRecordWriter::write(fields);
    // The characters of the name begin after 84 bytes, counting the fields that stand before them.
    const int32_t name_at = 4 + 4 + 12 + 4 + 60;
    LogCapture lines;
    // The loop stops one byte before the full length, so each attempt lacks something. This
    // capture takes up the many lines that these failures may log.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(cut));
        std::unique_ptr<X4Light> light;
        EXPECT_LT(X4Light::read(stream, light), 0) << cut;
    }
    // A name whose characters run past the end is refused before they are read.
    MemoryStream stream;
    // Three of the name's four characters are left, so its length can be read but the text is
    // incomplete. The reader must compare the length with what remains before it copies.
    stream.wrap(bytes.data(), name_at + 3);
    std::unique_ptr<X4Light> light;
    // A capture of its own, so that the line looked for can't come from the loop above.
    LogCapture name_lines;
    EXPECT_LT(X4Light::read(stream, light), 0);
    EXPECT_TRUE(name_lines.contains("Can't read light: name of 4 characters runs past the record's end"));
}

}  // namespace

}  // namespace x4_light_test
