/*
 * Exercises a material from its stored bytes to its drawing state. A record is written and read
 * back, setup derives flags, constants and blend state from it and from the active video preset,
 * allocate asks the installed texture manager for the slots, and apply pushes the result into a
 * pass, a sampler cache and shader constants. The tests share a fixture that owns the preset, the
 * texture manager and a log capture, so a test changes the preset before it calls setup and
 * releases its material before it ends. The last tests cover the wave parameters, which are looked
 * up in a script variable store instead of the record.
 */
#include "core/model/x4_material.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "core/scene/light_set.h"
#include "platform/gfx/gfx_system.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/render_device_fixture.h"
#include "support/stream_bytes.h"
#include "support/texture_doubles.h"
#include "support/variable_records.h"
#include "support/variable_store_fixture.h"

namespace x4_material_test {

namespace {

// Stored slots.
constexpr int32_t kStoredDiffuse = 0;
// These numbers index the slots of a stored record, and fill lists its names in the same order.
// The run-time material uses the same numbers for these four and adds further slots behind them,
// such as 4 for the specular texture and 10 for the lightmap mask.
constexpr int32_t kStoredLightmap = 1;
constexpr int32_t kStoredEnvironment = 2;
constexpr int32_t kStoredTerrain = 3;

// A small windowed device for the textures the fake handlers make.
platform::GfxRef<platform::GfxDevice> make_texture_device(platform::GfxRef<platform::GfxSystem>& system) {
    // The system goes back through the reference parameter so that the caller can hold it next to
    // the device and choose the order in which the two are let go.
    system = platform::create_gfx_system(platform::kSdkVersion);
    platform::PresentParameters p;
    p.back_buffer_width = 64;
    p.back_buffer_height = 32;
    p.back_buffer_format = platform::kFormatX8R8G8B8;
    p.back_buffer_count = 1;
    p.swap_effect = platform::kSwapEffectCopy;
    p.windowed = true;
    platform::GfxRef<platform::GfxDevice> device;
    // An ASSERT macro can't be used in a function that returns a value, so a failed creation is
    // only recorded here. Callers therefore check the returned device themselves before they use
    // it.
    EXPECT_EQ(platform::kOk, system->create_device(0, platform::kDeviceTypeHal, nullptr,
                                                   platform::kCreateHardwareVertexProcessing, p, device));
    return device;
}

// Serialises a record to a byte string, so that two records can be compared by their stored form,
// including fields that have no other visible effect. A negative result from write counts as a
// failure.
std::string stored(const X4MaterialRecord& record) {
    MemoryStream stream;
    EXPECT_GE(record.write(stream), 0);
    return bytes_of(stream);
}

// Passes on the result of read: negative when the record is damaged, otherwise the number of bytes
// consumed. The tests rely on both meanings.
int32_t read_from(X4MaterialRecord& record, const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return record.read(stream);
}

// A material test with a render device (its active preset and capabilities),
// a texture manager whose handlers make textures on an in-memory device, and
// a log capture.
class X4MaterialTest : public RenderDeviceTest {
protected:
    // The base set-up has to run first, because preset() reaches into the render device that
    // make_initialized_device prepares. The values chosen here are the baseline of each test: a
    // 1024×768 mode with high details and normal quality.
    void SetUp() override {
        RenderDeviceTest::SetUp();
        make_initialized_device();
        preset().width = 1024;
        preset().height = 768;
        preset().details = VideoSettings::kDetailsHigh;
        preset().quality = VideoSettings::kNormal;
        preset().nmap = VideoSettings::kNormal;
        gfx_device_ = make_texture_device(system_);
        // A fatal failure here makes the framework skip the test body but still run TearDown,
        // which copes because resetting an empty pointer does nothing.
        ASSERT_TRUE(gfx_device_);
        textures_ = std::make_unique<InstalledTextureManager>(gfx_device_.get());
    }

    // Takes things down in the reverse order of SetUp. The texture manager was given a bare
    // pointer to the graphics device, so it must go before the device, and the device before its
    // system; the render device of the base class goes last.
    void TearDown() override {
        textures_.reset();
        gfx_device_.reset();
        system_.reset();
        RenderDeviceTest::TearDown();
    }

    // Returns a reference into the device's current mode, so an assignment changes what the next
    // setup sees. A material that is already set up keeps the flags it derived earlier.
    VideoSettings& preset() { return device().current_mode(); }
    InstalledTextureManager& textures() { return *textures_; }

    // Registers names with the fixture's manager. A name that was not registered is how the tests
    // produce a missing texture.
    void add_textures(const std::vector<std::string>& names) {
        for (const std::string& name : names) textures().add(name);
    }

    // A record of the type whose slots name the given textures (empty: not in use).
    static void fill(X4MaterialRecord& record, int32_t type, const char* diffuse, const char* lightmap = "",
                     const char* environment = "", const char* terrain = "") {
        record.params.type = type;
        const char* names[4] = {diffuse, lightmap, environment, terrain};
        for (int32_t i = 0; i < 4; ++i) {
            // An empty name skips the slot instead of clearing it. On a fresh record the slot
            // stays out of use; on a record filled before, the earlier texture would remain.
            if (*names[i]) record.slots[i].set(0, names[i], 1, 1, 0);
        }
    }

    // Searches the log of the whole test, including messages from set-up and from earlier steps.
    // Tests that need to know which step wrote a message open a LogCapture of their own.
    bool has(const std::string& text) { return log.contains(text); }

private:
    platform::GfxRef<platform::GfxSystem> system_;
    platform::GfxRef<platform::GfxDevice> gfx_device_;
    std::unique_ptr<InstalledTextureManager> textures_;
};

}  // namespace

// ---- the stored record

TEST(X4MaterialRecord, ParameterBlockIs116BytesAtTheirOffsets) {
    // Sets only some fields, so the remaining checks see defaults: offsets 12, 36, 56 and 96 are
    // not written by the test. The array fields confirm the layout by arithmetic: kept_45 begins
    // right after the alpha test byte at 44, so its element 1 is at 46, and kept_84 holds
    // four-byte values, so its element 2 is at 84 + 2 × 4 = 92.
    MaterialParams params;
    params.type = 26;
    params.alpha_test = 1;
    params.kept_45[1] = 0x5A;
    params.opacity = 0.25f;
    params.dynamic_stream = 3;
    params.kept_84[2] = 0xABCDu;
    params.scale_b = 7.5f;
    MemoryStream stream;
    ASSERT_EQ(params.write(stream), MaterialParams::kStoredSize);
    const std::string bytes = bytes_of(stream);
    // The checks below read at fixed offsets, the last one covering bytes 112 to 115, so the test
    // must stop here if the block is shorter.
    ASSERT_EQ(bytes.size(), 116u);
    EXPECT_EQ(value_at<int32_t>(bytes, 0), 26);
    EXPECT_FLOAT_EQ(value_at<float>(bytes, 12), 0.5f);  // colour a defaults
    EXPECT_FLOAT_EQ(value_at<float>(bytes, 36), 1.0f);  // pixel scale
    EXPECT_EQ(value_at<uint8_t>(bytes, 44), 1);
    EXPECT_EQ(value_at<uint8_t>(bytes, 46), 0x5A);
    EXPECT_FLOAT_EQ(value_at<float>(bytes, 48), 0.25f);
    EXPECT_EQ(value_at<int32_t>(bytes, 56), 1);
    EXPECT_EQ(value_at<int32_t>(bytes, 72), 3);
    EXPECT_EQ(value_at<uint32_t>(bytes, 92), 0xABCDu);
    EXPECT_EQ(value_at<int32_t>(bytes, 96), 1);
    EXPECT_FLOAT_EQ(value_at<float>(bytes, 112), 7.5f);
}

TEST(X4MaterialRecord, ReadAndWrittenAgainGivesTheSameBytes) {
    // The kept fields get unusual values on purpose. A reader that dropped or normalised them
    // would still pass the checks on type and names, but the bytes written again would differ.
    X4MaterialRecord original;
    original.params.type = 34;
    original.params.color_b = {0.1f, 0.2f, 0.3f};
    original.params.kept_45[0] = 0x11;
    original.params.kept_68 = -4;
    original.params.kept_84[0] = 0xFFFFFFFFu;
    original.params.angle_a = 45.0f;
    original.slots[kStoredDiffuse].set(0, "wall_brick", 1, 2, 0);
    original.slots[kStoredTerrain].set(1, "ground", 0, 3, 1);
    // A slot in use takes one byte for the mark, 17 bytes of fixed values and the name with its
    // terminator: 1 + 17 + 11 = 29 for "wall_brick" and 1 + 17 + 7 = 25 for "ground". With the
    // 116-byte block and the two empty slots the record has 172 bytes.
    const std::string bytes = stored(original);
    // Two empty slots are one byte each.
    EXPECT_EQ(bytes.size(), 116u + (1 + 17 + 11) + 1 + 1 + (1 + 17 + 7));

    X4MaterialRecord copy;
    // The result must equal the full length, which shows that read stops exactly at the end of the
    // record and would leave a following one in the stream untouched.
    EXPECT_EQ(read_from(copy, bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(copy.params.type, 34);
    EXPECT_EQ(copy.slots[kStoredDiffuse].name, "wall_brick");
    EXPECT_EQ(copy.slots[kStoredLightmap].in_use, 0);
    EXPECT_EQ(stored(copy), bytes);

    X4MaterialRecord assigned;
    // Comparing the stored bytes checks that assign carries every stored field and slot, so a new
    // field that is written but not copied would show up here.
    assigned.assign(copy);
    EXPECT_EQ(stored(assigned), bytes);
}

TEST(X4MaterialRecord, DamagedRecordsFailWithAMessageAndNoSlotLeft) {
    X4MaterialRecord source;
    // Only the diffuse slot is in use, so the record ends with three single bytes for the empty
    // slots. Cutting off the last byte therefore removes the whole terrain slot and nothing else.
    source.slots[kStoredDiffuse].set(0, "rock", 1, 1, 0);
    const std::string good = stored(source);
    const std::string block = good.substr(0, 116);
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // Each cut lands in a different reading step, and the message names that step. The last case
    // is complete in length and has a plausible name, but carries 3 as its kind right after the
    // in-use byte, so it is the value and not the length that makes the read fail.
    const std::vector<Case> cases = {
        {"empty", std::string(), "Material record cut short in its parameter block"},
        {"cut in the block", block.substr(0, 60), "Material record cut short in its parameter block"},
        {"no slots", block, "Can't read material Diffuse texture"},
        {"cut in the last slot", good.substr(0, good.size() - 1), "Can't read material Terrain texture"},
        {"broken kind",
         block + ByteWriter().u8(1).u32(3).u32(1).u32(1).u8(0).u32(5).bytes("rock").u8(0).str(),
         "Can't read material Diffuse texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A capture per case keeps the message of an earlier case from satisfying the check of a
        // later one, as several cases expect the same text.
        LogCapture log;
        X4MaterialRecord record;
        // The record starts with a slot in use, so the loop below proves that a failed read clears
        // what was there before and not only what it read itself.
        record.slots[kStoredTerrain].set(0, "left_over", 1, 1, 0);
        EXPECT_LT(read_from(record, c.bytes), 0);
        EXPECT_TRUE(log.contains(c.message));
        for (const TextureRef& slot : record.slots) EXPECT_EQ(slot.in_use, 0);
    }
}

// ---- set-up

TEST_F(X4MaterialTest, AnimatedTextureNotationInTheDiffuseName) {
    // The notation is a name, a hash sign, h or v for the direction, the frame count, an x and the
    // frames per second: "water#h8x12" has 8 frames side by side at 12 a second.
    struct Case {
        const char* name;
        int32_t frames;
        float fps;
        uint8_t horizontal;
        const char* message;  // null: none
    };
    // Both parts are needed for an animation. With nothing before the hash sign, or without the x
    // and the rate, the frame count and rate stay 0 and nothing is logged, yet the direction is
    // still taken: those two cases expect a horizontal mark of 1.
    const Case cases[] = {
        {"water#h8x12", 8, 12.0f, 1,
         "Setup animated texture [water#h8x12] HORIZONTAL for 8 frames with PFS=12"},
        {"lava#v4x2", 4, 2.0f, 0, "Setup animated texture [lava#v4x2] VERTICAL for 4 frames with PFS=2"},
        {"#h8x12", 0, 0.0f, 1, nullptr},
        {"fire#h8", 0, 0.0f, 1, nullptr},
        {"plain", 0, 0.0f, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture local;
        X4MaterialRecord record;
        fill(record, 3, c.name);
        X4Material material;
        material.setup(record);
        EXPECT_EQ(material.anim_frames, c.frames);
        EXPECT_FLOAT_EQ(material.anim_fps, c.fps);
        EXPECT_EQ(material.anim_horizontal, c.horizontal);
        // The whole list of messages is compared, so setup may write this one line and nothing
        // besides.
        if (c.message)
            EXPECT_EQ(local.texts(), std::vector<std::string>{c.message});
        else
            EXPECT_TRUE(local.texts().empty());
    }
}

TEST_F(X4MaterialTest, BlendDecisionByKindAlphaTestAndOpacity) {
    // Each case changes one or two parameters of an otherwise opaque material. The expected sort
    // key shows how many steps the decision added to the sort order: 10 stays 10 for opaque
    // drawing, and becomes 11 for most blended cases.
    struct Case {
        const char* what;
        std::function<void(MaterialParams&)> change;
        int32_t blend_mode, blend_state, depth_write, sort_key;
        // These bits drop to 0 only in the case with opacity 0, which otherwise comes out like an
        // opaque material. Opacity 0 thus does not count as translucent.
        uint32_t opacity_bits;  // flags & 0x300
    };
    // Sort order 10 in every case.
    const std::vector<Case> cases = {
        {"opaque", [](MaterialParams&) {}, 0, 0, 1, 10, 0x300},
        {"water type", [](MaterialParams& p) { p.type = 26; }, 2, 2, 0, 11, 0x300},
        {"opacity 0", [](MaterialParams& p) { p.opacity = 0.0f; }, 0, 0, 1, 10, 0},
        {"alpha test", [](MaterialParams& p) { p.alpha_test = 1; }, 3, 2, 1, 11, 0x300},
        {"translucent", [](MaterialParams& p) { p.opacity = 0.5f; }, 2, 2, 0, 11, 0x300},
        {"transparent low byte", [](MaterialParams& p) { p.transparent = 1; }, 2, 2, 0, 11, 0x300},
        {"transparent high bytes only", [](MaterialParams& p) { p.transparent = 0x100; }, 0, 0, 1, 10, 0x300},
        {"blend kind 1", [](MaterialParams& p) { p.blend_kind = 1; }, 7, 2, 0, 11, 0x300},
        {"blend kind 2", [](MaterialParams& p) { p.blend_kind = 2; }, 5, 2, 0, 11, 0x300},
        {"blend kind 3 changes nothing", [](MaterialParams& p) { p.blend_kind = 3; }, 0, 0, 1, 10, 0x300},
        {"state group 1", [](MaterialParams& p) { p.state_group = 1; }, 0, 2, 0, 11, 0x300},
        {"state group 2 with alpha test",
         [](MaterialParams& p) {
             // State group 2 alone gives blend state 1 and leaves the sort key at 10. With the
             // alpha test the result is the same as for the alpha test alone, so the alpha test
             // overrides this group.
             p.state_group = 2;
             p.alpha_test = 1;
         },
         3, 2, 1, 11, 0x300},
        {"state group 1 with alpha test",
         [](MaterialParams& p) {
             // Here the two settings add up instead. The alpha test supplies blend mode 3, the
             // group switches depth writing off, and each moves the sort key by one: 10 + 1 + 1 =
             // 12.
             p.state_group = 1;
             p.alpha_test = 1;
         },
         3, 2, 0, 12, 0x300},
        {"state group 2", [](MaterialParams& p) { p.state_group = 2; }, 0, 1, 1, 10, 0x300},
        {"sort order at the top of its range",
         [](MaterialParams& p) {
             // The same two steps would overflow a signed 32-bit key when the order is already at
             // its maximum, so the key has to stop at INT32_MAX rather than wrap to a negative
             // value and sort first.
             p.sort_order = INT32_MAX;
             p.state_group = 1;
             p.alpha_test = 1;
         },
         3, 2, 0, INT32_MAX, 0x300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        X4MaterialRecord record;
        fill(record, 3, "crate");
        // Set before the case's change runs, so that a case can replace the sort order with its
        // own.
        record.params.sort_order = 10;
        c.change(record.params);
        X4Material material;
        material.setup(record);
        EXPECT_EQ(material.blend_mode, c.blend_mode);
        EXPECT_EQ(material.blend_state, c.blend_state);
        EXPECT_EQ(material.depth_write, c.depth_write);
        EXPECT_EQ(material.sort_key, c.sort_key);
        EXPECT_EQ(material.flags & X4Material::kOpacityBits, c.opacity_bits);
        // The alpha constant equals the opacity, except that opacity 0 is stored as 1. The cleared
        // opacity bits are then what tells the two situations apart.
        EXPECT_FLOAT_EQ(material.colors[0].w, record.params.opacity == 0.0f ? 1.0f : record.params.opacity);
    }
}

// No texture is registered or allocated in this test: what it checks comes from the record and the
// preset alone.
TEST_F(X4MaterialTest, DerivedConstantsAndFlagsOfSetup) {
    X4MaterialRecord record;
    fill(record, 1, "metal", "metal_lm");
    record.params.options = 0x2;
    record.params.color_a = {0.25f, 0.5f, 1.0f};
    record.params.color_b = {0.0f, 0.0f, 0.0f};
    record.params.wave_scale = 2.0f;
    record.params.wave_period = 4.0f;
    record.params.angle_a = 90.0f;
    record.params.scale_a = 2.0f;
    record.params.angle_b = 0.0f;
    record.params.scale_b = 0.0f;
    X4Material material;
    material.setup(record);

    // The flag for the lightmap is set because the record names one, whether or not such a texture
    // can be found. Allocation decides that later.
    EXPECT_TRUE(material.flags & X4Material::kOptionBit);
    EXPECT_FALSE(material.flags & X4Material::kSpecularColor);  // colour b is black
    EXPECT_TRUE(material.flags & X4Material::kLightmapStored);
    EXPECT_TRUE(material.flags & X4Material::kEnvironmentKind);
    EXPECT_EQ(material.envmap_kind, 3);
    EXPECT_FLOAT_EQ(material.wave_constants.x, 0.5f);
    EXPECT_FLOAT_EQ(material.wave_constants.y, 0.5f);
    EXPECT_FLOAT_EQ(material.wave_constants.z, 0.25f);
    // Row 3 is colour a doubled: 0.25 becomes 0.5 and 1.0 becomes 2.0. Values above 1 are
    // therefore normal in this row.
    EXPECT_FLOAT_EQ(material.colors[3].x, 0.5f);
    EXPECT_FLOAT_EQ(material.colors[3].z, 2.0f);
    EXPECT_FLOAT_EQ(material.colors[0].x, 0.01f);
    // Angles are given in degrees: at 90 the x part holds the whole length of 1.4 and y is 0 up to
    // the rounding of the trigonometry, hence the tolerance.
    EXPECT_NEAR(material.vector_a.x, 1.4f, 1e-5f);
    EXPECT_NEAR(material.vector_a.y, 0.0f, 1e-5f);
    // The third part is the reciprocal of the scale, 1 / 2 = 0.5. A scale of 0, as in vector b,
    // yields 1 instead of a division by zero.
    EXPECT_FLOAT_EQ(material.vector_a.z, 0.5f);
    EXPECT_FLOAT_EQ(material.vector_b.z, 1.0f);
    EXPECT_EQ(material.stage_mode, 6);
}

TEST_F(X4MaterialTest, LowDetailsWithALightmapDropSpecularAndNormalMapUnlessEnvironmentMapped) {
    struct Case {
        int32_t details;
        int32_t type;
        bool lightmap;
        uint32_t expected;  // flags & (0x1 | 0x2 | 0x20 | 0x40)
    };
    // Bit 0x2 needs a lightmap, as the first and last case show. Below high details a type 3
    // material with a lightmap loses all four bits, while type 1 keeps 0x1 and 0x20 under the same
    // conditions. Without a lightmap, normal details take nothing away.
    const Case cases[] = {
        {VideoSettings::kDetailsHigh, 3, true, 0x63},    {VideoSettings::kDetailsNormal, 3, true, 0x0},
        {VideoSettings::kDetailsMinimum, 3, true, 0x0},  {VideoSettings::kDetailsNormal, 1, true, 0x21},
        {VideoSettings::kDetailsNormal, 3, false, 0x61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.details) + " type " + std::to_string(c.type));
        // Has to precede setup, which reads the details once and stores the outcome in the flags.
        preset().details = c.details;
        X4MaterialRecord record;
        fill(record, c.type, "stone", c.lightmap ? "stone_lm" : "");
        X4Material material;
        material.setup(record);
        EXPECT_EQ(material.flags & 0x63u, c.expected);
    }
}

TEST_F(X4MaterialTest, WideScreenPresetFiltersAtNamesWithKind14) {
    // Two names start with the @ sign and one does not, so the same record shows both treatments
    // within one mode.
    X4MaterialRecord record;
    fill(record, 3, "@sky", "plain_lm", "", "@ground");
    // Without the special case a slot's filter kind is simply its own number: 0, 1, 3 and 10 here.
    // At 1280×1024 the slots whose names start with @ get 14 instead, while the plain lightmap
    // keeps 1 in both modes.
    for (bool wide : {false, true}) {
        preset().width = wide ? 1280 : 1024;
        preset().height = wide ? 1024 : 768;
        X4Material material;
        material.setup(record);
        EXPECT_EQ(material.filter_kinds[0], wide ? 14 : 0);
        EXPECT_EQ(material.filter_kinds[1], 1);
        EXPECT_EQ(material.filter_kinds[3], wide ? 14 : 3);
        EXPECT_EQ(material.filter_kinds[10], 10);
    }
}

// ---- allocation

TEST(X4MaterialTables, CapabilitiesAndEnvironmentKindsByType) {
    struct Case {
        int32_t type;
        // One entry for each column that the level of detail can select, from the lowest up. Some
        // types have the same bits in two columns, others gain bits in the last, such as type 15
        // with 0x84 and then 0x28c.
        uint32_t columns[3];
        int32_t envmap_kind;
    };
    // The last two cases, 62 and -3, pin down the answer for types without capabilities: 0 in each
    // column and environment kind 0. Callers may pass such a number, negative ones included, and
    // need no range check of their own.
    const Case cases[] = {
        {0, {0x20, 0, 0}, 0},
        {2, {0x20, 0x1010, 0x1010}, 4},
        {7, {0xa0, 0x94, 0x94}, 3},
        {15, {0xa0, 0x84, 0x28c}, 0},
        {19, {0x20, 0x100, 0x100}, 0},
        {28, {0x4a0, 0x480, 0x480}, 0},
        {31, {0xa0, 0x184, 0x384}, 0},
        {39, {0xa0, 0x109c, 0x129c}, 3},
        {40, {0xa0, 0x109c, 0x129c}, 4},
        {41, {0xa0, 0x9c, 0x29c}, 1},
        {42, {0xa0, 0x109c, 0x129c}, 2},
        {47, {0xa0, 0x109c, 0x129c}, 1},
        {48, {0xa0, 0x109c, 0x129c}, 2},
        {53, {0xa0, 0x88c, 0xa8c}, 0},
        {56, {0xa0, 0x89c, 0xa9c}, 0},
        {60, {0x20, 0, 0}, 0},
        {62, {0, 0, 0}, 0},
        {-3, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        for (int32_t column = 0; column < 3; ++column) {
            EXPECT_EQ(material_capabilities(c.type, column), c.columns[column]) << c.type << " " << column;
        }
        EXPECT_EQ(material_envmap_kind(c.type), c.envmap_kind) << c.type;
    }
}

TEST_F(X4MaterialTest, CapabilityColumnFollowsDetailsWithZeroReadAsOne) {
    // Asks the table directly first, so that a wrong entry is told apart from a wrong choice of
    // column in the allocations below.
    EXPECT_EQ(material_capabilities(13, 0), 0xa0u);
    EXPECT_EQ(material_capabilities(13, 1), 0x8cu);
    EXPECT_EQ(material_capabilities(55, 2), 0x1a9cu);
    EXPECT_EQ(material_capabilities(61, 1), 0u);
    EXPECT_EQ(material_capabilities(-1, 1), 0u);

    // The extra textures are found by suffix on the diffuse name: -s for specular, -n2 for the
    // normal map and -b for the height map. Since each of them is registered, a slot left empty
    // below is due to the capability column and not to a missing texture.
    add_textures({"rock", "rock-s", "rock-n2", "rock-b"});
    struct Case {
        int32_t details;
        bool normal_map;
        bool height_map;
    };
    // Column 0 of type 13 has no normal map; column 1 has one without height map.
    const Case cases[] = {{0, true, false}, {1, true, false}, {2, true, true}};
    // The case with details 0 is the telling one: column 0 would give no normal map, but one is
    // expected, because 0 is treated like 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.details);
        preset().details = c.details;
        X4MaterialRecord record;
        fill(record, 13, "rock");
        X4Material material;
        material.setup(record);
        ASSERT_TRUE(material.allocate());
        EXPECT_EQ(material.slots[X4Material::kNormalMap].in_use != 0, c.normal_map);
        EXPECT_EQ(material.nmap_kind, c.normal_map ? 1 : 0);
        EXPECT_EQ(material.slots[X4Material::kHeightMap].handler != nullptr, c.height_map);
        EXPECT_EQ(material.specular_kind, 2);
        // The textures belong to the fixture's manager and are shared by the cases, so each pass
        // gives its references back before the next material asks for them.
        material.release(false);
    }
}

TEST_F(X4MaterialTest, SlotFailuresAndTheResult) {
    // The slot numbers in the expectations follow the run-time order: 0 diffuse, 1 lightmap, 2
    // environment, 3 terrain, 4 specular, 5 normal map, 8 terrain normal map and 10 lightmap mask.
    struct Case {
        const char* what;
        int32_t type;
        std::vector<std::string> registered;
        bool lightmap;
        bool terrain;
        bool result;
        std::vector<int32_t> in_use;  // run-time slots holding a texture afterwards
        const char* message;          // null: no material message expected
    };
    // A missing diffuse, specular or terrain texture makes allocate fail, whereas a missing mask
    // or normal map does not. The normal maps of diffuse and terrain go together: if the terrain's
    // is missing, the diffuse one already obtained is released again, leaving slots 0 and 3. A
    // failed specular texture does not undo the others, so slot 5 is still held.
    const std::vector<Case> cases = {
        {"plain", 3, {"box"}, false, false, true, {0}, nullptr},
        {"diffuse missing", 3, {}, false, false, false, {}, "Can't allocate Diffuse texture [box]."},
        {"lightmap and its mask", 3, {"box", "box_lm", "box_lm-lod"}, true, false, true, {0, 1, 10}, nullptr},
        {"mask missing is silent", 3, {"box", "box_lm"}, true, false, true, {0, 1}, nullptr},
        {"specular missing fails",
         13,
         {"box", "box-n2"},
         false,
         false,
         false,
         {0, 5},
         "Can't allocate Specular texture [box-s]."},
        {"normal map missing only disables it",
         13,
         {"box", "box-s"},
         false,
         false,
         true,
         {0, 4},
         "Expected compressed normal map for diffuse texture [box]. Material nmap disabled"},
        {"terrain normal map missing releases the diffuse one",
         22,
         {"box", "box-n2", "ground"},
         false,
         true,
         true,
         {0, 3},
         "Expected compressed normal map for diffuse texture [box]. Material nmap disabled"},
        {"terrain with its normal map",
         22,
         {"box", "box-n2", "ground", "ground-n2"},
         false,
         true,
         true,
         {0, 3, 5, 8},
         nullptr},
        {"terrain missing fails",
         18,
         {"box"},
         false,
         true,
         false,
         {0},
         "Can't allocate Terrain texture [ground]."},
        {"environment slot by capability", 1, {"box", "sky_env"}, false, false, true, {0, 2}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A manager of its own gives each case exactly the textures it registers. It has no
        // graphics device, which is enough here because only handlers and reference counts are
        // examined.
        InstalledTextureManager local(nullptr);
        for (const std::string& name : c.registered) local.add(name);
        LogCapture local_log;
        X4MaterialRecord record;
        fill(record, c.type, "box", c.lightmap ? "box_lm" : "", c.type == 1 ? "sky_env" : "",
             c.terrain ? "ground" : "");
        // A colour b other than black makes setup raise the specular colour flag, which black
        // would leave off.
        record.params.color_b = {0.5f, 0.5f, 0.5f};
        X4Material material;
        material.setup(record);
        EXPECT_EQ(material.allocate(), c.result);
        // The allocated mark follows the result, so it is 0 after a failure even though some slots
        // may still hold textures.
        EXPECT_EQ(material.allocated != 0, c.result);
        std::vector<int32_t> in_use;
        for (int32_t slot = 0; slot < X4Material::kSlotCount; ++slot) {
            if (material.slots[slot].handler) in_use.push_back(slot);
        }
        EXPECT_EQ(in_use, c.in_use);
        if (c.message) {
            EXPECT_TRUE(local_log.contains(c.message)) << ::testing::PrintToString(local_log.texts());
        }
        // Called after failed allocations too. The counts below must reach 0, so release has to go
        // by the slots themselves and not by the allocated mark; otherwise the textures of a
        // half-finished allocation would stay referenced.
        material.release(false);
        for (const std::string& name : c.registered) EXPECT_EQ(local.find(name)->reference_count, 0) << name;
    }
}

TEST_F(X4MaterialTest, AllocatingTwiceIsRefusedAndReleaseAllowsItAgain) {
    add_textures({"box"});
    X4MaterialRecord record;
    fill(record, 3, "box");
    X4Material material;
    material.setup(record);
    ASSERT_TRUE(material.allocate());
    // The second call has to be refused before it touches a slot: the count checked below is still
    // 1, so one release is enough to free the texture.
    EXPECT_FALSE(material.allocate());
    EXPECT_TRUE(has("Material already allocated"));
    EXPECT_EQ(textures().find("box")->reference_count, 1);

    material.release(false);
    EXPECT_EQ(material.allocated, 0);
    EXPECT_EQ(textures().find("box")->reference_count, 0);
    // Release returns the material to the state after setup, which makes a second allocation
    // possible without another setup.
    EXPECT_TRUE(material.allocate());
    EXPECT_EQ(textures().find("box")->reference_count, 1);
    material.release(false);
}

TEST_F(X4MaterialTest, AllocationFlagsAndQualityFromTypeAndPreset) {
    struct Case {
        int32_t type;
        int32_t sprite;
        int32_t width;
        int32_t quality;
        const char* chosen;
        uint32_t use_flags;
    };
    // Quality 2 picks the -high texture, 1 the plain one and 0 the -low one, but at a width of 640
    // even quality 2 ends with -low, while 800 is wide enough. The use flags depend on the type,
    // and for type 58 also on the sprite setting: 0x200 at 1 and 0x300 at 2.
    const Case cases[] = {
        {60, 2, 1024, 2, "spark-high", TextureRef::kLoadOption},
        {59, 2, 1024, 1, "spark", 0x300},
        {58, 1, 1024, 1, "spark", 0x200},
        {58, 2, 1024, 1, "spark", 0x300},
        {3, 2, 640, 2, "spark-low", 0},
        {3, 2, 800, 2, "spark-high", 0},
        {3, 2, 800, 0, "spark-low", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " width " + std::to_string(c.width));
        InstalledTextureManager local(nullptr);
        local.add("spark");
        local.add("spark-high");
        local.add("spark-low");
        // The preset lives in the fixture and is not put back between cases, so each case sets the
        // three values it depends on.
        preset().sprite = c.sprite;
        preset().width = c.width;
        preset().quality = c.quality;
        X4MaterialRecord record;
        fill(record, c.type, "spark");
        X4Material material;
        material.setup(record);
        ASSERT_TRUE(material.allocate());
        ASSERT_NE(material.slots[0].handler, nullptr);
        EXPECT_STREQ(material.slots[0].handler->name(), c.chosen);
        EXPECT_EQ(material.slots[0].handler->use_flags, c.use_flags);
        material.release(false);
    }
}

TEST_F(X4MaterialTest, ValidateNamesEachMissingStoredSlot) {
    // The lightmap is left out deliberately. The environment slot is empty as well, but an unused
    // slot is not an error, so exactly one message is expected.
    add_textures({"box", "ground"});
    X4MaterialRecord record;
    fill(record, 3, "box", "box_lm", "", "ground");
    X4Material material;
    material.setup(record);
    LogCapture local;
    // Works on a material that is set up but not allocated, so a missing texture can be reported
    // without taking references.
    EXPECT_FALSE(material.validate());
    EXPECT_EQ(local.texts(), std::vector<std::string>{"Invalid texture [Lightmap]"});

    X4MaterialRecord good;
    fill(good, 3, "box", "", "", "ground");
    // Setting up the same material again must drop the lightmap slot of the first record, or
    // validation would fail a second time.
    material.setup(good);
    EXPECT_TRUE(material.validate());
}

// ---- drawing

TEST_F(X4MaterialTest, ApplyBindsSlotsThroughTheirStageListsAndHandsOnBlendAndFog) {
    // The mask is registered too, so allocation fills its slot. The expected map below leaves it
    // out, because a loaded texture still needs a stage list before it is bound.
    add_textures({"box", "box_lm", "box_lm-lod", "sky_env", "ground"});
    textures().manager.set_allocated(true);
    X4MaterialRecord record;
    fill(record, 1, "box", "box_lm", "sky_env", "ground");
    record.params.blend_kind = 1;
    X4Material material;
    material.setup(record);
    ASSERT_TRUE(material.allocate());

    RecordingSamplerCache samplers;
    // Fifteen classes cover filter kinds 0 to 14, where 14 is the one that setup gives to @ names
    // in the larger mode.
    SamplerFilterClass filters[15] = {};
    const uint32_t address_modes[2] = {platform::kTaddressClamp, platform::kTaddressWrap};
    PassState pass;
    // Both marks start at 1, meaning that the pass state has already been sent. Apply must set the
    // blend mark back to 0 along with the new mode, or the pass would keep drawing with the old
    // one.
    pass.blend_applied = 1;
    pass.alpha_applied = 1;
    MaterialApplyContext context;
    // The context only points at the pass, the sampler cache and the filter and address tables, so
    // these locals have to live as long as it is used.
    context.pass = &pass;
    context.bind.cache = &samplers;
    context.bind.filters = filters;
    context.bind.filter_count = 15;
    context.bind.address_modes = address_modes;
    context.bind.address_mode_count = 2;
    context.fog_start = 5.0f;
    context.fog_end = 50.0f;
    context.fog_color = {0.5f, 0.5f, 0.5f};
    ShaderObject pixel;
    material.apply(context, nullptr, &pixel, false);

    // Diffuse, lightmap, environment and terrain on lists 0, 1, 4 and 6; the mask on none.
    const std::map<int32_t, std::string> expected = {
        {0, "box"}, {1, "box_lm"}, {4, "sky_env"}, {6, "ground"}};
    // Comparing the number of bound stages first catches an extra binding, which the loop over the
    // expected stages alone would miss.
    EXPECT_EQ(samplers.textures.size(), expected.size());
    for (const auto& entry : expected) {
        ASSERT_EQ(samplers.textures.count(entry.first), 1u) << entry.first;
        EXPECT_EQ(samplers.textures.at(entry.first), textures().find(entry.second)->texture())
            << entry.second;
    }
    // Blend kind 1 of the record became mode 7 in setup; apply merely hands the finished mode to
    // the pass.
    EXPECT_EQ(pass.blend_mode, 7);
    EXPECT_EQ(pass.blend_applied, 0);
    EXPECT_EQ(pass.alpha_mode, 2);
    EXPECT_EQ(pass.fog_mode, PassState::kFogLinear);
    EXPECT_FLOAT_EQ(pass.fog_end, 50.0f);
    // Blend mode 7 fogs towards black.
    EXPECT_FLOAT_EQ(pass.fog_color.x, 0.0f);

    // Stage lists of the shader replace the plain stage numbers.
    TextureStageList lists[2];
    // One list can name several stages: list 0, the diffuse one, now sends its texture to stages 3
    // and 7 instead of stage 0.
    lists[0].stages[0] = 3;
    lists[0].stages[1] = 7;
    context.stage_lists = lists;
    context.stage_list_count = 2;
    // The recorder keeps earlier bindings, so it is emptied to let the checks see only what the
    // second apply does.
    samplers.textures.clear();
    material.apply(context, nullptr, &pixel, false);
    EXPECT_EQ(samplers.textures.count(3), 1u);
    EXPECT_EQ(samplers.textures.count(7), 1u);
    material.release(false);
}

namespace {

// A vector constant of the shader bound to the variable.
const VertexDataVector* bind_vector(ShaderSet& set, ShaderObject& shader, int32_t variable) {
    // Registers the constant without a real shader handle. Apply can then store a value in it, and
    // the test reads that value back from the shader object.
    shader.bind_constant(set.variables().name(variable), platform::ParameterClass::vector,
                         platform::ParameterType::floating, 1, variable, platform::ConstantHandle::none);
    // The cast gives null if the shader made a constant of another class, and expect_vector
    // reports that as a failure.
    return dynamic_cast<const VertexDataVector*>(shader.constant(variable));
}

void expect_vector(const VertexDataVector* constant, Vector4 expected) {
    // A fatal check in a helper leaves only the helper. It protects the reads below from a null
    // pointer, while the calling test carries on with its next constant.
    ASSERT_NE(constant, nullptr);
    EXPECT_FLOAT_EQ(constant->value().x, expected.x);
    EXPECT_FLOAT_EQ(constant->value().y, expected.y);
    EXPECT_FLOAT_EQ(constant->value().z, expected.z);
    EXPECT_FLOAT_EQ(constant->value().w, expected.w);
}

}  // namespace

TEST_F(X4MaterialTest, ShaderConstantsOfAnimationWaveAndHeightMap) {
    // The suffix is added after the animation notation, so the height map of "rock#h8x12" is
    // "rock#h8x12-b". Its size is given unequal sides so that swapped width and height would be
    // noticed.
    FakeTextureHandler& height = textures().add("rock#h8x12-b");
    height.width = 256;
    height.height = 128;
    // "rock#v4x2" has neither a normal map nor a height map. Its allocation still succeeds, which
    // provides the case without a height map.
    add_textures({"rock#h8x12", "rock#h8x12-n2", "rock#v4x2"});
    ShaderSet set;
    for (bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
        X4MaterialRecord record;
        fill(record, 12, horizontal ? "rock#h8x12" : "rock#v4x2");
        record.params.pixel_scale = 3.0f;
        X4Material material;
        material.setup(record);
        ASSERT_TRUE(material.allocate());

        // The constants are bound before apply runs, because apply writes into those that the
        // shader has. Gloss and height map size are bound to the pixel shader, the animation and
        // wave values to the vertex shader.
        ShaderObject vertex(&set);
        ShaderObject pixel(&set);
        const VertexDataVector* frame = bind_vector(set, vertex, kVarTT0);
        const VertexDataVector* offset = bind_vector(set, vertex, kVarWaveOffset);
        const VertexDataVector* direction = bind_vector(set, vertex, kVarWave1Dir);
        const VertexDataVector* wave = bind_vector(set, vertex, kVarWave1PowerFreqAmpScale);
        const VertexDataVector* gloss = bind_vector(set, pixel, kVarLightGloss);
        const VertexDataVector* size = bind_vector(set, pixel, kVarHeightMapDimension);

        MaterialWave rows;
        rows.count = 1;
        rows.offset[0] = 4.0f;
        // Numbers the row from 1 to 7, which makes the split between the two constants visible:
        // the first three floats become the direction, the other four go into the power,
        // frequency, amplitude and scale vector in their stored order.
        for (int32_t i = 0; i < MaterialWave::kRowFloats; ++i) rows.rows[0][i] = 1.0f + i;
        MaterialApplyContext context;
        context.game_time = 3.0;
        context.wave = &rows;
        material.apply(context, &vertex, &pixel, false);

        // (12 frames a second × 3 s / 8 frames) / 8 frames.
        const float u = 0.5625f;
        if (horizontal) {
            expect_vector(frame, {1.0f, 1.0f, u, 0.0f});
            expect_vector(size, {256.0f, 128.0f, 0.0f, 0.0f});
        } else {
            // A vertical animation moves the fourth component and leaves the third at 0. After 3
            // seconds at 2 frames a second, 6 frames over 4 give 1.5, and divided by 4 again
            // 0.375.
            expect_vector(frame, {1.0f, 1.0f, 0.0f, (2.0f * 3.0f / 4.0f) / 4.0f});
            // No height map for this name.
            expect_vector(size, {0.0f, 0.0f, 0.0f, 0.0f});
        }
        expect_vector(offset, {4.0f, 0.0f, 0.0f, 0.0f});
        expect_vector(direction, {1.0f, 2.0f, 3.0f, 0.0f});
        expect_vector(wave, {4.0f, 5.0f, 6.0f, 7.0f});
        // The gloss value is the pixel scale of the record, passed on unchanged in the first
        // component.
        expect_vector(gloss, {3.0f, 0.0f, 0.0f, 0.0f});
        material.release(false);
    }
}

TEST_F(X4MaterialTest, GroupOneSwitchesFogOffAndFixedFunctionSetsTheDeviceMaterial) {
    X4MaterialRecord record;
    // The texture is neither registered nor allocated. Apply has to manage with empty slots, as
    // the fog, blend and device material checked here don't depend on them.
    fill(record, 3, "box");
    record.params.group = 1;
    record.params.opacity = 0.5f;
    X4Material material;
    material.setup(record);

    // The cache hands the material to the device at commit.
    platform::GfxRef<platform::GfxSystem> system;
    platform::GfxRef<platform::GfxDevice> gfx = make_texture_device(system);
    ASSERT_TRUE(gfx);
    RenderStateCache cache;
    cache.set_device(gfx.get());
    PassState pass;
    // Fog starts switched on, so that the check below can tell switching it off from leaving it
    // alone.
    pass.fog_mode = PassState::kFogLinear;
    MaterialApplyContext context;
    context.cache = &cache;
    context.pass = &pass;
    // With no shaders and the last argument true, the colours go to the device material instead of
    // shader constants.
    material.apply(context, nullptr, nullptr, true);
    EXPECT_EQ(pass.fog_mode, PassState::kFogOff);
    EXPECT_EQ(pass.blend_mode, 2);

    cache.commit();
    platform::Material sent;
    ASSERT_EQ(gfx->get_material(sent), platform::kOk);
    EXPECT_FLOAT_EQ(sent.diffuse.r, 1.0f);
    EXPECT_NEAR(sent.ambient.r, 0.005f, 1e-6f);
    // The alpha of the ambient colour carries the opacity of the record.
    EXPECT_FLOAT_EQ(sent.ambient.a, 0.5f);
    EXPECT_FLOAT_EQ(sent.specular.r, 0.0f);
}

TEST_F(X4MaterialTest, ColorSetComesFromTheGroupsEntry) {
    // The exterior and interior entries differ in their ambient colour, so the first colour row
    // reveals which of them was used. Each interior colour has its own values, so that rows fed
    // from the wrong one stand out.
    LightSet lights("noon");
    lights.exterior.ambient = {0.1f, 0.1f, 0.1f};
    lights.interior.global = {0.05f, 0.1f, 0.15f};
    lights.interior.main = {0.2f, 0.2f, 0.2f};
    lights.interior.ambient = {0.3f, 0.3f, 0.3f};
    lights.interior.diffuse = {0.4f, 0.4f, 0.4f};
    lights.interior.specular = {0.5f, 0.5f, 0.0f};
    lights.interior.env = {0.25f, 0.5f, 1.0f};
    X4MaterialRecord record;
    fill(record, 3, "box");
    record.params.group = 1;
    record.params.color_a = {1.0f, 0.5f, 0.25f};
    record.params.color_b = {0.0f, 0.0f, 1.0f};
    record.params.opacity = 0.75f;
    X4Material material;
    material.setup(record);
    EXPECT_TRUE(material.flags & X4Material::kSpecularColor);

    // Group 1 selects the interior entry. The ambient row is twice the light times colour a: 2 ×
    // 0.3 × 1.0 = 0.6.
    material.apply_color_set(lights);
    EXPECT_FLOAT_EQ(material.colors[0].x, 0.6f);
    EXPECT_FLOAT_EQ(material.colors[0].w, 0.75f);  // the alpha constant stays
    EXPECT_FLOAT_EQ(material.colors[1].x, 0.8f);
    // The environment light was chosen as the mirror image of colour a, so the doubled products
    // meet at the same value: 2 × 0.25 × 1.0, 2 × 0.5 × 0.5 and 2 × 1.0 × 0.25 are each 0.5.
    EXPECT_FLOAT_EQ(material.colors[3].x, 0.5f);
    EXPECT_FLOAT_EQ(material.colors[3].y, 0.5f);
    EXPECT_FLOAT_EQ(material.colors[3].z, 0.5f);
    EXPECT_FLOAT_EQ(material.colors[4].x, 0.4f);
    // Twice the global light, 2 × 0.15, without colour a: its blue part of 0.25 would have brought
    // the value down to 0.075.
    EXPECT_FLOAT_EQ(material.colors[5].z, 0.3f);
    // Specular (0.5, 0.5, 0) × colour b (0, 0, 1) is black: the flag goes.
    EXPECT_FLOAT_EQ(material.colors[2].x, 0.0f);
    EXPECT_FALSE(material.flags & X4Material::kSpecularColor);

    // The group is read on each call, so changing it on the material is enough to switch to the
    // exterior entry: 2 × 0.1 × 1.0 = 0.2.
    material.params.group = 0;
    material.apply_color_set(lights);
    EXPECT_FLOAT_EQ(material.colors[0].x, 0.2f);

    // No entry belongs to group 5. The call logs this and leaves the colours as they were, which
    // is why the exterior value of 0.2 is still there.
    material.params.group = 5;
    material.apply_color_set(lights);
    EXPECT_FLOAT_EQ(material.colors[0].x, 0.2f);
    EXPECT_TRUE(has("Material colour entry [5] outside the light set [noon]"));
}

TEST_F(X4MaterialTest, FallBackLogsTheKindsAndBecomesType62) {
    add_textures({"box", "box-s", "box-n2"});
    X4MaterialRecord record;
    fill(record, 13, "box");
    // Alpha test and opacity give the material a blend mode and a raised sort key, so the zeros
    // checked after the fall-back are real changes.
    record.params.alpha_test = 1;
    record.params.opacity = 0.5f;
    X4Material material;
    material.setup(record);
    ASSERT_TRUE(material.allocate());

    material.fall_back();
    ASSERT_FALSE(log.texts().empty());
    // The message reports specular kind 2 and normal map kind 1, both of which are 0 afterwards,
    // so it has to be composed before the kinds are reset.
    EXPECT_EQ(log.texts().back(), "Failed material [13]: [AMBIENT=1][ENVMAP=0][SPEC=2][TERRAIN=0][NMAP=1]");
    EXPECT_EQ(material.params.type, 62);
    EXPECT_EQ(material.params.alpha_test, 0);
    EXPECT_EQ(material.blend_mode, 0);
    EXPECT_EQ(material.blend_state, 0);
    EXPECT_EQ(material.sort_key, 0);
    EXPECT_EQ(material.ambient_kind, 1);
    EXPECT_EQ(material.specular_kind, 0);
    EXPECT_EQ(material.nmap_kind, 0);
    EXPECT_EQ(material.flags & 0x8Fu, 0u);
    // Falling back changes the type and the kinds, but the material was allocated before that and
    // is still released in the usual way.
    material.release(false);
}

TEST_F(X4MaterialTest, SameStateComparesStatesPackedColourAndHandlers) {
    add_textures({"box", "crate"});
    struct Case {
        const char* what;
        std::function<void(X4Material&)> change;
        bool same;
        bool same_batch;  // the batch also compares the colour of row 3
    };
    // Colours are compared after packing to bytes. Red 0.01 and 0.0101 are 2.55 and 2.58 on a
    // scale of 255 and end in the same byte, and an alpha of 1.5 is limited to 1, so neither
    // counts as a difference.
    const std::vector<Case> cases = {
        {"equal", [](X4Material&) {}, true, true},
        {"blend mode", [](X4Material& m) { m.blend_mode = 2; }, false, false},
        {"blend state", [](X4Material& m) { m.blend_state = 1; }, false, false},
        {"stage mode", [](X4Material& m) { m.stage_mode = 0; }, false, false},
        {"alpha above 1 packs as 1", [](X4Material& m) { m.colors[0].w = 1.5f; }, true, true},
        {"alpha", [](X4Material& m) { m.colors[0].w = 0.5f; }, false, false},
        {"colour within a byte", [](X4Material& m) { m.colors[0].x = 0.0101f; }, true, true},
        {"colour", [](X4Material& m) { m.colors[0].x = 0.5f; }, false, false},
        {"row 3 counts for the batch only", [](X4Material& m) { m.colors[3].x = 0.0f; }, true, false},
        {"other texture",
         [](X4Material& m) {
             // The first texture is released before the slot gets another name, so its reference
             // isn't lost. Allocating the slot directly changes the handler and leaves colours and
             // states equal, which isolates the handler comparison.
             m.release(false);
             m.slots[0].base_name.assign("crate");
             m.slots[0].allocate(1, 0, 0, false);
         },
         false, false},
    };
    X4MaterialRecord record;
    fill(record, 3, "box");
    X4Material base;
    base.setup(record);
    // Both materials take "box" from the same manager and so share one handler. That is what makes
    // the equal case come out as the same state.
    ASSERT_TRUE(base.allocate());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        X4Material other;
        other.setup(record);
        ASSERT_TRUE(other.allocate());
        c.change(other);
        EXPECT_EQ(base.same_state(other), c.same);
        EXPECT_EQ(base.same_texture(other), c.same_batch);
        other.release(false);
    }
    base.release(false);
}

// ---- the batch material

namespace {

// A batch material of another class that claims to match anything. When the comparison with an X4
// material is false, the answer must come from the X4 side.
class OtherMaterial : public BatchMaterial {
public:
    void apply(RenderStateCache& /*cache*/, ShaderSet* /*shaders*/) override {}
    bool same_texture(const BatchMaterial& /*other*/) const override { return true; }
    TextureRef& texture() override { return texture_ref; }
    Vector3 color() const override { return {1.0f, 1.0f, 1.0f}; }
    float alpha() const override { return 1.0f; }

    TextureRef texture_ref;
};

}  // namespace

TEST_F(X4MaterialTest, AsBatchMaterialItDrawsAlikeOnlyWithItsOwnKindAndColour) {
    X4MaterialRecord record;
    fill(record, 3, "box");
    record.params.opacity = 0.5f;
    X4Material material;
    material.setup(record);
    EXPECT_FLOAT_EQ(material.alpha(), 0.5f);
    EXPECT_FLOAT_EQ(material.color().x, 0.5f);
    // Compares addresses, because the batch must get the material's own diffuse slot and not a
    // copy of it.
    EXPECT_EQ(&material.texture(), &material.slots[0]);

    OtherMaterial other;
    // Asked in this direction on purpose: the stub's own answer would be true, so the refusal
    // shows that a different kind of material is rejected.
    EXPECT_FALSE(material.same_texture(other));
    X4Material tinted;
    tinted.setup(record);
    EXPECT_TRUE(material.same_texture(tinted));
    // Only row 3 changes. That alone must split a batch, although same_state ignores this row.
    tinted.colors[3].x = 0.0f;
    EXPECT_FALSE(material.same_texture(tinted));
}

// ---- wave parameters

namespace {

using R = VariableRecord;
using WaveValues = std::vector<std::pair<std::string, float>>;

// The wave variables of a material: wave1_x lists the texts, the other values
// come from the table (a name left out leaves its variable out).
R wave_material(const std::string& material, const WaveValues& values) {
    // Each text in wave1_x says where the wave applies, as a key with an optional value behind a
    // colon: "harbour:water_01" asks for that value, "bridge" accepts any.
    std::vector<R> wave = {
        R::array("wave1_x", {R::string("1", "harbour:water_01"), R::string("2", "bridge")})};
    for (const auto& value : values) wave.push_back(R::number_value(value.first, value.second));
    return R::array("mat_" + material, {R::array("wave", wave)});
}

R wave_globals(std::vector<R> materials) {
    return R::array("root", {R::array("materials", std::move(materials))});
}

// The two parameters alone decide how long the wave directions are. Wave 1 points along y because
// its x variable is the list of texts and reads as 0, and wave 2 has only a z part, so each length
// equals the number passed in. The amplitude of wave 2 must stay last, as a later test removes it
// from the end.
WaveValues wave_values(float wave1_y, float wave2_z) {
    return {{"offset_x", 1.0f},   {"offset_y", 2.0f},    {"offset_z", 3.0f},   {"wave1_y", wave1_y},
            {"wave1_z", 0.0f},    {"wave1_scale", 0.5f}, {"wave1_freq", 2.0f}, {"wave1_amp", 0.25f},
            {"wave2_x", 0.0f},    {"wave2_y", 0.0f},     {"wave2_z", wave2_z}, {"wave2_scale", 4.0f},
            {"wave2_freq", 5.0f}, {"wave2_amp", 6.0f}};
}

class MaterialWaveTest : public VariableStoreTest {};

}  // namespace

TEST_F(MaterialWaveTest, OneOrTwoWavesByTheLengthOfTheirDirections) {
    // Lengths of 1.0 and 0.5 count as waves, 0.3 does not. In "none" the second direction would be
    // long enough, but the first is not, so no wave is read: the second is used only after the
    // first.
    add_variable_files(wave_globals({wave_material("both", wave_values(1.0f, 0.5f)),
                                     wave_material("first", wave_values(1.0f, 0.3f)),
                                     wave_material("none", wave_values(0.3f, 0.5f))}),
                       R::array("root"));
    ASSERT_TRUE(initialize_variables());
    struct Case {
        const char* material;
        int32_t count;
    };
    for (const Case& c : {Case{"both", 2}, Case{"first", 1}, Case{"none", 0}}) {
        SCOPED_TRACE(c.material);
        MaterialWave wave;
        // An impossible count shows that the lookup sets it even when the answer is 0.
        wave.count = 9;
        // The lookup succeeds in each case, including the one with no usable wave. The result says
        // that the place matched and the variables were there; how many waves to draw is told by
        // the count.
        ASSERT_TRUE(read_material_wave(c.material, "harbour", "water_01", wave));
        EXPECT_EQ(wave.count, c.count);
        if (c.count >= 1) {
            EXPECT_EQ(wave.offset[2], 3.0f);
            // direction (the listing node reads as 0), 0, frequency, amplitude, scale
            const float row[MaterialWave::kRowFloats] = {0.0f, 1.0f, 0.0f, 0.0f, 2.0f, 0.25f, 0.5f};
            for (int32_t i = 0; i < MaterialWave::kRowFloats; ++i) EXPECT_EQ(wave.rows[0][i], row[i]) << i;
        } else {
            // Without a first wave the offset is not filled in either, though the variables for it
            // exist.
            EXPECT_EQ(wave.offset[2], 0.0f);
        }
        if (c.count == 2) {
            const float row[MaterialWave::kRowFloats] = {0.0f, 0.0f, 0.5f, 0.0f, 5.0f, 6.0f, 4.0f};
            for (int32_t i = 0; i < MaterialWave::kRowFloats; ++i) EXPECT_EQ(wave.rows[1][i], row[i]) << i;
        } else {
            EXPECT_EQ(wave.rows[1][4], 0.0f);
        }
        // The third row is never filled.
        EXPECT_EQ(wave.rows[2][4], 0.0f);
    }
}

TEST_F(MaterialWaveTest, KeyAndValueMustMatchUnlessEitherIsAbsent) {
    WaveValues cut = wave_values(1.0f, 0.5f);
    // One missing variable of the second wave makes the whole lookup fail with a count of 0,
    // instead of falling back to the first wave alone.
    cut.pop_back();  // no wave2_amp
    add_variable_files(
        wave_globals({wave_material("full", wave_values(1.0f, 0.5f)), wave_material("cut", cut)}),
        R::array("root"));
    ASSERT_TRUE(initialize_variables());

    struct Case {
        const char* material;
        const char* key;
        const char* value;
        bool found;
    };
    // A null value matches any text with the right key, and a text without a value matches
    // whatever is asked. Only when both are present do they have to agree, so "water_02" is
    // refused for the harbour while "anything" passes for the bridge. An unknown key is refused
    // even without a value.
    const Case cases[] = {
        {"full", "harbour", "water_01", true},
        {"full", "harbour", nullptr, true},
        {"full", "harbour", "water_02", false},
        {"full", "bridge", "anything", true},
        {"full", "castle", nullptr, false},
        {"full", "harbour", "", false},
        {"full", "bridge", "", true},
        {"cut", "harbour", "water_01", false},
        {"absent", "harbour", "water_01", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.material) + " " + c.key + " " + (c.value ? c.value : "(none)"));
        MaterialWave wave;
        EXPECT_EQ(read_material_wave(c.material, c.key, c.value, wave), c.found);
        EXPECT_EQ(wave.count, c.found ? 2 : 0);
    }
}

// Uses no variable fixture, so the lookup finds no store at all. Exactly one message is expected,
// naming the list of places as the first variable wanted, so the lookup gives up there instead of
// reporting each wave variable in turn.
TEST(MaterialWave, WithoutVariableStoreTheLookupIsReported) {
    LogCapture log;
    MaterialWave wave;
    EXPECT_FALSE(read_material_wave("lake", "harbour", nullptr, wave));
    EXPECT_EQ(log.texts(), std::vector<std::string>{
                               "\n\nCan't find script variable [globals.materials.mat_lake.wave.wave1_x]"});
}

}  // namespace x4_material_test
