/*
 * Checks how stored effect bytes become a ParticleDataBlock and how a record loads one. The first
 * group builds files in memory and passes them straight to read_particle_data, which returns the
 * bytes used and a block, or a negative number and no block. A second group covers the counted
 * array of 320-byte records. The last one puts effects into a package and loads them by name,
 * which works only while a ParticleDataReader is installed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/particle_data_block.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "effect_package/effect_package.h"
#include "support/log_capture.h"
#include "support/resource_content.h"

namespace {

using Texts = std::vector<std::string>;

// Writing leaves the position at the end, so it is set back to 0 for the reader to start at the
// first byte.
void fill(MemoryStream& stream, const std::string& bytes) {
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.set_position(0);
}

// A successful read has a byte count of zero or more and a block; a failed one has a negative
// count and a null block.
struct ReadResult {
    int32_t bytes = 0;
    std::unique_ptr<ParticleDataBlock> block;
};

// The name "test" passed here is the one that appears in brackets in the reader's messages. The
// stream ends with this function, while the block is handed on to the caller.
ReadResult read_bytes(const std::string& bytes) {
    MemoryStream stream;
    fill(stream, bytes);
    ReadResult result;
    result.bytes = read_particle_data(stream, "test", result.block);
    return result;
}

ReadResult read_effect(const EffectFile& file) {
    return read_bytes(effect_file_bytes(file));
}

// Writes values at fixed byte offsets of a layer and looks for each in its named field, so a field
// that is moved, swapped or resized in the reader shows up here.
TEST(ParticleDataRead, EveryFieldComesFromItsLayerOffset) {
    EffectFile file;
    file.name = "fire";
    file.sound = "crackle";
    // The top bit is set, so the value would come out negative if it passed through a signed type
    // on its way to the comparison.
    file.value = 0xA1B2C3D4u;
    file.kind = 0;
    EffectFileLayer stored;
    stored.set_name(0, "flame");
    stored.set_f32(128, -1.5f);    // box_min.x
    stored.set_f32(148, 2.5f);     // box_max.z
    stored.set_f32(152, 0.25f);    // inner radius
    stored.set_f32(156, 3.0f);     // outer radius
    stored.set_i32(160, 1);        // sphere
    stored.set_f32(172, 7.0f);     // emit_offset.y
    stored.set_f32(2592, 0.125f);  // velocity_jitter.z
    // A curve is 100 doubles, 800 bytes. Points beyond the given ones repeat the last value, so
    // {1.0, 2.0} reads 1.0 at point 0 and 2.0 at point 99. The next curves start at 984 and 1784.
    stored.set_curve(184, {1.0, 2.0});
    stored.set_curve(1784, {3.0});
    stored.set_curve(3400, {4.0});
    stored.set_curve(5000, {0.5});
    stored.set_curve(7400, {0.0, 0.25});
    stored.set_curve(8200, {6.0});
    stored.set_f32(9800, 4.0f);
    stored.set_f32(9804, 0.5f);
    stored.set_u8(9808, 1);
    stored.set_curve(13016, {9.0});
    stored.set_name(14616, "second");
    stored.set_f32(14744, 0.75f);
    stored.set_f32(14748, 0.2f);
    stored.set_i32(14760, 8);
    stored.set_f32(14768, 24.0f);
    stored.set_u8(14772, 1);
    stored.set_u8(14773, 1);
    stored.set_i32(14776, 1);
    stored.set_f32(14784, 3.25f);
    // Only the second of two neighbouring mirror flags is set. The first must read 0, which tells
    // the two apart.
    stored.set_u8(14790, 1);
    stored.set_curve(14792, {1.5});
    stored.set_curve(17192, {0.5});
    stored.set_curve(21992, {0.0, 1.0});
    stored.set_curve(24392, {2.0});
    stored.set_u8(26792, 1);
    stored.set_i32(28336, 5);
    stored.set_i32(28344, 16);
    stored.set_f32(28352, 0.25f);
    stored.set_i32(28356, 4);
    stored.set_f32(28364, 0.125f);
    stored.set_f32(28368, -0.5f);
    stored.set_f32(28256, 2.0f);
    stored.set_i32(28264, 42);
    stored.set_f32(28272, 1.5f);
    stored.set_i32(28284, 300);
    stored.set_i32(28288, 2);
    stored.set_i32(28292, 1);
    stored.set_f32(28300, -4.0f);
    stored.set_f32(28320, 5.0f);
    stored.set_u8(28332, 1);
    stored.third_name = "third";
    stored.material.type = 7;
    stored.material.slots[0].in_use = true;
    stored.material.slots[0].name = "flame";
    stored.colour = {{0.1f, 0.2f, 0.3f, 0.4f}};
    stored.render_values = {{11, 22, 33}};
    file.layers.push_back(stored);
    // A second layer shows that the reader ends the first one at the right byte, including its
    // parts of variable length such as the third name.
    file.layers.push_back(EffectFileLayer());

    const std::string bytes = effect_file_bytes(file);
    const ReadResult read = read_bytes(bytes);
    ASSERT_NE(read.block, nullptr);
    // The returned count must cover the whole file, so no byte is left over or read twice.
    EXPECT_EQ(read.bytes, static_cast<int32_t>(bytes.size()));
    const ParticleDataBlock& block = *read.block;
    EXPECT_STREQ(block.name.c_str(), "fire");
    EXPECT_STREQ(block.sound_name.c_str(), "crackle");
    EXPECT_EQ(block.stored_value, 0xA1B2C3D4u);
    EXPECT_EQ(block.kind, ParticleDataBlock::kSingleBillboard);
    ASSERT_EQ(block.layers.count(), 2);

    const ParticleLayer& layer = block.layers[0];
    EXPECT_STREQ(layer.name.c_str(), "flame");
    // Floats are compared exactly on purpose. The stored bits are only copied, so even 0.1f, which
    // has no exact binary form, must come back equal to the same literal.
    EXPECT_EQ(layer.box_min.x, -1.5f);
    EXPECT_EQ(layer.box_max.z, 2.5f);
    EXPECT_EQ(layer.sphere_inner_radius, 0.25f);
    EXPECT_EQ(layer.sphere_outer_radius, 3.0f);
    EXPECT_EQ(layer.emit_shape, 1);
    EXPECT_EQ(layer.emit_offset.y, 7.0f);
    EXPECT_EQ(layer.velocity_jitter.z, 0.125f);
    EXPECT_EQ(layer.velocity_x.points[0], 1.0);
    EXPECT_EQ(layer.velocity_x.points[99], 2.0);
    // The y curve lies between the two that were set and was left alone, so it reads zero. A start
    // that is off by one curve would show 2.0 or 3.0 here.
    EXPECT_EQ(layer.velocity_y.points[50], 0.0);
    EXPECT_EQ(layer.velocity_z.points[50], 3.0);
    EXPECT_EQ(layer.speed_max.points[0], 4.0);
    EXPECT_EQ(layer.life_min.points[99], 0.5);
    // The two emission curves are stored with b first, at 7400, and a after it, at 8200.
    EXPECT_EQ(layer.emission_b.points[1], 0.25);
    EXPECT_EQ(layer.emission_a.points[0], 6.0);
    EXPECT_EQ(layer.cycle_duration, 4.0f);
    EXPECT_EQ(layer.cycle_jitter, 0.5f);
    EXPECT_EQ(layer.cycle_loop, 1);
    EXPECT_EQ(layer.rotation_factor_max.points[0], 9.0);
    EXPECT_EQ(layer.force_strength, 0.75f);
    EXPECT_EQ(layer.drag, 0.2f);
    EXPECT_EQ(layer.drag_mode, 8);
    EXPECT_EQ(layer.frame_rate_max, 24.0f);
    EXPECT_EQ(layer.random_start_frame, 1);
    EXPECT_EQ(layer.random_frame_direction, 1);
    EXPECT_EQ(layer.frame_mode, 1);
    EXPECT_EQ(layer.rotation_max, 3.25f);
    EXPECT_EQ(layer.random_mirror_u, 0);
    EXPECT_EQ(layer.random_mirror_v, 1);
    EXPECT_EQ(layer.size.points[0], 1.5);
    EXPECT_EQ(layer.rotation.points[0], 0.5);
    EXPECT_EQ(layer.alpha.points[0], 0.0);
    EXPECT_EQ(layer.alpha.points[1], 1.0);
    EXPECT_EQ(layer.stretch.points[0], 2.0);
    EXPECT_EQ(layer.velocity_stretch, 1);
    EXPECT_EQ(layer.orientation_mode, 5);
    EXPECT_EQ(layer.frame_count, 16);
    EXPECT_EQ(layer.frame_height, 0.25f);
    EXPECT_EQ(layer.variant_count, 4);
    EXPECT_EQ(layer.variant_width, 0.125f);
    EXPECT_EQ(layer.view_offset, -0.5f);
    EXPECT_EQ(layer.time_scale, 2.0f);
    EXPECT_EQ(layer.render_key, 42);
    EXPECT_EQ(layer.scale_factor, 1.5f);
    EXPECT_EQ(layer.max_points, 300);
    EXPECT_EQ(layer.replace_method, 2);
    EXPECT_EQ(layer.kill_box_mode, 1);
    EXPECT_EQ(layer.kill_box_min.x, -4.0f);
    EXPECT_EQ(layer.kill_box_max.z, 5.0f);
    EXPECT_EQ(layer.world_space, 1);
    EXPECT_STREQ(layer.kept_second_name.c_str(), "second");
    EXPECT_STREQ(layer.kept_third_name.c_str(), "third");
    EXPECT_EQ(layer.material.params.type, 7);
    EXPECT_EQ(layer.material.slots[0].in_use, 1);
    EXPECT_STREQ(layer.material.slots[0].name.c_str(), "flame");
    EXPECT_EQ(layer.material.slots[1].in_use, 0);
    EXPECT_EQ(layer.colour[0], 0.1f);
    EXPECT_EQ(layer.colour[3], 0.4f);
    // Stored at 28116, 28120, 28124: the second, first and third render fields.
    EXPECT_EQ(layer.render_values[0], 22);
    EXPECT_EQ(layer.render_values[1], 11);
    EXPECT_EQ(layer.render_values[2], 33);

    // The second layer stored its defaults only.
    const ParticleLayer& plain = block.layers[1];
    EXPECT_EQ(plain.name.c_str()[0], '\0');
    // The frame and variant counts of a plain layer are 1, not 0. A layer with 0 variants would be
    // refused.
    EXPECT_EQ(plain.frame_count, 1);
    EXPECT_EQ(plain.variant_count, 1);
    EXPECT_EQ(plain.orientation_mode, 0);
    EXPECT_EQ(plain.material.slots[0].in_use, 0);
}

// A file without layers is valid and still gives a block. An empty text takes just its 2-byte
// length, which makes 16 bytes in all.
TEST(ParticleDataRead, NoLayersAndEmptyTextsReadOnlyTheirPrefixes) {
    EffectFile file;
    file.kind = 1;
    const ReadResult read = read_effect(file);
    ASSERT_NE(read.block, nullptr);
    // Two empty texts, the value, the kind and the count.
    EXPECT_EQ(read.bytes, 2 + 2 + 4 + 4 + 4);
    EXPECT_EQ(read.block->layers.count(), 0);
    EXPECT_EQ(read.block->name.c_str()[0], '\0');
    EXPECT_EQ(read.block->sound_name.c_str()[0], '\0');
}

// A frame count of 0 is accepted as long as nothing has to pick a frame. The cases with random
// start or frames by time below refuse the same layer.
TEST(ParticleDataRead, FrameCountZeroIsFineWithoutRandomStartOrFramesByTime) {
    EffectFile file = smoke_effect();
    file.layers[0].set_i32(28344, 0);
    const ReadResult read = read_effect(file);
    ASSERT_NE(read.block, nullptr);
    EXPECT_EQ(read.block->layers[0].frame_count, 0);
}

// Each case changes one thing in a good effect, so the message can be traced to that change. A
// refusal has to give a negative result, no block and the exact text.
TEST(ParticleDataRead, BrokenFilesAreRefusedWithAMessage) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // One byte over the limit of 127, the shortest text that must be refused.
    const std::string long_text(128, 'x');
    EffectFile long_name = smoke_effect();
    long_name.name = long_text;
    EffectFile long_sound = smoke_effect();
    long_sound.sound = long_text;
    EffectFile long_third = smoke_effect();
    long_third.layers[0].third_name = long_text;
    EffectFile negative = smoke_effect();
    // Only the stored count is changed. The file still holds its one layer, so both -1 and 2
    // disagree with the bytes that follow.
    negative.override_layer_count = true;
    negative.layer_count = -1;
    EffectFile too_many = smoke_effect();
    too_many.override_layer_count = true;
    too_many.layer_count = 2;
    EffectFile no_variants = smoke_effect();
    no_variants.layers[0].set_i32(28356, 0);
    EffectFile random_start = smoke_effect();
    // The count of 0 is refused here because the random start flag at 14772 is set as well.
    random_start.layers[0].set_i32(28344, 0);
    random_start.layers[0].set_u8(14772, 1);
    EffectFile by_time = smoke_effect();
    // A negative count is refused like 0 and is reported with its sign. Here the frame mode at
    // 14776 is what asks for frames.
    by_time.layers[0].set_i32(28344, -3);
    by_time.layers[0].set_i32(14776, 1);
    const std::string whole = effect_file_bytes(smoke_effect());
    // The bytes after the layer count, which is where the reader notices the problem. Taken off
    // are the value, the kind and the count at 4 each, an empty text of 2, and a text of 2 + 5
    // bytes: 21 in all.
    const int32_t left = static_cast<int32_t>(whole.size()) - 4 - 4 - 4 - 2 - 7;
    const Case cases[] = {
        {"name of 128 bytes", effect_file_bytes(long_name),
         "Stored data broken: particle name of 128 bytes (at most 127)"},
        {"sound of 128 bytes", effect_file_bytes(long_sound),
         "Stored data broken: particle sound name of 128 bytes (at most 127)"},
        {"third name of 128 bytes", effect_file_bytes(long_third),
         "Stored data broken: particle layer name of 128 bytes (at most 127)"},
        {"negative layer count", effect_file_bytes(negative),
         "Can't read particle [test]: -1 layers can't fit in the " + std::to_string(left) + " bytes left"},
        {"more layers than bytes", effect_file_bytes(too_many),
         "Can't read particle [test]: 2 layers can't fit in the " + std::to_string(left) + " bytes left"},
        {"no variants", effect_file_bytes(no_variants),
         "Can't read particle [test]: layer [puff] has 0 variants"},
        {"random start without frames", effect_file_bytes(random_start),
         "Can't read particle [test]: layer [puff] has 0 frames to pick from"},
        {"frames by time without frames", effect_file_bytes(by_time),
         "Can't read particle [test]: layer [puff] has -3 frames to pick from"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture per case, so a message from an earlier case can't satisfy a later one.
        LogCapture log;
        const ReadResult read = read_bytes(c.bytes);
        EXPECT_LT(read.bytes, 0);
        EXPECT_EQ(read.block, nullptr);
        EXPECT_TRUE(log.contains(c.message)) << testing::PrintToString(log.texts());
    }
}

// A file cut short must fail wherever the cut falls, with no half-filled block handed out.
TEST(ParticleDataRead, EveryCutOfAFileFails) {
    const std::string whole = effect_file_bytes(smoke_effect());
    LogCapture log;
    // 997 leaves a remainder of 1 when divided by 4, so successive cuts fall at 0, 997, 1994 and
    // 2991 and reach each position within a 4-byte field. Trying each single length would read
    // these large files far more often.
    for (size_t size = 0; size < whole.size(); size += 997) {
        const ReadResult read = read_bytes(whole.substr(0, size));
        EXPECT_LT(read.bytes, 0) << size;
        EXPECT_EQ(read.block, nullptr) << size;
    }
    // Even one missing byte at the very end must fail, so the last field is checked like the
    // others.
    EXPECT_LT(read_bytes(whole.substr(0, whole.size() - 1)).bytes, 0);
}

// Two steps of release: release_textures empties the slots but keeps the layer, while
// release_layers removes the layers themselves.
TEST(ParticleDataRead, ReleasingTheLayersEmptiesTheirTextureReferences) {
    const ReadResult read = read_effect(smoke_effect());
    ASSERT_NE(read.block, nullptr);
    ParticleLayer& layer = read.block->layers[0];
    ASSERT_EQ(layer.material.slots[0].in_use, 1);
    layer.release_textures();
    EXPECT_EQ(layer.material.slots[0].in_use, 0);
    EXPECT_EQ(layer.material.slots[0].name.c_str()[0], '\0');
    // From here on the layer reference above points at a removed element and must not be used.
    read.block->release_layers();
    EXPECT_EQ(read.block->layers.count(), 0);
}

// Stands for an arbitrary record type. Its size has to be exactly 320, as the reader steps through
// the stream by that amount.
struct Record320 {
    uint8_t bytes[320];
};

// The result is the number of bytes read including the 4-byte count, so two records give 4 + 2 *
// 320 = 644. A refused count gives -1 and leaves the array empty.
TEST(RecordArray320, ReadsCountedRecordsAndRefusesImpossibleCounts) {
    struct Case {
        const char* what;
        int32_t count;
        int32_t records_stored;
        int32_t result;
        int32_t records_read;
    };
    const Case cases[] = {
        {"none", 0, 0, 4, 0},
        {"two", 2, 2, 4 + 640, 2},
        {"negative", -1, 1, -1, 0},
        {"beyond the end", 3, 2, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes(4, '\0');
        std::memcpy(&bytes[0], &c.count, 4);
        // Each record is filled with its own letter, 'a' for the first and 'b' for the second, so
        // that a wrong boundary shows in the content.
        for (int32_t i = 0; i < c.records_stored; ++i) bytes += std::string(320, static_cast<char>('a' + i));
        MemoryStream stream;
        fill(stream, bytes);
        DynamicArray<Record320> records;
        records.resize_exact(5);  // what was there goes first
        LogCapture log;
        EXPECT_EQ(read_record_array_320(records, stream), c.result);
        // Stops here on a wrong count, since the checks below index into the array.
        ASSERT_EQ(records.count(), c.records_read);
        if (c.records_read == 2) {
            // The last byte of the first record and the first byte of the second are the two sides
            // of the boundary, where a wrong stride shows first.
            EXPECT_EQ(records[0].bytes[319], 'a');
            EXPECT_EQ(records[1].bytes[0], 'b');
        }
        if (c.result < 0) {
            // One refusal gives one message, so a bad count isn't reported again by a caller
            // further up.
            EXPECT_EQ(log.texts().size(), 1u);
        }
    }
}

// Particle records over a package the test fills.
class ParticleRecordTest : public ResourceContentTest {
protected:
    // The manager owns the record; asking again for the same name finds the existing one.
    X4ParticleData& record(const char* name) { return *particles.find_or_create(name); }
    // Gives null both when the record holds no data and when its data is of another type, so
    // callers check it before use.
    static const ParticleDataBlock* block_of(X4ParticleData& record) {
        return dynamic_cast<const ParticleDataBlock*>(record.entry.data.get());
    }

    LogCapture log;
    RenderObjectRegistry registry;
    // Must stay below the registry. It is built from it, and members are destroyed in reverse
    // order, so the manager goes while the registry still exists.
    ParticleDataManager particles{registry};
};

// Loads one good and one broken effect through the same reader. The broken one must leave its
// record without data and without the loaded flag.
TEST_F(ParticleRecordTest, HeaderLoadsThroughTheInstalledReader) {
    add(".effect", "smoke", effect_file_bytes(smoke_effect()));
    EffectFile broken = smoke_effect();
    // Sets the variant count to 0, which the reader refuses after it has already read the layer's
    // name.
    broken.layers[0].set_i32(28356, 0);
    add(".effect", "broken", effect_file_bytes(broken));
    ASSERT_TRUE(build());
    // Installed for this scope only, so the reader doesn't stay behind for other tests.
    ScopedInstance<ParticleDataReader> installed(&particle_data_reader());

    X4ParticleData& smoke = record("smoke");
    ASSERT_TRUE(smoke.load_header());
    const ParticleDataBlock* block = block_of(smoke);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->kind, ParticleDataBlock::kParticleSystem);
    ASSERT_EQ(block->layers.count(), 1);
    EXPECT_EQ(block->layers[0].max_points, 100);

    X4ParticleData& bad = record("broken");
    EXPECT_FALSE(bad.load_header());
    EXPECT_EQ(bad.entry.data, nullptr);
    EXPECT_FALSE(bad.entry.has(kResourceHeaderLoaded));
    // The name in brackets is now that of the record, as the reader is called with the name being
    // loaded.
    EXPECT_TRUE(log.contains("Can't read particle [broken]: layer [puff] has 0 variants"));
}

// The package does hold the effect, so the failure can only come from the missing reader. It has
// to be a logged refusal, not a call through a null pointer.
TEST_F(ParticleRecordTest, WithoutAReaderNoHeaderLoads) {
    add(".effect", "smoke", effect_file_bytes(smoke_effect()));
    ASSERT_TRUE(build());
    ScopedInstance<ParticleDataReader> none(nullptr);

    X4ParticleData& smoke = record("smoke");
    EXPECT_FALSE(smoke.load_header());
    EXPECT_EQ(smoke.entry.data, nullptr);
    EXPECT_TRUE(log.contains("Can't read particle [smoke] header: no particle reader installed"));
}

}  // namespace
