// A shown sprite's elements drawn in the screen pass, on the in-memory device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/render/frame/batch_renderer.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/scene/scene.h"
#include "model_package/model_package.h"
#include "platform/gfx/gfx_device.h"
#include "support/texture_handler_fixture.h"
#include "texture_package/texture_package.h"

namespace sprite_draw_test {

namespace {

// One draw of the pass: the texture bound to stage 0, whether blending was
// on, and its quads.
struct Draw {
    std::string texture;
    bool blended;
    unsigned quads;
    bool operator==(const Draw& other) const {
        return texture == other.texture && blended == other.blended && quads == other.quads;
    }
};

std::ostream& operator<<(std::ostream& out, const Draw& draw) {
    return out << "(" << draw.texture << ", " << (draw.blended ? "blended" : "opaque") << ", " << draw.quads
               << " quads)";
}

// A quad's corners on the virtual screen.
struct Rect {
    float left;
    float top;
    float right;
    float bottom;
    bool operator==(const Rect& other) const {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
};

std::ostream& operator<<(std::ostream& out, const Rect& rect) {
    return out << "(" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << ")";
}

ModelFileSpriteItem item(const char* id, const char* texture, int16_t x, int16_t y, int16_t dx, int16_t dy,
                         float depth, uint32_t flags) {
    ModelFileSpriteItem made;
    made.id = id;
    made.texture = texture;
    made.x = x;
    made.y = y;
    made.dx = dx;
    made.dy = dy;
    made.depth = depth;
    made.flags = flags;
    return made;
}

constexpr uint32_t kAnimated = X4ModelSpriteItem::kAnimated;
constexpr uint32_t kAlpha = X4ModelSpriteItem::kHasAlpha;

// The panel: a wall behind everything ("bg-" starts shown), a door, a lamp
// and a sign in front, a glow as deep as the sign but listed after it, and
// a flame that plays a clip.
ModelFile panel_model() {
    ModelFile file;
    file.kind = 1;
    file.sprite_items = {
        item("bg-wall", "wall", 0, 0, 640, 480, 1.0f, 0),
        item("sign", "sign", 32, 48, 64, 16, 0.5f, kAlpha),
        item("door", "door", 300, 100, 50, 120, 0.9f, 0),
        item("lamp", "lamp", 100, 200, 10, 20, 0.75f, kAlpha),
        item("bg-glow", "sign", 500, 20, 30, 30, 0.5f, kAlpha),
        item("flame", "flame", 400, 300, 32, 48, 0.25f, kAnimated | kAlpha),
    };
    return file;
}

// Three opaque tiles of one texture at three depths, the last one flipped.
ModelFile tiles_model() {
    ModelFile file;
    file.kind = 1;
    file.sprite_items = {
        item("bg-near", "wall", 10, 20, 30, 40, 0.2f, 0),
        item("bg-far", "wall", 0, 0, 1024, 768, 0.8f, 0),
        item("bg-middle", "wall", 100, 300, 50, -60, 0.5f, 0),
    };
    return file;
}

// The panel's sprite on an in-memory device with a render core whose batch
// draws on it, the sprite hook installed and a scene begun.
class SpriteDrawTest : public TextureHandlerTest {
protected:
    void SetUp() override {
        TextureHandlerTest::SetUp();
        add(".sprite", "panel", model_header_bytes(panel_model()));
        add(".sprite", "tiles", model_header_bytes(tiles_model()));
        for (const char* name : {"wall", "sign", "door", "lamp"})
            add_texture(".dds", name, write_dds(RgbaPixels::solid(4, 4, 0xFF808080u), DdsStorage::kA8R8G8B8));
        // The flame is a picture and a clip of one name: showing it plays the
        // clip into the picture's texture.
        add_texture(".jpg", "flame", write_jpeg(RgbaPixels::solid(8, 8, 0xFF804020u), 90));
        add_texture(".ogv", "flame", "clip bytes");
        ASSERT_TRUE(build());
        make_device();
        core_ = std::make_unique<RenderCore>();
        installed_core_.emplace(core_.get());
        // The room is entered: what it shows is pushed at once.
        scene_.set_pushed(true);
        // As once the game's data is allocated: textures load as they are attached.
        core_->texture_manager().set_allocated(true);
        core_->state_cache().set_device(gfx_device());
        ASSERT_TRUE(core_->declarations().create_declarations(gfx_device()));
        install_sprite_data_hook();
        ASSERT_EQ(gfx_device()->begin_scene(), platform::kOk);
    }
    void TearDown() override {
        if (sprite_ && sprite_->shown()) sprite_->change_visible(false);
        sprite_.reset();
        core_->dynamic_batch().release();
        core_->sprite_data().clear();
        SpriteDataHook::set_instance(nullptr);
        installed_core_.reset();
        core_.reset();
        TextureHandlerTest::TearDown();
    }

    X4SpriteData& record(const char* name = "panel") { return *core_->sprite_data().find_or_create(name); }

    // A sprite of the record, placed and shown.
    Sprite& shown_sprite(const char* name = "panel") {
        sprite_.reset(create_sprite(record(name), &scene_, name, false));
        EXPECT_NE(sprite_, nullptr);
        const float axes[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        EXPECT_TRUE(sprite_->setup(axes));
        EXPECT_TRUE(sprite_->change_visible(true));
        return *sprite_;
    }
    void show(Sprite& sprite, const char* element, bool shown = true) {
        ASSERT_TRUE(sprite.set_element_visible(sprite.find_element(element), shown)) << element;
    }

    // The name the call recorder gives the texture the element holds.
    static std::string texture_of(Sprite& sprite, const char* element) {
        const DXTextureHandler* handler =
            sprite.element(sprite.find_element(element)).texture.current_handler();
        const platform::BaseTexture* texture = handler ? handler->texture() : nullptr;
        if (!texture) return "none";
        return std::string(texture->kind_name()) + "#" + std::to_string(texture->id());
    }

    // The screen pass of the record's context, read back from the device's calls.
    std::vector<Draw> drawn(const char* name = "panel") {
        recorder().clear();
        if (ObjectContext* context = record(name).link.context()) context->draw_screen();
        std::vector<Draw> draws;
        std::string texture = "null";
        bool blended = false;
        for (const platform::GfxCall& call : recorder().calls()) {
            unsigned first = 0;
            unsigned second = 0;
            unsigned third = 0;
            char object[64] = {};
            if (call.name == "set_texture" &&
                std::sscanf(call.args.c_str(), "%u, %63s", &first, object) == 2) {
                if (first == 0) texture = object;
            } else if (call.name == "set_render_state" &&
                       std::sscanf(call.args.c_str(), "%u, %u", &first, &second) == 2) {
                if (first == platform::kRsAlphaBlendEnable) blended = second != 0;
            } else if (call.name == "draw_primitive" &&
                       std::sscanf(call.args.c_str(), "%u, %u, %u", &first, &second, &third) == 3) {
                draws.push_back({texture, blended, third / 2});
                last_start_ = second;
            }
        }
        return draws;
    }

    // The quads of the pass's last draw, from the batch's vertices: a run
    // that does not append to the one before starts the buffer again.
    std::vector<Rect> last_draw_quads(unsigned quads) const {
        std::vector<Rect> rects;
        const std::vector<uint8_t>& bytes = core_->dynamic_batch().vertex_buffer.buffer->bytes();
        for (unsigned q = 0; q < quads; ++q) {
            Rect rect{1e9f, 1e9f, -1e9f, -1e9f};
            for (unsigned k = 0; k < 6; ++k) {
                float x = 0.0f;
                float y = 0.0f;
                const size_t vertex = last_start_ + q * 6 + k;
                const uint8_t* at = bytes.data() + vertex * DynamicBatch::kVertexStride;
                std::memcpy(&x, at, 4);
                std::memcpy(&y, at + 4, 4);
                rect = {std::min(rect.left, x), std::min(rect.top, y), std::max(rect.right, x),
                        std::max(rect.bottom, y)};
            }
            rects.push_back(rect);
        }
        return rects;
    }

    RenderCore& core() { return *core_; }

private:
    Scene scene_{"room"};
    std::unique_ptr<RenderCore> core_;
    std::optional<ScopedInstance<RenderCore>> installed_core_;
    std::unique_ptr<Sprite> sprite_;
    unsigned last_start_ = 0;
};

}  // namespace

TEST_F(SpriteDrawTest, ItemsOfOneTextureDrawInOneRunBackToFrontAtTheirRectangles) {
    shown_sprite("tiles");
    ASSERT_EQ(drawn("tiles").size(), 1u);
    EXPECT_EQ(last_draw_quads(3),
              (std::vector<Rect>{{0, 0, 1024, 768}, {100, 240, 150, 300}, {10, 20, 40, 60}}));
}

TEST_F(SpriteDrawTest, ShownElementsDrawTheirTexturesBackToFrontBlendedWhereTheyHaveAlpha) {
    Sprite& sprite = shown_sprite();
    show(sprite, "lamp");
    show(sprite, "sign");
    const std::string wall = texture_of(sprite, "bg-wall");
    const std::string sign = texture_of(sprite, "sign");
    const std::string lamp = texture_of(sprite, "lamp");
    ASSERT_NE(wall, "none");

    // The door is hidden; the glow shows the sign's texture, as deep as the
    // sign and listed after it, so the two draw in one run.
    EXPECT_EQ(drawn(), (std::vector<Draw>{{wall, false, 1}, {lamp, true, 1}, {sign, true, 2}}));
    EXPECT_EQ(last_draw_quads(2), (std::vector<Rect>{{32, 48, 96, 64}, {500, 20, 530, 50}}));
    // The quads are gone after the pass: the batch holds no state of theirs.
    EXPECT_EQ(core().dynamic_batch().texture_state, nullptr);
}

TEST_F(SpriteDrawTest, HiddenElementsAndHiddenSpritesAreNotDrawn) {
    Sprite& sprite = shown_sprite();
    show(sprite, "door");
    show(sprite, "bg-glow", false);
    show(sprite, "bg-wall", false);
    EXPECT_EQ(drawn(), (std::vector<Draw>{{texture_of(sprite, "door"), false, 1}}));

    show(sprite, "door", false);
    EXPECT_TRUE(drawn().empty());

    // A hidden sprite leaves its context; a shown one whose flag went draws nothing.
    show(sprite, "door");
    sprite.flags &= ~Sprite::kShown;
    EXPECT_TRUE(drawn().empty());
    sprite.flags |= Sprite::kShown;
    ASSERT_TRUE(sprite.change_visible(false));
    EXPECT_EQ(record().link.context(), nullptr);
}

TEST_F(SpriteDrawTest, AnAnimatedItemShowsTheClipItsHandlerPlays) {
    RecordingMoviePlayer player;
    ScopedInstance<MoviePlayer> installed_player(&player);
    Sprite& sprite = shown_sprite();
    show(sprite, "bg-wall", false);
    show(sprite, "bg-glow", false);
    show(sprite, "flame");
    EXPECT_EQ(player.played, std::vector<std::string>{"flame"});
    const DXTextureHandler* handler = sprite.element(sprite.find_element("flame")).texture.current_handler();
    ASSERT_NE(handler, nullptr);
    ASSERT_NE(handler->texture(), nullptr);
    // The clip's frames go into the texture the player asked the handler for.
    EXPECT_EQ(handler->width, player.clip_width);

    EXPECT_EQ(drawn(), (std::vector<Draw>{{texture_of(sprite, "flame"), true, 1}}));
    EXPECT_EQ(last_draw_quads(1), (std::vector<Rect>{{400, 300, 432, 348}}));
}

TEST_F(SpriteDrawTest, ElementsOfSeveralShownSpritesOfARecordSortTogether) {
    Sprite& first = shown_sprite();
    show(first, "bg-glow", false);
    Sprite second(record(), nullptr, "second");
    const float axes[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_TRUE(second.setup(axes));
    ASSERT_TRUE(second.change_visible(true));
    show(second, "bg-wall", false);
    show(second, "bg-glow", false);
    show(second, "door");

    // The first sprite's wall (depth 1) lies behind the second's door (0.9).
    EXPECT_EQ(drawn(), (std::vector<Draw>{{texture_of(first, "bg-wall"), false, 1},
                                          {texture_of(second, "door"), false, 1}}));
    ASSERT_TRUE(second.change_visible(false));
}

}  // namespace sprite_draw_test
