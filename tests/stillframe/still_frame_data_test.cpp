/*
 * Exercises the list that owns the still frame items: creating them by name, finding them,
 * deleting them and following the links between them. Names are normalised on the way in, and each
 * lookup has to normalise its key in the same way, or an item could be stored and not found again.
 * Deletion fills the hole with the last item, so list order is only stable until something is
 * deleted. Refusals are checked through the captured log as well as through return values, since
 * callers get no more than a null or an unchanged list.
 */
#include "core/stillframe/still_frame_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

// Returns the names in list order, so that a test can compare the whole list and see which item
// moved where.
std::vector<std::string> names(const StillFrameData& frames) {
    std::vector<std::string> result;
    for (int32_t i = 0; i < frames.count(); ++i) result.push_back(frames.item(i)->name.str());
    return result;
}

TEST(StillFrameData, NamesAreLowerCasedSoATakenNameIsRefusedInAnyCase) {
    LogCapture log;
    StillFrameData frames;
    StillFrameScriptDataItem* menu = frames.create("Menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->name.c_str(), "menu");
    EXPECT_EQ(frames.create("menu"), nullptr);
    EXPECT_EQ(log.texts_with(kSeverityError),
              std::vector<std::string>{" stillframe:create(menu)  -> This name already used"});
    EXPECT_EQ(frames.count(), 1);
    EXPECT_EQ(frames.find("MENU"), menu);
    EXPECT_EQ(frames.get("mEnU"), menu);
    EXPECT_TRUE(frames.test("Menu"));
}

TEST(StillFrameData, AutoNamesAreMadeUpAndNeverFoundOnceTheyHoldLetters) {
    LogCapture log;
    StillFrameData frames;
    std::vector<StillFrameScriptDataItem*> made;
    // Enough items that some made-up number has a hexadecimal letter.
    for (int i = 0; i < 16; ++i) made.push_back(frames.create("$auto"));
    ASSERT_EQ(frames.count(), 16);
    EXPECT_NE(made[0]->name, made[1]->name);
    int32_t with_letters = 0;
    for (StillFrameScriptDataItem* item : made) {
        const std::string name = item->name.str();
        // The 15 characters are "$auto", then "0x", then eight hexadecimal digits.
        ASSERT_EQ(name.size(), 15u);
        EXPECT_EQ(name.substr(0, 7), "$auto0x");
        const bool letters = name.find_first_of("ABCDEF", 7) != std::string::npos;
        with_letters += letters ? 1 : 0;
        // Lookups lower-case their key while the made-up name keeps its upper-case digits. A name
        // holding a letter from A to F therefore never matches, and one made of decimal digits
        // alone still does.
        EXPECT_EQ(frames.find(name.c_str()) == item, !letters) << name;
    }
    EXPECT_GT(with_letters, 0);
    // "$auto" is compared exactly: another case is an ordinary name.
    EXPECT_STREQ(frames.create("$AUTO")->name.c_str(), "$auto");
    EXPECT_TRUE(log.texts().empty());
}

TEST(StillFrameData, MissingNamesAreLoggedAndMakeNothing) {
    const struct {
        const char* name;
        const char* logged;
    } cases[] = {{nullptr, "stillframe: SF name is NULL PTR"}, {"", "stillframe: SF name is EMPTY STRING"}};
    for (const auto& c : cases) {
        LogCapture log;
        StillFrameData frames;
        EXPECT_EQ(frames.create(c.name), nullptr);
        EXPECT_EQ(frames.get(c.name), nullptr);
        frames.delete_by_name(c.name);
        // Each of the three calls above logs the same message once, hence three copies.
        EXPECT_EQ(log.texts_with(kSeverityError), std::vector<std::string>(3, c.logged));
        EXPECT_EQ(frames.count(), 0);
    }
}

TEST(StillFrameData, EveryLookupCutsALongNameAsCreateStoresIt) {
    LogCapture log;
    StillFrameData frames;
    // A stored name keeps 127 characters. The name below has 200, so create cuts it and
    // lower-cases its leading "A", which leaves 127 times "a".
    const std::string kept(127, 'a');
    const std::string name = "A" + std::string(199, 'a');
    StillFrameScriptDataItem* item = frames.create(name.c_str());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name.str(), kept);
    // Whatever follows the kept characters, of any length, is cut away.
    for (size_t length : {127u, 200u, 255u, 256u, 4000u}) {
        // The first 127 characters equal the stored name apart from case, and the rest are "b". A
        // length of 127 adds none and 200 adds 73, so a lookup that compared the uncut key would
        // miss the item.
        const std::string key = "A" + std::string(126, 'a') + std::string(length - 127, 'b');
        EXPECT_EQ(frames.find(key.c_str()), item) << length;
        EXPECT_TRUE(frames.test(key.c_str())) << length;
        EXPECT_EQ(frames.get(key.c_str()), item) << length;
    }
    // One character short of the stored name, so a matching prefix alone is not enough.
    EXPECT_FALSE(frames.test(std::string(126, 'a').c_str()));
    EXPECT_EQ(frames.create((kept + "other").c_str()), nullptr);
    EXPECT_EQ(log.texts_with(kSeverityError),
              std::vector<std::string>{" stillframe:create(" + kept + ")  -> This name already used"});

    frames.delete_by_name(name.c_str());
    EXPECT_EQ(frames.count(), 0);
    EXPECT_FALSE(frames.test(name.c_str()));
    EXPECT_NE(frames.create(name.c_str()), nullptr);
}

TEST(StillFrameData, DeletionMovesTheLastItemIntoTheHole) {
    LogCapture log;
    StillFrameData frames;
    for (const char* name : {"a", "b", "c", "d"}) frames.create(name);
    // "d" is the last item, so nothing has to move and the order stays.
    frames.delete_by_name("D");
    EXPECT_EQ(names(frames), (std::vector<std::string>{"a", "b", "c"}));
    // "a" leaves slot 0 of a, b, c and the last item, "c", takes it, which gives c, b. Code that
    // walks the list while deleting has to look at the same index again.
    frames.delete_item(frames.find("a"));
    EXPECT_EQ(names(frames), (std::vector<std::string>{"c", "b"}));
    EXPECT_TRUE(log.texts().empty());
}

TEST(StillFrameData, RefusedDeletionsAreLoggedAndKeepTheItem) {
    LogCapture log;
    StillFrameData frames;
    StillFrameScriptDataItem* busy = frames.create("busy");
    // Marks the item as running its own event handler, during which both ways of deleting it must
    // be refused.
    busy->flags |= StillFrameScriptDataItem::kInHandler;
    StillFrameScriptDataItem stranger("stranger");

    frames.delete_item(nullptr);
    frames.delete_item(&stranger);
    frames.delete_by_name("nobody");
    frames.delete_item(busy);
    frames.delete_by_name("busy");
    EXPECT_EQ(log.texts_with(kSeverityError),
              (std::vector<std::string>{"stillframe:del(obj_image)  -> argument must be not NULL",
                                        "[stranger]:stillframe:del(obj_image)  -> Object not found",
                                        "stillframe:del(nobody)  -> Object with requested name not found"}));
    // These two refusals are not among the error texts compared above, and their wording differs,
    // so each is looked for separately.
    EXPECT_TRUE(
        log.contains("**DELETING IGNORED** Image [busy] cannot delete self inside event handler. "
                     "Delete method must be in 'release' method."));
    EXPECT_TRUE(
        log.contains("**DELETING IGNORED** Image cannot delete self [busy] inside event handler. "
                     "Delete method must be in 'release' method."));
    EXPECT_EQ(frames.count(), 1);
    // The flag comes off while the item still exists, so that the list is not destroyed with an
    // item marked as inside its handler.
    busy->flags &= ~StillFrameScriptDataItem::kInHandler;
}

TEST(StillFrameData, DeletingAParentFreesItsChildrenAndItsScrollRole) {
    StillFrameData frames;
    StillFrameScriptDataItem* parent = frames.create("parent");
    StillFrameScriptDataItem* child = frames.create("child");
    StillFrameScriptDataItem* list = frames.create("list");
    ASSERT_TRUE(child->link.attach_to_item(parent));
    list->scroll.controller_y = parent;
    EXPECT_EQ(frames.find_scroll_owner(parent), list);

    // Other items hold plain pointers to the parent, as link.parent and as a scroll controller.
    // Deletion has to clear both, or they would point at a freed item.
    frames.delete_item(parent);
    EXPECT_FALSE(child->link.linked());
    EXPECT_EQ(child->link.parent, nullptr);
    EXPECT_FALSE(list->scroll.has_controllers());
}

TEST(StillFrameData, ChildrenAreFoundByScanningTheList) {
    LogCapture log;
    StillFrameData frames;
    StillFrameScriptDataItem* panel = frames.create("panel");
    float left = 0, top = 0, right = 1, bottom = 1;
    // With no children the call returns false but still overwrites all four values with an
    // inverted box, left 1024 and top 768 against right and bottom 0, which a first child's edges
    // can replace.
    EXPECT_FALSE(frames.children_bounds(panel, left, top, right, bottom));
    EXPECT_EQ((std::vector<float>{left, top, right, bottom}), (std::vector<float>{1024, 768, 0, 0}));

    StillFrameScriptDataItem* a = frames.create("a");
    StillFrameScriptDataItem* b = frames.create("b");
    StillFrameScriptDataItem* hidden = frames.create("hidden");
    a->x = 10;
    a->y = 20;
    b->x = 50;
    b->y = 5;
    b->width = 100;
    hidden->x = 900;
    for (StillFrameScriptDataItem* child : {a, b, hidden}) child->link.attach_to_item(panel);
    hidden->set_flag(StillFrameScriptDataItem::kVisible, false);
    // Items are 64 by 64 by default. "a" spans 10 to 74 across and 20 to 84 down, "b" spans 50 to
    // 150 and 5 to 69, so the union is 10, 5, 150, 84. The hidden child at 900 does not count.
    EXPECT_TRUE(frames.children_bounds(panel, left, top, right, bottom));
    EXPECT_EQ((std::vector<float>{left, top, right, bottom}), (std::vector<float>{10, 5, 150, 84}));

    // Child numbers start at 1 and follow list order. Unlike the bounds, they include hidden
    // children.
    EXPECT_EQ(frames.get_child_object(panel, 1), a);
    EXPECT_EQ(frames.get_child_object(panel, 3), hidden);
    for (int32_t n : {0, -1, 4}) EXPECT_EQ(frames.get_child_object(panel, n), nullptr) << n;
    EXPECT_EQ(frames.get_child_object(nullptr, 1), nullptr);
    EXPECT_EQ(log.texts_with(kSeverityError),
              (std::vector<std::string>{
                  "[panel]:getChildObject(): Invalid index", "[panel]:getChildObject(): Invalid index",
                  "[panel]:getChildObject(): Invalid index", "getChildObject(): Requested NULL ptr"}));
}

TEST(StillFrameData, DebugItemsTextCompanionsAndTheRoot) {
    StillFrameData frames;
    for (const char* name : {"debug#fps", "menu", "debug#", "menu_text", "xdebug#"}) frames.create(name);
    // The companion of an item is the one named like it with "_text" added, so "menu_text" has
    // none of its own.
    EXPECT_EQ(frames.find_text_item(*frames.find("menu")), frames.find("menu_text"));
    EXPECT_EQ(frames.find_text_item(*frames.find("menu_text")), nullptr);

    EXPECT_EQ(frames.delete_debug_items(), 2);
    // Only names that begin with "debug#" go. Removing "debug#fps" moves "xdebug#" into slot 0,
    // then removing "debug#" moves "menu_text" into slot 2.
    EXPECT_EQ(names(frames), (std::vector<std::string>{"xdebug#", "menu", "menu_text"}));

    // The root stands for the screen and is never listed.
    EXPECT_STREQ(frames.root().name.c_str(), "camera");
    EXPECT_EQ(frames.root().width, 1024.0f);
    EXPECT_EQ(frames.root().height, 768.0f);
    EXPECT_EQ(frames.find("camera"), nullptr);

    frames.clear();
    EXPECT_EQ(frames.count(), 0);
    EXPECT_EQ(frames.hovered(), nullptr);
}

TEST(StillFrameData, WithoutADeviceNothingIsAllocated) {
    LogCapture log;
    StillFrameData frames;
    EXPECT_FALSE(frames.allocate_vertex_buffer());
    EXPECT_FALSE(frames.gpu_ready());
    EXPECT_TRUE(log.texts().empty());
}

}  // namespace
