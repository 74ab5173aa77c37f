// Skinned and bone-linked models drawn through the model passes on OpenGL,
// checked where their pixels land.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/animation/model_animator.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/model_passes.h"
#include "core/model/model_update.h"
#include "core/model/x4_material.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "model_package/model_package.h"
#include "support/gl_picture.h"
#include "support/log_capture.h"
#include "support/mesh_fixture.h"

namespace figure_picture_test {

constexpr uint32_t kBackground = 0xFF3060C0u;

// A model without resource, as a parent to link to.
class BareModel : public Model {
public:
    BareModel() : Model("holder") {}
};

// Models of the model writer's files, drawn by the render core's passes with
// the demo's shader programs, seen from the side.
class FigurePictureTest : public GlPictureTest {
protected:
    void SetUp() override {
        GlPictureTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        clocks.real_clock.time = 100.0;
    }
    void TearDown() override {
        models_.clear();
        GlPictureTest::TearDown();
    }

    // A model of the file's element 0, LOD 0, shown, in view and ready, each
    // sub-mesh drawn with its stored material made opaque and lit by its
    // ambient colour only; the palette is the identity. Null on failure.
    Model* make_model(const ModelFile& file, const char* name) {
        records_.push_back(std::make_unique<X4ModelData>(name, registry_));
        X4ModelData& record = *records_.back();
        std::unique_ptr<X4ModelDefault> data = read_model_file(file, name);
        if (!data) return nullptr;
        record.entry.data = std::move(data);
        record.entry.flags = kResourceHeaderLoaded | kResourceAllocated;
        models_.push_back(std::make_unique<Model>(record, scene_, name));
        Model& model = *models_.back();
        model.create_elements();
        ModelElement& element = model.elements[0];
        element.flags |= ModelElement::kShown | ModelElement::kInView | ModelElement::kLodsReady;
        element.current_lod = 0;
        X4Mesh& mesh = lod_mesh(model);
        ElementLod& lod = element.lods[0];
        if (!lod.meshes.resize_exact(mesh.sub_meshes.count())) return nullptr;
        for (int32_t s = 0; s < mesh.sub_meshes.count(); ++s) {
            ElementMesh& instance = *new (&lod.meshes[s]) ElementMesh();
            instance.material = std::make_unique<X4Material>();
            X4Material& material = *instance.material;
            material.setup(mesh.sub_meshes[s].material);
            material.ambient_kind = 1;
            material.colors[0] = {1.0f, 1.0f, 1.0f, 1.0f};
            lod.skin_mark = std::max(lod.skin_mark, material.params.dynamic_stream);
        }
        if (!lod.palette.resize_exact(mesh.bones.count())) return nullptr;
        for (Matrix4x3& m : lod.palette) matrix4x3_init_diagonal(m, 1);
        return &model;
    }

    static X4Mesh& lod_mesh(Model& model) { return model.default_data()->elements[0].lods[0]; }

    // The model's element drawn as the frame's only object.
    Picture draw(Model& model) {
        return draw_frame(kBackground, [&] {
            ModelPassContext context = model_pass_context(&scene_);
            context.video_details = 2;
            EXPECT_TRUE(draw_element_mesh(context, model.elements[0], 0.0f, lod_mesh(model), 0, -1));
        });
    }

    // Screen row of a world height, and screen column of a world x.
    int32_t row_of(const Picture& picture, float y) const {
        return static_cast<int32_t>((kTop - y) / (kTop - kBottom) * static_cast<float>(picture.height()));
    }
    float world_x(const Picture& picture, float column) const {
        return kLeft + (column + 0.5f) / static_cast<float>(picture.width()) * (kRight - kLeft);
    }

    static constexpr float kLeft = -1.5f, kRight = 1.5f, kBottom = -0.5f, kTop = 2.5f;

    RenderObjectRegistry registry_;
    Scene scene_{"room"};
    ObjectRepository repository_;
    ScopedInstance<ObjectRepository> installed_repository_{&repository_};
    std::vector<std::unique_ptr<X4ModelData>> records_;
    std::vector<std::unique_ptr<Model>> models_;
    LogCapture log_;
};

// A turn about the z axis through `pivot`, as a palette matrix (row vectors).
Matrix4x3 swing(float angle, const Vector3& pivot) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix4x3 m{};
    m.x_axis = {c, s, 0.0f};
    m.y_axis = {-s, c, 0.0f};
    m.z_axis = {0.0f, 0.0f, 1.0f};
    m.position = {pivot.x - (pivot.x * c - pivot.y * s), pivot.y - (pivot.x * s + pivot.y * c), 0.0f};
    return m;
}

// The demo's figure, seen from the side, frame after frame in two poses: legs
// together, then swung apart (the left thigh forward, the right back, each
// foot with its thigh). Each frame's palette must reach the vertex program:
// with only the first frame's, the legs stay one column.
TEST_F(FigurePictureTest, SkinnedLegsFollowThePaletteOfEveryFrame) {
    Model* figure = make_model(character_model(), "walker");
    ASSERT_NE(figure, nullptr);
    set_camera(side_camera(kLeft, kRight, kBottom, kTop, -1.0f, 1.0f));
    X4Mesh& mesh = lod_mesh(*figure);
    DynamicArray<Matrix4x3>& palette = figure->elements[0].lods[0].palette;
    const Vector3 hip = {0.0f, 0.9f, 0.0f};
    const auto pose = [&](float angle) {
        for (int32_t i = 0; i < mesh.bones.count(); ++i) {
            const std::string name = mesh.bones[i].name.c_str();
            float turn = 0.0f;
            if (name == "bip01 l thigh" || name == "bip01 l foot") turn = angle;
            if (name == "bip01 r thigh" || name == "bip01 r foot") turn = -angle;
            palette[i] = swing(turn, hip);
        }
    };
    constexpr float kApart = 0.45f;
    for (int32_t frame = 0; frame < 6; ++frame) {
        const bool apart = frame % 2 == 1;
        SCOPED_TRACE(testing::Message() << "frame " << frame << (apart ? " apart" : " together"));
        pose(apart ? kApart : 0.0f);
        const Picture picture = draw(*figure);
        ASSERT_FALSE(picture.empty());
        // The torso stays where it stands: the figure is drawn at all.
        const Picture::Box torso =
            picture.box(not_rgb(kBackground), row_of(picture, 1.4f), row_of(picture, 1.0f));
        ASSERT_GT(torso.count, 0);
        EXPECT_NEAR(world_x(picture, torso.centre_x()), 0.0f, 0.05f);
        // Shins: one column at rest, two columns with a wide gap swung apart.
        const std::vector<Picture::Run> shins =
            picture.column_runs(not_rgb(kBackground), row_of(picture, 0.3f), row_of(picture, 0.15f));
        if (!apart) {
            ASSERT_EQ(shins.size(), 1u);
            EXPECT_LT(world_x(picture, static_cast<float>(shins[0].last)) -
                          world_x(picture, static_cast<float>(shins[0].first)),
                      0.2f);
            continue;
        }
        ASSERT_EQ(shins.size(), 2u);
        const float back = world_x(picture, 0.5f * static_cast<float>(shins[0].first + shins[0].last));
        const float front = world_x(picture, 0.5f * static_cast<float>(shins[1].first + shins[1].last));
        // At 0.2 units up a leg of 0.9 turned by 0.45 rad stands 0.7 tan(0.45) to the side.
        const float expected = 0.7f * std::tan(kApart);
        EXPECT_NEAR(front, expected, 0.08f);
        EXPECT_NEAR(back, -expected, 0.08f);
    }
}

// A rigid model linked to a bone of another model goes where the bone goes:
// the bone moved frame by frame, the model's pixels follow it.
TEST_F(FigurePictureTest, LinkedRigidModelFollowsItsParentBone) {
    BareModel holder;
    holder.animator = std::make_unique<ModelAnimator>(holder);
    auto& animator = static_cast<ModelAnimator&>(*holder.animator);
    std::unique_ptr<X4ModelDefault> figure = read_model_file(character_model(), "walker");
    ASSERT_TRUE(figure);
    // The figure's skeleton, without the tracker map the game's content adds.
    const X4Mesh& bones = figure->elements[0].lods[0];
    for (int32_t i = 0; i < bones.bones.count(); ++i)
        ASSERT_GE(animator.skeleton.add_bone(bones.bones, i, bones.pivot_transform, nullptr, nullptr), 0);
    animator.rebuild();
    const int32_t hand = holder.find_bone("bip01 l foot");
    ASSERT_GE(hand, 0);

    ModelFile crate_file = crate_model();
    crate_file.elements[0].lods[0].sub_meshes[0].material.slots[0] = ModelFileTexture();
    Model* crate = make_model(crate_file, "crate");
    ASSERT_NE(crate, nullptr);
    crate->flags |= Model::kShown;
    ASSERT_TRUE(crate->link().set(&holder, kIdentityPose, "bip01 l foot"));
    set_camera(side_camera(kLeft, kRight, kBottom, kTop, -2.0f, 2.0f));

    const struct { float x, y; } places[] = {{-0.8f, 0.0f}, {0.2f, 0.4f}, {0.7f, 1.0f}};
    for (const auto& place : places) {
        SCOPED_TRACE(testing::Message() << "bone at " << place.x << ", " << place.y);
        Matrix4x3& bone = animator.skeleton.bones[hand].world;
        matrix4x3_init_diagonal(bone, 1);
        bone.position = {place.x, place.y, 0.0f};
        ASSERT_TRUE(crate->simulate_late(CurrentTime(0.01), 0));
        const Picture picture = draw(*crate);
        ASSERT_FALSE(picture.empty());
        const Picture::Box box = picture.box(not_rgb(kBackground));
        ASSERT_GT(box.count, 0);
        // The unit crate stands on the bone, centred on it.
        EXPECT_NEAR(world_x(picture, box.centre_x()), place.x, 0.06f);
        const float bottom =
            kTop - (static_cast<float>(box.bottom) + 0.5f) / picture.height() * (kTop - kBottom);
        EXPECT_NEAR(bottom, place.y, 0.06f);
    }
}

// The player's camera at a settable place.
class PlayerCamera : public ModelFrameServices {
public:
    bool camera_position(const Scene&, Vector3& out) override {
        out = at;
        return true;
    }
    Vector3 at = {0.0f, 0.0f, 0.0f};
};

// A camera pressed up to the figure (its body 0.3 deep) hides it: its
// frame's pass draws no pixel of it. Moved away past the restore distance,
// the figure is drawn again; in between it stays hidden.
TEST_F(FigurePictureTest, FigureNearThePlayersCameraIsNotDrawnUntilTheCameraMovesAway) {
    Model* figure = make_model(character_model(), "walker");
    ASSERT_NE(figure, nullptr);
    figure->flags |= Model::kShown | Model::kQualityVisible | Model::kHasSkeleton;
    figure->hiding_distance = 1.25f;
    figure->restore_distance = 1.5f;
    set_camera(side_camera(kLeft, kRight, kBottom, kTop, -1.0f, 1.0f));
    PlayerCamera player;
    ScopedInstance<ModelFrameServices> installed{&player};
    const float head = figure->get_head_height(true) / 1.3f;
    const struct {
        float distance;  // from the figure's head point, behind it
        bool drawn;
    } steps[] = {{3.0f, true}, {0.25f, false}, {1.4f, false}, {1.6f, true}, {1.25f, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "camera " << step.distance << " away");
        player.at = {step.distance, head, 0.0f};
        figure->update_visibility();
        ModelElement& element = figure->elements[0];
        element.flags |= ModelElement::kShown | ModelElement::kInView | ModelElement::kLodsReady;
        const Picture picture = draw(*figure);
        ASSERT_FALSE(picture.empty());
        const Picture::Box body = picture.box(not_rgb(kBackground));
        if (step.drawn) {
            EXPECT_GT(body.count, picture.width());
        } else {
            EXPECT_EQ(body.count, 0);
        }
    }
}

}  // namespace figure_picture_test
