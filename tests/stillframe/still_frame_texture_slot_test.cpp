/*
 * Drives the texture slot of a still frame item through setting, sampling, stopping and finishing,
 * with doubles standing in for the render device, the movie player and the texture handlers. The
 * doubles count loads, plays and stops, so a test can read off what the slot asked for. The first
 * fixture works on the slot directly, with no script engine. The second builds a script package,
 * uses Lua functions as "onAction" handlers and ends a clip by clearing the player's in_progress
 * flag before the item checks for the end.
 */
#include "core/stillframe/still_frame_texture_slot.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/file_resources.h"
#include "core/foundation/image_buffer.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/device/render_device.h"
#include "core/render/resources/movie_player.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/still_frame_script_data_item.h"
#include "package_writer/package_writer.h"
#include "support/content_folder.h"
#include "support/gfx_device_fixture.h"
#include "support/log_capture.h"
#include "support/texture_doubles.h"

namespace {

// A render device that says whether its device exists, without making one.
class ReadyDevice : public RenderDevice {
public:
    bool has_device() const override { return ready; }
    bool ready = true;
};

// A movie player with one clip at a time; a play marks the handler playing.
class OneClipPlayer : public MoviePlayer {
public:
    bool play(const char* name, DXTextureHandler* handler) override {
        played.push_back(name);
        // A play sets two separate flags, one on the handler and one on the player. Tests that end
        // a clip clear only in_progress, so movie_playing stays set until a test resets it.
        handler->movie_playing = true;
        in_progress = true;
        return true;
    }
    void stop() override {
        ++stops;
        in_progress = false;
    }
    bool clip_loaded() const override { return in_progress; }

    bool in_progress = false;
    std::vector<std::string> played;
    int32_t stops = 0;
};

// A fake handler with an alpha image of a few pixels (none while empty)
// whose playback goes through the installed player.
class PictureHandler : public FakeTextureHandler {
public:
    PictureHandler(const char* name, platform::GfxDevice* device) : FakeTextureHandler(name, device) {}

    // Normalized coordinates are scaled by the image size and cut to whole pixels: (0.25, 0.75) on
    // a two by two image becomes column 0, row 1, which is index 2. The range is not checked here,
    // so the caller has to bring coordinates below 1.0 first; 1.0 itself would already give column
    // 2.
    int32_t get_pixel(float x, float y, bool normalized) override {
        if (alpha.empty()) return -1;
        if (normalized) {
            x *= static_cast<float>(alpha_width);
            y *= static_cast<float>(alpha_height);
        }
        return alpha[static_cast<size_t>(static_cast<int32_t>(y) * alpha_width + static_cast<int32_t>(x))];
    }
    ImageBuffer* get_mask_image() override { return alpha.empty() ? nullptr : &image; }
    bool play_movie() override {
        ++plays;
        // The attempt is counted before the failure, and the player is never reached, so a failed
        // play shows in plays but not in the player's list.
        if (fail_play) return false;
        if (MoviePlayer* player = MoviePlayer::instance()) player->play(name(), this);
        return true;
    }

    std::vector<int32_t> alpha;
    int32_t alpha_width = 0;
    int32_t alpha_height = 0;
    ImageBuffer image;
    int32_t plays = 0;
    bool fail_play = false;
};

class StillFrameTextureSlotTest : public GfxDeviceTest {
protected:
    PictureHandler& add(const char* name) {
        auto handler = std::make_unique<PictureHandler>(name, device.get());
        // The raw pointer is taken before the move because the manager owns the handler
        // afterwards. The returned reference is good only while the manager keeps that handler.
        PictureHandler* raw = handler.get();
        textures.manager.register_handler(std::move(handler));
        return *raw;
    }

    platform::GfxRef<platform::GfxDevice> device = make_device();
    LogCapture log;
    // Built from the device above it, so the order of these members matters. The item and the
    // frames come last and are therefore destroyed first, while the texture manager and the player
    // are still installed.
    InstalledTextureManager textures{device.get()};
    ReadyDevice render_device;
    ScopedInstance<RenderDevice> installed_device{&render_device};
    OneClipPlayer player;
    ScopedInstance<MoviePlayer> installed_player{&player};
    StillFrameScriptDataItem item{"menu"};
    StillFrameData frames;
};

// The logged kind follows the slot's bits: with both video and animated set, the text says video.
// A null name is refused just like an empty one.
TEST_F(StillFrameTextureSlotTest, AnEmptyNameIsRefusedWithTheKindAndChangesNothing) {
    const struct {
        uint32_t kind;
        const char* logged;
    } cases[] = {
        {0, "Can't set empty texture name for stillframe [menu]"},
        {StillFrameTextureSlot::kAnimated, "Can't set empty animated texture name for stillframe [menu]"},
        {StillFrameTextureSlot::kVideo | StillFrameTextureSlot::kAnimated,
         "Can't set empty video name for stillframe [menu]"},
    };
    add("board");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        StillFrameTextureSlot slot;
        ASSERT_TRUE(slot.set_texture(0, item, "board"));
        // The kind is switched after "board" is loaded as a plain texture, so each case starts
        // with a held texture that the refused call could lose.
        slot.kind = c.kind;
        log.logger().clear();
        // Variant 3 comes with the refused name and must not be stored either, which is why the
        // variant is still 0 below.
        EXPECT_FALSE(slot.set_texture(3, item, ""));
        EXPECT_FALSE(slot.set_texture(3, item, nullptr));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(slot.variant, 0);
        EXPECT_STREQ(slot.texture.name.c_str(), "board");
        EXPECT_NE(slot.current_handler(), nullptr);
    }
}

TEST_F(StillFrameTextureSlotTest, TheSameNameKeepsItsTextureAndAnotherVariantReloads) {
    PictureHandler& plain = add("board");
    PictureHandler& second = add("board-m02");
    StillFrameTextureSlot& slot = item.image.slot;

    ASSERT_TRUE(slot.set_plain(item, "board"));
    EXPECT_EQ(slot.current_handler(), &plain);
    EXPECT_EQ(plain.loads, 1);
    // Setting the held name again must neither load nor take another reference; a second reference
    // would keep the texture alive after the slot lets go of it.
    EXPECT_TRUE(slot.set_plain(item, "board"));
    EXPECT_EQ(plain.loads, 1);
    EXPECT_EQ(plain.reference_count, 1);

    // "setIndex": the variant picks the texture's variant, the plain one without it.
    ASSERT_TRUE(slot.set_plain(item, "board", 2));
    EXPECT_EQ(slot.current_handler(), &second);
    EXPECT_EQ(second.loads, 1);
    EXPECT_EQ(plain.reference_count, 0);
    // No "board-m05" is registered, so the slot falls back to the plain texture. It still stores
    // 5, the variant asked for, not the one found.
    ASSERT_TRUE(slot.set_plain(item, "board", 5));
    EXPECT_EQ(slot.current_handler(), &plain);
    EXPECT_EQ(slot.variant, 5);
    // The names compare case for case.
    ASSERT_TRUE(slot.set_plain(item, "Board", 5));
    EXPECT_STREQ(slot.texture.name.c_str(), "Board");
    EXPECT_EQ(slot.current_handler(), &plain);
}

TEST_F(StillFrameTextureSlotTest, WithoutADeviceOrATextureNothingIsShownAndSetTriesAgain) {
    StillFrameTextureSlot& slot = item.mask.slot;
    render_device.ready = false;
    // The name is stored although the set fails. The later calls with the same name are not
    // skipped as repeats, because the slot holds no texture yet.
    EXPECT_FALSE(slot.set_plain(item, "board"));
    EXPECT_EQ(slot.current_handler(), nullptr);
    EXPECT_STREQ(slot.texture.name.c_str(), "board");

    // A missing texture is the texture service's to report.
    render_device.ready = true;
    // With a device present, a texture that cannot be found still counts as a successful set. The
    // return value alone does not tell whether anything will be shown; current_handler does.
    EXPECT_TRUE(slot.set_plain(item, "board"));
    EXPECT_EQ(slot.current_handler(), nullptr);
    EXPECT_TRUE(log.contains(" Cannot allocate  texture [board]: Not found"));

    PictureHandler& board = add("board");
    EXPECT_TRUE(slot.set_plain(item, "board"));
    EXPECT_EQ(slot.current_handler(), &board);
    // One error over all three calls: neither the missing device nor the final successful set adds
    // another.
    EXPECT_EQ(log.texts_with(kSeverityError).size(), 1u);
}

// Frame names are the base name plus a four-digit number starting at 0000. A frame that fails to
// load makes the whole set return false, but the frames that did load stay in the slot.
TEST_F(StillFrameTextureSlotTest, AnimatedTexturesLoadEveryFrameAndReportEachFailure) {
    PictureHandler* frames[] = {&add("fire0000"), &add("fire0001"), &add("fire0002")};
    frames[2]->fail_load = true;
    StillFrameTextureSlot& slot = item.image.slot;

    EXPECT_FALSE(slot.set_animated(item, "fire"));
    // The count is 2 with three frames registered, so it acts as the highest frame index. Index 2
    // is still valid below and gives the third handler, even though its load failed.
    EXPECT_EQ(slot.texture.frames.count(), 2);
    for (PictureHandler* frame : frames) EXPECT_EQ(frame->loads, 1) << frame->name();
    EXPECT_TRUE(log.contains("Can't allocate animated texture [fire](2) for stillframe [menu]"));
    slot.texture.current_frame = 2;
    EXPECT_EQ(slot.current_handler(), frames[2]);
}

TEST_F(StillFrameTextureSlotTest, AVideoStartsOnlyWhileNoClipIsInProgress) {
    PictureHandler& intro = add("intro");
    PictureHandler& outro = add("outro");
    StillFrameScriptDataItem other("credits");

    ASSERT_TRUE(item.image.slot.set_video(item, "intro"));
    EXPECT_EQ(intro.plays, 1);
    EXPECT_EQ(player.played, std::vector<std::string>{"intro"});

    // A second item gets its texture, not its clip.
    ASSERT_TRUE(other.image.slot.set_video(other, "outro"));
    EXPECT_EQ(other.image.slot.current_handler(), &outro);
    EXPECT_EQ(outro.plays, 0);

    // "setAnim" after "setVideo" stays a video.
    EXPECT_TRUE(item.image.slot.set_animated(item, "intro"));
    EXPECT_TRUE(item.image.slot.kind & StillFrameTextureSlot::kVideo);
    EXPECT_STREQ(item.image.slot.kind_text(), "video");
}

TEST_F(StillFrameTextureSlotTest, AVideoThatCannotPlayIsReported) {
    add("broken").fail_play = true;
    // play_movie returns false before it reaches the player, so the set fails and the list of
    // played clips stays empty.
    EXPECT_FALSE(item.image.slot.set_video(item, "broken"));
    EXPECT_TRUE(log.contains("Can't play video [broken] on stillframe [menu]"));
    EXPECT_TRUE(player.played.empty());
}

TEST_F(StillFrameTextureSlotTest, StopVideoStopsTheClipOnlyForAVideo) {
    add("intro");
    add("board");
    ASSERT_TRUE(item.image.slot.set_plain(item, "board"));
    // A plain texture must not touch the player, since the clip in progress could belong to
    // another item.
    item.image.slot.stop_video();
    EXPECT_EQ(player.stops, 0);
    ASSERT_TRUE(item.image.slot.set_video(item, "intro"));
    item.image.slot.stop_video();
    EXPECT_EQ(player.stops, 1);
    EXPECT_FALSE(player.in_progress);
}

TEST_F(StillFrameTextureSlotTest, AlphaIsSampledWrappedOrClampedAndOpaqueWithoutAnImage) {
    PictureHandler& cut = add("cutout");
    // Two by two: transparent top left, half at bottom left.
    cut.alpha = {0, 255, 128, 255};
    cut.alpha_width = 2;
    cut.alpha_height = 2;
    add("solid");
    StillFrameTextureSlot& slot = item.image.slot;
    // With no texture set there is nothing to sample, and the slot answers fully opaque.
    EXPECT_EQ(slot.sample_alpha(0.1f, 0.1f), 255);
    EXPECT_EQ(slot.current_image(), nullptr);

    ASSERT_TRUE(slot.set_plain(item, "cutout"));
    EXPECT_EQ(slot.current_image(), &cut.image);
    // Without wrap bits a coordinate is clamped: -0.5 lands in column 0 and 1.25 in column 1. With
    // them it is wrapped: 1.25 becomes 0.25, and (-0.75, -0.25) becomes (0.25, 0.75), the
    // half-transparent pixel at the bottom left.
    const struct {
        uint32_t wrap;
        float u, v;
        int32_t alpha;
    } cases[] = {
        {0, 0.25f, 0.25f, 0},
        {0, 0.25f, 0.75f, 128},
        {0, 0.75f, 0.25f, 255},
        {0, 1.0f, 1.0f, 255},
        {0, -0.5f, 0.25f, 0},
        {0, 1.25f, 0.25f, 255},
        {StillFrameTextureSlot::kWrapU, 1.25f, 0.25f, 0},
        {StillFrameTextureSlot::kWrapU | StillFrameTextureSlot::kWrapV, -0.75f, -0.25f, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wrap << " at " << c.u << ", " << c.v);
        // Assigning the whole kind, rather than adding bits, keeps the wrap bits of one case from
        // leaking into the next.
        slot.kind = c.wrap;
        EXPECT_EQ(slot.sample_alpha(c.u, c.v), c.alpha);
    }

    // The hit test of the frame samples through its rectangle.
    slot.kind = 0;
    // On a two-pixel row 0.1 falls in the transparent left column and misses, while 0.9 falls in
    // the opaque right column and hits.
    EXPECT_FALSE(item.image.sample_hit(0.1f, 0.1f));
    EXPECT_TRUE(item.image.sample_hit(0.9f, 0.1f));
    // "solid" has no alpha data, so its mask image is null and its pixel reads -1; the slot must
    // turn that into 255 and not pass it on.
    ASSERT_TRUE(slot.set_plain(item, "solid"));
    EXPECT_EQ(slot.sample_alpha(0.1f, 0.1f), 255);
}

TEST_F(StillFrameTextureSlotTest, AFinishedVideoReleasesItsTextureOnce) {
    PictureHandler& intro = add("intro");
    StillFrameTextureSlot& slot = item.image.slot;
    ASSERT_TRUE(slot.set_video(item, "intro"));

    // While the clip is in progress the check has to leave the slot as it is.
    slot.check_video_end(item, frames);
    EXPECT_EQ(slot.current_handler(), &intro);

    player.in_progress = false;
    slot.check_video_end(item, frames);
    EXPECT_EQ(slot.current_handler(), nullptr);
    EXPECT_EQ(intro.reference_count, 0);
    // Only the texture is released. The name stays, so an empty slot can still say what it last
    // showed.
    EXPECT_STREQ(slot.texture.name.c_str(), "intro");
    EXPECT_EQ(item.flags & StillFrameScriptDataItem::kInHandler, 0u);

    // Set again, the clip plays again.
    intro.movie_playing = false;
    ASSERT_TRUE(slot.set_video(item, "intro"));
    EXPECT_EQ(intro.plays, 2);
}

// A clip's texture that loads without a device and plays through the
// installed player.
class ClipHandler : public PictureHandler {
public:
    explicit ClipHandler(const char* name) : PictureHandler(name, nullptr) {}
    bool allocate() override {
        ++loads;
        return true;
    }
};

// Video items on a manager whose "onAction" handlers are Lua functions that
// call back into the test: it records, per call, whether the video item still
// held its clip and which in-handler flags were set, then runs what the test
// asks for that handler.
class StillFrameVideoEndTest : public ContentFolderTest {
protected:
    // A snapshot taken at the moment the Lua handler runs, before the test's own action can change
    // or delete the items.
    struct Call {
        std::string handler;
        bool texture_held;
        bool video_in_handler;
        bool panel_in_handler;
    };

    void SetUp() override {
        ContentFolderTest::SetUp();
        // Lua calls note as a plain function with no object, so the running test has to be
        // reachable through this pointer before any handler fires.
        current_ = this;
        PackageWriter::Package& pack = writer.package("[scripts_#.bin]").mask("x.lua >> x");
        writer.add(pack, 0, ".lua", "main",
                   "function video_action(item) note('video_action') end\n"
                   "function panel_action(item) note('panel_action') end\n"
                   "function system_script_precompilation() end\n"
                   "function system_reset() end\n");
        ASSERT_TRUE(writer.write(folder())) << writer.error();
        ASSERT_TRUE(resources.initialize());
        ASSERT_TRUE(scripts.engine().initialize());
        // Lua looks up globals when a function runs, so note only has to be registered before the
        // first handler is called.
        lua_register(scripts.engine().state(), "note", &StillFrameVideoEndTest::note);
        auto handler = std::make_unique<ClipHandler>("intro");
        clip = handler.get();
        textures.manager.register_handler(std::move(handler));

        panel = frames.create("panel");
        video = frames.create("video");
        ASSERT_TRUE(panel && video);
        ASSERT_TRUE(panel->set_event(kOnAction, "panel_action"));
        ASSERT_TRUE(video->set_event(kOnAction, "video_action"));
        // This needs the handler registered above and an idle player; it leaves each test starting
        // with the clip in progress and its texture held.
        ASSERT_TRUE(video->image.slot.set_video(*video, "intro"));
        ASSERT_TRUE(player.in_progress);
    }
    void TearDown() override {
        // The items go first, while the script engine and the texture manager still exist. The
        // static pointer is cleared last, once no script can call note.
        frames.clear();
        scripts.engine().release();
        current_ = nullptr;
        ContentFolderTest::TearDown();
    }

    // The video item as a text item carried by the panel.
    void carry_video_as_text() {
        video->link.attach_to_item(panel);
        video->text.elements = std::make_shared<StillFrameTextElementList>();
        video->text.elements->push_back(StillFrameDataItemTextElement{});
    }

    // The clip runs out and the video item's update looks.
    bool end_clip() {
        player.in_progress = false;
        return video->image.check_video_end(*video, frames);
    }

    LogCapture log;
    PackageWriter writer;
    FileResources resources;
    ScopedInstance<FileResources> installed_resources{&resources};
    ScriptSystem scripts;
    ScopedInstance<ScriptSystem> installed_scripts{&scripts};
    ReadyDevice render_device;
    ScopedInstance<RenderDevice> installed_device{&render_device};
    InstalledTextureManager textures{nullptr};
    OneClipPlayer player;
    ScopedInstance<MoviePlayer> installed_player{&player};
    StillFrameData frames;
    ClipHandler* clip = nullptr;
    StillFrameScriptDataItem* panel = nullptr;
    StillFrameScriptDataItem* video = nullptr;
    std::vector<Call> calls;
    std::map<std::string, std::function<void()>> actions;

private:
    static int note(lua_State* state) {
        StillFrameVideoEndTest& test = *current_;
        const std::string handler = luaL_checkstring(state, 1);
        // The call is recorded before the action runs, because the action may delete the video
        // item that is read here.
        test.calls.push_back({handler, test.video->image.slot.current_handler() == test.clip,
                              (test.video->flags & StillFrameScriptDataItem::kInHandler) != 0,
                              (test.panel->flags & StillFrameScriptDataItem::kInHandler) != 0});
        const auto action = test.actions.find(handler);
        if (action != test.actions.end()) action->second();
        return 0;
    }

    static StillFrameVideoEndTest* current_;
};

StillFrameVideoEndTest* StillFrameVideoEndTest::current_ = nullptr;

TEST_F(StillFrameVideoEndTest, AnEndedClipFiresOnActionOnceWithItsTextureHeldThenReleasesIt) {
    EXPECT_TRUE(video->image.check_video_end(*video, frames));
    EXPECT_TRUE(calls.empty());

    // The first round fires the handler and releases the texture. The next two find the slot
    // empty, so they neither fire nor release again.
    for (int32_t frame = 0; frame < 3; ++frame) EXPECT_TRUE(end_clip());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handler, "video_action");
    EXPECT_TRUE(calls[0].texture_held);
    EXPECT_TRUE(calls[0].video_in_handler);
    EXPECT_EQ(video->image.slot.current_handler(), nullptr);
    EXPECT_EQ(clip->reference_count, 0);
    EXPECT_EQ(video->flags & StillFrameScriptDataItem::kInHandler, 0u);
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

TEST_F(StillFrameVideoEndTest, ATextItemsClipEndGoesToTheItemCarryingIt) {
    // A parent link together with a non-null element list makes the item count as text. Its clip
    // end then runs the panel's handler, and the in-handler flag is set on the panel, not on the
    // video item.
    carry_video_as_text();
    EXPECT_TRUE(end_clip());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handler, "panel_action");
    EXPECT_TRUE(calls[0].texture_held);
    EXPECT_TRUE(calls[0].panel_in_handler);
    EXPECT_FALSE(calls[0].video_in_handler);
    EXPECT_EQ(video->image.slot.current_handler(), nullptr);
    EXPECT_EQ(clip->reference_count, 0);

    // The carrier's handler may delete the text item, and with it the slot.
    ASSERT_TRUE(video->image.slot.set_video(*video, "intro"));
    actions["panel_action"] = [&] { frames.delete_item(video); };
    // The video pointer dangles from here on, so the checks below go through the name lookup and
    // the clip handler instead.
    EXPECT_FALSE(end_clip());
    EXPECT_EQ(frames.find("video"), nullptr);
    EXPECT_EQ(clip->reference_count, 0);
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

TEST_F(StillFrameVideoEndTest, AClipTheHandlerSetsAgainPlaysFromItsStart) {
    // The handler sets the same name while the slot still holds the old texture. The release that
    // normally follows a handler must be skipped, or it would drop the clip just started.
    actions["video_action"] = [&] { video->image.slot.set_video(*video, "intro"); };
    EXPECT_TRUE(end_clip());
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(player.played, (std::vector<std::string>{"intro", "intro"}));
    EXPECT_TRUE(player.in_progress);
    EXPECT_EQ(video->image.slot.current_handler(), clip);

    // Played again, it ends again.
    actions.clear();
    EXPECT_TRUE(end_clip());
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(video->image.slot.current_handler(), nullptr);
}

TEST_F(StillFrameVideoEndTest, APlainTextureNeverEnds) {
    // Clearing the kind removes the video bit while the texture stays held. An idle player then
    // means nothing to the slot: no handler fires and nothing is released.
    video->image.slot.kind = 0;
    EXPECT_TRUE(end_clip());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(video->image.slot.current_handler(), clip);
}

}  // namespace
