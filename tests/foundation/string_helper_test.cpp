/*
 * Checks the name search and the group listings of StringHelper against small in-memory fakes. The
 * search tests need no setup: they pass a NameList and compare the result as plain strings. The
 * group listings read two installed instances, a resource database and the names of a scene, which
 * the fixture puts in place only when a test calls install_content. Most output lists start with a
 * stale entry, so a call that does not clear its output fails.
 */
#include "core/foundation/string_helper.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/file_resources.h"
#include "core/foundation/scoped_instance.h"
#include "support/log_capture.h"

namespace {

NameList make_list(const std::vector<std::string>& names) {
    NameList list;
    for (const std::string& name : names) list.append(Name128(name));
    return list;
}

std::vector<std::string> names_of(const NameList& list) {
    std::vector<std::string> names;
    for (const Name128& name : list) names.push_back(name.str());
    return names;
}

// A database whose entries are given per extension, in database order; only
// enumeration over all folders (empty mask) finds them.
class ListedResources : public FileResources {
public:
    // Keyed by extension with its leading dot; the position in the vector is the index handle_at
    // takes.
    std::map<std::string, std::vector<std::string>> entries;

    int32_t count(const char* extension, const char* mask) const override {
        if (*mask) return 0;
        auto found = entries.find(extension);
        return found == entries.end() ? 0 : static_cast<int32_t>(found->second.size());
    }
    // Each valid call appends the name to handles_ and returns the new size, so handles start at 1
    // and 0 stays free for "no resource". Asking twice for the same index gives two different
    // handles for the same name.
    uint32_t handle_at(const char* extension, int32_t index, const char* mask) const override {
        if (index < 0 || index >= count(extension, mask)) return 0;
        handles_.push_back(entries.at(extension)[index]);
        return static_cast<uint32_t>(handles_.size());
    }
    // Takes back the plus one of handle_at. The pointer leads into handles_, which the next
    // handle_at may reallocate, so the name has to be used before another handle is requested.
    const char* resource_name(uint32_t handle) const override {
        if (handle == 0 || handle > handles_.size()) return nullptr;
        return handles_[handle - 1].c_str();
    }

private:
    mutable std::vector<std::string> handles_;
};

class ListedScene : public StringHelper::SceneNames {
public:
    std::map<int32_t, std::vector<std::string>> objects;
    std::vector<std::string> npc_names;

    // operator[] creates an empty entry for an unknown kind, so its count is 0; object_name throws
    // on an index out of range.
    int32_t object_count(int32_t kind) override { return static_cast<int32_t>(objects[kind].size()); }
    std::string object_name(int32_t kind, int32_t index) override {
        const std::string& name = objects[kind].at(index);
        return name.empty() ? "NULL" : name;
    }
    void append_npc_randomization_names(NameList& list) override {
        for (const std::string& name : npc_names) list.append(Name128(name));
    }
};

class StringHelperLists : public ::testing::Test {
protected:
    void install_content() {
        resources.entries = {{".mh4", {"tree", "house"}}, {".effect", {"fire"}}, {".ani4", {"walk", "run"}}};
        scene.objects = {{0, {"smoke", ""}}, {1, {"hero", "", "door"}}};
        scene.npc_names = {"npc_a", "npc_b"};
        installed_resources_.emplace(&resources);
        installed_scene_.emplace(&scene);
    }

    ListedResources resources;
    ListedScene scene;

private:
    // Declared after resources and scene, so both are uninstalled before the objects they point at
    // are destroyed.
    std::optional<ScopedInstance<FileResources>> installed_resources_;
    std::optional<ScopedInstance<StringHelper::SceneNames>> installed_scene_;
};

}  // namespace

TEST(StringHelper, FindMatchingNamesOrdersAndLimits) {
    struct Case {
        std::vector<std::string> list;
        const char* text;
        int32_t limit;
        std::vector<std::string> expected;
        bool exact;
    };
    // With list {tree_big, big_tree, a_tree, tree} and text "tree", the exact name takes over the
    // entry of big_tree, which is therefore missing; sorting by match position (0, 0, 2) then
    // gives tree_big, tree, a_tree. The returned flag only says that the exact name is in the
    // list: {ab, xab} returns true although the output holds just xab. Limit 0 means no cap.
    const Case cases[] = {
        // stable by position: earlier matches first, list order among equals
        {{"xab1", "ab2", "yab3", "ab4", "cd"}, "ab", 0, {"ab2", "ab4", "xab1", "yab3"}, false},
        {{"ab1", "ab2", "ab3"}, "ab", 2, {"ab1", "ab2"}, false},
        {{"AB", "aB"}, "ab", 0, {}, false},
        // the exact name takes the place of the first later match
        {{"tree_big", "big_tree", "a_tree", "tree"}, "tree", 0, {"tree_big", "tree", "a_tree"}, true},
        {{"xab", "yab", "ab"}, "ab", 2, {"ab", "yab"}, true},
        // ... and is not added when there is none
        {{"ab", "xab"}, "ab", 0, {"xab"}, true},
        {{"abc", "ab"}, "ab", 0, {"abc"}, true},
        // a negative limit skips matches followed by a separator, and has no cap
        {{"ab_c", "ab-c", "xab", "abc", "xab~", "ab x", "ab.c", "ab"}, "ab", -1, {"ab", "abc", "ab.c"}, true},
        {{"ab_c", "ab-c"}, "ab", 1, {"ab_c"}, false},
        {{"c", "b", "a"}, "", 0, {"c", "b", "a"}, false},
    };
    for (const Case& c : cases) {
        NameList out = make_list({"stale"});
        bool exact = StringHelper::find_matching_names(make_list(c.list), out, c.text, c.limit);
        EXPECT_EQ(names_of(out), c.expected) << '"' << c.text << "\" limit " << c.limit;
        EXPECT_EQ(exact, c.exact) << '"' << c.text << "\" limit " << c.limit;
    }
}

TEST(StringHelper, NegativeLimitSkipsEverySeparator) {
    std::vector<std::string> names;
    // The text matches at position 0 in all of these names, so the character right behind it alone
    // decides.
    for (char separator : std::string(" #&+-;_|~")) names.push_back(std::string("ab") + separator + "z");
    NameList out;
    StringHelper::find_matching_names(make_list(names), out, "ab", -1);
    // The message is evaluated only when the check fails, and then out holds at least one name, so
    // index 0 exists.
    EXPECT_TRUE(out.empty()) << names_of(out)[0];
}

// Input and output are the same list, so clearing the output before the input has been read would
// lose the names. Here bab, matching at 1, gives its place to the exact ab.
TEST(StringHelper, FindMatchingNamesMayWriteIntoItsList) {
    NameList list = make_list({"bab", "ab", "abc"});
    EXPECT_TRUE(StringHelper::find_matching_names(list, list, "ab", 0));
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"ab", "abc"}));
}

TEST(StringHelper, FindMatchingNamesWithoutTextIsRefused) {
    LogCapture log;
    NameList out = make_list({"stale"});
    EXPECT_FALSE(StringHelper::find_matching_names(make_list({"a"}), out, nullptr, 0));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 1u);
}

TEST_F(StringHelperLists, UnsupportedGroupIsRefused) {
    LogCapture log;
    // The two values next to the valid range 0 to 4, which the next test walks through.
    for (int32_t group : {5, -1}) {
        NameList list = make_list({"stale"});
        EXPECT_FALSE(StringHelper::list_names(group, list));
        EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(
        log.texts_with(kSeverityError),
        (std::vector<std::string>{"StringHelper: Group NOT supported", "StringHelper: Group NOT supported"}));
}

TEST_F(StringHelperLists, GroupsAreEmptyWithoutContentOrScene) {
    FileResources empty_database;
    // No database and a database without entries must both give true and an empty list; false is
    // kept for unknown groups. The cast gives both list elements one type, without which the loop
    // would not compile.
    for (FileResources* database : {static_cast<FileResources*>(nullptr), &empty_database}) {
        ScopedInstance<FileResources> installed_resources(database);
        ScopedInstance<StringHelper::SceneNames> without_scene(nullptr);
        for (int32_t group = 0; group <= 4; ++group) {
            NameList list = make_list({"stale"});
            EXPECT_TRUE(StringHelper::list_names(group, list)) << group;
            EXPECT_TRUE(list.empty()) << group;
        }
    }
}

TEST_F(StringHelperLists, GroupsListResourcesAndSceneObjects) {
    install_content();
    struct Case {
        int32_t group;
        std::vector<std::string> expected;
    };
    // Scene kind 1 is listed as kSceneModels and kind 0 as kSceneParticles. The npc names follow
    // the database's names in the model group only, and an unnamed object keeps its place as
    // "NULL", so list positions still equal object indices.
    const Case cases[] = {
        {StringHelper::kModelResources, {"tree", "house", "npc_a", "npc_b"}},
        {StringHelper::kEffectResources, {"fire"}},
        {StringHelper::kAnimationResources, {"walk", "run"}},
        {StringHelper::kSceneModels, {"hero", "NULL", "door"}},
        {StringHelper::kSceneParticles, {"smoke", "NULL"}},
    };
    for (const Case& c : cases) {
        NameList list = make_list({"stale"});
        EXPECT_TRUE(StringHelper::list_names(c.group, list));
        EXPECT_EQ(names_of(list), c.expected) << "group " << c.group;
    }
}
