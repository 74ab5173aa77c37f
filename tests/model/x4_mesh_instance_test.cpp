/*
 * Checks how mesh instances turn source vertices and matrices into vertex and index data, first on
 * the CPU and then as recorded by the test device. The first tests blend vertices through a bone
 * palette, directly and through per-instance copies that are allocated, uploaded, drawn and
 * dropped after disuse. The later ones merge several placements of one mesh, then push crate
 * models through a scene so that they collect into groups sharing one draw call. The fixtures
 * change global settings and installed instances, so set-up and tear-down order matters. In the
 * group tests models must be pushed, and the record's data loaded, before a group is drawn.
 */
#include "core/model/x4_mesh_instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/model_pvs.h"
#include "core/model/x4_mesh.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/vertex_format.h"
#include "core/scene/pvs_system.h"
#include "core/scene/scene.h"
#include "platform/gfx/gfx_environment.h"
#include "support/mesh_fixture.h"
#include "support/texture_handler_fixture.h"
#include "texture_package/texture_package.h"

namespace x4_mesh_instance_test {

namespace {

using Texts = std::vector<std::string>;

constexpr int32_t kPlainFormat = 4;     // position, normal, uv0
constexpr int32_t kWeightedFormat = 5;  // the same, then bone indices and four weights

// The rows are the x, y and z axes and then the position. A point maps to x * x_axis + y * y_axis
// + z * z_axis + position, and the expected values below are worked out that way.
const Matrix4x3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

Matrix4x3 translation(float x, float y, float z) {
    Matrix4x3 m = kIdentity;
    m.position = {x, y, z};
    return m;
}
// A quarter turn about z (x goes to y), then the translation.
Matrix4x3 quarter_turn(float x, float y, float z) {
    // With a zero translation (1, 2, 3) becomes (-2, 1, 3): x feeds the y result and y feeds the
    // negated x result. The determinant is +1, which matters to the merge test, where its sign
    // decides the triangle order.
    Matrix4x3 m = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {x, y, z}};
    return m;
}

// The expectations are non-fatal, so one bad component does not hide the others; the label tells
// which case or vertex failed.
void expect_near(const Vector3& actual, const Vector3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// The vertex bytes of a buffer read back from the device.
Vector3 buffer_vector(const GpuBuffer& buffer, int32_t vertex, int32_t offset) {
    // The offset is in bytes within one vertex, so vertex 3 at offset 0 starts at 3 * stride.
    // Copying with memcpy avoids reading floats through a possibly misaligned byte pointer.
    // Nothing is range-checked, so the caller must name a vertex the buffer holds.
    Vector3 value{};
    const std::vector<uint8_t>& bytes = buffer.buffer->bytes();
    std::memcpy(&value, bytes.data() + static_cast<size_t>(vertex) * buffer.stride + offset, sizeof(value));
    return value;
}

// Joins byte pairs, low byte first, into 16-bit indices widened to 32 bits: the bytes 44 and 1
// give 44 + 256 = 300. Widening lets them be compared directly with the mesh's own 32-bit indices.
std::vector<uint32_t> index_buffer_values(const GpuBuffer& buffer) {
    const std::vector<uint8_t>& bytes = buffer.buffer->bytes();
    std::vector<uint32_t> values(bytes.size() / 2);
    for (size_t i = 0; i < values.size(); ++i) values[i] = bytes[2 * i] | (bytes[2 * i + 1] << 8);
    return values;
}

// ---- skinning ----

TEST(MeshSkinning, WeightsApplyInTurnAndIndicesOutsideThePaletteAddNothing) {
    // Palette 0 moves by (10, 0, 0); palette 1 turns a quarter about z and lifts by 5.
    const Matrix4x3 palette[2] = {translation(10, 0, 0), quarter_turn(0, 0, 5)};
    // Each case gives a vertex's weights and palette slots with the result worked out by hand.
    // "two halves" is 0.5 * (11, 2, 3) + 0.5 * (-2, 1, 8) = (4.5, 1.5, 5.5). In the third case the
    // zero second weight ends the blend, so the later 0.5 is ignored and half of palette 0
    // remains, (5.5, 1, 1.5). With four quarters the position uses all four weights but the normal
    // stops after three: two quarters of (1, 0, 0) and one of (0, 1, 0) give (0.5, 0.25, 0).
    struct Vertex {
        const char* what;
        Vector4 weights;
        BoneIndices bones;
        Vector3 position;
        Vector3 normal;
    };
    // Source point (1, 2, 3), normal (1, 0, 0): palette 0 gives (11, 2, 3), palette 1 (-2, 1, 8).
    const Vertex cases[] = {
        {"one bone", {1, 0, 0, 0}, {{0, 0, 0, 0}}, {11, 2, 3}, {1, 0, 0}},
        {"two halves", {0.5f, 0.5f, 0, 0}, {{0, 1, 0, 0}}, {4.5f, 1.5f, 5.5f}, {0.5f, 0.5f, 0}},
        {"third weight after a zero second",
         {0.5f, 0, 0.5f, 0},
         {{0, 1, 1, 0}},
         {5.5f, 1, 1.5f},
         {0.5f, 0, 0}},
        {"bone outside the palette", {1, 0, 0, 0}, {{7, 0, 0, 0}}, {0, 0, 0}, {0, 0, 0}},
        {"four quarters, normal from three",
         {0.25f, 0.25f, 0.25f, 0.25f},
         {{0, 1, 0, 1}},
         {4.5f, 1.5f, 5.5f},
         {0.5f, 0.25f, 0}},
    };
    const int32_t n = static_cast<int32_t>(std::size(cases));
    // One vertex per case, all with the same point and normal, so differences in the output come
    // from weights and bone slots alone.
    std::unique_ptr<X4MeshStream> source = create_mesh_stream(n, kWeightedFormat);
    for (int32_t i = 0; i < n; ++i) {
        source->set_position(i, {1, 2, 3});
        source->set_normal(i, {1, 0, 0});
        // A different u per vertex shows that texture coordinates are carried over to the matching
        // vertex unchanged by the matrices. Multiples of 0.25 are exact in binary, so they can be
        // compared with EXPECT_EQ below.
        source->set_uv0(i, {0.25f * i, 1.0f});
        source->set_bone_weights(i, cases[i].weights);
        source->set_bone_indices(i, cases[i].bones);
    }
    // Into a copy of the same format and into the fixed-function substitute.
    for (int32_t format : {kWeightedFormat, kPlainFormat}) {
        SCOPED_TRACE(format);
        std::unique_ptr<X4MeshStream> target = create_mesh_stream(n, format);
        // The source is const and read again in the second pass, so both target formats are filled
        // from the same input. The 2 is the palette size, which makes slot 7 in the fourth case
        // out of range.
        skin_mesh_stream(*source, palette, 2, *target);
        for (int32_t i = 0; i < n; ++i) {
            Vector3 position, normal;
            Vector2 uv;
            target->get_position(i, position);
            target->get_normal(i, normal);
            target->get_uv0(i, uv);
            expect_near(position, cases[i].position, cases[i].what);
            expect_near(normal, cases[i].normal, cases[i].what);
            EXPECT_EQ(uv.x, 0.25f * i) << cases[i].what;
        }
    }
}

// Keeps the loaded model alive for as long as a test uses references to its mesh and instances.
class AnimInstanceTest : public MeshRuntimeTest {
protected:
    void TearDown() override {
        // Released here rather than with the fixture's members, because those are destroyed after
        // TearDown, when the base fixture has already cleaned up what it set up.
        model_.reset();
        MeshRuntimeTest::TearDown();
    }
    // LOD 0 of the two-bone fixture: bones "bone1" (palette 1) and "root"
    // (palette 0), in that order.
    X4Mesh& skinned_mesh() {
        // Loading replaces model_, so a second call in the same test would leave earlier mesh
        // references dangling.
        model_ = read_model_file(skinned_model(), "skinned");
        EXPECT_TRUE(model_);
        return model_->elements[0].lods[0];
    }
    // The instance is registered with the mesh so that calls such as age_cache and
    // remove_anim_instance can find it. The tests do not delete it themselves. EXPECT is used
    // because gtest's ASSERT macros need a function returning void.
    X4MeshAnimInstance& add_instance(X4Mesh& mesh) {
        auto* instance = new X4MeshAnimInstance(&mesh);
        EXPECT_TRUE(mesh.anim_instances.append(instance));
        return *instance;
    }

private:
    std::unique_ptr<X4ModelDefault> model_;
};

// Follows one palette from update through the CPU copy to the uploaded bytes. Bones are given in
// the mesh's bone order, not in palette order: entry 0 belongs to "bone1" and must land in palette
// slot 1.
TEST_F(AnimInstanceTest, SkinnedFixtureGivesThePositionsOfAKnownPalette) {
    X4Mesh& mesh = skinned_mesh();
    ASSERT_EQ(mesh.bones.count(), 2);
    // The order is asserted because the matrices below are matched to bones by position in the
    // array; with the bones swapped, the expected values would be wrong.
    ASSERT_STREQ(mesh.bones[0].name.c_str(), "bone1");
    const X4MeshStream& source = *mesh.streams[0];
    X4MeshAnimInstance& instance = add_instance(mesh);
    // In bone order: "bone1" lifts by 4, "root" turns a quarter and moves by (5, 0, 0).
    const Matrix4x3 bones[2] = {translation(0, 4, 0), quarter_turn(5, 0, 0)};

    // The test makes no separate allocate call, so the copies must exist by the time update
    // returns. The upload comes after, since it sends the blended vertices to the device.
    ASSERT_TRUE(instance.update(bones, 2));
    ASSERT_TRUE(instance.anim_flags & X4MeshAnimInstance::kAllocated);
    ASSERT_TRUE(instance.upload());

    ASSERT_EQ(instance.streams.count(), 1);
    const X4MeshStream& copy = *instance.streams[0];
    const GpuBuffer& uploaded = copy.vertex_buffer;
    ASSERT_TRUE(uploaded.held());
    int32_t bottom = 0, top = 0;
    for (int32_t i = 0; i < source.vertex_count(); ++i) {
        Vector3 p, skinned;
        source.get_position(i, p);
        copy.get_position(i, skinned);
        // The "root" matrix written out by hand: a quarter turn gives (-y, x, z), then 5 is added
        // to x.
        const Vector3 turned = {5 - p.y, p.x, p.z};
        // The bottom follows "root" alone; the top a quarter "root", three quarters "bone1".
        const bool is_top = p.y > 1.0f;
        // For a top point such as (1, 2, 3), turned is (3, 1, 3) and the lifted point is (1, 6,
        // 3), so the blend is (0.25 * 3 + 0.75 * 1, 0.25 * 1 + 0.75 * 6, 3) = (1.5, 4.75, 3).
        const Vector3 expected =
            is_top ? Vector3{0.25f * turned.x + 0.75f * p.x, 0.25f * turned.y + 0.75f * (p.y + 4),
                             0.25f * turned.z + 0.75f * p.z}
                   : turned;
        (is_top ? top : bottom)++;
        expect_near(skinned, expected, is_top ? "top" : "bottom");
        // Position sits at offset 0 of the vertex, so the device bytes can be checked against the
        // same expectation as the CPU copy.
        expect_near(buffer_vector(uploaded, i, 0), expected, "uploaded");
    }
    // The counts show that both the blended and the single-bone branch were exercised; a fixture
    // with vertices on one side alone would otherwise pass.
    EXPECT_EQ(top, 4);
    EXPECT_EQ(bottom, 4);
}

TEST_F(AnimInstanceTest, PaletteSlotsOutsideThePaletteAndMissingBonesAreSkipped) {
    X4Mesh& mesh = skinned_mesh();
    // "bone1" claims slot 9 of a two-entry palette.
    mesh.bones[0].word = (mesh.bones[0].word & ~0xFFu) | 10u;
    // The low byte of the bone word stores the slot plus one, so the 10 written above stands for
    // slot 9; the mask keeps the word's other bits.
    X4MeshAnimInstance& instance = add_instance(mesh);
    const Matrix4x3 root = translation(1, 0, 0);

    // One matrix for two bones: only "bone1"'s arrives, and it has no slot.
    ASSERT_TRUE(instance.update(&root, 1));
    // The palette keeps its two entries even though one matrix was passed. "bone1" took that
    // matrix and has nowhere to put it, while "root" received none, so both positions stay zero.
    ASSERT_EQ(instance.palette.count(), 2);
    for (const Matrix4x3& entry : instance.palette) expect_near(entry.position, {0, 0, 0}, "untouched");

    const Matrix4x3 both[2] = {translation(0, 9, 0), root};
    ASSERT_TRUE(instance.update(both, 2));
    // "root" is the second bone but owns slot 0, so its matrix arrives there. The (0, 9, 0) meant
    // for "bone1" must not spill into either entry.
    expect_near(instance.palette[0].position, {1, 0, 0}, "root's slot");
    expect_near(instance.palette[1].position, {0, 0, 0}, "bone1 has none");
}

// A mesh in the plain format has nothing to blend, so allocate refuses, no copies or flag are left
// behind, and draw fails without issuing a device call.
TEST_F(AnimInstanceTest, MeshWithoutBlendWeightsKeepsNoCopies) {
    X4Mesh mesh;
    std::vector<std::unique_ptr<X4MeshStream>> streams;
    streams.push_back(make_positions_stream(kPlainFormat, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    fill_mesh(mesh, std::move(streams), {0, 1, 2}, {{0, 3, 0, 3}});
    X4MeshAnimInstance& instance = add_instance(mesh);

    EXPECT_FALSE(instance.allocate("plain", nullptr));

    EXPECT_TRUE(instance.streams.empty());
    EXPECT_FALSE(instance.anim_flags & X4MeshAnimInstance::kAllocated);
    EXPECT_FALSE(instance.draw(0));
    EXPECT_TRUE(draws().empty());
    // The mesh is a local of this test, so the instance is taken off its list before the mesh goes
    // out of scope.
    mesh.remove_anim_instance(&instance);
    EXPECT_TRUE(mesh.anim_instances.empty());
}

TEST_F(AnimInstanceTest, DrawUsesTheCopyWithTheMeshIndicesAndAgesOut) {
    X4Mesh& mesh = skinned_mesh();
    X4MeshAnimInstance& instance = add_instance(mesh);
    // The clock is set by hand because draw stamps last_use from it and age_cache later measures
    // disuse against that stamp.
    clocks.real_clock.time = 200.0;

    // Neither update nor upload was called, so draw itself has to make the copy and its vertex
    // buffer available.
    ASSERT_TRUE(instance.draw(0));

    ASSERT_EQ(instance.streams.count(), 1);
    const X4SubMesh& sub_mesh = mesh.sub_meshes[0];
    // The vertex count and index range come from the mesh's sub-mesh. The instance replaces the
    // vertex buffer alone and shares the mesh's index buffer, as the two state cache checks
    // confirm.
    EXPECT_EQ(draws(), Texts{draw_call(static_cast<uint32_t>(sub_mesh.vertex_count),
                                       static_cast<uint32_t>(sub_mesh.first_index),
                                       static_cast<uint32_t>(sub_mesh.triangle_count))});
    EXPECT_EQ(core().state_cache().vertex_buffer(), instance.streams[0]->vertex_buffer.vertex_buffer());
    EXPECT_EQ(core().state_cache().index_buffer(), mesh.index_buffer.index_buffer());
    EXPECT_EQ(instance.last_use, 200.0);
    EXPECT_EQ(mesh.last_use, 200.0);

    // 31 units after the draw at 200 the copies count as unused and are dropped. The instance
    // itself stays registered, so the next draw can allocate them again.
    clocks.real_clock.time = 231.0;
    mesh.age_cache();
    EXPECT_FALSE(instance.anim_flags & X4MeshAnimInstance::kAllocated);
    EXPECT_TRUE(instance.streams.empty());
    ASSERT_TRUE(instance.draw(0));
    EXPECT_TRUE(instance.anim_flags & X4MeshAnimInstance::kAllocated);

    // Taken off the mesh while allocated: its copies go without complaint.
    const size_t before = logged().size();
    mesh.remove_anim_instance(&instance);
    EXPECT_EQ(logged().size(), before);
}

// ---- merged groups ----

TEST_F(MeshRuntimeTest, MergedIndicesReverseTrianglesOfPositiveDeterminants) {
    X4Mesh mesh;
    std::vector<std::unique_ptr<X4MeshStream>> streams;
    streams.push_back(make_positions_stream(kPlainFormat, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    // Two sub-meshes: a triangle, then the other half of the square.
    fill_mesh(mesh, std::move(streams), {0, 1, 2, 0, 2, 3}, {{0, 4, 0, 3}, {0, 4, 3, 3}});
    // Negating the x axis maps x to 10 - x and makes the determinant -1, unlike the other two
    // placements.
    Matrix4x3 mirrored = translation(10, 0, 0);
    mirrored.x_axis = {-1, 0, 0};
    const Matrix4x3 placements[3] = {kIdentity, mirrored, quarter_turn(0, 0, 7)};

    MeshStreamArray merged;
    DynamicArray<uint32_t> indices;
    // Three placements of a four-vertex mesh give 12 vertices, with member m starting at 4 * m.
    // The false asks for the source's own format rather than the fixed-function form.
    ASSERT_TRUE(build_merged_mesh(mesh, placements, 3, false, merged, indices));

    // Each sub-mesh's block holds the members in turn; the mirrored member keeps its order.
    const std::vector<uint32_t> expected = {2, 1, 0, 4, 5, 6, 10, 9, 8, 3, 2, 0, 4, 6, 7, 11, 10, 8};
    // Sub-mesh 0 is {0, 1, 2}. Identity reverses it to 2, 1, 0; the mirrored member keeps it with
    // 4 added, 4, 5, 6; the quarter turn reverses it with 8 added, 10, 9, 8. Sub-mesh 1, {0, 2,
    // 3}, follows in the same way, so each sub-mesh remains one contiguous index range.
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.end()), expected);

    ASSERT_EQ(merged.count(), 1);
    const X4MeshStream& placed = *merged[0];
    ASSERT_EQ(placed.vertex_count(), 12);
    EXPECT_EQ(placed.format(), kPlainFormat);
    struct Point {
        int32_t vertex;
        Vector3 position;
        Vector3 normal;
    };
    // Source vertex 1 is (1, 0, 0) with normal (0, 0, 1); vertex 3 is (0, 1, 0).
    const Point points[] = {{1, {1, 0, 0}, {0, 0, 1}},
                            {5, {9, 0, 0}, {0, 0, 1}},
                            {9, {0, 1, 7}, {0, 0, 1}},
                            {11, {-1, 0, 7}, {0, 0, 1}}};
    // Vertex 9 is source vertex 1 of member 2: the quarter turn takes (1, 0, 0) to (0, 1, 0) and
    // the translation lifts it to (0, 1, 7). Vertex 5 is the same source vertex mirrored, 10 - 1 =
    // 9.
    for (const Point& p : points) {
        Vector3 position, normal;
        Vector2 uv;
        placed.get_position(p.vertex, position);
        placed.get_normal(p.vertex, normal);
        placed.get_uv0(p.vertex, uv);
        expect_near(position, p.position, std::to_string(p.vertex).c_str());
        expect_near(normal, p.normal, std::to_string(p.vertex).c_str());
        Vector2 source_uv;
        // Members are stored as whole blocks of four vertices, so the remainder by 4 recovers the
        // source vertex, such as 11 % 4 = 3.
        mesh.streams[0]->get_uv0(p.vertex % 4, source_uv);
        EXPECT_EQ(uv.x, source_uv.x);
        EXPECT_EQ(uv.y, source_uv.y);
    }

    // The fixed-function form drops the skinning data and the binormal.
    std::vector<std::unique_ptr<X4MeshStream>> bumped;
    X4Mesh bump;
    bumped.push_back(make_positions_stream(9, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    fill_mesh(bump, std::move(bumped), {0, 1, 2}, {{0, 3, 0, 3}});
    // The output arrays still hold the first merge when they are passed in again; entry 0 is
    // expected to describe the new mesh afterwards. The expected format is read from the layout
    // table instead of being written as a number.
    ASSERT_TRUE(build_merged_mesh(bump, placements, 2, true, merged, indices));
    EXPECT_EQ(merged[0]->format(), vertex_format_layout(9).substitute);
}

// Crates of the model fixture placed in a scene as model objects, whose
// pushes join the crate mesh's instance groups.
class InstanceGroupTest : public TextureHandlerTest {
protected:
    void SetUp() override {
        TextureHandlerTest::SetUp();
        // Tests lower or raise the group minimum in these global settings, so a copy is taken
        // before any test body runs and put back in TearDown.
        saved_settings_ = model_settings();
        make_device();
        core_ = std::make_unique<RenderCore>();
        installed_core_.emplace(core_.get());
        // Header, data and texture have to be added before build() so that the crate can be found
        // when the record loads it.
        add(".mh4", "crate", model_header_bytes(crate_model()));
        add(".mx4", "crate", model_data_bytes(crate_model()));
        add_texture(".dds", "crate", write_dds(RgbaPixels::pattern(16, 16), DdsStorage::kDxt1, 1));
        ASSERT_TRUE(build());
        platform::GfxDevice* gfx = RenderDevice::instance()->device();
        ASSERT_TRUE(core_->declarations().create_declarations(gfx));
        core_->state_cache().set_device(gfx);
        // The scene is opened here so that tests can issue draws straight away.
        ASSERT_EQ(gfx->begin_scene(), platform::kOk);
    }
    void TearDown() override {
        // Popping comes first because a pushed model may still be a member of a group on the crate
        // mesh. The result is ignored, as some tests have already popped their models.
        for (auto& model : models_) model->pop();
        models_.clear();
        // The cleared bindings are committed before the model data goes, so the device is not left
        // pointing at the mesh's buffers. The core is uninstalled before it is destroyed, which
        // keeps the installed pointer from dangling.
        core_->state_cache().clear_streams();
        core_->state_cache().commit();
        core_->model_data().clear();
        installed_core_.reset();
        core_.reset();
        model_settings() = saved_settings_;
        TextureHandlerTest::TearDown();
    }

    X4ModelData& record() {
        X4ModelData& made = *core_->model_data().find_or_create("crate");
        // The header is loaded on the first call only; later calls find the model in place and
        // return the same record. Vertex and index data come separately through load_data, which
        // the drawing tests call before group.draw.
        if (!model_of(made)) {
            EXPECT_TRUE(made.load_header());
        }
        return made;
    }
    // The crate mesh every model of the record draws.
    X4Mesh& mesh() { return static_cast<X4ModelDefault*>(model_of(record()))->elements[0].lods[0]; }
    // Made, placed at x and pushed.
    Model& pushed(const char* name, float x) {
        Model* made = create_model(record(), scene_, name, false);
        EXPECT_NE(made, nullptr);
        // Ownership passes to models_ at once. The returned reference survives later growth of the
        // vector, which moves the pointers and not the models.
        models_.emplace_back(made);
        // The placement is set before the push, since joining a group looks at where the model
        // stands, as the area test shows.
        EXPECT_TRUE(made->setup(translation(x, 0, 0), 0));
        EXPECT_TRUE(made->push());
        return *made;
    }
    static bool instanced(const Model& model) {
        return (model.elements[0].flags & ModelElement::kStaticInstance) != 0;
    }
    std::vector<std::string> draws() const {
        return platform::gfx_environment().recorder().texts("draw_indexed_primitive");
    }

    Scene scene_{"room"};

private:
    ModelSettings saved_settings_;
    std::unique_ptr<RenderCore> core_;
    // Declared after core_, so it would also be destroyed before it if TearDown did not run to its
    // end.
    std::optional<ScopedInstance<RenderCore>> installed_core_;
    ScopedInstance<ModelDataReader> installed_reader_{&model_data_reader()};
    std::vector<std::unique_ptr<Model>> models_;
};

// With a minimum of 2 the first crate waits as a request. The second turns both requests into a
// group, and the third joins that group directly.
TEST_F(InstanceGroupTest, SecondCrateFormsAGroupAndThreeDrawInOneCall) {
    model_settings().min_instances_per_group = 2;
    Model& first = pushed("crate_1", 0);
    EXPECT_EQ(mesh().requests.count(), 1);
    EXPECT_TRUE(mesh().instance_groups.empty());
    EXPECT_FALSE(instanced(first));

    Model& second = pushed("crate_2", 5);
    ASSERT_EQ(mesh().instance_groups.count(), 1);
    EXPECT_TRUE(mesh().requests.empty());
    EXPECT_TRUE(instanced(first));
    EXPECT_TRUE(instanced(second));

    Model& third = pushed("crate_3", 10);
    X4MeshInstance& group = *mesh().instance_groups[0];
    ASSERT_EQ(group.members.count(), 3);
    EXPECT_TRUE(instanced(third));
    ASSERT_TRUE(record().load_data());
    // Clears earlier device calls so that draws() reports the group's draw alone.
    platform::gfx_environment().recorder().clear();

    ASSERT_TRUE(group.draw(0));

    // A crate has 8 vertices and 12 triangles, so three members give 24 and 36 in a single call.
    EXPECT_EQ(draws(), Texts{"draw_indexed_primitive(" + std::to_string(platform::kPrimitiveTriangleList) +
                             ", 0, 0, 24, 0, 36)"});
    // Members in order, each placed by its model; identity turns reverse the triangles.
    const std::vector<uint32_t> merged = index_buffer_values(group.index_buffer);
    ASSERT_EQ(merged.size(), 108u);
    const DynamicArray<uint32_t>& source = mesh().indices;
    for (int32_t member = 0; member < 3; ++member) {
        for (int32_t corner = 0; corner < 3; ++corner) {
            // Each crate has 12 * 3 = 36 indices, so member m starts at index 36 * m and its
            // vertices at 8 * m. For member 1, corner 0 the value is source[2] + 8, the reversed
            // first triangle.
            EXPECT_EQ(merged[static_cast<size_t>(member * 36 + corner)], source[2 - corner] + 8u * member);
        }
    }
    Vector3 original;
    mesh().streams[0]->get_position(3, original);
    // Vertex 16 + 3 is the third crate's vertex 3, moved by the 10 it was pushed at.
    expect_near(buffer_vector(group.streams[0]->vertex_buffer, 16 + 3, 0),
                {original.x + 10, original.y, original.z}, "third crate");

    // Leaving: the group is rebuilt without the member, and goes with the last one.
    EXPECT_TRUE(second.pop());
    EXPECT_FALSE(instanced(second));
    EXPECT_EQ(group.members.count(), 2);
    // Losing a member invalidates the merged buffers, so the flag drops and the next draw has to
    // rebuild them.
    EXPECT_FALSE(group.group_flags & X4MeshInstance::kAllocated);
    EXPECT_TRUE(first.pop());
    EXPECT_TRUE(third.pop());
    // The group leaves the list with its last member, so from here the list is checked and the
    // group reference is no longer used.
    EXPECT_TRUE(mesh().instance_groups.empty());
}

TEST_F(InstanceGroupTest, ElementHiddenAndShownAgainRejoinsItsGroup) {
    model_settings().min_instances_per_group = 2;
    Model& first = pushed("crate_1", 0);
    Model& second = pushed("crate_2", 5);
    ASSERT_EQ(mesh().instance_groups.count(), 1);
    X4MeshInstance& group = *mesh().instance_groups[0];

    ASSERT_TRUE(second.set_element_visible(0, false));
    EXPECT_FALSE(instanced(second));
    // The group survives with one member although the minimum is 2: the minimum governs forming a
    // group, not keeping one.
    EXPECT_EQ(group.members.count(), 1);

    ASSERT_TRUE(second.set_element_visible(0, true));
    ASSERT_EQ(mesh().instance_groups.count(), 1);
    // Comparing addresses shows that the crate rejoined the existing group instead of waiting as a
    // request or starting another.
    EXPECT_EQ(mesh().instance_groups[0], &group);
    EXPECT_TRUE(mesh().requests.empty());
    EXPECT_TRUE(instanced(first));
    EXPECT_TRUE(instanced(second));
    EXPECT_EQ(std::vector<Model*>(group.members.begin(), group.members.end()),
              (std::vector<Model*>{&first, &second}));
    EXPECT_FALSE(group.group_flags & X4MeshInstance::kAllocated);

    // Rebuilt on its next draw with both crates, each where its model stands.
    ASSERT_TRUE(record().load_data());
    platform::gfx_environment().recorder().clear();
    ASSERT_TRUE(group.draw(0));
    EXPECT_EQ(draws(), Texts{"draw_indexed_primitive(" + std::to_string(platform::kPrimitiveTriangleList) +
                             ", 0, 0, 16, 0, 24)"});
    Vector3 original;
    mesh().streams[0]->get_position(3, original);
    expect_near(buffer_vector(group.streams[0]->vertex_buffer, 3, 0), original, "first crate");
    // The second crate's block starts at vertex 8, and its vertex 3 is shifted by the 5 it was
    // pushed at.
    expect_near(buffer_vector(group.streams[0]->vertex_buffer, 8 + 3, 0),
                {original.x + 5, original.y, original.z}, "second crate");
}

// The same with the scene's visible sets: two areas, one round x = 0 and one
// round x = 40.
class AreaInstanceGroupTest : public InstanceGroupTest {
protected:
    void SetUp() override {
        InstanceGroupTest::SetUp();
        install_model_pvs_parts();
        // The areas must exist before a test pushes models, because the area becomes part of the
        // key that decides which group a model joins. Their order fixes the numbers: 0 for x = 0
        // and 1 for x = 40.
        for (float x : {0.0f, 40.0f}) {
            scene_.visibility.areas.push_back(std::make_unique<PvsArea>(&scene_.visibility));
            IntersectionOBBox room;
            room.set(translation(x, 0, 0), Vector3{8, 8, 8});
            scene_.visibility.areas.back()->volumes = {room};
        }
    }

private:
    ObjectRepository repository_;
    // The repository is declared first so that it outlives the scoped installation that points to
    // it.
    ScopedInstance<ObjectRepository> installed_repository_{&repository_};
    ScopedInstance<PvsObjectParts> installed_parts_{nullptr};
};

// The pushes alternate between areas, so grouping by push order alone would mix them. After two
// pushes each area has one request; the third completes the near pair and the fourth the far pair,
// which is why the near group is listed first.
TEST_F(AreaInstanceGroupTest, CratesOfDifferentVisibleSetAreasFormGroupsOfTheirOwn) {
    model_settings().min_instances_per_group = 2;
    Model& near_1 = pushed("crate_1", 0);
    Model& far_1 = pushed("crate_2", 40);
    Model& near_2 = pushed("crate_3", 4);
    Model& far_2 = pushed("crate_4", 44);

    ASSERT_EQ(mesh().instance_groups.count(), 2);
    EXPECT_TRUE(mesh().requests.empty());
    const X4MeshInstance& first = *mesh().instance_groups[0];
    const X4MeshInstance& second = *mesh().instance_groups[1];
    EXPECT_EQ(std::set<Model*>(first.members.begin(), first.members.end()),
              (std::set<Model*>{&near_1, &near_2}));
    EXPECT_EQ(std::set<Model*>(second.members.begin(), second.members.end()),
              (std::set<Model*>{&far_1, &far_2}));
    EXPECT_EQ(first.key.area, 0);
    EXPECT_EQ(second.key.area, 1);
}

// A negative minimum switches grouping off: pushes leave neither requests nor groups. Popping such
// a model must not log a failed removal.
TEST_F(InstanceGroupTest, NegativeMinimumFormsNoGroups) {
    model_settings().min_instances_per_group = -1;
    Model& first = pushed("crate_1", 0);
    Model& second = pushed("crate_2", 5);

    EXPECT_TRUE(mesh().requests.empty());
    EXPECT_TRUE(mesh().instance_groups.empty());
    EXPECT_FALSE(instanced(first));
    EXPECT_FALSE(instanced(second));
    const size_t before = log.texts().size();
    EXPECT_TRUE(first.pop());
    EXPECT_EQ(log.texts().size(), before);
}

TEST_F(InstanceGroupTest, DoublePushAndUnknownLeaveAreReported) {
    // With a minimum of 1 a single push forms a group at once, giving a registered member to push
    // a second time.
    model_settings().min_instances_per_group = 1;
    Model& first = pushed("crate_1", 0);
    ASSERT_EQ(mesh().instance_groups.count(), 1);
    X4MeshInstance& group = *mesh().instance_groups[0];

    EXPECT_FALSE(group.push(first, 0));
    EXPECT_TRUE(log.contains("Can't PUSH instance model [crate_1] element [crate]: Already instanced"));

    ASSERT_TRUE(first.pop());
    // The pop has already taken the element out of its group, so this second leave finds no
    // registration and has to report it.
    mesh().leave_instance(first, 0);
    EXPECT_TRUE(log.contains(
        "Unregistered mesh instance for model [crate_1] element [crate]: Failed POP from instancing list"));
}

TEST_F(InstanceGroupTest, GroupsStayWithinSixteenBitIndices) {
    model_settings().min_instances_per_group = 2;
    Model& a = pushed("crate_1", 0);
    Model& b = pushed("crate_2", 5);
    Model& c = pushed("crate_3", 10);
    Model& d = pushed("crate_4", 15);
    for (Model* model : {&a, &b, &c, &d}) {
        // The crates are taken out of the groups formed by pushed() so that their elements are
        // free to join the hand-made groups below.
        ASSERT_TRUE(model->pop());
    }
    struct Case {
        const char* what;
        int32_t stream_vertices;
        int32_t sub_mesh_vertices;
        int32_t members;  // that join before the refusal or the group is full
        bool full;
    };
    // (members + 1) x the largest sub-mesh count reaching 65,535 marks the group full;
    // a stream longer than its sub-meshes refuses a member that would pass the limit.
    const Case cases[] = {
        {"full at the third", 20000, 20000, 3, true},
        {"stream longer than its sub-meshes", 40000, 100, 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        X4Mesh big;
        std::vector<std::unique_ptr<X4MeshStream>> streams;
        // No vertex values are set, because the outcome depends on the counts.
        streams.push_back(create_mesh_stream(k.stream_vertices, kPlainFormat));
        fill_mesh(big, std::move(streams), {0, 1, 2}, {{0, k.sub_mesh_vertices, 0, 3}});
        X4MeshInstance group(&big, InstancingKey(), 0);
        int32_t joined = 0;
        for (Model* model : {&a, &b, &c, &d}) {
            if (group.group_flags & X4MeshInstance::kFull) break;
            if (!group.push(*model, 0)) break;
            ++joined;
        }
        EXPECT_EQ(joined, k.members);
        EXPECT_EQ((group.group_flags & X4MeshInstance::kFull) != 0, k.full);
        // joined is also the index of the first model left out, d after three joins and b after
        // one; a refused model must not be marked as instanced.
        EXPECT_FALSE(instanced(*std::vector<Model*>{&a, &b, &c, &d}[static_cast<size_t>(joined)]));
        // The group and its mesh end with this pass while the models live on into the next case
        // and TearDown, so every model is removed here, including those that did not join.
        for (Model* model : {&a, &b, &c, &d}) group.remove(*model, 0);
    }
}

}  // namespace

}  // namespace x4_mesh_instance_test
