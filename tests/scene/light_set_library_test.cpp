/*
 * Checks how light sets are found, loaded on request, kept sorted and dropped. Tests add set files
 * to a synthetic package, call build, and then request sets by name; a request returns the record
 * already held or reads it from the packages and inserts it. Records are compared by their written
 * bytes, so a difference in a written field shows. The fixture's log capture checks that
 * successful requests stay silent and that refusals give their exact messages.
 */
#include "core/scene/light_set_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/stream_block.h"
#include "light_set_package/light_set_package.h"
#include "support/log_capture.h"
#include "support/resource_content.h"

namespace {

using Texts = std::vector<std::string>;

std::string record_bytes(const LightSet& record) {
    MemoryStream stream;
    record.write(stream);
    return stream_text(stream);
}

// Packs the bytes with the engine's own block writer, so a request for the result checks that the
// reader undoes it.
std::string compressed_block(const std::string& bytes) {
    MemoryStream source;
    source.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    MemoryStream block;
    write_stream_block(true, 6, source, block);
    return stream_text(block);
}

// Follows the library's index order, so comparing against a list checks the sorting as well as the
// contents.
Texts names(const LightSetLibrary& library) {
    Texts out;
    for (int32_t i = 0; i < library.count(); ++i) out.push_back(library.record(i)->name.str());
    return out;
}

// Sets the flags to 0x10 alone. A record loaded from the packages reads 0x12, because the library
// adds kLoadedFromPackages to the stored flags.
LightSetFile night_file(const std::string& name) {
    LightSetFile file;
    file.name = name;
    file.flags = 0x10;
    file.exterior.ambient = {0.1f, 0.2f, 0.3f};
    file.interior.main = {0.4f, 0.5f, 0.6f};
    file.shadow_power = 4.0f;
    file.shadow_color = {0.7f, 0.8f, 0.9f};
    return file;
}

// Sets have to be added before build is called, as each test that loads one does.
class LightSetLibraryTest : public ResourceContentTest {
protected:
    void add_set(const std::string& name, const std::string& bytes) { add(".ls", name, bytes); }

    LightSetLibrary library;
    ScopedInstance<LightSetLibrary> installed{&library};
    LogCapture log;
};

TEST_F(LightSetLibraryTest, StartupAddsTheBuiltInSetsThePackagesLack) {
    ASSERT_TRUE(build());
    ASSERT_TRUE(library.initialize());

    EXPECT_EQ(names(library), (Texts{"default", "lsdefaultsprite", "selection_default"}));
    // A null name means "default", so both requests must give the same record.
    LightSet* by_default = library.request(nullptr);
    ASSERT_NE(by_default, nullptr);
    EXPECT_EQ(by_default, library.request("default"));
    // Two of the built-in sets are plain fresh records under their names; only the sprite set has
    // colours of its own.
    EXPECT_EQ(record_bytes(*by_default), record_bytes(LightSet("default")));
    EXPECT_EQ(record_bytes(*library.request("selection_default")),
              record_bytes(LightSet("selection_default")));

    LightSetFile sprite;
    sprite.name = "lsdefaultsprite";
    // The env colours and the shadow values are left at a fresh record's values; both blocks get
    // the same five colours.
    for (LightSetFileBlock* block : {&sprite.exterior, &sprite.interior}) {
        block->global = {1.0f, 1.0f, 1.0f};
        block->main = {0.0f, 0.0f, 0.0f};
        block->ambient = {1.0f, 1.0f, 1.0f};
        block->diffuse = {0.0f, 0.0f, 0.0f};
        block->specular = {0.0f, 0.0f, 0.0f};
    }
    EXPECT_EQ(record_bytes(*library.request("lsdefaultsprite")), light_set_file_bytes(sprite));
    // The requests found the records already there and inserted nothing.
    EXPECT_EQ(library.count(), 3);
    EXPECT_EQ(log.texts(), Texts{});
}

// A set the packages hold takes the place of the built-in one: initialize leaves the name out, and
// the record appears only once it is asked for.
TEST_F(LightSetLibraryTest, BuiltInNameThePackagesHoldLoadsOnItsFirstRequest) {
    add_set("default", light_set_file_bytes(night_file("default")));
    ASSERT_TRUE(build());
    ASSERT_TRUE(library.initialize());
    EXPECT_EQ(names(library), (Texts{"lsdefaultsprite", "selection_default"}));

    const LightSet* record = library.request(nullptr);
    ASSERT_NE(record, nullptr);
    // The stored 0x10 together with the loaded bit 0x02.
    EXPECT_EQ(record->flags, 0x12u);
    EXPECT_EQ(record->shadow_power, 4.0f);
    EXPECT_EQ(names(library), (Texts{"default", "lsdefaultsprite", "selection_default"}));
}

// The same bytes are stored plain, compressed and in the stored block form, and all three must
// give one and the same record apart from the name.
TEST_F(LightSetLibraryTest, RequestReadsEachBlockFormOnceUnderTheRequestedName) {
    LightSetFile file = night_file("written under another name");
    const std::string bytes = light_set_file_bytes(file);
    const struct {
        const char* name;
        std::string packed;
    } cases[] = {
        {"plain", bytes},
        {"zlib", compressed_block(bytes)},
        {"stored", light_set_stored_block(bytes)},
    };
    for (const auto& c : cases) add_set(c.name, c.packed);
    ASSERT_TRUE(build());

    for (const auto& c : cases) {
        LightSet* record = library.request(c.name);
        ASSERT_NE(record, nullptr) << c.name;
        // The name inside the file is overruled by the requested one, so the expected bytes are
        // built anew for each case.
        file.name = c.name;
        file.flags = 0x10 | LightSet::kLoadedFromPackages;
        EXPECT_EQ(record_bytes(*record), light_set_file_bytes(file)) << c.name;
        // The same pointer again: the second request is answered from the library.
        EXPECT_EQ(library.request(c.name), record) << c.name;
    }
    EXPECT_EQ(names(library), (Texts{"plain", "stored", "zlib"}));
    EXPECT_EQ(log.texts(), Texts{});
}

// The name takes 128 bytes, the flags 4 and each colour 12, so byte 200 falls after red and green
// of the exterior env colour. The ambient colour lies before the cut and is read; the bytes behind
// it must equal a fresh record's.
TEST_F(LightSetLibraryTest, ShortBlockKeepsTheInitialValuesPastItsEnd) {
    add_set("short", light_set_file_bytes(night_file("short")).substr(0, 200));
    ASSERT_TRUE(build());

    const LightSet* record = library.request("short");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->exterior.ambient.y, 0.2f);
    EXPECT_EQ(record->flags, 0x12u);
    const std::string fresh = record_bytes(LightSet("short"));
    EXPECT_EQ(record_bytes(*record).substr(200), fresh.substr(200));
}

// Bytes decide the order: capitals (B, Z) come before the underscore, which comes before small
// letters, and "a" comes before the longer "alpha".
TEST_F(LightSetLibraryTest, RecordsStaySortedByteWiseAndKeepTheirAddresses) {
    const Texts requested = {"b", "Zeta", "a", "alpha", "_under", "B"};
    for (const std::string& name : requested) add_set(name, light_set_file_bytes(night_file(name)));
    ASSERT_TRUE(build());

    std::vector<LightSet*> first;
    // These pointers are taken while later requests still insert records in front of and between
    // them, so comparing them afterwards shows that an insertion moves no record.
    for (const std::string& name : requested) first.push_back(library.request(name.c_str()));
    EXPECT_EQ(names(library), (Texts{"B", "Zeta", "_under", "a", "alpha", "b"}));
    for (size_t i = 0; i < requested.size(); ++i) {
        EXPECT_EQ(library.request(requested[i].c_str()), first[i]) << requested[i];
        EXPECT_EQ(first[i]->name, requested[i].c_str());
    }
    EXPECT_EQ(library.count(), 6);
}

// Covers no name at all, a name the packages do not hold, and a file that is there but has no
// bytes.
TEST_F(LightSetLibraryTest, FailedRequestsInsertNothingAndTryAgain) {
    add_set("empty", "");
    ASSERT_TRUE(build());

    const struct {
        const char* name;
        Texts lines;
    } cases[] = {
        {"", {"Can't request lightset with empty NAME!! []"}},
        {"missing",
         {"\t\tFailed load resource [missing.ls] with mask []: NOT FOUND",
          "Can't find lightset [missing] in the packages"}},
        {"empty", {"Invalid data format in [empty]", "Can't find lightset [empty] in the packages"}},
    };
    for (const auto& c : cases) {
        // The second attempt must log the same lines as the first: a failure is not remembered,
        // and the packages are asked again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // A capture of its own for each attempt, so the lines of earlier ones are not counted.
            LogCapture lines;
            EXPECT_EQ(library.request(c.name), nullptr) << c.name;
            EXPECT_EQ(lines.texts(), c.lines) << c.name << " attempt " << attempt;
        }
    }
    EXPECT_EQ(library.count(), 0);

    LogCapture lines;
    library.request("");
    EXPECT_EQ(lines.texts_with(kSeverityError), Texts{"Can't request lightset with empty NAME!! []"});
    EXPECT_EQ(lines.logger().entry(0).channel, kLogScript);
}

TEST_F(LightSetLibraryTest, BulkReadingIsRefusedAndLoadsNothing) {
    add_set("night", light_set_file_bytes(night_file("night")));
    ASSERT_TRUE(build());

    // The qualified call picks the base class's bulk loading instead of the library's own
    // initialize, which adds the built-in sets.
    EXPECT_FALSE(library.DataManager::initialize());
    EXPECT_EQ(log.texts(),
              (Texts{"This resource (LSL) loaded at request base only", "Can't read resource [night] data"}));
    EXPECT_EQ(library.count(), 0);
    MemoryStream stream;
    // Reading a resource directly is refused as well, with -1.
    EXPECT_EQ(library.read_resource(stream, "night", 0), -1);
}

// A second initialize starts from nothing: "night" is gone until it is requested again, and only
// the built-in sets are put back. release leaves not even those.
TEST_F(LightSetLibraryTest, InitializeAndReleaseDropEveryRecord) {
    add_set("night", light_set_file_bytes(night_file("night")));
    ASSERT_TRUE(build());
    ASSERT_NE(library.request("night"), nullptr);

    ASSERT_TRUE(library.initialize());
    EXPECT_EQ(names(library), (Texts{"default", "lsdefaultsprite", "selection_default"}));
    ASSERT_NE(library.request("night"), nullptr);
    library.release();
    EXPECT_EQ(library.count(), 0);
}

// Without further arguments the destination is the source path with .ls in place of .txt. Saving
// is refused, so compile fails with two errors, writes no file and adds no record.
TEST_F(LightSetLibraryTest, CompileReadsTheSourceAndRefusesToSave) {
    ASSERT_TRUE(build());
    write_file("lights/night.txt", "EXTERIOR\r\nAmbient 255 128 0\r\nshadow\r\npower -2.5\r\n");
    const std::string destination = engine_path("lights\\night.ls");

    EXPECT_FALSE(library.compile(engine_path("lights\\night.txt").c_str()));
    EXPECT_EQ(log.texts(), (Texts{"Stream save not possible in release exe",
                                  "Failed while write to file [" + destination + "]"}));
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 2u);
    EXPECT_FALSE(exists("lights/night.ls"));
    EXPECT_EQ(library.count(), 0);
}

// Here destination and name are given explicitly, and the message still names the source, which is
// what could not be opened.
TEST_F(LightSetLibraryTest, CompileOfAMissingSourceSaysSo) {
    ASSERT_TRUE(build());
    const std::string source = engine_path("lights\\absent.txt");

    EXPECT_FALSE(library.compile(source.c_str(), engine_path("lights\\absent.ls").c_str(), "absent"));
    EXPECT_EQ(log.texts(), Texts{"Cannot open lightset source file [" + source + "]"});
}

// Needs no packages and no fixture: these answers do not depend on loaded content.
TEST(LightSetLibraryDescriptor, ReportsTheLightSetSlots) {
    LightSetLibrary library;
    EXPECT_STREQ(library.source_extension(), ".txt");
    EXPECT_STREQ(library.compiled_extension(), ".ls");
    EXPECT_EQ(library.source_folder(), 42);
    EXPECT_STREQ(library.title(), "Lightset DB");
    EXPECT_STREQ(library.package_mask(), "");
}

}  // namespace
