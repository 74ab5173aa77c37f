/*
 * Sets up adapters in the shared gfx environment, then checks what the display-memory query
 * reports for them. The devices come from enumeration and are handed back to the memory call, so
 * the environment has to be prepared before anything is listed.
 */
#include <gtest/gtest.h>

#include "platform/gfx/display_memory.h"
#include "platform/gfx/gfx_environment.h"
#include "support/gfx_device_fixture.h"

using namespace platform;

class GfxDisplayMemoryTest : public GfxDeviceTest {};

TEST_F(GfxDisplayMemoryTest, ListsTheAdaptersWithTheirVideoMemory) {
    AdapterDescription first = default_adapter_description("First Card");
    first.video_memory_mb = 140;
    AdapterDescription second = default_adapter_description("Second Card");
    // This is the largest uint32_t, so the total has to come back unchanged at the very end of its
    // range.
    second.display_memory_bytes = 0xFFFFFFFF;
    AdapterDescription hidden = default_adapter_description("Hidden Card");
    hidden.listed_for_display_memory = false;
    gfx_environment().set_adapters({first, second, hidden});

    ASSERT_TRUE(display_memory_query_available());
    std::vector<DisplayMemoryDevice> devices = enumerate_display_memory_devices();
    ASSERT_EQ(2u, devices.size());
    EXPECT_EQ("First Card", devices[0].description);
    EXPECT_EQ("Second Card", devices[1].description);

    uint32_t total = 1;
    uint32_t free = 1;
    ASSERT_EQ(kOk, get_available_video_memory(devices[0], kDdsCapsLocalVidMem, total, free));
    EXPECT_EQ(140u * 1024 * 1024, total);
    ASSERT_EQ(kOk, get_available_video_memory(devices[1], kDdsCapsLocalVidMem, total, free));
    EXPECT_EQ(0xFFFFFFFFu, total);
    // The total still holds 0xFFFFFFFF from the second card, so a zero here must have been written
    // by this call.
    ASSERT_EQ(kOk, get_available_video_memory(devices[0], kDdsCapsNonLocalVidMem, total, free));
    EXPECT_EQ(0u, total);

    // Only the description differs from a listed device, and that alone is enough for the lookup
    // to fail.
    DisplayMemoryDevice unknown = devices[0];
    unknown.description = "Another Card";
    EXPECT_EQ(kErrNotFound, get_available_video_memory(unknown, kDdsCapsLocalVidMem, total, free));
    EXPECT_EQ(0u, total);
}

TEST_F(GfxDisplayMemoryTest, MissingQueryListsNothing) {
    gfx_environment().set_display_memory_available(false);
    EXPECT_FALSE(display_memory_query_available());
    EXPECT_TRUE(enumerate_display_memory_devices().empty());
}
