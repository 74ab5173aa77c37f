#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/render/frame/object_context.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_registry.h"
#include "core/render/shaders/shader_set.h"
#include "package_writer/package_writer.h"
#include "platform/gfx/gfx_device.h"
#include "shader_package/shader_package.h"
#include "support/content_folder.h"
#include "support/gl_frame_picture.h"
#include "support/render_core_fixture.h"

// A render context of the core's registry that posts one entry to a draw
// list under a key and sort value and runs the test's draw for it: geometry
// drawn among the frame's other entries, in the order the lists give.
class PictureDrawContext : public ObjectContext {
public:
    PictureDrawContext(RenderObjectLink& link, int32_t list, int32_t key, float sort_value,
                       std::function<void()> draw)
        : link_(&link), list_(list), key_(key), sort_value_(sort_value), draw_(std::move(draw)) {}
    void update(const Matrix4x3& /*camera_pose*/) override {
        link_->registry()->post(list_, key_, DrawEntry{link_, 0, 0, 0, sort_value_, 0, 0});
    }
    bool is_active() override { return true; }
    int32_t draw(const DynamicArray<DrawEntry>& entries, int32_t index, int32_t step) override {
        while (index >= 0 && index < entries.count() && entries[index].link == link_) {
            draw_();
            index += step;
        }
        return index;
    }

private:
    RenderObjectLink* link_;
    int32_t list_;
    int32_t key_;
    float sort_value_;
    std::function<void()> draw_;
};

// The render core on the OpenGL backend, headless on the software
// rasteriser, with the demo's shader programs loaded, a content package the
// test fills (`add`, then `build_content`), a perspective camera the test
// places (`look_from`) and frames drawn through RenderCore::render_frame and
// read back before they are presented. The back ground is the fog colour,
// black until the test sets another.
class GlFrameTest : public RenderCoreTest {
protected:
    platform::GfxRenderer core_renderer() override { return platform::GfxRenderer::kOpenGl; }

    void SetUp() override {
        RenderCoreTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        set_content_paths(paths_, engine_path());
        installed_paths_.emplace(&paths_);
        std::string package;
        std::string error;
        ASSERT_TRUE(demo_shader_package_bytes(complete_shader_package_keys(), package, error)) << error;
        write_file("shaders.0050", package);
        package_ = &writer_.package("[pack_#.bin]").mask("x.bin >> x");
        ASSERT_TRUE(core().init_device_objects());
        ASSERT_TRUE(core().shader_set()->loaded());
        ASSERT_TRUE(core().allocate_render_objects());
        ASSERT_TRUE(core().declarations().create_declarations(core().state_cache().device()));
        device().set_fog_color({0.0f, 0.0f, 0.0f});
        // 4:3: the virtual screen fills the viewport without the wide-screen correction.
        device().current_mode().width = 1024;
        device().current_mode().height = 768;
        look_from({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f});
    }
    void TearDown() override {
        for (auto& link : draw_links_) link->release();
        draw_links_.clear();
        installed_resources_.reset();
        installed_paths_.reset();
        RenderCoreTest::TearDown();
    }

    // A file of the content package, stored as its plain bytes.
    void add(const std::string& extension, const std::string& name, const std::string& bytes) {
        writer_.add(*package_, 0, extension, name, bytes, PackageWriter::Storage::Plain);
    }
    // Writes the package and installs the resources read from it.
    bool build_content() {
        if (!writer_.write(folder())) {
            ADD_FAILURE() << writer_.error();
            return false;
        }
        installed_resources_.emplace(&resources_);
        return resources_.initialize();
    }

    // The camera at `eye` looking at `target`, y up, with a vertical field of
    // view of 60 degrees on the 4:3 screen, from 0.1 to `far_plane`.
    void look_from(const Vector3& eye, const Vector3& target) {
        RenderView& view = cameras.camera;
        const Vector3 back = vec3_normalized(vec3_sub(eye, target));
        Vector3 up = {0.0f, 1.0f, 0.0f};
        if (std::fabs(vec3_dot(back, up)) > 0.99f) up = {0.0f, 0.0f, -1.0f};
        const Vector3 right = vec3_normalized(vec3_cross(up, back));
        view.pose = {right, vec3_cross(back, right), back, eye};
        view.pose_matrix = with_fourth_column(view.pose);
        Matrix4x3 inverse;
        matrix4x3_inverse(view.pose, inverse);
        view.view_matrix = with_fourth_column(inverse);
        const float near_plane = 0.1f;
        const float scale_y = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f);
        view.projection_matrix = Matrix4{};
        view.projection_matrix.m[0][0] = scale_y * 0.75f;
        view.projection_matrix.m[1][1] = scale_y;
        view.projection_matrix.m[2][2] = far_plane / (near_plane - far_plane);
        view.projection_matrix.m[2][3] = -1.0f;
        view.projection_matrix.m[3][2] = near_plane * far_plane / (near_plane - far_plane);
        matrix4_multiply(view.view_projection_matrix, view.projection_matrix, view.view_matrix);
        cameras.has_camera = true;
    }

    // Where a world point lands in the picture's pixels (x right, y down).
    Vector2 screen_of(const FramePicture& picture, const Vector3& point) const {
        Vector4 clip;
        vec4_transform_matrix4(clip, cameras.camera.view_projection_matrix, point.x, point.y, point.z, 1.0f);
        const platform::Viewport& v = picture.viewport;
        return {static_cast<float>(v.x) + (clip.x / clip.w + 1.0f) * 0.5f * static_cast<float>(v.width),
                static_cast<float>(v.y) + (1.0f - clip.y / clip.w) * 0.5f * static_cast<float>(v.height)};
    }
    // The box of world points on the picture, rounded to pixels.
    template <size_t N>
    FramePicture::Region box_of(const FramePicture& picture, const Vector3 (&corners)[N]) const {
        float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
        for (const Vector3& corner : corners) {
            const Vector2 at = screen_of(picture, corner);
            left = std::min(left, at.x);
            right = std::max(right, at.x);
            top = std::min(top, at.y);
            bottom = std::max(bottom, at.y);
        }
        FramePicture::Region box;
        box.left = static_cast<int32_t>(std::lround(left));
        box.top = static_cast<int32_t>(std::lround(top));
        box.right = static_cast<int32_t>(std::lround(right)) - 1;
        box.bottom = static_cast<int32_t>(std::lround(bottom)) - 1;
        box.count = (box.right - box.left + 1) * (box.bottom - box.top + 1);
        return box;
    }
    // Where a point of the 1024 x 768 virtual screen lands in the picture's pixels.
    static Vector2 screen_of_virtual(const FramePicture& picture, float x, float y) {
        const platform::Viewport& v = picture.viewport;
        return {static_cast<float>(v.x) + x * static_cast<float>(v.width) / 1024.0f,
                static_cast<float>(v.y) + y * static_cast<float>(v.height) / 768.0f};
    }

    // Geometry the test draws itself in a draw list of the frame.
    void add_drawing(int32_t list, int32_t key, std::function<void()> draw, float sort_value = 0.0f) {
        draw_links_.push_back(std::make_unique<RenderObjectLink>(core().registry(), nullptr));
        RenderObjectLink& link = *draw_links_.back();
        std::unique_ptr<ObjectContext> context =
            std::make_unique<PictureDrawContext>(link, list, key, sort_value, std::move(draw));
        EXPECT_TRUE(link.create(context));
    }

    // One frame through RenderCore::render_frame, read back before it is presented.
    FramePicture draw_frame() {
        FramePicture picture;
        EXPECT_TRUE(core().render_frame());
        core().dynamic_batch().flush();
        platform::GfxDevice& gfx = *device().device();
        EXPECT_EQ(gfx.get_viewport(picture.viewport), platform::kOk);
        platform::GfxRef<platform::Surface> back;
        EXPECT_EQ(gfx.get_back_buffer(0, 0, platform::kBackBufferMono, back), platform::kOk);
        platform::GfxRef<platform::Surface> copy;
        if (back) {
            EXPECT_EQ(gfx.create_offscreen_plain_surface(back->width(), back->height(), back->format(),
                                                         platform::kPoolSystemMem, copy),
                      platform::kOk);
            if (copy) {
                EXPECT_EQ(gfx.get_render_target_data(back.get(), copy.get()), platform::kOk);
            }
        }
        if (copy) {
            picture.width = static_cast<int32_t>(copy->width());
            picture.height = static_cast<int32_t>(copy->height());
            picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
            for (int32_t y = 0; y < picture.height; ++y)
                for (int32_t x = 0; x < picture.width; ++x)
                    picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.width) +
                                   static_cast<size_t>(x)] =
                        copy->read_pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        }
        EXPECT_TRUE(device().end_frame());
        return picture;
    }

    static Matrix4 with_fourth_column(const Matrix4x3& m) {
        return {{{m.x_axis.x, m.x_axis.y, m.x_axis.z, 0.0f},
                 {m.y_axis.x, m.y_axis.y, m.y_axis.z, 0.0f},
                 {m.z_axis.x, m.z_axis.y, m.z_axis.z, 0.0f},
                 {m.position.x, m.position.y, m.position.z, 1.0f}}};
    }

    FileResources resources_;
    // The game camera's default far clip.
    float far_plane = 800.0f;

private:
    GamePaths paths_;
    std::optional<ScopedInstance<GamePaths>> installed_paths_;
    PackageWriter writer_;
    PackageWriter::Package* package_ = nullptr;
    std::optional<ScopedInstance<FileResources>> installed_resources_;
    std::vector<std::unique_ptr<RenderObjectLink>> draw_links_;
};
