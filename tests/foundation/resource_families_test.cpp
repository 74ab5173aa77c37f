/*
 * Checks that a resource family's settings steer the generic record and repository code: which
 * file extensions are read, how a missing file is logged, and which loading stages are reported.
 * FamilyItem takes its descriptor and missing-file policy from the family named by its template
 * argument and stores the text of what it reads in a FileTexts. The tests put small files into the
 * content, call build(), and only then create records, because a record already looks for its
 * header file on construction.
 */
#include "core/foundation/resource_families.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "support/log_capture.h"
#include "support/recording_loading_progress.h"
#include "support/resource_content.h"

namespace {

using Texts = std::vector<std::string>;

// Header and data texts are separate fields, so a test can tell which of the two load steps read a
// file.
class FileTexts : public X4ResourceData {
public:
    std::string header;
    std::string data;
};

// A record of one of the engine's families, with readers that keep the
// files' texts.
template <ResourceFamilyId kFamily>
class FamilyItem : public X4ResourceItem {
public:
    // The family is fixed at compile time by the template argument, so one item class serves all
    // the families tested here.
    static constexpr const ResourceFamily& family() { return resource_family(kFamily); }

    explicit FamilyItem(const char* name, bool caller_asks = false)
        : X4ResourceItem(family().descriptor, name, missing_file_policy(family(), caller_asks)) {}

    // Needs a loaded header: entry.data is created by read_header and is dereferenced here without
    // a check.
    const FileTexts& texts() const { return *static_cast<FileTexts*>(entry.data.get()); }

protected:
    // Creates the FileTexts that read_data later fills in, so the header step has to come first.
    // The object is handed over to entry.data, which owns it from then on.
    int32_t read_header(MemoryStream& stream) override {
        auto texts = std::make_unique<FileTexts>();
        texts->header = stream_text(stream);
        entry.data = std::move(texts);
        return stream.size();
    }
    bool read_data(MemoryStream& stream) override {
        static_cast<FileTexts*>(entry.data.get())->data = stream_text(stream);
        return true;
    }
};

// The stages are template arguments, so the family table must be readable in constant expressions.
template <ResourceFamilyId kFamily>
using FamilyRepository = X4ResourceManager<FamilyItem<kFamily>, resource_family(kFamily).release_stage,
                                           resource_family(kFamily).allocation_stage>;

// The least a user of a resource needs: a name and a flag that the pushing code sets and reads
// back. There is one flag per instance, so an instance stands for a single push at a time.
class TestInstance : public X4ResourceInstance {
public:
    const char* instance_name() const override { return "user"; }
    bool pushed() const override { return pushed_; }
    void set_pushed(bool pushed) override { pushed_ = pushed; }

private:
    bool pushed_ = false;
};

class ResourceFamiliesTest : public ResourceContentTest {
protected:
    LogCapture log;
};

}  // namespace

TEST_F(ResourceFamiliesTest, RecordsReadTheFilesOfTheirFamilysExtensions) {
    add(".mh4", "barrel", "model header");
    add(".mx4", "barrel", "model data");
    // Shares its name with the model, so the model's texts below prove that files are told apart
    // by extension as well as by name.
    add(".ani4", "barrel", "animation of the same name");
    add(".ani4", "walk", "animation header");
    ASSERT_TRUE(build());

    FamilyItem<kFamilyModel> model("barrel");
    ASSERT_TRUE(model.load_header());
    ASSERT_TRUE(model.load_data());
    EXPECT_EQ(model.texts().header, "model header");
    EXPECT_EQ(model.texts().data, "model data");

    // The header file holds all of an animation: its data step reads nothing.
    FamilyItem<kFamilyAnimData> animation("walk");
    ASSERT_TRUE(animation.load_header());
    ASSERT_TRUE(animation.load_data());
    EXPECT_EQ(animation.texts().header, "animation header");
    EXPECT_EQ(animation.texts().data, "");
    EXPECT_TRUE(log.texts().empty());

    model.release();
    animation.release();
}

TEST_F(ResourceFamiliesTest, MissingHeaderFileIsWarnedWithTheFamilysTexts) {
    ASSERT_TRUE(build());
    // Construction alone sets the unavailable flag and logs the warning; no load call is made. The
    // message joins the family's title, the item's name and the file name with the family's
    // extension.
    FamilyItem<kFamilyParticle> particle("spark");
    EXPECT_TRUE(particle.entry.has(kResourceUnavailable));
    EXPECT_EQ(log.texts_with(kSeverityWarning),
              Texts{"Fail while create particle data [spark]: Resource file [spark.effect] not found"});
}

TEST_F(ResourceFamiliesTest, AnimationRulesWarnOfAMissingFileOnlyWhenAsked) {
    ASSERT_TRUE(build());
    FamilyItem<kFamilyAnimRules> quiet("walk");
    EXPECT_TRUE(quiet.entry.has(kResourceUnavailable));
    EXPECT_TRUE(log.texts().empty());

    FamilyItem<kFamilyAnimRules> asked("walk", true);
    EXPECT_EQ(log.texts(),
              Texts{"Fail while create anim rules data [walk]: Resource file [walk.adb] not found"});

    // Every other family warns whether asked or not.
    log.logger().clear();
    FamilyItem<kFamilyAnimMap> map("walk", false);
    EXPECT_EQ(log.texts(),
              Texts{"Fail while create anim map data [walk]: Resource file [walk.amap] not found"});
}

TEST_F(ResourceFamiliesTest, ModelRepositoryReleasesAtStageTwoAndAllocatesAtStageEight) {
    add(".mh4", "barrel", "model header");
    add(".mx4", "barrel", "model data");
    ASSERT_TRUE(build());
    RecordingLoadingProgress progress;
    FamilyRepository<kFamilyModel> models;
    TestInstance user;
    // The user is pushed before allocate_all and popped before release_unreferenced, so the record
    // has a user during the first pass and none during the second.
    ASSERT_TRUE(models.find_or_create("barrel")->push(user));
    ASSERT_TRUE(models.allocate_all());
    ASSERT_TRUE(models.find("barrel")->pop(user));
    models.release_unreferenced();

    std::vector<std::pair<int32_t, float>> reports;
    for (const RecordingLoadingProgress::Report& report : progress.reports) {
        reports.emplace_back(report.stage, report.fraction);
    }
    // Both passes report their start as 0 and their end as 1: allocation under stage 8 first, then
    // release under stage 2.
    EXPECT_EQ(reports, (std::vector<std::pair<int32_t, float>>{{8, 0.0f}, {8, 1.0f}, {2, 0.0f}, {2, 1.0f}}));
}

TEST_F(ResourceFamiliesTest, FamiliesAreFoundByTheirItemType) {
    const ResourceFamily* models = find_resource_family("X4ModelData");
    ASSERT_NE(models, nullptr);
    // Compares addresses, not contents: the lookup must return the same table entry as
    // resource_family, not a copy.
    EXPECT_EQ(models, &resource_family(kFamilyModel));
    EXPECT_STREQ(find_resource_family("X4FontHandler")->descriptor.title, "font data");
    EXPECT_EQ(find_resource_family("X4Nothing"), nullptr);
    EXPECT_EQ(find_resource_family(nullptr), nullptr);
}
