extern "C" {
#include <lua.h>
}

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "core/foundation/time_system.h"
#include "core/render/frame/render_overlay.h"
#include "core/render/resources/texture_ref.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_item_handle.h"
#include "core/stillframe/still_frame_services.h"
#include "support/script_content.h"
#include "support/still_frame_pointer_double.h"
#include "support/texture_doubles.h"

namespace still_frame_data_update_test {
namespace {

using Texts = std::vector<std::string>;

// What starts the actor's handler inside the hierarchy update.
enum class Trigger { kEffectEnd, kVideoEnd, kScrollShow };

// Items "knob", "wide", "first", "actor", "last" in that order. The actor's
// handler, "on_event", counts its calls in the Lua global "calls" and then
// runs the Lua function "act" with the item.
class StillFrameWalkTest : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        current_ = this;
        add_still_frame_script_registration();
        ASSERT_TRUE(
            start("calls = 0\n"
                  "function on_event(item) calls = calls + 1; act(item) end\n"
                  "function act(item) end\n"));
        lua_register(engine().state(), "clear_frames", &StillFrameWalkTest::clear_frames);
        for (const char* name : {"knob", "wide", "first", "actor", "last"}) frames().create(name);
    }
    void TearDown() override {
        if (StillFrameScriptDataItem* actor = frames().find("actor")) actor->image.release_texture();
        frames().clear();
        current_ = nullptr;
        ScriptContentTest::TearDown();
    }

    StillFrameData& frames() { return owner.still_frames; }

    void arm(Trigger trigger) {
        StillFrameScriptDataItem& actor = *frames().find("actor");
        S_EVENT event = kOnAction;
        switch (trigger) {
            case Trigger::kEffectEnd:
                actor.effects.start(kEffectShow, 0.05f);
                break;
            case Trigger::kVideoEnd:
                // A clip as its allocation leaves it, with no clip in progress.
                actor.image.slot.kind = StillFrameTextureSlot::kVideo;
                actor.image.slot.texture.set(TextureRef::kKind2D, "intro", 0, 0, 1);
                ASSERT_TRUE(textures.manager.attach(actor.image.slot.texture, 0, &textures.add("intro"), 0));
                break;
            case Trigger::kScrollShow: {
                // Content wider than the box: the range appears at the first update.
                StillFrameScriptDataItem& wide = *frames().find("wide");
                actor.width = 100.0f;
                wide.width = 300.0f;
                ASSERT_TRUE(wide.link.attach_to_item(&actor));
                ASSERT_TRUE(actor.scroll.setup(frames(), "knob", nullptr, nullptr));
                event = kOnScrollXShow;
                break;
            }
        }
        ASSERT_TRUE(actor.set_event(event, "on_event"));
    }

    // One frame of the overlay at world time t.
    void frame(double t) {
        CurrentTime time(0.0);
        time.world.time = t;
        time.world.delta = 0.05;
        ASSERT_TRUE(owner.update(time));
    }

    Texts listed() {
        Texts names;
        for (int32_t i = 0; i < frames().count(); ++i) names.push_back(frames().item(i)->name.str());
        return names;
    }
    // The listed items this frame's update did not reach.
    Texts missed() {
        Texts names;
        for (int32_t i = 0; i < frames().count(); ++i) {
            const StillFrameScriptDataItem& item = *frames().item(i);
            if (!(item.flags & StillFrameScriptDataItem::kUpdated)) names.push_back(item.name.str());
        }
        return names;
    }

    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    StillFramePointerDouble pointer;
    ScopedInstance<StillFrameServices> installed_pointer{&pointer};
    InstalledTextureManager textures{nullptr};
    OverlayOwner owner;

private:
    // What a scene load does to the overlay, from inside a handler.
    static int clear_frames(lua_State* /*state*/) {
        current_->owner.clear_items();
        return 0;
    }

    ScopedInstance<RenderOverlay> installed_owner_{&owner};
    static StillFrameWalkTest* current_;
};

StillFrameWalkTest* StillFrameWalkTest::current_ = nullptr;

// What the actor's handler does, the items listed after it and the message
// it leaves (none: no error at all).
struct Action {
    const char* label;
    const char* act;
    Texts listed;
    const char* logged;
};

Texts with_made_items() {
    Texts names = {"knob", "wide", "first", "actor", "last"};
    for (int i = 1; i <= 20; ++i) names.push_back("f" + std::to_string(i));
    return names;
}

const Action kActions[] = {
    {"DeletesItself",
     "stillframe:delete(item)",
     {"knob", "wide", "first", "actor", "last"},
     "**DELETING IGNORED** Image [actor] cannot delete self inside event handler. Delete method must be in "
     "'release' method."},
    {"DeletesAnEarlierItem", "stillframe:delete('first')", {"knob", "wide", "last", "actor"}, nullptr},
    {"DeletesTheLastItem", "stillframe:delete('last')", {"knob", "wide", "first", "actor"}, nullptr},
    {"Creates20Items", "for i = 1, 20 do stillframe:create('f' .. i) end", with_made_items(), nullptr},
    {"ClearsTheList",
     "clear_frames()",
     {},
     "Image [actor] cannot delete self inside event handler. Delete method must be in 'release' method."},
};

const struct {
    const char* label;
    Trigger trigger;
} kTriggers[] = {
    {"EffectEnd", Trigger::kEffectEnd},
    {"VideoEnd", Trigger::kVideoEnd},
    {"ScrollShow", Trigger::kScrollShow},
};

class StillFrameWalkCase : public StillFrameWalkTest,
                           public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {};

TEST_P(StillFrameWalkCase, AHandlerDeletingOrCreatingItemsLetsTheUpdateRunOn) {
    const Action& action = kActions[std::get<1>(GetParam())];
    arm(kTriggers[std::get<0>(GetParam())].trigger);
    ASSERT_TRUE(run(std::string("function act(item) ") + action.act + " end"));
    double t = 1.0;
    for (; global("calls") == "0" && t < 1.5; t += 0.1) frame(t);
    ASSERT_EQ(global("calls"), "1");
    EXPECT_EQ(listed(), action.listed);
    // Every item listed before the frame and still there was updated (those
    // made during it wait for the next pass, which may come in this frame).
    Texts missed_before;
    for (const std::string& name : missed())
        if (name[0] != 'f' || name == "first") missed_before.push_back(name);
    EXPECT_EQ(missed_before, Texts());
    if (action.logged) {
        EXPECT_TRUE(log.contains(action.logged));
    } else {
        EXPECT_EQ(log.texts_with(kSeverityError), Texts());
    }

    // The next frame reaches every item and the handler stays quiet.
    frame(t + 0.1);
    EXPECT_EQ(missed(), Texts());
    EXPECT_EQ(global("calls"), "1");
}

INSTANTIATE_TEST_SUITE_P(TriggersAndActions, StillFrameWalkCase,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kTriggers)),
                                            ::testing::Range<size_t>(0, std::size(kActions))),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
                             return std::string(kTriggers[std::get<0>(info.param)].label) +
                                    kActions[std::get<1>(info.param)].label;
                         });

}  // namespace
}  // namespace still_frame_data_update_test
