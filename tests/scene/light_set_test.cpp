/*
 * Checks the light set record on its own: its initial values, its binary form and its text source
 * form. LightSetFile builds the expected 304 bytes apart from LightSet, so a write is compared
 * with bytes the class did not produce. overwrite takes a block that may be short or too long,
 * while read_source looks for section and key words in free text. In both, values that the input
 * does not reach keep what the record held before.
 */
#include "core/scene/light_set.h"

#include <gtest/gtest.h>

#include <string>

#include "core/foundation/memory_stream.h"
#include "light_set_package/light_set_package.h"

namespace light_set_test {

namespace {

// The size check is an EXPECT because gtest's ASSERT macros return without a value and do not
// compile in a function that returns one.
std::string record_bytes(const LightSet& record) {
    MemoryStream stream;
    EXPECT_EQ(record.write(stream), LightSet::kRecordSize);
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

// The tolerance covers colours given as bytes: 128 / 255 is 0.50196 only when rounded.
void expect_color(const Vector3& color, float r, float g, float b, const std::string& what) {
    EXPECT_NEAR(color.x, r, 1e-5f) << what;
    EXPECT_NEAR(color.y, g, 1e-5f) << what;
    EXPECT_NEAR(color.z, b, 1e-5f) << what;
}

// Every value differs from a fresh record's.
LightSetFile distinct_file(const std::string& name) {
    // Each colour's red is 0.01 above the one before: the exterior block runs from 0.01 (global)
    // to 0.06 (env), the interior one from 0.07 to 0.12. Green and blue add 0.001 and 0.002, so a
    // value read from the wrong place is noticed.
    LightSetFile file;
    file.name = name;
    file.flags = 0x10;
    LightSetFileBlock* blocks[] = {&file.exterior, &file.interior};
    float value = 0.01f;
    for (LightSetFileBlock* block : blocks) {
        for (LightSetFileColor* color : {&block->global, &block->main, &block->ambient, &block->diffuse,
                                         &block->specular, &block->env}) {
            *color = {value, value + 0.001f, value + 0.002f};
            value += 0.01f;
        }
    }
    file.shadow_power = 3.0f;
    file.shadow_density = 4.0f;
    file.shadow_length = 5.0f;
    file.shadow_softness = 6.0f;
    file.shadow_color = {0.7f, 0.8f, 0.9f};
    return file;
}

TEST(LightSet, FreshRecordWritesTheInitialValues) {
    LightSetFile initial;
    initial.name = "lamp";
    EXPECT_EQ(record_bytes(LightSet("lamp")), light_set_file_bytes(initial));
}

// The name comes from the block too, replacing "fresh". The flags stay at the stored 0x10:
// overwrite adds no loaded bit of its own.
TEST(LightSet, WholeBlockReadsEveryFieldAndWritesTheSameBytes) {
    const std::string bytes = light_set_file_bytes(distinct_file("stored"));
    LightSet record("fresh");
    record.overwrite(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));

    EXPECT_EQ(record.name, "stored");
    EXPECT_EQ(record.flags, 0x10u);
    expect_color(record.interior.env, 0.12f, 0.121f, 0.122f, "interior env");
    EXPECT_EQ(record.shadow_softness, 6.0f);
    EXPECT_EQ(record_bytes(record), bytes);
}

TEST(LightSet, ShortBlockFillsOnlyTheBytesItHas) {
    const std::string stored = light_set_file_bytes(distinct_file("stored"));
    LightSetFile initial;
    initial.name = "fresh";
    const std::string fresh = light_set_file_bytes(initial);
    // 200 bytes end inside the exterior env colour; 0 and 1 keep almost all;
    // a longer block gives its first 304 bytes.
    for (size_t size : {0u, 1u, 130u, 200u, 250u, 303u, 304u, 400u}) {
        // The 100 added bytes make the block long enough for the size of 400; a read past byte 304
        // would bring in 0x7f values.
        std::string block = stored + std::string(100, '\x7f');
        block.resize(size);
        LightSet record("fresh");
        record.overwrite(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(size));

        // The expected record is the stored bytes up to the cut and the fresh ones behind it.
        const size_t cut = std::min<size_t>(size, LightSet::kRecordSize);
        const std::string expected = stored.substr(0, cut) + fresh.substr(cut);
        // The name is cut like the rest. With one byte, the "s" of "stored" replaces the first
        // letter of "fresh" and gives "sresh". It is compared only up to its first zero byte, and
        // the record from byte 128 on separately.
        EXPECT_EQ(record.name.str(), std::string(expected.c_str())) << size;
        EXPECT_EQ(record_bytes(record).substr(128), expected.substr(128)) << size;
    }

    LightSet record("fresh");
    record.overwrite(reinterpret_cast<const uint8_t*>(stored.data()), 200);
    expect_color(record.exterior.specular, 0.05f, 0.051f, 0.052f, "exterior specular, read");
    // Red and green were read from the block; blue lies behind byte 200 and keeps the initial 1.
    expect_color(record.exterior.env, 0.06f, 0.061f, 1.0f, "exterior env, cut after green");
    expect_color(record.interior.global, 0.0f, 0.0f, 0.0f, "interior global, initial");
    expect_color(record.interior.main, 1.0f, 0.0f, 0.0f, "interior main, initial");
    EXPECT_EQ(record.shadow_density, 16.0f);
}

TEST(LightSet, SourceTextSetsTheNamedValues) {
    // The number reader takes digits where it finds them: "-2.5" gives 2.5 without its sign,
    // "3,25" takes the comma as a decimal point, and "x12y" gives 12. Section names match in
    // either case. The lambdas capture nothing, so they convert to the plain function pointer.
    const struct {
        const char* text;
        void (*expect)(const LightSet&);
    } cases[] = {
        {"EXTERIOR\r\nAmbient 255 128 0\r\n",
         [](const LightSet& r) { expect_color(r.exterior.ambient, 1.0f, 0.50196f, 0.0f, "upper case"); }},
        {"shadow\npower -2.5\n", [](const LightSet& r) { EXPECT_FLOAT_EQ(r.shadow_power, 2.5f); }},
        {"shadow power 3,25", [](const LightSet& r) { EXPECT_FLOAT_EQ(r.shadow_power, 3.25f); }},
        {"shadow density = x12y\n", [](const LightSet& r) { EXPECT_FLOAT_EQ(r.shadow_density, 12.0f); }},
        {"Shadow\n color 51\r\n102\t153 length 7 soft 0.5",
         [](const LightSet& r) {
             // Bytes become fractions: 51, 102 and 153 over 255 are 0.2, 0.4 and 0.6. Line breaks,
             // tabs and spaces separate the numbers equally well.
             expect_color(r.shadow_color, 0.2f, 0.4f, 0.6f, "shadow colour");
             EXPECT_FLOAT_EQ(r.shadow_length, 7.0f);
             EXPECT_FLOAT_EQ(r.shadow_softness, 0.5f);
         }},
        // A key inside a longer word counts.
        {"interior environment 0 255 0",
         [](const LightSet& r) {
             expect_color(r.interior.env, 0.0f, 1.0f, 0.0f, "env in environment");
             expect_color(r.exterior.env, 1.0f, 1.0f, 1.0f, "exterior untouched");
         }},
        // A key missing from its own section is taken from later text.
        {"interior\nambient 0 0 0\nexterior\ndiffuse 51 102 153\n",
         [](const LightSet& r) {
             expect_color(r.exterior.diffuse, 0.2f, 0.4f, 0.6f, "exterior diffuse");
             // The search for a key runs on past the end of its section, so the one diffuse line
             // serves both blocks.
             expect_color(r.interior.diffuse, 0.2f, 0.4f, 0.6f, "interior diffuse from later text");
             expect_color(r.exterior.ambient, 0.0f, 0.0f, 0.0f, "exterior ambient, not after its section");
         }},
        // Colours missing their last numbers read zero there.
        {"exterior main 255",
         [](const LightSet& r) { expect_color(r.exterior.main, 1.0f, 0.0f, 0.0f, "main, one number"); }},
        {"exterior global 255 255 255 main 0 0 255 specular 0 255 0",
         [](const LightSet& r) {
             // Several keys may share a line; each takes the three numbers that follow it.
             expect_color(r.exterior.global, 1.0f, 1.0f, 1.0f, "global");
             expect_color(r.exterior.main, 0.0f, 0.0f, 1.0f, "main");
             expect_color(r.exterior.specular, 0.0f, 1.0f, 0.0f, "specular");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LightSet record("lit");
        record.read_source(c.text);
        c.expect(record);
        // A source text carries no name, so the record keeps the one it was created with.
        EXPECT_EQ(record.name, "lit");
    }
}

TEST(LightSet, SourceWithoutSectionsKeepsTheInitialValues) {
    // An empty text, keys with no section word before them, and a section word with nothing behind
    // it: "power 3" stands before "exterior" and does not count.
    for (const char* text : {"", "ambient 255 255 255\nshade power 9", "power 3 exterior"}) {
        LightSet record("lit");
        record.read_source(text);
        EXPECT_EQ(record_bytes(record), record_bytes(LightSet("lit"))) << text;
    }
}

}  // namespace

}  // namespace light_set_test
