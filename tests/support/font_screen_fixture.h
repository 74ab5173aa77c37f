#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/file_resources.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/stillframe/overlay_owner.h"
#include "font_package/truetype_font.h"
#include "package_writer/package_writer.h"
#include "platform/gfx/gfx_device.h"
#include "support/content_folder.h"
#include "support/render_core_fixture.h"
#include "texture_package/texture_package.h"

// Still frames drawn in the demo's "console" font (DejaVu Sans, rasterised as
// demo-texture-tool makes it) on the OpenGL device, headless on the software
// rasteriser, and read back from the back buffer over a black ground, in a
// 4:3 mode.
class FontScreenTest : public RenderCoreTest {
protected:
    platform::GfxRenderer core_renderer() override { return platform::GfxRenderer::kOpenGl; }

    void SetUp() override {
        RenderCoreTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        std::string error;
        ASSERT_TRUE(rasterise_truetype_font(kDejaVuSansPath, TrueTypeFontOptions(), font, error)) << error;
        set_content_paths(paths_, engine_path());
        installed_paths_.emplace(&paths_);
        PackageWriter::Package& package = writer_.package("[pack_#.bin]").mask("x.bin >> x");
        writer_.add(package, 0, ".font4", "console", font_file_bytes(font.file));
        // Textures are read through a mapping of the part file, as pack-content stores them.
        writer_.add(package, 0, ".dds", "console", write_dds(font.texture, DdsStorage::kA8R8G8B8, 0),
                    PackageWriter::Storage::Plain);
        ASSERT_TRUE(writer_.write(folder())) << writer_.error();
        installed_resources_.emplace(&resources_);
        ASSERT_TRUE(resources_.initialize());
        ASSERT_TRUE(core().init_device_objects());
        ASSERT_TRUE(core().declarations().create_declarations(core().state_cache().device()));
        installed_owner_.emplace(&owner);
        cameras.has_camera = false;
        device().set_fog_color({0.0f, 0.0f, 0.0f});
        // A 4:3 mode: the virtual screen fills the letterboxed viewport, and
        // neither the layout nor the quads take the wide-screen correction.
        device().current_mode().width = 1024;
        device().current_mode().height = 768;
    }

    void TearDown() override {
        owner.console.release_frames();
        owner.still_frames.clear();
        core().font_data().release_all();
        installed_owner_.reset();
        installed_resources_.reset();
        installed_paths_.reset();
        RenderCoreTest::TearDown();
    }

    // One frame of the still frames, read back before it is presented, with
    // the viewport the still frames drew into.
    struct Frame {
        platform::GfxRef<platform::Surface> pixels;
        platform::Viewport viewport;
    };
    Frame draw_frame() {
        // The font's texture loads when the game's data is allocated; here at once.
        for (int32_t i = 0; i < owner.still_frames.count(); ++i) {
            DXTextureHandler* handler = owner.still_frames.item(i)->image.slot.current_handler();
            if (handler && !handler->texture()) {
                EXPECT_TRUE(handler->allocate());
            }
        }
        Frame frame;
        EXPECT_TRUE(core().render_frame());
        core().dynamic_batch().flush();
        platform::GfxDevice& gfx = *device().device();
        EXPECT_EQ(gfx.get_viewport(frame.viewport), platform::kOk);
        platform::GfxRef<platform::Surface> back;
        EXPECT_EQ(gfx.get_back_buffer(0, 0, platform::kBackBufferMono, back), platform::kOk);
        if (back) {
            EXPECT_EQ(gfx.create_offscreen_plain_surface(back->width(), back->height(), back->format(),
                                                         platform::kPoolSystemMem, frame.pixels),
                      platform::kOk);
            if (frame.pixels) {
                EXPECT_EQ(gfx.get_render_target_data(back.get(), frame.pixels.get()), platform::kOk);
            }
        }
        EXPECT_TRUE(device().end_frame());
        return frame;
    }

    // The characters whose glyphs the item's elements sample, as the font's
    // cells say; "?" for a rectangle that is no glyph's cell.
    std::u32string characters_shown(const StillFrameScriptDataItem& item) const {
        std::u32string shown;
        for (const StillFrameDataItemTextElement& element : *item.text.elements) {
            if (element.x0 == element.x1) continue;  // a line break's record
            char32_t character = U'?';
            for (size_t g = 0; g < font.file.glyphs.size(); ++g) {
                const float* cell = font.file.glyphs[g].texture;
                if (element.texture[0] == cell[0] && element.texture[1] == cell[2] &&
                    element.texture[2] == cell[1] && element.texture[3] == cell[3]) {
                    character = font.characters[g];
                    break;
                }
            }
            shown += character;
        }
        return shown;
    }

    // Checks that the item's laid-out glyphs show on the frame as the font's
    // bitmap has them: the coverage the bitmap gives each pixel (sampled
    // between texels, as the device filters) against the pixel's brightness
    // over the black ground. Pixels whose whole neighbourhood is clear in the
    // bitmap must stay dark, those whose whole neighbourhood is inked must be
    // lit, and the ink adds up to the bitmap's; a neighbourhood of one pixel
    // leaves room for the half-pixel conventions of the devices.
    ::testing::AssertionResult shows_font_glyphs(const Frame& frame,
                                                 const StillFrameScriptDataItem& item) const {
        if (!frame.pixels) return ::testing::AssertionFailure() << "no frame";
        const StillFrameTextElementList& elements = *item.text.elements;
        if (elements.empty()) return ::testing::AssertionFailure() << "no glyphs laid out";
        const platform::Viewport& view = frame.viewport;
        const float per_x = static_cast<float>(view.width) / 1024.0f;
        const float per_y = static_cast<float>(view.height) / 768.0f;

        // The quads in virtual-screen units, as the still frames place them.
        struct Quad {
            float left, top, right, bottom;
            const StillFrameDataItemTextElement* element;
        };
        std::vector<Quad> quads;
        float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
        for (const StillFrameDataItemTextElement& element : elements) {
            if (element.x0 == element.x1) continue;  // a line break's record
            Quad quad{item.x + (element.x0 + 0.5f) * item.width, item.y + (element.y0 + 0.5f) * item.height,
                      item.x + (element.x1 + 0.5f) * item.width, item.y + (element.y1 + 0.5f) * item.height,
                      &element};
            left = std::min(left, quad.left);
            top = std::min(top, quad.top);
            right = std::max(right, quad.right);
            bottom = std::max(bottom, quad.bottom);
            quads.push_back(quad);
        }

        // The pixels over the quads, with a margin of two.
        const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(view.x + left * per_x)) - 2);
        const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(view.y + top * per_y)) - 2);
        const int32_t x1 = std::min(static_cast<int32_t>(frame.pixels->width()),
                                    static_cast<int32_t>(std::ceil(view.x + right * per_x)) + 2);
        const int32_t y1 = std::min(static_cast<int32_t>(frame.pixels->height()),
                                    static_cast<int32_t>(std::ceil(view.y + bottom * per_y)) + 2);
        if (x1 - x0 < 3 || y1 - y0 < 3) return ::testing::AssertionFailure() << "the text is off the screen";
        const int32_t columns = x1 - x0;
        const int32_t rows = y1 - y0;
        std::vector<float> expected(static_cast<size_t>(columns) * rows, 0.0f);
        std::vector<float> shown(expected.size(), 0.0f);
        for (int32_t y = 0; y < rows; ++y) {
            for (int32_t x = 0; x < columns; ++x) {
                const float vx = (static_cast<float>(x0 + x) + 0.5f - static_cast<float>(view.x)) / per_x;
                const float vy = (static_cast<float>(y0 + y) + 0.5f - static_cast<float>(view.y)) / per_y;
                float covered = 0.0f;
                for (const Quad& quad : quads) {
                    if (vx < quad.left || vx >= quad.right || vy < quad.top || vy >= quad.bottom) continue;
                    const float* t = quad.element->texture;
                    const float u = t[0] + (vx - quad.left) / (quad.right - quad.left) * (t[2] - t[0]);
                    const float v = t[1] + (vy - quad.top) / (quad.bottom - quad.top) * (t[3] - t[1]);
                    covered += bitmap_coverage(u, v) * (1.0f - covered);
                }
                const size_t at = static_cast<size_t>(y) * columns + x;
                expected[at] = covered;
                const uint32_t pixel =
                    frame.pixels->read_pixel(static_cast<uint32_t>(x0 + x), static_cast<uint32_t>(y0 + y));
                shown[at] = static_cast<float>((pixel >> 16) & 0xFF) / 255.0f;
            }
        }

        size_t lit_where_clear = 0;
        size_t dark_where_inked = 0;
        size_t inked = 0;
        float expected_ink = 0.0f;
        float shown_ink = 0.0f;
        std::string first_fault;
        for (int32_t y = 1; y + 1 < rows; ++y) {
            for (int32_t x = 1; x + 1 < columns; ++x) {
                float lowest = 1.0f;
                float highest = 0.0f;
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const float value = expected[static_cast<size_t>(y + dy) * columns + (x + dx)];
                        lowest = std::min(lowest, value);
                        highest = std::max(highest, value);
                    }
                }
                const size_t at = static_cast<size_t>(y) * columns + x;
                expected_ink += expected[at];
                shown_ink += shown[at];
                const bool wrong_lit = highest < 0.02f && shown[at] > 0.2f;
                const bool wrong_dark = lowest > 0.9f && shown[at] < 0.5f;
                if (lowest > 0.9f) ++inked;
                if (wrong_lit) ++lit_where_clear;
                if (wrong_dark) ++dark_where_inked;
                if ((wrong_lit || wrong_dark) && first_fault.empty()) {
                    char text[128];
                    std::snprintf(text, sizeof(text), "pixel (%d, %d) shows %.2f where the font has %.2f",
                                  x0 + x, y0 + y, shown[at], expected[at]);
                    first_fault = text;
                }
            }
        }
        if (lit_where_clear > 0 || dark_where_inked > 0) {
            return ::testing::AssertionFailure()
                   << lit_where_clear << " pixels lit where the glyphs are clear, " << dark_where_inked
                   << " dark where they are inked; " << first_fault;
        }
        if (inked < quads.size()) {
            return ::testing::AssertionFailure() << "only " << inked << " pixels deep inside the glyphs' ink";
        }
        if (std::fabs(shown_ink - expected_ink) > 0.15f * expected_ink) {
            return ::testing::AssertionFailure() << "ink " << shown_ink << " shown for " << expected_ink;
        }
        return ::testing::AssertionSuccess();
    }

    RasterisedFont font;
    OverlayOwner owner;

private:
    // The glyph texture's coverage at (u, v), filtered between the four
    // nearest texels; texels outside count as clear.
    float bitmap_coverage(float u, float v) const {
        const float x = u * static_cast<float>(font.texture.width) - 0.5f;
        const float y = v * static_cast<float>(font.texture.height) - 0.5f;
        const float fx = std::floor(x);
        const float fy = std::floor(y);
        const auto texel = [this](float tx, float ty) {
            if (tx < 0.0f || ty < 0.0f || tx >= static_cast<float>(font.texture.width) ||
                ty >= static_cast<float>(font.texture.height))
                return 0.0f;
            const size_t at = static_cast<size_t>(ty) * font.texture.width + static_cast<size_t>(tx);
            return static_cast<float>(font.texture.rgba[at * 4 + 3]) / 255.0f;
        };
        const float ax = x - fx;
        const float ay = y - fy;
        return (texel(fx, fy) * (1.0f - ax) + texel(fx + 1.0f, fy) * ax) * (1.0f - ay) +
               (texel(fx, fy + 1.0f) * (1.0f - ax) + texel(fx + 1.0f, fy + 1.0f) * ax) * ay;
    }

    GamePaths paths_;
    std::optional<ScopedInstance<GamePaths>> installed_paths_;
    PackageWriter writer_;
    FileResources resources_;
    std::optional<ScopedInstance<FileResources>> installed_resources_;
    std::optional<ScopedInstance<RenderOverlay>> installed_owner_;
};
