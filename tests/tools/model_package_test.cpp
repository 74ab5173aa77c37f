#include "model_package/model_package.h"

#include <gtest/gtest.h>

#include <string>

#include "support/stream_bytes.h"

namespace {

// Sizes worked out by hand from the stored layout, so the writer and the
// engine's reader can't share one misreading of it.
TEST(ModelPackage, CrateFilesHaveTheStoredLayout) {
    const std::string header = model_header_bytes(crate_model());
    const std::string data = model_data_bytes(crate_model());
    // Zones: count, then "inspect" and "open" (text16 name, 72 bytes, empty text16 bone).
    const size_t zones = 4 + (2 + 7 + 72 + 2) + (2 + 4 + 72 + 2);
    // Element magic, text8 "crate", flags.
    const size_t element = 4 + 6 + 4;
    // Magic, sub-mesh count, transforms and bounds, bone and limit counts, tail word.
    const size_t empty_mesh_header = 4 + 4 + 160 + 4 + 4 + 4;
    // 24 bytes, 116-byte block, slot 0 (in-use byte, kind, two selectors,
    // option, length, "crate" and its zero), three unused slots, bounds.
    const size_t sub_mesh = 24 + 116 + (1 + 4 + 4 + 4 + 1 + 4 + 6) + 3 + 64;
    EXPECT_EQ(header.size(),
              60 + 16 + 12 + element + (empty_mesh_header + sub_mesh) + 2 * empty_mesh_header + zones);
    // Magic, stream count, stream (magic, format, count, 8 x 32 bytes), index count and 36 indices.
    const size_t lod0_data = 4 + 4 + (12 + 8 * 32) + 4 + 36 * 4;
    EXPECT_EQ(data.size(), element + lod0_data + 2 * (4 + 4 + 4) + zones);

    EXPECT_EQ(value_at<uint32_t>(header, 0), 0xfa840097u);
    EXPECT_EQ(value_at<uint32_t>(header, 4), 0u);
    EXPECT_EQ(value_at<uint32_t>(header, 60), 0x983ffa05u);
    EXPECT_EQ(value_at<uint32_t>(header, 76), 1u);  // elements
    EXPECT_EQ(value_at<uint32_t>(header, 88), 0x81190fa8u);
    EXPECT_EQ(header.substr(93, 5), "crate");
    EXPECT_EQ(value_at<uint32_t>(header, 98), 0x82u);
    EXPECT_EQ(value_at<uint32_t>(header, 102), 0x73836505u);
    EXPECT_EQ(value_at<int32_t>(header, 110 + 8), 8);    // vertex_count
    EXPECT_EQ(value_at<int32_t>(header, 110 + 16), 36);  // index_count
    EXPECT_EQ(value_at<int32_t>(header, 110 + 20), 12);  // triangle_count
    EXPECT_EQ(value_at<int32_t>(header, 110 + 24), 3);   // material type
    EXPECT_EQ(header.substr(header.size() - zones + 6, 7), "inspect");

    EXPECT_EQ(value_at<uint32_t>(data, element + 8), 0x89EFA012u);
    EXPECT_EQ(value_at<int32_t>(data, element + 12), 4);
    EXPECT_EQ(value_at<uint32_t>(data, element + 16), 8u);
}

TEST(ModelPackage, SpriteAndGridKindsHaveNoDataFile) {
    for (const ModelFile& file : {sprite_model(), grid_model()}) {
        EXPECT_TRUE(model_data_bytes(file).empty());
        EXPECT_EQ(value_at<uint32_t>(model_header_bytes(file), 4), file.kind);
    }
    // Count, then per item two text16 names, four i16, f32 and u32.
    EXPECT_EQ(model_header_bytes(sprite_model()).size(),
              60 + 4 + (2 + 4 + 2 + 5 + 16) + (2 + 5 + 2 + 6 + 16));
    EXPECT_EQ(model_header_bytes(grid_model()).size(), 60 + grid_model().grid_body.size());
}

}  // namespace
