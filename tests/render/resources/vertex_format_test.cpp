/*
 * Holds the vertex format lookups to a shared table of expected layouts: stride, component
 * offsets, substitute and name. The first test walks the table row by row, the second compares
 * each format's layout with that of its substitute, and the last asks for numbers that have no
 * row.
 */
#include "core/render/resources/vertex_format.h"

#include <gtest/gtest.h>

#include "support/vertex_format_rows.h"

TEST(VertexFormat, LayoutsMatchTheFormatTable) {
    for (const VertexFormatRow& row : kVertexFormatRows) {
        SCOPED_TRACE(row.name);
        const VertexFormatLayout layout = vertex_format_layout(row.format);
        EXPECT_EQ(layout.stride, row.stride);
        for (int32_t c = 0; c < kVertexComponentCount; ++c) EXPECT_EQ(layout.offset[c], row.offset[c]) << c;
        EXPECT_EQ(layout.substitute, row.substitute);
        EXPECT_STREQ(vertex_format_name(row.format), row.name);
    }
}

TEST(VertexFormat, SubstituteIsAPrefixWithoutSkinningOrBinormal) {
    for (const VertexFormatRow& row : kVertexFormatRows) {
        SCOPED_TRACE(row.name);
        const VertexFormatLayout own = vertex_format_layout(row.format);
        const VertexFormatLayout substitute = vertex_format_layout(own.substitute);
        EXPECT_FALSE(substitute.has(kComponentBinormal));
        EXPECT_FALSE(substitute.has(kComponentBoneIndices));
        EXPECT_FALSE(substitute.has(kComponentBoneWeights));
        EXPECT_LE(substitute.stride, own.stride);
        for (int32_t c = 0; c < kVertexComponentCount; ++c) {
            // A negative offset marks a component the substitute lacks. Those it has must sit
            // where the full format has them, because an upload without shaders takes just the
            // front of each vertex.
            if (substitute.offset[c] < 0) continue;
            EXPECT_EQ(substitute.offset[c], own.offset[c]) << c;
        }
    }
}

TEST(VertexFormat, NumbersOutsideTheTableHaveNoLayout) {
    // 49 is the first number past the last format, 48.
    for (int32_t format : {-1, 49, 50, 1000}) {
        const VertexFormatLayout layout = vertex_format_layout(format);
        EXPECT_EQ(layout.stride, 0) << format;
        EXPECT_EQ(layout.substitute, kNoVertexFormat) << format;
        EXPECT_STREQ(vertex_format_name(format), "") << format;
    }
}
