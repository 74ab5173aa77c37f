/*
 * Checks the element lists that describe each vertex format's memory layout, and the table that
 * turns those lists into device declarations. The list tests need no device and compare against
 * expected rows or literal lists. The table tests first call `create_declarations` and then look
 * declarations up by format number, covering a device with shaders, one without, and a creation
 * that fails. `list_of` joins the two halves by making terminated lists comparable with vectors.
 */
#include "core/render/resources/vertex_declaration_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/gpu_device_test.h"
#include "support/log_capture.h"
#include "support/vertex_format_rows.h"

// Its own namespace: the tests share a unity build with others.
namespace vertex_declaration_table_test {

using namespace platform;

namespace {

// Stops at the end marker and leaves it out of the result. The pointer must not be null, so a
// format without a list, such as 49, cannot be passed through here.
std::vector<VertexElement> list_of(const VertexElement* elements) {
    std::vector<VertexElement> list;
    for (; !elements->is_end(); ++elements) list.push_back(*elements);
    return list;
}

int32_t type_size(uint8_t type) {
    switch (type) {
        case kDeclTypeFloat2:
            return 8;
        case kDeclTypeFloat3:
            return 12;
        case kDeclTypeFloat4:
            return 16;
        // Covers the four-byte types used below, colour and UByte4. A type of another size needs
        // its own case, or the running offset in the layout test goes wrong.
        default:
            return 4;
    }
}

class VertexDeclarationTableTest : public GpuDeviceTest {};

}  // namespace

TEST(VertexElementList, ElementsFollowEachOtherAcrossTheWholeVertex) {
    for (const VertexFormatRow& row : kVertexFormatRows) {
        SCOPED_TRACE(row.name);
        // `next` is the sum of the sizes so far, so a gap or an overlap fails at the element where
        // it occurs. For position, normal, three uv sets and binormal it runs 0, 12, 24, 32, 40,
        // 48 and ends at the stride, 60.
        int32_t next = 0;
        for (const VertexElement& element : list_of(vertex_element_list(row.format))) {
            EXPECT_EQ(element.stream, 0);
            EXPECT_EQ(element.method, kDeclMethodDefault);
            EXPECT_EQ(element.offset, next);
            next += type_size(element.type);
        }
        EXPECT_EQ(next, row.stride);
    }
    // The first number past the formats 0 to 48 gives null, not an empty list.
    EXPECT_EQ(vertex_element_list(49), nullptr);
}

TEST(VertexElementList, ComponentsHaveTheirTypesAndUsages) {
    // Format 44: position, normal, uv0, uv1, uv2, binormal.
    const std::vector<VertexElement> expected = {
        {0, 0, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsagePosition, 0},
        {0, 12, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsageNormal, 0},
        {0, 24, kDeclTypeFloat2, kDeclMethodDefault, kDeclUsageTexCoord, 0},
        {0, 32, kDeclTypeFloat2, kDeclMethodDefault, kDeclUsageTexCoord, 1},
        {0, 40, kDeclTypeFloat2, kDeclMethodDefault, kDeclUsageTexCoord, 2},
        {0, 48, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsageBinormal, 0},
    };
    // Vector equality also covers the order and number of elements, so an extra or swapped one
    // fails too.
    EXPECT_EQ(list_of(vertex_element_list(44)), expected);

    // Format 31: colour, uv1 at usage index 1, skinning.
    const std::vector<VertexElement> skinned = {
        {0, 0, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsagePosition, 0},
        {0, 12, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsageNormal, 0},
        {0, 24, kDeclTypeColor, kDeclMethodDefault, kDeclUsageColor, 0},
        {0, 28, kDeclTypeFloat2, kDeclMethodDefault, kDeclUsageTexCoord, 0},
        {0, 36, kDeclTypeFloat2, kDeclMethodDefault, kDeclUsageTexCoord, 1},
        {0, 44, kDeclTypeUByte4, kDeclMethodDefault, kDeclUsageBlendIndices, 0},
        {0, 48, kDeclTypeFloat4, kDeclMethodDefault, kDeclUsageBlendWeight, 0},
    };
    // The four-byte colour at 24 pushes the first uv set to 28; the weights at 48 end the vertex
    // at 64.
    EXPECT_EQ(list_of(vertex_element_list(31)), skinned);
}

TEST(VertexElementList, TemporaryFormatDescribesItsOwnTwentyFourByteVertices) {
    const std::vector<VertexElement> expected = {
        {0, 0, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsagePosition, 0},
        {0, 12, kDeclTypeColor, kDeclMethodDefault, kDeclUsageColor, 0},
        {0, 16, kDeclTypeFloat2, kDeclMethodDefault, kDeclUsageTexCoord, 0},
    };
    // Position 12, colour 4 and uv 8 bytes add up to the 24.
    EXPECT_EQ(list_of(vertex_element_list(48)), expected);
}

TEST_F(VertexDeclarationTableTest, MakesOneDeclarationPerFormat) {
    GfxRef<GfxDevice> device = make_device();
    VertexDeclarationTable table;
    // A null device is refused, and the same table can still be filled afterwards.
    EXPECT_FALSE(table.create_declarations(nullptr));
    ASSERT_TRUE(table.create_declarations(device.get()));
    for (int32_t format = 0; format < 49; ++format) {
        // An assertion rather than an expectation, because the next line dereferences the
        // declaration.
        ASSERT_NE(table.declaration(format), nullptr) << format;
        EXPECT_EQ(table.declaration(format)->elements(), list_of(table.element_list(format))) << format;
    }
    EXPECT_EQ(table.declaration(kNoVertexFormat), nullptr);
    EXPECT_TRUE(table.release_declarations());
    EXPECT_EQ(table.declaration(0), nullptr);
}

TEST_F(VertexDeclarationTableTest, DeviceWithoutShadersGetsTheSubstitutesDeclarations) {
    GfxRef<GfxDevice> device = make_fixed_function_device();
    VertexDeclarationTable table;
    ASSERT_TRUE(table.create_declarations(device.get()));
    for (const VertexFormatRow& row : kVertexFormatRows) {
        ASSERT_NE(table.declaration(row.format), nullptr) << row.name;
        // Lookup still uses the original format number; only the elements behind it are those of
        // the substitute.
        EXPECT_EQ(table.declaration(row.format)->elements(), list_of(vertex_element_list(row.substitute)))
            << row.name;
    }
}

TEST_F(VertexDeclarationTableTest, RefusedDeclarationIsLogged) {
    GfxRef<GfxDevice> device = make_device();
    VertexDeclarationTable table;
    // Set up after the device exists and before the table is created, so the failure hits the
    // first declaration.
    gfx_environment().fail_next(GfxFailKind::kVertexDeclaration, 1, kErrOutOfVideoMemory);
    LogCapture log;
    EXPECT_FALSE(table.create_declarations(device.get()));
    // Exactly one text, for index 0: creation stops at the first refusal, which is why format 1
    // has no declaration either.
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Failed to create vertex declaration [0]"});
    EXPECT_EQ(table.declaration(1), nullptr);
}

}  // namespace vertex_declaration_table_test
