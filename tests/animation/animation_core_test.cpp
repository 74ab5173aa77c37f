/*
 * Drives clips through the loading stages of AnimationCore and browses them by group, first
 * through AnimationDataManagerScript directly and then from Lua. In the stage tests, a clip counts
 * as referenced between push() and pop() for an instance, and this decides what gets allocated or
 * released. The browsing tests share one set of clips in two folders, "shared" and "levels", so
 * both routes are held to the same groups and names. Content is added and built in SetUp before
 * any query.
 */
#include "core/animation/animation_core.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/animation/animation_clip.h"
#include "support/animation_writer.h"
#include "support/log_capture.h"
#include "support/recording_loading_progress.h"
#include "support/resource_content.h"
#include "support/resource_instance_double.h"
#include "support/script_content.h"

namespace {

using Texts = std::vector<std::string>;

// ---- the clip repository's loading stages

class AnimationCoreContent : public ResourceContentTest {
protected:
    // The base SetUp comes first, since the clips are added to the content it prepares. The x keys
    // 0, 1, 2 cover the three frames.
    void SetUp() override {
        ResourceContentTest::SetUp();
        for (const char* name : {"walk", "run", "idle"}) {
            Ani4Writer clip(3);
            clip.track("root").keys(kPositionX, 0, {0, 1, 2});
            add(".ani4", name, clip.bytes());
        }
        ASSERT_TRUE(build());
    }

    // Collapses runs of equal stages, so repeated reports 10, 10, 10 give {10}, while 4, 10, 4
    // would stay three entries. Tests can therefore check the order of stages without depending on
    // how many reports a stage makes.
    std::vector<int32_t> stages() const {
        std::vector<int32_t> out;
        for (const auto& report : progress.reports) {
            if (out.empty() || out.back() != report.stage) out.push_back(report.stage);
        }
        return out;
    }

    // Declared before core, so it is destroyed after it and can still take reports while core is
    // torn down.
    RecordingLoadingProgress progress;
    AnimationCore core;
};

TEST_F(AnimationCoreContent, AllocatesTheReferencedClipsAtStageTen) {
    X4AnimData* walk = core.animations().find_or_create("walk");
    X4AnimData* run = core.animations().find_or_create("run");
    TestInstance model("hero");
    // Just this clip gets a reference; "run" is known to the repository but not pushed, so
    // allocation must leave even its header unread.
    ASSERT_TRUE(walk->push(model));

    EXPECT_TRUE(core.allocate_animations());
    EXPECT_TRUE(walk->entry.has(kResourceAllocated));
    ASSERT_NE(walk->clip(), nullptr);
    EXPECT_EQ(walk->clip()->frame_count, 3);
    EXPECT_FALSE(run->entry.has(kResourceHeaderLoaded));
    EXPECT_EQ(stages(), std::vector<int32_t>{10});
    // The reference is given back while the model still exists and before the repository is
    // released.
    walk->pop(model);
    core.release();
}

TEST_F(AnimationCoreContent, ReleasesOnlyTheUnreferencedClipsAtStageFour) {
    X4AnimData* walk = core.animations().find_or_create("walk");
    X4AnimData* idle = core.animations().find_or_create("idle");
    TestInstance hero("hero");
    TestInstance guard("guard");
    ASSERT_TRUE(walk->push(hero));
    ASSERT_TRUE(idle->push(guard));
    ASSERT_TRUE(core.allocate_animations());
    // Popping after the allocation leaves "idle" loaded but without a reference, which is the
    // state the release stage looks for.
    idle->pop(guard);
    // Drops the reports from the allocation; otherwise stages() would give 10 before the 4.
    progress.reports.clear();

    core.release_unreferenced_animations();
    EXPECT_TRUE(walk->entry.has(kResourceAllocated));
    EXPECT_NE(walk->clip(), nullptr);
    EXPECT_FALSE(idle->entry.has(kResourceAllocated));
    EXPECT_EQ(idle->clip(), nullptr);
    EXPECT_EQ(stages(), std::vector<int32_t>{4});

    walk->pop(hero);
    core.release();
    EXPECT_EQ(core.animations().count(), 0);
}

TEST_F(AnimationCoreContent, InitialisesWithoutLoadingClips) {
    LogCapture log;
    // Registering a name is not a load: the clip pointer stays null through initialize().
    core.animations().find_or_create("walk");
    EXPECT_TRUE(core.initialize());
    EXPECT_EQ(core.animations().find_or_create("walk")->clip(), nullptr);
    EXPECT_TRUE(log.texts().empty());
    core.release();
}

// ---- browsing the clips by group

// Clips under the folder masks "shared" and "levels".
void add_browsable_clips(const std::function<void(const std::string&, const std::string&)>& add_clip) {
    // "run" has no full stop and so forms a group of its own, while "big.walk.x" contains "walk."
    // past its start and must not be counted in that group.
    for (const char* name : {"walk.slow", "walk.fast", "run", "big.walk.x", "idle.a"})
        add_clip(name, "shared");
    for (const char* name : {"door.open", "door.shut"}) add_clip(name, "levels");
}

class AnimationsBrowse : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        // The callback lets both fixtures share the clip list although they store clips
        // differently: here through add() with a mask argument, in the Lua fixture through a
        // package writer.
        add_browsable_clips([this](const std::string& name, const std::string& mask) {
            add(".ani4", name, Ani4Writer(2).bytes(), mask);
        });
        ASSERT_TRUE(build());
    }

    static Texts texts(const DynamicArray<Name128>& list) {
        Texts out;
        for (const Name128& name : list) out.push_back(name.str());
        return out;
    }

    // Constructed before SetUp builds the content, so its lists cannot be gathered in the
    // constructor.
    AnimationDataManagerScript script;
    LogCapture log;
};

TEST_F(AnimationsBrowse, GroupsAreTheNamesUpToTheirFirstFullStop) {
    // Group names keep their full stop and come sorted. With no group selected, the five names are
    // those of the shared folder; the two door clips are absent.
    EXPECT_EQ(script.group_count(), 4);
    EXPECT_EQ(texts(script.groups()), (Texts{"big.", "idle.", "run", "walk."}));
    EXPECT_EQ(script.count(), 5);
    EXPECT_EQ(texts(script.names()), (Texts{"big.walk.x", "idle.a", "run", "walk.fast", "walk.slow"}));
}

TEST_F(AnimationsBrowse, ASelectedGroupListsOnlyItsNames) {
    EXPECT_STREQ(script.group(), "");
    script.select_group("walk.");
    EXPECT_STREQ(script.group(), "walk.");
    EXPECT_EQ(texts(script.names()), (Texts{"walk.fast", "walk.slow"}));

    // Selecting an unknown group logs a line and keeps the earlier selection, whereas an empty
    // text deselects and leaves index -1.
    script.select_group("swim.");
    EXPECT_EQ(log.texts(), Texts{"Can't select animation group swim.: NOT found"});
    EXPECT_STREQ(script.group(), "walk.");
    EXPECT_EQ(script.count(), 2);

    script.select_group("");
    EXPECT_STREQ(script.group(), "");
    EXPECT_EQ(script.selected_group(), -1);
}

TEST_F(AnimationsBrowse, ChangingTheFolderDeselectsAndRebuilds) {
    script.select_group("walk.");
    // Setting the folder that is already current changes nothing, so the selection survives. Only
    // the real change below drops it and rebuilds both lists.
    script.set_shared(true);
    EXPECT_STREQ(script.group(), "walk.");

    script.set_shared(false);
    EXPECT_STREQ(script.folder_mask(), "levels");
    EXPECT_STREQ(script.group(), "");
    EXPECT_EQ(texts(script.groups()), (Texts{"door."}));
    EXPECT_EQ(texts(script.names()), (Texts{"door.open", "door.shut"}));
}

TEST_F(AnimationsBrowse, FindGroupTakesTheLongestTailThatIsAGroup) {
    const struct {
        const char* name;
        const char* group;
    } cases[] = {
        {"Big_Walk", "walk."}, {"BIG", "big."}, {"xrun", ""}, {"Walk", "walk."}, {"swim", ""}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(script.find_group(c.name), c.group) << c.name;
}

TEST_F(AnimationsBrowse, IndexesOutsideTheListsAnswerTheirMarks) {
    // Five names make 5 the first index past the end. This mark is returned silently, while a bad
    // group index also logs a line, so the empty log is checked in between. The two marks differ
    // in their capitals.
    EXPECT_STREQ(script.name(5), "Invalid INDEX");
    EXPECT_STREQ(script.name(-1), "Invalid INDEX");
    EXPECT_TRUE(log.texts().empty());
    EXPECT_STREQ(script.group_name(4), "INVALID INDEX");
    EXPECT_EQ(log.texts(), Texts{"Invalid animation group index [4]"});
}

// ---- the script class

class AnimationsLua : public ScriptContentTest {
protected:
    // Both the clips and the script registration are in place before start() runs. The folder mask
    // travels inside the type text here, as in ".ani4@shared".
    void SetUp() override {
        ScriptContentTest::SetUp();
        PackageWriter::Package& clips = writer.package("[anims_#.bin]").mask("x.bin >> x");
        add_browsable_clips([&](const std::string& name, const std::string& mask) {
            writer.add(clips, 0, ".ani4@" + mask, name, Ani4Writer(2).bytes());
        });
        add_animations_script_registration();
        ASSERT_TRUE(start(""));
    }

    // Takes an expression, not a statement: it is wrapped in tostring, stored in a global and read
    // back. Numbers and booleans are therefore compared as text, such as "5" or "true". A script
    // that fails yields "<error>", which matches no expected result.
    std::string eval(const std::string& expression) {
        if (!run("result__ = tostring(" + expression + ")")) return "<error>";
        return global("result__");
    }
};

TEST_F(AnimationsLua, ScriptsBrowseTheClips) {
    const struct {
        const char* expression;
        const char* result;
    } cases[] = {
        {"animations:classof()", "Animations"},
        {"animations:find_group(\"Big_Walk\")", "walk."},
        {"animations:count()", "5"},
        {"animations:name(0)", "big.walk.x"},
        {"animations:name(99)", "Invalid INDEX"},
        {"animations:group_count()", "4"},
        {"animations:group_name(3)", "walk."},
        {"animations.group", ""},
        {"animations.shared", "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;
    // Holds even after animations:name(99), since a bad name index is silent; the group index that
    // does log is tried afterwards.
    EXPECT_TRUE(log.texts().empty());

    EXPECT_EQ(eval("animations:group_name(99)"), "INVALID INDEX");
    EXPECT_EQ(log.texts(), Texts{"Invalid animation group index [99]"});
}

// Assigning the properties has the same effects as the direct calls: a group narrows count() and
// the indexes of name(), so index 1 is the second name within "walk.". Leaving the shared folder
// clears the group again.
TEST_F(AnimationsLua, PropertiesSelectTheGroupAndTheFolder) {
    ASSERT_TRUE(run("animations.group = \"walk.\""));
    EXPECT_EQ(eval("animations.group"), "walk.");
    EXPECT_EQ(eval("animations:count()"), "2");
    EXPECT_EQ(eval("animations:name(1)"), "walk.slow");

    ASSERT_TRUE(run("animations.shared = false"));
    EXPECT_EQ(eval("animations.group"), "");
    EXPECT_EQ(eval("animations.shared"), "false");
    EXPECT_EQ(eval("animations:name(0)"), "door.open");
}

}  // namespace
