#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/time_system.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/draw_list.h"
#include "core/render/frame/object_context.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_overlay.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_view.h"
#include "platform/gfx/gfx_environment.h"
#include "support/overlay_items_double.h"
#include "support/render_device_fixture.h"

// Marks a step of the render core's frame in the graphics call recorder, so
// that a test reads the device's calls and the core's own steps in one order.
inline void mark_frame_step(const char* name, const std::string& args) {
    platform::gfx_environment().recorder().record(name, args);
}

// The current camera and camera mode the render core asks for.
class TestCameraSource : public RenderCameraSource {
public:
    RenderView current_view() override {
        RenderView view = camera;
        view.has_camera = has_camera;
        view.camera_mode = mode;
        return view;
    }

    // The camera's kind and matrices.
    RenderView camera;
    bool has_camera = true;
    int32_t mode = 0;
};

// A render context that posts the given entries and marks each draw
// ("draw_entry(<name> <instance>)") and its screen ("draw_screen(<name>)").
class MarkingContext : public ObjectContext {
public:
    struct Post {
        int32_t list;
        float sort_value;
    };

    explicit MarkingContext(std::string name) : name_(std::move(name)) {}

    void update(const Matrix4x3& /*camera_pose*/) override {
        ++updates;
        for (int32_t i = 0; i < static_cast<int32_t>(posts.size()); ++i) {
            DrawEntry entry{link, i, 0, 0, posts[i].sort_value, 0, 0};
            link->registry()->post(posts[i].list, 0, entry);
        }
    }
    bool is_active() override { return active; }
    int32_t draw(const DynamicArray<DrawEntry>& entries, int32_t index, int32_t step) override {
        mark_frame_step("draw_entry", name_ + " " + std::to_string(entries[index].instance));
        return index + step;
    }
    void draw_all() override { mark_frame_step("draw_all", name_); }
    void draw_screen() override { mark_frame_step("draw_screen", name_); }

    RenderObjectLink* link = nullptr;
    std::vector<Post> posts;
    bool active = true;
    int updates = 0;

private:
    std::string name_;
};

// The overlay's still-frame passes, marked ("overlay(1)", "overlay(0)"), and
// its items, kept in the order they were made.
class MarkingOverlay : public ItemsOverlay {
public:
    void render_still_frames(int32_t pass) override { mark_frame_step("overlay", std::to_string(pass)); }
};

// A render device with a ready graphics device, a render core installed as
// the engine's, a marking overlay, a camera source and a time system.
class RenderCoreTest : public RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        platform::gfx_environment().set_renderer(core_renderer());
        platform::AdapterDescription description = core_adapter();
        description.display_modes.push_back({kWidth, kHeight, 60, platform::kFormatX8R8G8B8});
        RenderDevice& made = make_initialized_device({description});
        VideoSettings& mode = made.current_mode();
        mode.window_mode = true;
        mode.width = static_cast<int32_t>(kWidth);
        mode.height = static_cast<int32_t>(kHeight);
        ASSERT_TRUE(made.initialize_video_device());
        // The OpenGL backend describes its own adapter, whose modes may not hold the square one.
        if (core_renderer() == platform::GfxRenderer::kMemory) {
            ASSERT_EQ(made.back_buffer_width(), static_cast<float>(kWidth));
            ASSERT_EQ(made.back_buffer_height(), static_cast<float>(kHeight));
        }
        core_ = std::make_unique<RenderCore>();
        installed_core_.emplace(core_.get());
        // The render targets the core sizes when it allocates its render objects.
        core_->texture_manager().create_procedural_textures();
        recorder().clear();
        setup_entries_ = log.texts().size();
    }

    // What was logged after the device and the core were made.
    std::vector<std::string> logged() const {
        std::vector<std::string> texts = log.texts();
        return std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(setup_entries_),
                                        texts.end());
    }
    void TearDown() override {
        for (auto& link : links_) link->release();
        links_.clear();
        core_->release_texture_refs(core_->texture_set());
        core_.reset();
        installed_core_.reset();
        RenderDeviceTest::TearDown();
    }

    // The adapter the device is made on; tests of the fixed-function path give
    // one without shaders.
    virtual platform::AdapterDescription core_adapter() { return adapter("Test Adapter"); }
    // The backend the device is made on; tests that read pixels drawn by
    // shaders take OpenGL, on whose back buffer the size above is not kept.
    virtual platform::GfxRenderer core_renderer() { return platform::GfxRenderer::kMemory; }

    // A small square mode: the frame's second viewport is letterboxed.
    static constexpr uint32_t kWidth = 640;
    static constexpr uint32_t kHeight = 640;

    // A context of that name in the core's registry, posting these entries.
    MarkingContext& add_context(const std::string& name, std::vector<MarkingContext::Post> posts) {
        links_.push_back(std::make_unique<RenderObjectLink>(core().registry(), nullptr));
        RenderObjectLink& link = *links_.back();
        auto context = std::make_unique<MarkingContext>(name);
        MarkingContext& made = *context;
        made.link = &link;
        made.posts = std::move(posts);
        std::unique_ptr<ObjectContext> owned = std::move(context);
        EXPECT_TRUE(link.create(owned));
        return made;
    }

    // The recorded calls of these names, in order.
    std::vector<std::string> calls_of(const std::vector<std::string>& names) const {
        std::vector<std::string> result;
        for (const platform::GfxCall& call : platform::gfx_environment().recorder().calls()) {
            for (const std::string& name : names) {
                if (call.name == name) result.push_back(call.text());
            }
        }
        return result;
    }

    RenderCore& core() { return *core_; }

    MarkingOverlay overlay;
    TestCameraSource cameras;
    TimeSystem clocks;

private:
    ScopedInstance<RenderCameraSource> installed_cameras_{&cameras};
    ScopedInstance<TimeSystem> installed_clocks_{&clocks};
    ScopedInstance<RenderOverlay> installed_overlay_{&overlay};
    std::unique_ptr<RenderCore> core_;
    std::optional<ScopedInstance<RenderCore>> installed_core_;
    std::vector<std::unique_ptr<RenderObjectLink>> links_;
    size_t setup_entries_ = 0;
};
