/*
 * Checks views that map a byte range of a file through a handler, which holds the open file. A map
 * uses the handler passed to it, which counts the reference, or its own handler when given null,
 * which does not. The fixture writes a file whose bytes follow from their offsets, so a test can
 * tell whether a view shows the right place.
 */
#include "core/foundation/data_file_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/system/error.h"
#include "platform/system/memory_map.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

using Texts = std::vector<std::string>;

// The factor 7 and the prime 251 make the values repeat only every 251 bytes, which no power of
// two is a multiple of. A view wrongly starting at 0 instead of 70000 would show 0 where 48 is
// expected.
uint8_t pattern(int64_t offset) {
    return static_cast<uint8_t>(offset * 7 % 251);
}

std::string hex8(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", value);
    return text;
}

class DataFileMapTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        std::string bytes(kFileSize, '\0');
        for (int64_t i = 0; i < kFileSize; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(pattern(i));
        write_file("part.bin", bytes);
        path_ = engine_path("part.bin");
    }

    // Large enough for the offset 70000 to lie past the first 65536 bytes, where that is the
    // granularity: data() is then 4464 bytes after base().
    static constexpr int64_t kFileSize = 80000;
    std::string path_;
    LogCapture log_;
};

}  // namespace

TEST_F(DataFileMapTest, ViewStartsOnTheGranularity) {
    const int64_t granularity = platform::allocation_granularity();
    MemoryMapHandler handler;
    ASSERT_TRUE(handler.open(path_.c_str()));

    // The view at granularity - 1 crosses a boundary: its first byte is the last of one unit and
    // the other nine lie in the next.
    for (int64_t offset : {int64_t{70000}, int64_t{0}, granularity, granularity - 1, int64_t{1}}) {
        DataFileMap map;
        ASSERT_TRUE(map.map(offset, 10, &handler)) << offset;
        EXPECT_EQ(map.data() - map.base(), offset % granularity) << offset;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(map.base()) % static_cast<uintptr_t>(granularity), 0u);
        EXPECT_EQ(map.size(), 10);
        for (int64_t i = 0; i < 10; ++i) EXPECT_EQ(map.data()[i], pattern(offset + i)) << offset;
    }
    // One reference per successful map; the five maps have been destroyed by now, and that did not
    // lower the count.
    EXPECT_EQ(handler.reference_count(), 5);
    EXPECT_TRUE(log_.texts().empty());
}

TEST_F(DataFileMapTest, OwnHandlerServesWhenNoneIsGiven) {
    DataFileMap map;
    ASSERT_TRUE(map.own_handler().open(path_.c_str()));
    // The range ends exactly at the end of the file, the last position at which four bytes still
    // fit.
    ASSERT_TRUE(map.map(kFileSize - 4, 4, nullptr));
    EXPECT_EQ(map.data()[3], pattern(kFileSize - 1));
    EXPECT_EQ(map.own_handler().reference_count(), 0);

    // Mapping again replaces the view.
    ASSERT_TRUE(map.map(100, 2, nullptr));
    EXPECT_EQ(map.data()[0], pattern(100));

    map.close();
    EXPECT_EQ(map.data(), nullptr);
    EXPECT_EQ(map.size(), 0);
    EXPECT_FALSE(map.own_handler().is_open());
    EXPECT_TRUE(log_.texts().empty());
}

TEST_F(DataFileMapTest, MapWithoutAnOpenHandlerIsRefused) {
    DataFileMap map;
    EXPECT_FALSE(map.map(0, 10, nullptr));
    EXPECT_EQ(map.data(), nullptr);
    EXPECT_EQ(log_.texts_with(kSeveritySystemError), Texts{"Can't create new map: open mapping file first"});
}

TEST_F(DataFileMapTest, RangeOutsideTheFileIsRefusedAndNothingStaysMapped) {
    MemoryMapHandler handler;
    ASSERT_TRUE(handler.open(path_.c_str()));
    DataFileMap map;
    ASSERT_TRUE(map.map(0, 10, &handler));

    // The first range runs 5 bytes past the end and the second starts before the file. Each failed
    // call also drops the view the map held before.
    for (int64_t offset : {kFileSize - 5, int64_t{-1}}) {
        EXPECT_FALSE(map.map(offset, 10, &handler));
        EXPECT_EQ(map.data(), nullptr);
        // The error code is read again here to build the expected text, so nothing between the
        // failed call and this line may change it.
        EXPECT_EQ(log_.texts().back(), "Cannot open file map at 0x" +
                                           hex8(static_cast<unsigned>(handler.handle())) +
                                           ", ERROR=" + std::to_string(platform::last_error()));
    }
    EXPECT_EQ(handler.reference_count(), 1);
}

TEST_F(DataFileMapTest, OpenErrorsAreLogged) {
    MemoryMapHandler handler;
    std::string missing = engine_path("missing.bin");
    EXPECT_FALSE(handler.open(missing.c_str()));
    handler.set_write_mode(true);
    EXPECT_FALSE(handler.open(missing.c_str()));

    ASSERT_TRUE(handler.open(path_.c_str()));
    // The write mode set for the failed attempt does not carry over to the handler once it is
    // open.
    EXPECT_FALSE(handler.write_mode());
    EXPECT_FALSE(handler.open(path_.c_str()));

    EXPECT_EQ(log_.texts(), (Texts{"Cannot open map file [" + missing + "]",
                                   "Cannot open map file [" + missing + "] (write mode)",
                                   "Can't twice open memory map to [" + path_ + "]"}));
}

TEST_F(DataFileMapTest, ClosingAHandlerThatViewsStillCountOnIsLogged) {
    DataFileMap owner;
    ASSERT_TRUE(owner.own_handler().open(path_.c_str()));
    DataFileMap view;
    ASSERT_TRUE(view.map(0, 10, &owner.own_handler()));
    // Both values are taken before close(), since the message names the handle the handler had
    // while open. The address is cut to 32 bits to match the eight hex digits logged.
    const unsigned handle = static_cast<unsigned>(owner.own_handler().handle());
    const unsigned address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(&owner.own_handler()));

    owner.close();
    EXPECT_EQ(log_.texts(), Texts{"Can't delete memory map handler " + hex8(handle) + " at " + hex8(address) +
                                  ": not all references released"});
    // The remaining reference is only reported; the handler is closed all the same.
    EXPECT_FALSE(owner.own_handler().is_open());
}
