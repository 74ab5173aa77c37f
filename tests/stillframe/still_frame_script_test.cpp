/*
 * Drives still frames through their Lua classes and compares what scripts read back with the C++
 * records and the log. The fixture registers the classes and starts a script whose handlers append
 * to one global string, `calls`. Tests then alternate between running statements, reading
 * expressions as text through eval, and looking at the same items from C++ through frames(). A
 * script variable can outlive its item, so many tests pin what such a handle answers: an empty
 * value or false, usually with a log line, and no effect on a newer item of the same name.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/character/intersection/intersection_helper.h"
#include "core/render/frame/render_overlay.h"
#include "core/script/argb_color.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/still_frame_effects.h"
#include "core/stillframe/still_frame_item_handle.h"
#include "core/stillframe/still_frame_particle.h"
#include "core/stillframe/still_frame_services.h"
#include "support/script_content.h"
#include "support/still_frame_pointer_double.h"

namespace {

// The engine's scripts with the still frames' classes over an installed
// overlay owner, "Color" for the colour records and `intersect`.
class StillFrameScriptTest : public ScriptContentTest {
protected:
    void SetUp() override {
        // The base is set up first, and the three registrations are added before start() runs the
        // first script. Keep this order, so that the classes are known when the scripts begin.
        ScriptContentTest::SetUp();
        add_still_frame_script_registration();
        add_color_script_registration();
        add_intersection_script_registration();
        // The note handler writes its item's name, or "nil" without an item, and on_trigger joins
        // its two arguments with '+'. Each entry ends in ';', so consecutive calls stay apart, as
        // in "over high;high;".
        ASSERT_TRUE(
            start("calls = ''\n"
                  "function note(item) calls = calls .. tostring(item and item:getName()) .. ';' end\n"
                  "function on_trigger(a, b) calls = calls .. a .. '+' .. b .. ';' end\n"));
    }

    // Stores the value in the global result__ and reads it back as text, so expectations are
    // strings such as "nil", "true" or "20,5". A script that fails gives "<error>", which matches
    // none of them.
    std::string eval(const std::string& expression) {
        if (!run("result__ = " + expression)) return "<error>";
        return global("result__");
    }
    // The handler calls so far, then forgotten.
    std::string calls() {
        const std::string text = global("calls");
        run("calls = ''");
        return text;
    }

    StillFrameData& frames() { return owner.still_frames; }

    OverlayOwner owner;

private:
    // Declared after owner, so C++ destroys it first and the installation ends while owner still
    // exists.
    ScopedInstance<RenderOverlay> installed_owner_{&owner};
};

TEST_F(StillFrameScriptTest, ATakenNameInAnyCaseIsRefusedWithItsMessage) {
    // The name is kept as "menu", so the second create collides with it. That refusal must leave
    // the count at 1.
    ASSERT_TRUE(run("menu = stillframe:create('Menu')"));
    EXPECT_EQ(eval("menu:getName() .. ' ' .. menu:classof() .. ' ' .. stillframe:classof()"),
              "menu Image StillFrame");
    EXPECT_EQ(eval("stillframe:create('menu')"), "nil");
    EXPECT_TRUE(log.contains(" stillframe:create(menu)  -> This name already used"));
    EXPECT_EQ(eval("stillframe:count()"), "1");
}

TEST_F(StillFrameScriptTest, AutoNamesGiveANewItemEachTime) {
    // A literal name would be refused the second time, so '$auto' has to be replaced by a fresh
    // name on each call.
    ASSERT_TRUE(run("a = stillframe:create('$auto') b = stillframe:create('$auto')"));
    EXPECT_EQ(eval("a ~= nil and b ~= nil and a:getName() ~= b:getName()"), "true");
    // The fixed part, "$auto" and "0x", is seven characters long. What follows it makes the two
    // names differ.
    EXPECT_EQ(eval("a:getName():sub(1, 7)"), "$auto0x");
    EXPECT_EQ(eval("stillframe:count()"), "2");
}

TEST_F(StillFrameScriptTest, TheRootIsTheWindowAndNotAListedItem) {
    EXPECT_EQ(eval("stillframe:get('window')"), "nil");
    EXPECT_TRUE(log.contains(" stillframe:get(window) -> Can't find stillframe"));
    EXPECT_EQ(eval("stillframe:get('camera')"), "nil");
    // The root answers to the name "camera" and is reached through the global `window`, but get
    // finds it under neither name because it is not in the item list.
    EXPECT_EQ(eval("window:getName() .. ' ' .. window.width .. 'x' .. window.height"), "camera 1024x768");
    EXPECT_EQ(eval("stillframe:test('camera')"), "false");
}

// The root is in no list, yet it lets go of an item it attached to or scrolls
// with whichever way the item goes; newer items at the freed addresses are
// never taken for it.
TEST_F(StillFrameScriptTest, TheWindowNeverAnswersAGoneItem) {
    // Each row takes the item out by another path: a script delete, a clear of the whole list, or
    // setting the items aside and then dropping them.
    const struct {
        const char* label;
        std::function<void()> remove;
    } removals[] = {
        {"deleted", [this] { ASSERT_TRUE(run("stillframe:delete('held')")); }},
        {"cleared", [this] { frames().clear(); }},
        {"set aside by a load and dropped",
         [this] {
             frames().set_items_aside();
             frames().drop_items_aside();
         }},
    };
    for (const auto& removal : removals) {
        SCOPED_TRACE(removal.label);
        // Removes the fillers of the row before. Their names would otherwise be refused, and fewer
        // new items would be allocated below.
        frames().clear();
        ASSERT_TRUE(
            run("held = stillframe:create('held') knob = stillframe:create('knob') "
                "window:attachImage(held) window:setupScroll('knob', nil, nil)"));
        EXPECT_EQ(eval("window:getAttachedImage():getName() .. ' ' .. window:getScrollX():getName()"),
                  "held knob");
        // The scroll partner goes by a script delete in every row. Only the way the attached item
        // leaves changes.
        ASSERT_TRUE(run("stillframe:delete('knob')"));
        removal.remove();
        // Fifty new items make it likely that a freed address is used again, where a bare stored
        // pointer would pass one of them off as the old item.
        ASSERT_TRUE(run("for i = 1, 50 do stillframe:create('filler' .. i) end"));
        EXPECT_EQ(eval("window:getAttachedImage()"), "nil");
        EXPECT_EQ(eval("window:getScrollX()"), "nil");
        // The root still takes new links.
        ASSERT_TRUE(run("window:attachImage(stillframe:get('filler1'))"));
        EXPECT_EQ(eval("window:getAttachedImage():getName()"), "filler1");
        ASSERT_TRUE(run("window:deattach()"));
    }
}

TEST_F(StillFrameScriptTest, NamesAreCheckedAndComparedLowerCased) {
    struct Case {
        const char* code;
        const char* result;
        // Null where the row checks no message.
        const char* logged;
    };
    const Case cases[] = {
        {"stillframe:create(nil)", "nil", "stillframe: SF name is NULL PTR"},
        {"stillframe:create('')", "nil", "stillframe: SF name is EMPTY STRING"},
        {"stillframe:get('')", "nil", "stillframe: SF name is EMPTY STRING"},
        {"stillframe:test('BUTTON')", "true", nullptr},
        {"stillframe:get('Button'):getName()", "button", nullptr},
    };
    // Created before the loop, so that the rows asking for 'BUTTON' and 'Button' have a lower-case
    // item to find.
    ASSERT_TRUE(run("stillframe:create('button')"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(eval(c.code), c.result);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    ASSERT_TRUE(run("stillframe:delete('BUTTON')"));
    EXPECT_EQ(eval("stillframe:count()"), "0");
}

TEST_F(StillFrameScriptTest, AnImageKeptAfterItsItemWentAnswersNothingAndLogs) {
    ASSERT_TRUE(run("old = stillframe:create('box') old.x = 5 stillframe:delete(old)"));
    EXPECT_EQ(eval("stillframe:count()"), "0");
    // A new item of the same name (perhaps at the same address) is not the old one's.
    ASSERT_TRUE(run("new = stillframe:create('box') new.x = 7 old.x = 9"));
    EXPECT_EQ(eval("new.x .. ' ' .. old.x .. ' ' .. old:getName()"), "7 0 ");
    EXPECT_TRUE(log.contains("Image:set -> item [box] no longer exists (deleted or cleared)"));
    EXPECT_EQ(eval("old:getAttachedImage()"), "nil");
    EXPECT_EQ(eval("old.color"), "nil");
    // A colour taken before its item went.
    ASSERT_TRUE(run("kept = new.color stillframe:delete(new) kept.a = 0.5 kept:set(1, 1, 1)"));
    EXPECT_EQ(eval("kept.r + kept.a"), "0");
    EXPECT_TRUE(log.contains("Image:color -> item [box] no longer exists (deleted or cleared)"));
    ASSERT_TRUE(run("new = stillframe:create('box') new.x = 7"));
    EXPECT_EQ(eval("old:setEvent(2, 'note')"), "false");
    // A delete through a stale handle must not fall back on its name, which a live item now bears,
    // so the count stays 1.
    ASSERT_TRUE(run("stillframe:delete(old)"));
    EXPECT_EQ(eval("stillframe:count()"), "1");

    frames().clear();
    EXPECT_EQ(eval("new.visible"), "false");
    // Unlike color, frame still gives a record for a gone item. Reading x through it yields 0,
    // where indexing nil would be a script error.
    EXPECT_EQ(eval("new.frame.x"), "0");
}

// A nil text is no text: refused and logged, the item keeps its texts and its
// picture rather than turning into a white box.
TEST_F(StillFrameScriptTest, SetTextWithNilAnswersFalseAndKeepsTheText) {
    ASSERT_TRUE(run("label = stillframe:create('label')"));
    StillFrameScriptDataItem* item = frames().find("label");
    ASSERT_NE(item, nullptr);
    item->text.text = "before";
    const std::string texture = item->image.slot.texture.name.c_str();
    size_t logged = 0;
    for (const char* call : {"label:setText(nil)", "label:setText(nil, 2, 'console')"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(eval(call), "false");
        // One more message is expected per call: 1 after the first and 2 after the second.
        EXPECT_EQ(log.count("Stillframe [label] can't be set by NULL text ptr"), ++logged);
        EXPECT_EQ(item->text.text, "before");
        EXPECT_EQ(item->image.slot.texture.name.c_str(), texture);
    }
}

TEST_F(StillFrameScriptTest, PropertiesReadAndWriteTheirFields) {
    struct Case {
        const char* assignment;
        const char* read;
        const char* expected;
    };
    // Expected values are the printed reads. "20" is the mask's 2 followed by the frame's 0,
    // showing that the two rectangles are separate. A float cannot hold 2147483647 and rounds it
    // to 2147483648, hence the read after a blur of 1e10.
    const Case cases[] = {
        {"i.scrollX = 1.7", "i.scrollX", "1"},
        {"i.scrollY = -3", "i.scrollY", "0"},
        {"i.blur = 1e10", "i.blur", "2147483648"},
        {"i.blur = 2.9", "i.blur", "2"},
        {"i.physics_enable = true", "i.physics_enable", "false"},
        {"i.physics_trigger = true", "i.physics_trigger", "false"},
        {"i.visible = false", "i.visible", "false"},
        {"i.word = 'hello'", "i.word", "hello"},
        {"i.background = Image.keep_aspect_ratio", "i.background", "1"},
        {"i.texture_frame_loop = true", "i.texture_frame_loop", "true"},
        {"i.color.a = 0.25", "i.color.a", "0.25"},
        {"i.shadow_color = i.color", "i.shadow_color.a", "0.25"},
        {"i.frame.x = 0.5", "i.u", "0.5"},
        {"i.mask_frame.sdy = 2", "i.mask_frame.sdy .. i.frame.sdy", "20"},
        {"i.frame = i.mask_frame", "i.frame.sdy", "2"},
    };
    ASSERT_TRUE(run("i = stillframe:create('item')"));
    // The rows share one item and build on each other: shadow_color takes the 0.25 just given to
    // color, and the last row copies the sdy of 2 from mask_frame to frame. Reordering them
    // changes the results.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        ASSERT_TRUE(run(c.assignment));
        EXPECT_EQ(eval(c.read), c.expected);
    }
    const StillFrameScriptDataItem& item = *frames().find("item");
    // The 1.7 asked for was held to 1 and is stored with its sign turned.
    EXPECT_EQ(item.scroll.position_x, -1.0f);
    EXPECT_EQ(item.effects.blur, 2);
    EXPECT_FALSE(item.visible());
    EXPECT_EQ(item.color.alpha, 0.25f);
    EXPECT_EQ(item.image.sdv, 2.0f);
    EXPECT_EQ(item.mask.sdv, 2.0f);
    // The two constants print side by side: Show is 1 and ScrollMove is 11.
    EXPECT_EQ(eval("Image.Show .. Image.ScrollMove .. i.frame:classof()"), "111Frame");

    ASSERT_TRUE(run("i.wrap_imageV = true i.wrap_maskU = true i.alpha_test = true i.auto = true"));
    // Comparing the whole kind, not one bit, shows that the image's wrap did not reach the mask's
    // slot, nor the mask's the image.
    EXPECT_EQ(item.image.slot.kind, StillFrameTextureSlot::kWrapV);
    EXPECT_EQ(item.mask.slot.kind, StillFrameTextureSlot::kWrapU);
    EXPECT_TRUE(item.flags & StillFrameScriptDataItem::kAlphaTest);
    EXPECT_EQ(item.text.flags, StillFrameItemText::kAutoWidth);
}

// Sizes and rates that drive the item's mask sampling and particles: a
// number that is not finite leaves the field, any other is held in range.
TEST_F(StillFrameScriptTest, SizingNumbersAreHeldAndNonFiniteOnesRefused) {
    // The limits come from the constants, so the table follows them. The cast to int drops the
    // decimals, as a whole number reads back without any.
    const std::string limit = std::to_string(static_cast<int>(kStillFrameItemSizeLimit));
    const std::string power = std::to_string(static_cast<int>(StillFrameParticle::kMaskPowerLimit));
    struct Case {
        const char* assignment;
        const char* read;
        std::string expected;
        // True where the row must add exactly one error line, which both a held and a refused
        // number do.
        bool logged;
    };
    // Reads depend on the rows before. Width 300 survives math.huge, 1e9 is held to the limit, and
    // -math.huge then leaves that limit in place. Sizes may go negative down to minus the limit,
    // while mask power stops at 0.
    const Case cases[] = {
        {"i.width = 300", "i.width", "300", false},
        {"i.width = math.huge", "i.width", "300", true},
        {"i.width = 1e9", "i.width", limit, true},
        {"i.width = -math.huge", "i.width", limit, true},
        {"i.height = 0/0", "i.height", "64", true},
        {"i.height = -1e9", "i.height", "-" + limit, true},
        {"i.sx = 1e300", "i.sx", limit, true},
        {"i.sy = -math.huge", "i.sy", "0", true},
        {"i.particle_mask_power = 2.5", "i.particle_mask_power", "2.5", false},
        {"i.particle_mask_power = math.huge", "i.particle_mask_power", "2.5", true},
        {"i.particle_mask_power = 1e7", "i.particle_mask_power", power, true},
        {"i.particle_mask_power = -1", "i.particle_mask_power", "0", true},
    };
    ASSERT_TRUE(run("i = stillframe:create('item')"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        // Earlier rows have logged errors too, so only the difference belongs to this row.
        const size_t before = log.texts_with(kSeverityError).size();
        ASSERT_TRUE(run(c.assignment));
        EXPECT_EQ(eval(c.read), c.expected);
        EXPECT_EQ(log.texts_with(kSeverityError).size() - before, c.logged ? 1u : 0u);
    }
}

TEST_F(StillFrameScriptTest, HandlersAreSetReadAndCalledWithTheirItem) {
    ASSERT_TRUE(run("b = stillframe:create('button')"));
    EXPECT_EQ(eval("b:setEvent(2, 'note')"), "true");
    EXPECT_EQ(eval("b:getEvent(2)"), "note");
    // An event without a handler (3) and numbers outside the range (24 and -1) all read as an
    // empty string. A nil would make the concatenation fail.
    EXPECT_EQ(eval("'[' .. b:getEvent(3) .. b:getEvent(24) .. b:getEvent(-1) .. ']'"), "[]");
    EXPECT_EQ(eval("b:setEvent(24, 'note')"), "false");
    EXPECT_TRUE(log.contains("Image: event 24 is not one of 0..23"));
    EXPECT_EQ(eval("b:call_event(99)"), "false");
    // The refused event 99 must not have reached a handler.
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(eval("b:call_event(2)"), "true");
    EXPECT_EQ(calls(), "button;");
}

TEST_F(StillFrameScriptTest, LinksFollowTheAttachMethods) {
    ASSERT_TRUE(
        run("p = stillframe:create('parent') p.x = 50 p.y = 60\n"
            "c = stillframe:create('child') c.x = 70 c.y = 65\n"
            "g = stillframe:create('grandchild')\n"));
    EXPECT_EQ(eval("c:attachImage(nil)"), "false");
    EXPECT_EQ(eval("c:getAttachedImage()"), "nil");
    EXPECT_EQ(eval("c:attachImage(p)"), "true");
    // Attaching records the child's offset from its parent: 70 - 50 = 20 and 65 - 60 = 5.
    EXPECT_EQ(eval("c.ax .. ',' .. c.ay .. ' ' .. c:getAttachedImage():getName()"), "20,5 parent");
    // attachSF takes a name instead of an item, and the name is matched in any case.
    EXPECT_EQ(eval("g:attachSF('CHILD')"), "true");
    // Only direct children count: the parent has 1 although a grandchild hangs below, the child
    // has 1 and the grandchild 0, printed as "110".
    EXPECT_EQ(eval("p:childsCount() .. c:childsCount() .. g:childsCount()"), "110");
    // Children are numbered from 1, so with one child index 2 is already past the end and gives
    // nil.
    EXPECT_EQ(eval("p:childsObject(1):getName()"), "child");
    EXPECT_EQ(eval("p:childsObject(2)"), "nil");
    ASSERT_TRUE(run("c:deattach()"));
    // Detaching clears both ends, the child's link and offset as well as the parent's count.
    EXPECT_EQ(eval("c:getAttachedImage() == nil and c.ax == 0 and p:childsCount() == 0"), "true");
}

TEST_F(StillFrameScriptTest, ParticleEffectsPlayAndPauseOnlyKnownEffects) {
    ASSERT_TRUE(
        run("i = stillframe:create('smoke') i:setParticleEffect(Image.Show, true)\n"
            "i:setParticleEffect(Image.Hide, false)"));
    // The second argument chooses what is asked: true for playing, false for paused. Effect 1 is
    // Show and 2 is Hide.
    EXPECT_EQ(eval("tostring(i:testParticleEffect(1, true)) .. tostring(i:testParticleEffect(2, false))"),
              "truetrue");
    // An effect is either playing or paused, so pausing Show must also take it out of the playing
    // ones.
    ASSERT_TRUE(run("i:setParticleEffect(Image.Show, false)"));
    EXPECT_EQ(eval("tostring(i:testParticleEffect(1, true)) .. tostring(i:testParticleEffect(1, false))"),
              "falsetrue");
    ASSERT_TRUE(run("i:setParticleEffect(12, true)"));
    EXPECT_TRUE(log.contains("Image: effect 12 is not one of 0..11"));
    // 32 is well past the last effect, 11, and must answer false. On a 32-bit mask a shift by 32
    // would be undefined.
    EXPECT_EQ(eval("i:testParticleEffect(32, true)"), "false");
    ASSERT_TRUE(run("i:resetParticleEffect()"));
    const StillFrameParticle& particle = frames().find("smoke")->particle;
    EXPECT_EQ(particle.play_effects, 0u);
    EXPECT_EQ(particle.pause_effects, 0u);
}

TEST_F(StillFrameScriptTest, ParticleAndStyleMembersReachTheItemsRecords) {
    ASSERT_TRUE(run("i = stillframe:create('puff')"));
    struct Case {
        const char* code;
        const char* result;
        const char* logged;
    };
    // No render core here: no particle can be made, so the particle members answer false.
    const Case cases[] = {
        {"i:setParticle('Fire')", "false", "SF[puff]->setParticle: Can't create particle [Fire]"},
        {"i:setParticle('')", "true", nullptr},
        {"i:pauseParticle(true)", "false", nullptr},
        {"i:resetParticle()", "false", nullptr},
        {"i:setStyle('nogroup')", "false", "Stillframe: invalid style name [nogroup] for stillframe [puff]"},
        {"i:setStyle('menu.button')", "false", "\n\nCan't find script variable [globals.style.text.menu]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Clearing the log per row ties a message that is found to this row's call.
        log.logger().clear();
        EXPECT_EQ(eval(c.code), c.result);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    // The style name stays on the item although its group was not found and setStyle answered
    // false.
    EXPECT_STREQ(frames().find("puff")->style_name.c_str(), "menu.button");
    // Here nil is a valid request that removes the style, unlike setText, which refuses it.
    EXPECT_EQ(eval("i:setStyle(nil)"), "true");
    EXPECT_STREQ(frames().find("puff")->style_name.c_str(), "");

    // A deleted item answers false and says so.
    ASSERT_TRUE(run("stillframe:delete('puff')"));
    EXPECT_EQ(eval("i:setStyle('menu.button')"), "false");
    EXPECT_TRUE(log.contains("Image:setStyle -> item [puff] no longer exists (deleted or cleared)"));
}

TEST_F(StillFrameScriptTest, IntersectTakesAnImagesRectangleGrownByTheMargins) {
    ASSERT_TRUE(
        run("b = stillframe:create('button') b.x, b.y, b.width, b.height, b.angle = 462, 359, 100, 50, 30"));
    // Each margin is added on both sides: x is 462 - 5 = 457, y is 359 - 10 = 349, the width 100 +
    // 2 * 5 = 110 and the height 50 + 2 * 10 = 70. The angle is carried over unchanged.
    EXPECT_EQ(eval("intersect.box1:setup(b, 5, 10)"), "true");
    EXPECT_EQ(eval("intersect.box1.x .. ' ' .. intersect.box1.y .. ' ' .. intersect.box1.width .. ' ' .. "
                   "intersect.box1.height .. ' ' .. intersect.box1.angle"),
              "457 349 110 70 30");
    // Not an item, or an item gone: refused, the box unchanged.
    struct Case {
        const char* code;
        const char* logged;
    };
    // eval takes a single expression, so the second row wraps the delete and the setup in a
    // function called on the spot. By then b is a stale handle.
    const Case cases[] = {
        {"intersect.box1:setup(5, 0, 0)", nullptr},
        {"(function() stillframe:delete('button') return intersect.box1:setup(b, 0, 0) end)()",
         "Image:setup -> item [button] no longer exists (deleted or cleared)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(eval(c.code), "false");
        EXPECT_TRUE(log.contains("Can't setup intersection helper: object pointer nul or invalid"));
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        // 457 is left from the successful setup above.
        EXPECT_EQ(eval("intersect.box1.x"), "457");
    }
}

TEST_F(StillFrameScriptTest, TriggerHandlersAndGravityAreTheManagers) {
    // The handler is given as the name of a global function, not as the function itself.
    ASSERT_TRUE(run("stillframe.onTriggerEnter = 'on_trigger' stillframe.event_debug = true"));
    EXPECT_EQ(eval("stillframe.onTriggerEnter .. tostring(stillframe.event_debug)"), "on_triggertrue");
    frames().raise_trigger_event(true, "box", "ball");
    EXPECT_EQ(calls(), "box+ball;");
    // An empty name takes the handler away, so raising the same event again calls nothing.
    ASSERT_TRUE(run("stillframe.onTriggerEnter = ''"));
    frames().raise_trigger_event(true, "box", "ball");
    EXPECT_EQ(calls(), "");

    ASSERT_TRUE(run("stillframe:setGravity(0, -500)"));
    EXPECT_TRUE(log.contains("Set SF gravity vector to [0.000000, -500.000000]"));
}

TEST_F(StillFrameScriptTest, PointerEventsReachTheItemsScriptsBuilt) {
    StillFramePointerDouble pointer;
    // The double supplies the pointer position. It is declared before this installer and so
    // outlives the installation.
    ScopedInstance<StillFrameServices> installed_pointer(&pointer);
    // Image_events is assigned after make is defined, which works because Lua looks globals up
    // when the function runs. It must still come before the first make call.
    ASSERT_TRUE(run(
        "function make(name, x, order)\n"
        "  local i = stillframe:create(name) i.x = x i.y = 0 i.width = 100 i.height = 100 i.order = order\n"
        "  i:setEvent(Image_events.down, 'note') i:setEvent(Image_events.over, 'note_over')\n"
        "  i:setEvent(Image_events.out, 'note_out') return i\n"
        "end\n"
        "Image_events = {over = 0, out = 1, down = 2}\n"
        "function note_over(item) calls = calls .. 'over ' .. item:getName() .. ';' end\n"
        "function note_out(item) calls = calls .. 'out ' .. item:getName() .. ';' end\n"
        "make('low', 0, 3) make('high', 50, 5) make('hidden', 0, -1) make('right', 300, 0)\n"));

    struct Case {
        float x;
        float y;
        const char* selected;
        const char* calls;
    };
    // The overlap (50..100) goes to the higher order; order -1 is never
    // chosen; a border point is outside every item.
    const Case cases[] = {
        {75, 50, "high", "over high;high;"},     {25, 50, "low", "out high;over low;low;"},
        {150, 100, "nil", "out low;"},           {300, 50, "nil", ""},
        {350, 50, "right", "over right;right;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        pointer.x = c.x;
        pointer.y = c.y;
        const std::string selected = eval("stillframe:selected() and stillframe:selected():getName()");
        // With nothing selected, `and` passes on whatever selected() gave, nil or false, and both
        // are taken as no item.
        EXPECT_EQ(selected == "false" ? std::string("nil") : selected, c.selected);
        frames().on_primary_button(true);
        // Once the press has returned, the calls must stand in this order: out for the item left,
        // over for the item entered, then its down handler.
        EXPECT_EQ(calls(), c.calls);
    }
}

}  // namespace
