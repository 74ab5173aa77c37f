#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "cloth_flag_model.h"
#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/model_passes.h"
#include "core/model/x4_material.h"
#include "core/model/x4_model.h"
#include "core/physics/cloth_render_data.h"
#include "core/physics/physics_model_services.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_scene.h"
#include "support/gl_frame_fixture.h"
#include "support/mesh_fixture.h"

namespace cloth_picture_test {

namespace {

constexpr uint32_t kBackground = 0x336699;

// A model of one element "flag" whose mesh is one small triangle at the
// origin, with cloth render data in the element's cloth slot as the physics
// code leaves it: a square of two triangles written into its receive
// buffers. The element is drawn through the model passes, with the demo's
// shaders, in a draw list of the render core's frame, after the model's
// frame update (which uploads what the cloth wrote).
class ClothPictureTest : public GlFrameTest {
protected:
    void SetUp() override {
        GlFrameTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        device().set_fog_color({0.2f, 0.4f, 0.6f});

        make_cloth_flag_model(record_, scene_, 0.2f, {1.0f, 1.0f, 1.0f, 1.0f}, model_, mesh_, cloth_);
        ASSERT_FALSE(HasFatalFailure());
        DynamicArray<RigitClothVertex> vertices;
        ASSERT_TRUE(vertices.resize_exact(4));
        DynamicArray<RigitClothTriangle> triangles;
        ASSERT_TRUE(triangles.resize_exact(2));
        platform::phys::MeshData receive;
        ASSERT_TRUE(cloth_->prepare_receive_buffers(receive, vertices, triangles));

        add_drawing(0, 0, [this] {
            model_->prepare_render(CurrentTime(0.05), 0);
            ModelPassContext context = model_pass_context(&scene_);
            draw_element_mesh(context, element(), 1.0f, *mesh_, 0, -1);
        });
    }
    void TearDown() override {
        if (model_) model_->release_cloth(element());
        model_.reset();
        GlFrameTest::TearDown();
    }

    // What a step of the cloth writes: the square of these corners (bottom
    // left, bottom right, top left, top right), its front facing +z
    // (clockwise as the camera sees it), marked dirty.
    void write_cloth(const Vector3 (&corners)[4]) {
        for (int32_t i = 0; i < 4; ++i) {
            cloth_->render_vertices[i].position = corners[i];
            cloth_->render_vertices[i].normal = {0.0f, 0.0f, 1.0f};
        }
        const uint32_t triangles[] = {0, 2, 1, 1, 2, 3};
        for (int32_t i = 0; i < 6; ++i) cloth_->indices[i] = triangles[i];
        cloth_->vertex_count = 4;
        cloth_->index_count = 6;
        cloth_->dirty_flags = platform::phys::NX_MDF_VERTICES_POS_DIRTY;
    }

    // The pixels of the picture the cloth covers.
    static FramePicture::Region drawn(const FramePicture& picture) {
        return picture.region([](uint32_t pixel) { return !rgb_near(pixel, kBackground, 12); },
                              picture.viewport.x, picture.viewport.y,
                              static_cast<int32_t>(picture.viewport.x + picture.viewport.width),
                              static_cast<int32_t>(picture.viewport.y + picture.viewport.height));
    }

    ModelElement& element() { return model_->elements[0]; }

private:
    ObjectRepository repository_;
    ScopedInstance<ObjectRepository> installed_repository_{&repository_};
    RenderObjectRegistry registry_;
    X4ModelData record_{"pole", registry_};
    Scene scene_{"room"};
    std::unique_ptr<Model> model_;
    X4Mesh* mesh_ = nullptr;
    ClothRenderData* cloth_ = nullptr;
};

}  // namespace

// The cloth's pixels are where its simulated vertices are, and follow them
// when the cloth moves: frame by frame the picture shows what the cloth
// last wrote and nothing else (neither where it was nor the element's own
// mesh).
TEST_F(ClothPictureTest, TheClothIsDrawnWhereItsVerticesAreAndMovesWithThem) {
    const Vector3 hanging[4] = {{-2, -1, 0}, {0, -1, 0}, {-2, 2, 0}, {0, 2, 0}};
    // Blown aside and up.
    const Vector3 blown[4] = {{1, 0, 0}, {3.5f, 0, 0}, {1, 2.5f, 0}, {3.5f, 2.5f, 0}};
    FramePicture::Region before;
    for (const auto* corners : {&hanging, &blown}) {
        write_cloth(*corners);
        const FramePicture picture = draw_frame();
        ASSERT_GT(picture.width, 0);
        const FramePicture::Region want = box_of(picture, *corners);
        const FramePicture::Region got = drawn(picture);
        ASSERT_FALSE(got.empty());
        EXPECT_NEAR(got.left, want.left, 1);
        EXPECT_NEAR(got.top, want.top, 1);
        EXPECT_NEAR(got.right, want.right, 1);
        EXPECT_NEAR(got.bottom, want.bottom, 1);
        EXPECT_NEAR(got.count, want.count, 2 * (want.width() + want.height()));
        // The whole drawing moved with the cloth.
        if (!before.empty()) {
            EXPECT_GT(got.center_x() - before.center_x(), 0.2f * static_cast<float>(want.width()));
        }
        before = got;
    }
}

}  // namespace cloth_picture_test
