/*
 * Checks how still frame items linked to other items, to the pointer or to scene objects get their
 * positions in the per-frame update. Each test creates items, links them, moves the target and
 * runs one or more frames, then reads positions, link state and the exact error lines. The scene
 * double turns object and element numbers into predictable coordinates, so expected positions can
 * be worked out by hand. Order matters throughout: attaching to an item or dragging records the
 * distance at that moment, so targets are moved afterwards.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/still_frame_services.h"
#include "support/log_capture.h"

namespace {

// A scene of named objects with elements, a camera that puts element n of
// object h at (100 h + n, 10 n), and a pointer the test moves.
class SceneDouble : public StillFrameServices {
public:
    ObjectHandle find_object(const char* name, bool /*log*/) override {
        const auto found = objects.find(name);
        return found == objects.end() ? ObjectHandle() : ObjectHandle(found->second);
    }
    // An unknown element gives -1. "far" is registered as 300 so that a lookup can succeed with a
    // number too large for a link to store.
    int32_t find_model_element(ObjectHandle /*model*/, const char* element) override {
        const auto found = elements.find(element);
        return found == elements.end() ? -1 : found->second;
    }
    Projection project_model_element(ObjectHandle model, int32_t element, float& x, float& y) override {
        // Both failures return before x and y are written, so the caller's values stay as they
        // were. "ghost" and "lamp" carry the numbers that trigger them.
        if (model.index_value() == gone) return Projection::kMissing;
        if (model.index_value() == not_model) return Projection::kNotModel;
        x = 100.0f * static_cast<float>(model.index_value()) + static_cast<float>(element);
        y = 10.0f * static_cast<float>(element);
        return Projection::kProjected;
    }
    void pointer_position(float& x, float& y) override {
        x = pointer_x;
        y = pointer_y;
    }

    std::map<std::string, uint32_t> objects = {{"hero", 3}, {"lamp", 4}, {"ghost", 5}};
    std::map<std::string, int32_t> elements = {{"head", 2}, {"far", 300}};
    uint32_t gone = 5;
    uint32_t not_model = 4;
    float pointer_x = 0.0f;
    float pointer_y = 0.0f;
};

class StillFrameTreeTest : public ::testing::Test {
protected:
    // One frame of the hierarchy update with a quarter second of world time,
    // which the overlay hands it as the first clock.
    void frame() {
        CurrentTime time(0.0);
        time.game.delta = 0.25;
        frames.update(time);
    }
    // Sets the position before any link is made, because attaching measures the offset from it.
    // The frames own the item, so the pointer ends with clear or a delete.
    StillFrameScriptDataItem* make(const char* name, float x, float y) {
        StillFrameScriptDataItem* item = frames.create(name);
        item->x = x;
        item->y = y;
        return item;
    }

    // Started afresh by fresh_log.
    void fresh_log() {
        log.reset();
        log.emplace();
    }

    std::optional<LogCapture> log{std::in_place};
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    SceneDouble scene;
    ScopedInstance<StillFrameServices> installed_scene{&scene};
    StillFrameData frames;
};

TEST_F(StillFrameTreeTest, ChildrenListedBeforeTheirParentsFollowThemInTheSameFrame) {
    StillFrameScriptDataItem* grandchild = make("grandchild", 30, 30);
    StillFrameScriptDataItem* child = make("child", 20, 20);
    StillFrameScriptDataItem* parent = make("parent", 10, 10);
    ASSERT_TRUE(grandchild->link.attach_to_item(child));
    // The parent was created as "parent"; the lookup by name ignores case.
    ASSERT_TRUE(child->link.attach_to_name(frames, "PARENT"));
    parent->x = 110;
    parent->y = 210;

    frame();
    // The child was attached 10 away from its parent on both axes, so it lands at 110 + 10 and 210
    // + 10. The grandchild adds its own 10 to the child's new position, not to the old one.
    EXPECT_EQ(child->x, 120);
    EXPECT_EQ(child->y, 220);
    EXPECT_EQ(grandchild->x, 130);
    EXPECT_EQ(grandchild->y, 230);
    EXPECT_TRUE(log->texts().empty());
    for (StillFrameScriptDataItem* item : {grandchild, child, parent})
        EXPECT_TRUE(item->flags & StillFrameScriptDataItem::kUpdated);
}

TEST_F(StillFrameTreeTest, AChainDeeperThanTheUpdatePassesLosesTheLinksLeftOver) {
    // Created leaf first, the chain settles one item per pass. Eleven items just fit in a frame;
    // with twelve, n0 is left over and loses its link, though the chain has no real loop.
    for (int32_t depth : {11, 12}) {
        SCOPED_TRACE(depth);
        frames.clear();
        fresh_log();
        // Leaf first: each pass settles one more item from the root down.
        std::vector<StillFrameScriptDataItem*> chain;
        for (int32_t i = 0; i < depth; ++i) chain.push_back(make(("n" + std::to_string(i)).c_str(), 0, 0));
        for (int32_t i = 0; i + 1 < depth; ++i) ASSERT_TRUE(chain[i]->link.attach_to_item(chain[i + 1]));
        frame();
        if (depth == 11) {
            EXPECT_TRUE(log->texts().empty());
            EXPECT_TRUE(chain[0]->link.linked());
            continue;
        }
        EXPECT_EQ(log->texts_with(kSeverityError),
                  (std::vector<std::string>{"Found SF loop: break all items parent links in loop:",
                                            "Found SF loop: break sf [n0]"}));
        EXPECT_FALSE(chain[0]->link.linked());
        EXPECT_EQ(chain[0]->link.parent, nullptr);
        // Only the unsettled item is cut. The links that were settled in the passes survive.
        EXPECT_TRUE(chain[1]->link.linked());
        // The next frame settles what is left at once.
        fresh_log();
        frame();
        EXPECT_TRUE(log->texts().empty());
    }
}

TEST_F(StillFrameTreeTest, ALoopLosesEveryLinkInIt) {
    StillFrameScriptDataItem* a = make("a", 0, 0);
    StillFrameScriptDataItem* b = make("b", 0, 0);
    StillFrameScriptDataItem* free_item = make("free", 0, 0);
    a->link.attach_to_item(b);
    b->link.attach_to_item(a);
    // Neither item can settle before the other, so both are left when the passes run out, and both
    // are unlinked in creation order. An item outside the loop is still updated.
    frame();
    EXPECT_EQ(log->texts_with(kSeverityError),
              (std::vector<std::string>{"Found SF loop: break all items parent links in loop:",
                                        "Found SF loop: break sf [a]", "Found SF loop: break sf [b]"}));
    EXPECT_FALSE(a->link.linked());
    EXPECT_FALSE(b->link.linked());
    EXPECT_TRUE(free_item->flags & StillFrameScriptDataItem::kUpdated);
}

TEST_F(StillFrameTreeTest, ASelfParentIsReportedOnceAndRemoved) {
    StillFrameScriptDataItem* item = make("narcissus", 5, 6);
    item->link.attach_to_item(item);
    item->x = 40;
    frame();
    // The second frame shows that the link is really gone: a link still in place would be reported
    // again.
    frame();
    EXPECT_EQ(log->texts_with(kSeverityError),
              std::vector<std::string>{
                  "Stillframe reference loop: [narcissus] parent to self [SELF LINK REMOVED]"});
    EXPECT_FALSE(item->link.linked());
    EXPECT_EQ(item->x, 40);
}

TEST_F(StillFrameTreeTest, AHugeOffsetLeavesItsAxisToTheItem) {
    StillFrameScriptDataItem* parent = make("parent", 50, 60);
    StillFrameScriptDataItem* item = make("item", 7, 0);
    item->link.attach_to_item(parent);
    // The offsets measured by the attach are overwritten here. At 100000 the x axis is no longer
    // driven and keeps 7, while y still follows as 60 + 10.
    item->link.offset_x = 100000;
    item->link.offset_y = 10;
    frame();
    EXPECT_EQ(item->x, 7);
    EXPECT_EQ(item->y, 70);

    // The limit goes by size and not by sign, so a large negative offset frees the axis too.
    item->link.offset_y = -100000;
    item->y = 3;
    frame();
    EXPECT_EQ(item->y, 3);
}

TEST_F(StillFrameTreeTest, ADraggedItemKeepsItsDistanceFromThePointer) {
    StillFrameScriptDataItem* item = make("drag", 100, 100);
    scene.pointer_x = 90;
    scene.pointer_y = 95;
    // The drag stores the distance at this moment, 100 - 90 = 10 and 100 - 95 = 5, so the later
    // pointer at (300, 400) puts the item at (310, 405).
    ASSERT_TRUE(item->link.attach_to_pointer(frames, true));
    EXPECT_EQ(item->link.flags, StillFrameLink::kLinked | StillFrameLink::kDragged);
    scene.pointer_x = 300;
    scene.pointer_y = 400;
    frame();
    EXPECT_EQ(item->x, 310);
    EXPECT_EQ(item->y, 405);

    // Without drag nothing follows.
    ASSERT_TRUE(item->link.attach_to_pointer(frames, false));
    EXPECT_FALSE(item->link.linked());
}

TEST_F(StillFrameTreeTest, ObjectLinksFollowTheModelOrBreakOnce) {
    StillFrameScriptDataItem* badge = make("badge", 0, 0);
    ASSERT_TRUE(badge->link.attach_to_object("hero", "head"));
    badge->link.offset_y = -5;
    frame();
    // Object 3 and element 2 project to x = 100 * 3 + 2 = 302 and y = 10 * 2 = 20; the offset of
    // -5 makes y 15.
    EXPECT_EQ(badge->x, 302);
    EXPECT_EQ(badge->y, 15);

    // Unknown elements fail; one past 255 would spill into the handle.
    EXPECT_FALSE(badge->link.attach_to_object("hero", "tail"));
    EXPECT_FALSE(badge->link.linked());
    EXPECT_FALSE(badge->link.attach_to_object("hero", "far"));
    EXPECT_FALSE(badge->link.linked());

    // An unknown object links to nothing: the item follows the pointer.
    ASSERT_TRUE(badge->link.attach_to_object("nobody", nullptr));
    // The earlier y offset of -5 no longer applies after the new attach: y ends at 13, not 8.
    scene.pointer_x = 12;
    scene.pointer_y = 13;
    frame();
    EXPECT_EQ(badge->x, 12);
    EXPECT_EQ(badge->y, 13);

    fresh_log();
    ASSERT_TRUE(badge->link.attach_to_object("ghost", nullptr));
    ASSERT_TRUE(frames.create("lamp_tag")->link.attach_to_object("lamp", nullptr));
    frame();
    // Each broken link is removed in the first frame, so the second adds no more error lines.
    frame();
    EXPECT_EQ(log->texts_with(kSeverityError),
              (std::vector<std::string>{
                  "Broken link to game object [5] at stillframe [badge] : [REMOVE LINK]",
                  "Linked object [4] must be a model at stillframe [lamp_tag]: [REMOVE LINK]"}));
    EXPECT_EQ(badge->x, 12);
}

TEST_F(StillFrameTreeTest, AnUnknownParentNameFailsTheAttach) {
    StillFrameScriptDataItem* item = make("orphan", 0, 0);
    EXPECT_FALSE(item->link.attach_to_name(frames, "nowhere"));
    EXPECT_FALSE(item->link.attach_to_name(frames, ""));
    // A null item fails without a log line, unlike the two failed names; the list below therefore
    // has two entries.
    EXPECT_FALSE(item->link.attach_to_item(nullptr));
    EXPECT_EQ(log->texts_with(kSeverityError),
              (std::vector<std::string>{"Can't attach SF [orphan] to [nowhere]",
                                        "Can't attach SF [orphan] to []"}));
}

TEST_F(StillFrameTreeTest, HiddenItemsMarkedToSkipAreNotUpdated) {
    StillFrameScriptDataItem* item = make("skipped", 0, 0);
    item->image.slot.kind |= StillFrameTextureSlot::kSkipWhileHidden;
    item->set_flag(StillFrameScriptDataItem::kVisible, false);
    frame();
    EXPECT_EQ(item->image.pending_time, 0.0);
    item->set_flag(StillFrameScriptDataItem::kVisible, true);
    frame();
    // The value is 0.25 and not 0.5: time that passed while the item was hidden is not made up
    // later.
    EXPECT_EQ(item->image.pending_time, 0.25);
}

TEST_F(StillFrameTreeTest, TheOverlayRunsTheStillFramesOnTheWorldClock) {
    OverlayOwner overlay;
    StillFrameScriptDataItem* item = overlay.still_frames.create("clock");
    item->image.su = 0.5f;
    CurrentTime time(0.0);
    // The game delta is deliberately different from the world delta, so using the wrong clock
    // would show up as 4.0 in the pending time.
    time.game.delta = 4.0;
    time.world.delta = 0.5;
    ASSERT_TRUE(overlay.update(time));
    EXPECT_EQ(item->image.pending_time, 0.5);
    EXPECT_EQ(item->mask.pending_time, 0.5);
    // The update only collects time; the scroll moves when the animation is applied, by 0.5 per
    // second times 0.5 seconds, which gives 0.25.
    item->image.apply_animation();
    EXPECT_FLOAT_EQ(item->image.u, 0.25f);
}

}  // namespace
