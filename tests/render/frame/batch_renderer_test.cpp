/*
 * Checks the dynamic batch, which gathers particles, triangles, overlay quads and still-frame
 * entries in one vertex buffer and draws them in as few calls as it can. A submission writes its
 * vertices behind those already there and extends the pending run from start to end; a flush sets
 * the states through the host, draws the run and moves start on. A submission that cannot share
 * the run's source or mode flushes first. The tests look at three places: the recorded draw calls,
 * the bytes in the buffer, and the wanted and committed states of the host's cache.
 */
#include "core/render/frame/batch_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/render/device/render_state_cache.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/resources/vertex_declaration_table.h"
#include "core/render/shaders/shader_globals.h"
#include "support/gfx_device_fixture.h"
#include "support/log_capture.h"
#include "support/texture_doubles.h"

namespace {

// The render core's side of the batch, kept to what the tests look at: the
// overlay shader slots asked for, the forced commits and the shader resets.
class TestBatchHost : public BatchHost {
public:
    RenderStateCache& state_cache() override { return cache; }
    // There is no shader set, so a material's apply and the pass state have to cope with a null
    // one; the tests stay on fixed stages or on the overlay shader stub below.
    ShaderSet* shader_set() override { return nullptr; }
    PassState& pass_state() override { return pass; }
    const ShaderGlobals& shader_globals() override { return globals; }
    TextureBindContext texture_bind_context() override { return TextureBindContext(); }
    // The pass state must be written to the cache before the commit, or the draw that follows
    // would use the states of the run before. One entry is added to forced for each call, which
    // lets a test count the flushes that drew as well as see how they asked.
    void apply_shaders_and_commit(bool force) override {
        forced.push_back(force);
        pass.apply(cache, nullptr);
        cache.commit();
    }
    // Clears the shaders in the cache only; the device hears of it at the next commit.
    void clear_shaders() override {
        ++shader_clears;
        cache.set_vertex_shader(nullptr);
        cache.set_pixel_shader(nullptr);
    }
    // Reports success, so the batch takes the overlay shader path without any real shader. Slot
    // and parameter are kept in two lists that grow together: equal positions belong to the same
    // request.
    bool set_overlay_shader(int32_t slot, float parameter, const BatchTextureState& /*state*/) override {
        overlay_slots.push_back(slot);
        overlay_parameters.push_back(parameter);
        return true;
    }
    float screen_aspect() override { return aspect; }

    RenderStateCache cache;
    PassState pass;
    ShaderGlobals globals;
    // The shape at which overlay quads need no correction for a wide screen. A test sets it to 16
    // / 9 to see the correction.
    float aspect = 4.0f / 3.0f;
    std::vector<bool> forced;
    std::vector<int32_t> overlay_slots;
    std::vector<float> overlay_parameters;
    int32_t shader_clears = 0;
};

// A material as the batch sees it: materials of one key draw alike.
class TestMaterial : public BatchMaterial {
public:
    explicit TestMaterial(int32_t draw_key = 0) : key(draw_key) {}

    // Left empty: the states checked in the material tests come from the batch itself.
    void apply(RenderStateCache& /*cache*/, ShaderSet* /*shaders*/) override {}
    bool same_texture(const BatchMaterial& other) const override {
        // The pointer form of the cast gives null for a material of another type, which then
        // counts as different; the reference form would throw.
        const auto* material = dynamic_cast<const TestMaterial*>(&other);
        return material && material->key == key;
    }
    TextureRef& texture() override { return texture_ref; }
    Vector3 color() const override { return diffuse; }
    float alpha() const override { return opacity; }

    int32_t key;
    TextureRef texture_ref;
    Vector3 diffuse = {1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
};

using Billboards = DynamicArray<ParticleBillboard>;

// The parts of a buffer vertex that the tests compare, not its layout in memory: the bytes between
// the position and the colour are left out. vertex() fills it field by field.
struct BatchVertex {
    Vector3 position;
    uint32_t color;
    Vector2 uv0;
    Vector2 uv1;
};

// Width and length are measured from the centre to the edge, so a width of 1 gives a billboard 2
// units across. All fields not set here keep their defaults, direction and velocity included.
ParticleBillboard particle(const Vector3& center, float width, float length) {
    ParticleBillboard p;
    p.live = 1;
    p.center = center;
    p.width = width;
    p.length = length;
    return p;
}

// A layer of `live` particles with one dead particle between them.
void fill_layer(Billboards& layer, int32_t live) {
    for (int32_t i = 0; i < live; ++i) {
        layer.append(particle({static_cast<float>(i), 0.0f, 10.0f}, 1.0f, 2.0f));
        // The dead particle follows the first live one, so a layer built for 2 has 3 entries and
        // must still give only 2 * 6 = 12 vertices. With a single live particle the dead one is
        // last.
        if (i == 0) layer.append(ParticleBillboard());
    }
}

// A drawing device in a scene, the vertex declarations, and the batch on a
// host with the cache on that device.
class DynamicBatchTest : public GfxDeviceTest {
protected:
    // The cache needs the device and the declarations before the batch can draw through it, and
    // the scene has to be open because draw calls belong between its beginning and its end.
    void SetUp() override {
        GfxDeviceTest::SetUp();
        device_ = make_device();
        ASSERT_TRUE(device_);
        ASSERT_TRUE(declarations_.create_declarations(device_.get()));
        host.cache.set_device(device_.get());
        host.cache.set_declarations(&declarations_);
        ASSERT_EQ(device_->begin_scene(), platform::kOk);
        batch.set_host(&host);
    }
    void TearDown() override {
        // Lets go of the vertex buffer while the fixture beneath is still fully set up.
        batch.release();
        GfxDeviceTest::TearDown();
    }

    std::vector<std::string> draws() const {
        return platform::gfx_environment().recorder().texts("draw_primitive");
    }
    // Builds the text of a triangle list draw. The first number counts vertices and the second
    // triangles: draw(12, 2) covers the six vertices 12 to 17.
    static std::string draw(uint32_t start, uint32_t primitives) {
        return "draw_primitive(" + std::to_string(platform::kPrimitiveTriangleList) + ", " +
               std::to_string(start) + ", " + std::to_string(primitives) + ")";
    }

    // The index counts from the beginning of the buffer, not of the pending run; tests that have
    // flushed add batch.start or count back from batch.end. Drawn vertices can still be read until
    // a discarding lock starts the buffer over.
    BatchVertex vertex(int32_t index) const {
        const std::vector<uint8_t>& bytes = batch.vertex_buffer.buffer->bytes();
        const uint8_t* at = bytes.data() + static_cast<size_t>(index) * DynamicBatch::kVertexStride;
        BatchVertex v;
        // Copies at fixed byte offsets: position at 0, colour at 24, the two coordinate pairs at
        // 28 and 36. A change of the vertex format has to be repeated here.
        std::memcpy(&v.position, at, 12);
        std::memcpy(&v.color, at + 24, 4);
        std::memcpy(&v.uv0, at + 28, 8);
        std::memcpy(&v.uv1, at + 36, 8);
        return v;
    }
    uint32_t last_lock_flags() const { return batch.vertex_buffer.buffer->last_lock_flags(); }

    // Adds vertices without material, texture state or coordinates. They share one position, as
    // only their number matters, and the colour count of 1 makes the single colour serve them all.
    bool add_plain(int32_t count) {
        std::vector<Vector3> positions(static_cast<size_t>(count), Vector3{1.0f, 2.0f, 3.0f});
        const uint32_t color = 0xFF00FF00u;
        return batch.add_triangles(nullptr, nullptr, positions.data(), count, &color, 1, nullptr, nullptr);
    }

    // The host comes before the batch so that it is destroyed after it; the batch is given a
    // pointer to it in SetUp.
    TestBatchHost host;
    DynamicBatch batch;
    LogCapture log;

private:
    platform::GfxRef<platform::GfxDevice> device_;
    VertexDeclarationTable declarations_;
};

// The layers have 2 + 3 live particles, that is 5 * 6 = 30 vertices or 10 triangles in one call,
// with the dead ones skipped. Nothing may be drawn before the flush, which leaves start at 30 and
// the batch without a kind.
TEST_F(DynamicBatchTest, TwoParticleLayersWithOneMaterialDrawInOneCall) {
    TestMaterial material;
    Billboards first;
    Billboards second;
    fill_layer(first, 2);
    fill_layer(second, 3);
    recorder().clear();
    ASSERT_TRUE(batch.add_particles(first, DynamicBatch::kOrientFacing, &material, false));
    ASSERT_TRUE(batch.add_particles(second, DynamicBatch::kOrientFacing, &material, false));
    EXPECT_TRUE(draws().empty());
    ASSERT_TRUE(batch.flush());
    EXPECT_EQ(draws(), std::vector<std::string>{draw(0, 10)});
    EXPECT_EQ(batch.start, 30);
    EXPECT_EQ(batch.kind, DynamicBatch::kKindNone);
}

// Sharing goes by same_texture, not by the address of the material: the first two are separate
// objects with the same key. They collect 12 vertices, and the third, with key 1, forces these 4
// triangles out before its own are added.
TEST_F(DynamicBatchTest, MaterialsThatDrawAlikeShareARunAndOthersFlushIt) {
    TestMaterial material;
    TestMaterial alike;
    TestMaterial other(1);
    Billboards layer;
    fill_layer(layer, 1);
    recorder().clear();
    ASSERT_TRUE(batch.add_particles(layer, DynamicBatch::kOrientFacing, &material, false));
    ASSERT_TRUE(batch.add_particles(layer, DynamicBatch::kOrientFacing, &alike, false));
    EXPECT_TRUE(draws().empty());
    ASSERT_TRUE(batch.add_particles(layer, DynamicBatch::kOrientFacing, &other, false));
    EXPECT_EQ(draws(), std::vector<std::string>{draw(0, 4)});
    // The new run follows the drawn vertices, in the same buffer.
    EXPECT_EQ(last_lock_flags(), platform::kLockNoOverwrite);
    EXPECT_EQ(batch.start, 12);
    EXPECT_EQ(batch.end, 18);
    ASSERT_TRUE(batch.flush());
    EXPECT_EQ(draws(), (std::vector<std::string>{draw(0, 4), draw(12, 2)}));
}

TEST_F(DynamicBatchTest, MaterialModeModulatesByTheMaterialsColour) {
    TestMaterial material;
    material.diffuse = {1.0f, 0.0f, 0.0f};
    // Above the range on purpose: the factor's alpha byte must stop at 0xFF, giving 0xFFFF0000 for
    // an opaque red.
    material.opacity = 2.0f;
    Billboards layer;
    fill_layer(layer, 1);
    ASSERT_TRUE(batch.add_particles(layer, DynamicBatch::kOrientFacing, &material, false));
    ASSERT_TRUE(batch.flush());
    const RenderStateCache& cache = host.cache;
    EXPECT_EQ(cache.desired_render_state(kStateTextureFactor), 0xFFFF0000u);
    // The texture is modulated first, by the vertex colour's stage, then doubled and multiplied by
    // the material's factor in stage 1. Stage 2 has to be disabled, or stages left over from
    // earlier drawing would go on changing the result.
    EXPECT_EQ(cache.desired_texture_stage_state(0, platform::kTssColorOp), platform::kTopModulate);
    EXPECT_EQ(cache.desired_texture_stage_state(1, platform::kTssColorOp), platform::kTopModulate2x);
    EXPECT_EQ(cache.desired_texture_stage_state(1, platform::kTssColorArg2), platform::kTaTFactor);
    EXPECT_EQ(cache.desired_texture_stage_state(2, platform::kTssColorOp), platform::kTopDisable);
    EXPECT_EQ(host.shader_clears, 1);
    EXPECT_EQ(host.forced, std::vector<bool>{false});
    // After the draw the cache goes back to material colours.
    EXPECT_EQ(cache.desired_render_state(kStateColorVertex), 0u);
    EXPECT_EQ(cache.desired_render_state(kStateAmbientMaterialSource), platform::kMcsMaterial);
    // Wanted and committed states differ here: the flush puts the wanted ones back after drawing,
    // but no commit has followed. The committed values therefore still show what the draw itself
    // used, which other tests below rely on.
    EXPECT_EQ(cache.committed_render_state(kStateColorVertex), 1u);
    EXPECT_EQ(cache.committed_render_state(kStateCullMode), platform::kCullNone);
}

// A run that fills the buffer to the last vertex is still accepted without a draw. Only the next
// three vertices find no room: the full run is drawn, and the buffer is locked with discard, which
// hands over fresh storage so that writing from 0 cannot disturb that draw.
TEST_F(DynamicBatchTest, ASubmissionThatDoesNotFitFlushesAndRestartsAtZero) {
    ASSERT_TRUE(add_plain(DynamicBatch::kCapacity - 3));
    ASSERT_TRUE(add_plain(3));
    EXPECT_EQ(last_lock_flags(), platform::kLockNoOverwrite);
    EXPECT_EQ(batch.end, DynamicBatch::kCapacity);
    recorder().clear();
    ASSERT_TRUE(add_plain(3));
    EXPECT_EQ(draws(), std::vector<std::string>{draw(0, DynamicBatch::kCapacity / 3)});
    EXPECT_EQ(last_lock_flags(), platform::kLockDiscard);
    EXPECT_EQ(batch.start, 0);
    EXPECT_EQ(batch.end, 3);
}

// The device learns of the vertices each submission wrote, not of the whole
// buffer: appends lock with no-overwrite, and so does a run of another source,
// after the vertices drawn before it.
TEST_F(DynamicBatchTest, SubmissionsLockOnlyTheVerticesTheyWrite) {
    constexpr uint32_t kStride = DynamicBatch::kVertexStride;
    // A state of its own, where the other steps pass null, so moving to it and back changes the
    // source and ends the run twice.
    const BatchTextureState opaque{nullptr, nullptr, 0, 0, BatchTextureState::kModeFixed, 0.0f, false};
    std::vector<Vector3> positions(12, Vector3{1.0f, 2.0f, 3.0f});
    struct Step {
        const char* what;
        int32_t count;
        const BatchTextureState* state;
        // The start of each step is the sum of the counts before it: 0, 6, 6 + 3 = 9, 9 + 12 = 21,
        // 21 + 3 = 24. Ending a run does not break the series.
        uint32_t begin;  // in vertices
        platform::BufferResource::DirtyKind kind;
    };
    const Step steps[] = {
        {"first run", 6, nullptr, 0, platform::BufferResource::kDirtyAppended},
        {"appended", 3, nullptr, 6, platform::BufferResource::kDirtyAppended},
        {"appended again", 12, nullptr, 9, platform::BufferResource::kDirtyAppended},
        {"another source", 3, &opaque, 21, platform::BufferResource::kDirtyAppended},
        {"the first source again", 6, nullptr, 24, platform::BufferResource::kDirtyAppended},
    };
    uint32_t begin = 0;
    uint32_t end = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(batch.add_triangles(nullptr, nullptr, positions.data(), step.count, nullptr, 0, nullptr,
                                        step.state));
        platform::BufferResource& buffer = *batch.vertex_buffer.vertex_buffer();
        // Starts as the kind that is not expected, so the call must write it.
        platform::BufferResource::DirtyKind kind = platform::BufferResource::kDirtyWritten;
        // Takes the range after every submission, so each step is compared with its own bytes
        // alone. The limits are in bytes: the second step covers from 6 to 9 times the stride.
        ASSERT_TRUE(buffer.take_dirty_range(begin, end, kind));
        EXPECT_EQ(step.begin * kStride, begin);
        EXPECT_EQ((step.begin + static_cast<uint32_t>(step.count)) * kStride, end);
        EXPECT_EQ(step.kind, kind);
        // Reads the last vertex of the step, to show that the data reached the far end of the
        // reported range.
        EXPECT_EQ(1.0f, vertex(static_cast<int32_t>(step.begin) + step.count - 1).position.x);
    }
}

TEST_F(DynamicBatchTest, MoreThanTheBufferHoldsIsRefusedAndDrawsNothing) {
    ASSERT_TRUE(add_plain(6));
    recorder().clear();
    // Too large even for an empty buffer, so flushing would not help. It must be refused before
    // anything happens: the six pending vertices are neither drawn nor lost.
    EXPECT_FALSE(add_plain(DynamicBatch::kCapacity + 3));
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(batch.end, 6);

    // As many particles as would overflow it are refused before any room is taken.
    Billboards layer;
    // One particle more than fits. The division rounds down, so (kCapacity / 6 + 1) * 6 is greater
    // than kCapacity whatever its remainder.
    layer.resize_exact(DynamicBatch::kCapacity / 6 + 1);
    for (ParticleBillboard& p : layer) p = particle({0, 0, 1}, 1, 1);
    TestMaterial material;
    EXPECT_FALSE(batch.add_particles(layer, DynamicBatch::kOrientFacing, &material, false));
    EXPECT_EQ(batch.end, 6);
}

// An empty flush is a success and must not touch the device at all, not even to commit states.
// That holds for a batch never used and for one whose run has just been drawn.
TEST_F(DynamicBatchTest, FlushWithNothingPendingSendsNothing) {
    recorder().clear();
    EXPECT_TRUE(batch.flush());
    EXPECT_TRUE(recorder().calls().empty());
    ASSERT_TRUE(add_plain(3));
    ASSERT_TRUE(batch.flush());
    recorder().clear();
    EXPECT_TRUE(batch.flush());
    EXPECT_TRUE(recorder().calls().empty());
}

// Screen particles, overlay quads and 3D particles need different states, so each change of mode
// has to draw what is pending. The number of draws rises by one at each of the three changes; the
// last one keeps the material and differs only in the final argument.
TEST_F(DynamicBatchTest, SwitchingBetweenScreenParticlesAndOverlayQuadsFlushes) {
    TestMaterial material;
    Billboards layer;
    fill_layer(layer, 1);
    OverlayQuad item;
    recorder().clear();
    ASSERT_TRUE(batch.add_particles(layer, DynamicBatch::kOrientFacing, &material, true));
    EXPECT_TRUE(batch.flags & DynamicBatch::k2dMode);
    ASSERT_TRUE(batch.add_overlay_quad(item, -1));
    EXPECT_FALSE(batch.flags & DynamicBatch::k2dMode);
    EXPECT_EQ(draws().size(), 1u);
    ASSERT_TRUE(batch.add_particles(layer, DynamicBatch::kOrientFacing, &material, true));
    EXPECT_EQ(draws().size(), 2u);
    // 3D particles after 2D ones flush as well, even with the same material.
    ASSERT_TRUE(batch.add_particles(layer, DynamicBatch::kOrientFacing, &material, false));
    EXPECT_EQ(draws().size(), 3u);
}

TEST_F(DynamicBatchTest, FacingBillboardsAreBuiltAroundTheCentre) {
    TestMaterial material;
    Billboards layer;
    ParticleBillboard p = particle({0.0f, 0.0f, 10.0f}, 1.0f, 2.0f);
    // The expected colour 0x7F0000FF comes from these: alpha 0.5 * 255 = 127.5 is cut to 0x7F,
    // blue is full, and red and green are 0.
    p.color = {0.0f, 0.0f, 1.0f};
    p.alpha = 0.5f;
    // The texture runs from the offset to offset plus scale: u from 0.5 to 1 and v from 0 to 0.25.
    // Both fall as x and y rise, so the corner (-1, -2) has the largest pair, (1, 0.25).
    p.texture_scale = {0.5f, 0.25f};
    p.texture_offset = {0.5f, 0.0f};
    layer.append(p);
    ASSERT_TRUE(batch.add_particles(layer, DynamicBatch::kOrientFacing, &material, false));

    // The camera sits at the origin looking along z: across is x, along is y.
    const float expected[6][2] = {{-1, -2}, {-1, 2}, {1, -2}, {1, 2}, {1, -2}, {-1, 2}};
    const float uv[6][2] = {{1, 0.25f}, {1, 0}, {0.5f, 0.25f}, {0.5f, 0}, {0.5f, 0.25f}, {1, 0}};
    for (int k = 0; k < 6; ++k) {
        const BatchVertex v = vertex(k);
        EXPECT_FLOAT_EQ(v.position.x, expected[k][0]) << k;
        EXPECT_FLOAT_EQ(v.position.y, expected[k][1]) << k;
        EXPECT_FLOAT_EQ(v.position.z, 10.0f) << k;
        EXPECT_FLOAT_EQ(v.uv0.x, uv[k][0]) << k;
        EXPECT_FLOAT_EQ(v.uv0.y, uv[k][1]) << k;
        EXPECT_EQ(v.color, 0x7F0000FFu) << k;
    }
}

TEST_F(DynamicBatchTest, ScreenParticlesUseHundredthsOfTheVirtualScreen) {
    TestMaterial material;
    Billboards layer;
    // Positions are scaled by 100, and y is turned over within a height of 768: x becomes 5 * 100
    // = 500 and y becomes 768 - 2 * 100 = 568.
    layer.append(particle({5.0f, 2.0f, 0.0f}, 1.0f, 1.0f));
    ASSERT_TRUE(batch.add_particles(layer, DynamicBatch::kOrientDirected, &material, true));
    // Direction 0: a point at the centre, y upwards on the screen.
    const BatchVertex v = vertex(0);
    EXPECT_FLOAT_EQ(v.position.x, 500.0f);
    EXPECT_FLOAT_EQ(v.position.y, 568.0f);
    EXPECT_FLOAT_EQ(v.position.z, 0.0f);
}

TEST_F(DynamicBatchTest, UprightParticlesDoNotDependOnThePreviousParticle) {
    TestMaterial material;
    Billboards layer;
    ParticleBillboard p = particle({0.0f, 0.0f, 5.0f}, 1.0f, 2.0f);
    p.direction = {1.0f, 0.0f, 0.0f};
    layer.append(p);
    ASSERT_TRUE(batch.add_particles(layer, DynamicBatch::kOrientUpright, &material, false));
    std::vector<BatchVertex> alone;
    // Copied out while the first run is in place, so the comparison does not depend on what later
    // submissions do to the buffer.
    for (int k = 0; k < 6; ++k) alone.push_back(vertex(k));

    // The same particle after another one in the same layer.
    Billboards pair;
    // Differs from the tested particle in place, size and direction, so anything carried over from
    // it would move the vertices compared below.
    ParticleBillboard before = particle({3.0f, 3.0f, 3.0f}, 4.0f, 4.0f);
    before.direction = {0.0f, 0.0f, 1.0f};
    pair.append(before);
    pair.append(p);
    ASSERT_TRUE(batch.request_flush());
    ASSERT_TRUE(batch.add_particles(pair, DynamicBatch::kOrientUpright, &material, false));
    for (int k = 0; k < 6; ++k) {
        // The pair is a run of its own after the requested flush; the first six vertices from its
        // start belong to the other particle, the next six to the one compared.
        const BatchVertex v = vertex(batch.start + 6 + k);
        EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y) &&
                    std::isfinite(v.position.z));
        EXPECT_FLOAT_EQ(v.position.x, alone[k].position.x) << k;
        EXPECT_FLOAT_EQ(v.position.y, alone[k].position.y) << k;
        EXPECT_FLOAT_EQ(v.position.z, alone[k].position.z) << k;
    }
    // Along the direction, across it in the horizontal plane.
    EXPECT_FLOAT_EQ(alone[0].position.x, -2.0f);
    EXPECT_FLOAT_EQ(std::fabs(alone[0].position.z - 5.0f), 1.0f);
}

// Orientations are built from normalised vectors, and normalising one of zero length would divide
// by zero and give vertices that are not numbers. Each of the values 0 to 5 has to find a
// substitute.
TEST_F(DynamicBatchTest, EveryOrientationGivesFiniteVerticesForStillParticles) {
    TestMaterial material;
    for (int32_t orientation = 0; orientation <= 5; ++orientation) {
        Billboards layer;
        // No direction, no velocity, at the camera: every vector is zero-length.
        layer.append(particle({0.0f, 0.0f, 0.0f}, 1.0f, 1.0f));
        ASSERT_TRUE(batch.request_flush());
        ASSERT_TRUE(batch.add_particles(layer, orientation, &material, false)) << orientation;
        for (int k = 0; k < 6; ++k) {
            // Counts back from end, since each pass adds six vertices behind those of the pass
            // before.
            const BatchVertex v = vertex(batch.end - 6 + k);
            EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y) &&
                        std::isfinite(v.position.z))
                << orientation;
        }
    }
}

TEST_F(DynamicBatchTest, LayersWithoutLiveParticlesAddNothing) {
    TestMaterial material;
    Billboards layer;
    layer.append(ParticleBillboard());
    // Nothing to add counts as false here, the same result as a refusal, so callers cannot take it
    // for an error alone.
    EXPECT_FALSE(batch.add_particles(layer, DynamicBatch::kOrientFacing, &material, false));
    EXPECT_EQ(batch.end, 0);
}

TEST_F(DynamicBatchTest, OverlayQuadsArePlacedRotatedAndWidened) {
    OverlayQuad item;
    item.position = {100.0f, 50.0f};
    item.size = {200.0f, 100.0f};
    item.color = {1.0f, 1.0f, 1.0f};
    item.alpha = 1.0f;
    // The -1 asks for the item as a whole instead of one of its frames. Position is the upper left
    // corner in texture terms: (100, 50) plus the size (200, 100) gives (300, 150), where both
    // coordinates reach 1.
    ASSERT_TRUE(batch.add_overlay_quad(item, -1));
    const float corners[6][2] = {{100, 50}, {100, 150}, {300, 50}, {100, 150}, {300, 50}, {300, 150}};
    const float uvs[6][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int k = 0; k < 6; ++k) {
        const BatchVertex v = vertex(k);
        EXPECT_FLOAT_EQ(v.position.x, corners[k][0]) << k;
        EXPECT_FLOAT_EQ(v.position.y, corners[k][1]) << k;
        EXPECT_FLOAT_EQ(v.uv0.x, uvs[k][0]) << k;
        EXPECT_FLOAT_EQ(v.uv1.y, uvs[k][1]) << k;
        EXPECT_EQ(v.color, 0xFFFFFFFFu) << k;
    }

    // A quarter turn about the pivot on a wide screen: x is stretched by 4/3
    // after the turn, y pressed by 3/4.
    host.aspect = 16.0f / 9.0f;
    item.angle = 90.0f;
    item.pivot = {0.0f, 0.0f};
    item.position = {0.0f, 0.0f};
    item.size = {10.0f, 10.0f};
    ASSERT_TRUE(batch.add_overlay_quad(item, -1));
    // The quads collect in one run, so this one begins at vertex 6. The turn takes (10, 10) to
    // (-10, 10). The screen is (16 / 9) / (4 / 3) = 4 / 3 wider than the basic shape; the results
    // are -10 * 3 / 4 = -7.5 and 10 * 4 / 3 = 13.3333.
    const BatchVertex far = vertex(6 + 5);  // the corner (10, 10)
    EXPECT_NEAR(far.position.x, -7.5f, 1e-4f);
    EXPECT_NEAR(far.position.y, 13.3333f, 1e-3f);

    // Screen-fixed items keep their shape.
    item.screen_fixed = true;
    ASSERT_TRUE(batch.add_overlay_quad(item, -1));
    // The same quad without the correction: only the turn is left, and (10, 10) lands on (-10,
    // 10).
    const BatchVertex fixed = vertex(12 + 5);
    EXPECT_NEAR(fixed.position.x, -10.0f, 1e-4f);
    EXPECT_NEAR(fixed.position.y, 10.0f, 1e-4f);
}

TEST_F(DynamicBatchTest, OverlayFramesUseTheirRectanglesAndUnknownFramesAreRefused) {
    OverlayQuad item;
    item.size = {10.0f, 10.0f};
    OverlayQuadFrame frame;
    // Frame edges are measured from the middle of the item in units of its size, so half a size is
    // added: 0 gives (0 + 0.5) * 10 = 5, 0.5 gives 10 and 1.5 gives 20. An edge may lie outside
    // the item.
    frame.rect = {0.0f, 0.0f, 0.5f, 1.5f};
    frame.texture_rect = {0.25f, 0.5f, 0.75f, 1.0f};
    item.frames.append(frame);
    ASSERT_TRUE(batch.add_overlay_quad(item, 0));
    const BatchVertex first = vertex(0);
    const BatchVertex last = vertex(5);
    EXPECT_FLOAT_EQ(first.position.x, 5.0f);
    EXPECT_FLOAT_EQ(last.position.x, 10.0f);
    EXPECT_FLOAT_EQ(last.position.y, 20.0f);
    EXPECT_FLOAT_EQ(first.uv0.x, 0.25f);
    EXPECT_FLOAT_EQ(last.uv1.y, 1.0f);

    // With one frame, 0 is the only valid index. The refusal is logged and leaves end at 6, so the
    // quad added before is not harmed.
    EXPECT_FALSE(batch.add_overlay_quad(item, 1));
    EXPECT_TRUE(log.contains("Overlay image has no frame 1 of 1"));
    EXPECT_EQ(batch.end, 6);
}

TEST_F(DynamicBatchTest, StillFrameEntriesWithEqualStatesDrawTogetherAndTheBatchEmpties) {
    StillFrameDrawEntry plain;
    plain.width = 10.0f;
    plain.height = 10.0f;
    StillFrameDrawEntry text = plain;
    // Two elements with default boxes: the entry then gives one quad for each element instead of
    // one for itself.
    auto elements = std::make_shared<TextElementList>(2);
    text.text = elements;
    StillFrameDrawEntry additive = plain;
    additive.state.first_flags = BatchTextureState::kAdditive;
    StillFrameBatch entries = {plain, text, additive};
    recorder().clear();
    EXPECT_TRUE(batch.draw_still_frame_batch(entries));
    // The plain quad and one quad per text element in one run, then the additive
    // one after them.
    EXPECT_EQ(draws(), (std::vector<std::string>{draw(0, 6), draw(18, 2)}));
    EXPECT_TRUE(entries.empty());
    // The texture states belong to the entries, which are gone by now, so the batch must not keep
    // a pointer to one of them.
    EXPECT_EQ(batch.texture_state, nullptr);
    EXPECT_EQ(host.pass.blend_mode, PassState::kBlendAdditive);
    // An empty batch draws nothing and succeeds.
    recorder().clear();
    EXPECT_TRUE(batch.draw_still_frame_batch(entries));
    EXPECT_TRUE(draws().empty());
}

TEST_F(DynamicBatchTest, StillFrameEntriesArePlacedTurnedAndSampledThroughTheirTransforms) {
    StillFrameDrawEntry entry;
    entry.x = 100.0f;
    entry.y = 50.0f;
    entry.width = 20.0f;
    entry.height = 10.0f;
    // The arguments are an offset and a scale for each axis. The far corner samples 0.5 + 0.25 =
    // 0.75 in u and 0.25 + 0.5 = 0.75 in v; with the second transform it reaches 0 + 2 = 2.
    entry.texture_transform[0] = still_frame_texture_transform(0.5f, 0.25f, 0.25f, 0.5f);
    entry.texture_transform[1] = still_frame_texture_transform(0.0f, 0.0f, 2.0f, 2.0f);
    entry.red = entry.green = entry.blue = 0.5f;
    entry.alpha = 0.5f;
    StillFrameBatch entries = {entry};
    ASSERT_TRUE(batch.draw_still_frame_batch(entries));
    EXPECT_EQ(vertex(0).position.x, 100.0f);
    EXPECT_EQ(vertex(0).position.y, 50.0f);
    EXPECT_EQ(vertex(5).position.x, 120.0f);
    EXPECT_EQ(vertex(5).position.y, 60.0f);
    EXPECT_FLOAT_EQ(vertex(0).uv0.x, 0.5f);
    EXPECT_FLOAT_EQ(vertex(5).uv0.x, 0.75f);
    EXPECT_FLOAT_EQ(vertex(5).uv0.y, 0.75f);
    EXPECT_FLOAT_EQ(vertex(5).uv1.x, 2.0f);
    // Half opacity is 127.5 out of 255 and is cut down to 0x7F, the same rounding as for
    // particles.
    EXPECT_EQ(vertex(0).color >> 24, 0x7Fu);

    // A text element covers its box corners and samples its glyph, both
    // given left, top, right, bottom.
    StillFrameDataItemTextElement glyph;
    glyph.x0 = -0.5f;
    glyph.y0 = -0.5f;
    // Glyph boxes are measured from the middle of the entry: the corner (0, 0.5) becomes (0.5, 1)
    // of its size, so x is 100 + 0.5 * 20 = 110 and y is 50 + 1 * 10 = 60.
    glyph.x1 = 0.0f;
    glyph.y1 = 0.5f;
    const float texture[4] = {0.125f, 0.25f, 0.5f, 0.75f};
    std::copy(texture, texture + 4, glyph.texture);
    entry.text = std::make_shared<TextElementList>(1, glyph);
    entry.texture_transform[0] = still_frame_texture_transform(0.0f, 0.0f, 1.0f, 1.0f);
    // Drawing has emptied the list, so it is filled again with the changed entry.
    entries = {entry};
    ASSERT_TRUE(batch.draw_still_frame_batch(entries));
    const int32_t at = batch.end - 6;
    EXPECT_EQ(vertex(at + 5).position.x, 110.0f);
    EXPECT_EQ(vertex(at + 5).position.y, 60.0f);
    EXPECT_FLOAT_EQ(vertex(at).uv0.x, 0.125f);
    EXPECT_FLOAT_EQ(vertex(at).uv0.y, 0.25f);
    EXPECT_FLOAT_EQ(vertex(at + 5).uv0.x, 0.5f);
    EXPECT_FLOAT_EQ(vertex(at + 5).uv0.y, 0.75f);
    // The second transform is still the doubling one from above, which takes 0.5 to 1.
    EXPECT_FLOAT_EQ(vertex(at + 5).uv1.x, 1.0f);
}

TEST_F(DynamicBatchTest, StillFrameStatesCompareTexturesFlagsAndPostEffects) {
    TextureRef white;
    white.set(TextureRef::kKind2D, "white", 0, 0, 0);
    StillFrameDrawEntry a;
    a.state.first = &white;
    StillFrameDrawEntry b = a;
    // Order and position may differ between entries that draw together; only what changes the
    // device's state separates them.
    b.order = 7;
    b.x = 300.0f;
    EXPECT_TRUE(DynamicBatch::same_still_frame_state(a, b));
    const struct {
        const char* what;
        // Each case changes a single field of a copy, so a failure names the comparison that is
        // missing. The lambdas capture nothing, which is what allows them to be plain function
        // pointers.
        void (*change)(StillFrameDrawEntry&);
    } cases[] = {
        {"flags", [](StillFrameDrawEntry& e) { e.state.first_flags = BatchTextureState::kAdditive; }},
        {"mask flags", [](StillFrameDrawEntry& e) { e.state.second_flags = BatchTextureState::kAddressU; }},
        {"post effect", [](StillFrameDrawEntry& e) { e.state.mode = 2; }},
        {"power", [](StillFrameDrawEntry& e) { e.state.parameter = 0.5f; }},
        {"opaque", [](StillFrameDrawEntry& e) { e.state.blended = false; }},
        {"no texture", [](StillFrameDrawEntry& e) { e.state.first = nullptr; }},
    };
    for (const auto& c : cases) {
        StillFrameDrawEntry changed = a;
        c.change(changed);
        EXPECT_FALSE(DynamicBatch::same_still_frame_state(a, changed)) << c.what;
    }
    white.release(false);
}

// The mode decides between two ways of drawing. Mode 1 asks the host for overlay slot 26, passes
// the parameter on and forces the commit; a default state is set up with fixed texture stages and
// an unforced one. Both runs go through the same host, so the second check of forced lists both.
TEST_F(DynamicBatchTest, TextureStateModesPickTheOverlayShaderOrTheFixedStages) {
    BatchTextureState state;
    state.mode = 1;
    state.parameter = 0.5f;
    const Vector3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint32_t color = 0xFFFFFFFFu;
    ASSERT_TRUE(batch.add_triangles(nullptr, nullptr, positions, 3, &color, 1, nullptr, &state));
    ASSERT_TRUE(batch.flush());
    EXPECT_EQ(host.overlay_slots, std::vector<int32_t>{26});
    EXPECT_EQ(host.overlay_parameters, std::vector<float>{0.5f});
    EXPECT_EQ(host.forced, std::vector<bool>{true});
    EXPECT_EQ(host.pass.alpha_mode, PassState::kAlphaSmooth);
    EXPECT_EQ(host.pass.depth_function, PassState::kDepthAlways);
    EXPECT_EQ(host.cache.committed_render_state(kStateZFunc), platform::kCmpAlways);

    BatchTextureState fixed;
    ASSERT_TRUE(batch.add_triangles(nullptr, nullptr, positions, 3, &color, 1, nullptr, &fixed));
    ASSERT_TRUE(batch.flush());
    EXPECT_EQ(host.forced, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.cache.desired_texture_stage_state(0, platform::kTssColorOp), platform::kTopModulate2x);
    // No first texture, so no alpha of its own: the vertex alpha is taken.
    EXPECT_EQ(host.cache.desired_texture_stage_state(0, platform::kTssAlphaOp), platform::kTopSelectArg1);
    EXPECT_EQ(host.cache.desired_texture_stage_state(1, platform::kTssColorOp), platform::kTopDisable);
}

// The overlay's images are modulated doubled by their colour: a run whose every
// vertex is an opaque half grey shows a texture with alpha as it is (the
// post-processing items' colour); any other run keeps the doubled modulation.
TEST_F(DynamicBatchTest, AnOpaqueHalfGreyRunShowsItsTexelsAsTheyAre) {
    FakeTextureHandler with_alpha("effect", nullptr);
    // The flag is set on one fake and cleared on the other instead of trusting the default,
    // because the choice of stage operations hangs on it.
    with_alpha.state_flags |= DXTextureHandler::kStateHasAlpha;
    FakeTextureHandler without_alpha("plain", nullptr);
    without_alpha.state_flags &= ~DXTextureHandler::kStateHasAlpha;
    TextureRef alpha_ref;
    alpha_ref.handler = &with_alpha;
    alpha_ref.in_use = 1;
    TextureRef plain_ref;
    plain_ref.handler = &without_alpha;
    plain_ref.in_use = 1;
    struct Case {
        const char* name;
        TextureRef* texture;
        // Either one colour for the whole run or one for each of its three vertices; the size of
        // the list is passed on as the colour count.
        std::vector<uint32_t> colors;
        uint32_t color_op;
        uint32_t alpha_op;
    };
    // Doubling a half grey gives back nearly the texel: 2 * 127 / 255 is 0.996, and 2 * 128 / 255
    // is just above 1. Both roundings therefore count as half grey. Alpha has to be full and each
    // of the three colour channels must match, and that in every vertex.
    const Case cases[] = {
        {"white", &alpha_ref, {0xFFFFFFFFu}, platform::kTopModulate2x, platform::kTopModulate},
        {"half grey, rounded down",
         &alpha_ref,
         {0xFF7F7F7Fu},
         platform::kTopSelectArg1,
         platform::kTopSelectArg1},
        {"half grey, rounded up",
         &alpha_ref,
         {0xFF808080u},
         platform::kTopSelectArg1,
         platform::kTopSelectArg1},
        {"half grey, half transparent",
         &alpha_ref,
         {0x807F7F7Fu},
         platform::kTopModulate2x,
         platform::kTopModulate},
        {"half grey but one channel",
         &alpha_ref,
         {0xFF7F7F00u},
         platform::kTopModulate2x,
         platform::kTopModulate},
        {"one vertex of another colour",
         &alpha_ref,
         {0xFF7F7F7Fu, 0xFF7F7F7Fu, 0xFFFFFFFFu},
         platform::kTopModulate2x,
         platform::kTopModulate},
        {"a texture without alpha",
         &plain_ref,
         {0xFF7F7F7Fu},
         platform::kTopModulate2x,
         platform::kTopSelectArg1},
    };
    const Vector3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Each case's run follows the one before in the same buffer.
    for (const Case& c : cases) {
        BatchTextureState state;
        state.first = c.texture;
        ASSERT_TRUE(batch.add_triangles(nullptr, nullptr, positions, 3, c.colors.data(),
                                        static_cast<int32_t>(c.colors.size()), nullptr, &state));
        ASSERT_TRUE(batch.flush());
        const RenderStateCache& cache = host.cache;
        EXPECT_EQ(cache.desired_texture_stage_state(0, platform::kTssColorOp), c.color_op) << c.name;
        EXPECT_EQ(cache.desired_texture_stage_state(0, platform::kTssAlphaOp), c.alpha_op) << c.name;
        // Only these cases take colour and alpha from the texture. The texture without alpha
        // selects a single argument for its alpha too, but keeps the doubled colour, so it is left
        // out of this check.
        if (c.color_op == platform::kTopSelectArg1) {
            EXPECT_EQ(cache.desired_texture_stage_state(0, platform::kTssColorArg1), platform::kTaTexture)
                << c.name;
            EXPECT_EQ(cache.desired_texture_stage_state(0, platform::kTssAlphaArg1), platform::kTaTexture)
                << c.name;
        }
    }
    // A grey run appended to a white one of the same state draws with it, doubled.
    BatchTextureState state;
    state.first = &alpha_ref;
    const uint32_t white = 0xFFFFFFFFu;
    const uint32_t grey = 0xFF7F7F7Fu;
    ASSERT_TRUE(batch.add_triangles(nullptr, nullptr, positions, 3, &white, 1, nullptr, &state));
    // The state is the same, so this joins the pending white run. The choice is made for the run
    // as a whole: one vertex that is not half grey is enough to keep the doubling for all of them.
    ASSERT_TRUE(batch.add_triangles(nullptr, nullptr, positions, 3, &grey, 1, nullptr, &state));
    ASSERT_TRUE(batch.flush());
    EXPECT_EQ(host.cache.desired_texture_stage_state(0, platform::kTssColorOp), platform::kTopModulate2x);
    // The references were filled by hand with handlers that live on the stack; this takes them out
    // again before either goes out of scope.
    alpha_ref.handler = nullptr;
    plain_ref.handler = nullptr;
}

TEST_F(DynamicBatchTest, AnUnblendedTextureStateDrawsOpaqueWithoutAlphaTestOrDepthWrites) {
    struct Case {
        const char* name;
        bool blended;
        uint32_t flags;
        uint32_t blend;
        uint32_t alpha_test;
        uint32_t destination;
    };
    // Blending off also means alpha test off and a destination factor of zero, and it takes
    // precedence over the additive flag. Depth is the same in each case: no writes, and a test
    // that passes.
    const Case cases[] = {
        {"blended", true, 0, 1, 1, platform::kBlendInvSrcAlpha},
        {"additive", true, BatchTextureState::kAdditive, 1, 1, platform::kBlendOne},
        {"opaque", false, 0, 0, 0, platform::kBlendZero},
        {"opaque wins over additive", false, BatchTextureState::kAdditive, 0, 0, platform::kBlendZero},
    };
    const Vector3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint32_t color = 0xFFFFFFFFu;
    for (const Case& c : cases) {
        BatchTextureState state;
        state.blended = c.blended;
        state.first_flags = c.flags;
        ASSERT_TRUE(batch.add_triangles(nullptr, nullptr, positions, 3, &color, 1, nullptr, &state));
        ASSERT_TRUE(batch.flush());
        const RenderStateCache& cache = host.cache;
        // Reads the committed values, as these still hold what the draw used, while the wanted
        // ones have been put back.
        EXPECT_EQ(cache.committed_render_state(kStateAlphaBlendEnable), c.blend) << c.name;
        EXPECT_EQ(cache.committed_render_state(kStateAlphaTestEnable), c.alpha_test) << c.name;
        EXPECT_EQ(cache.committed_render_state(kStateDestBlend), c.destination) << c.name;
        EXPECT_EQ(cache.committed_render_state(kStateZWriteEnable), 0u) << c.name;
        EXPECT_EQ(cache.committed_render_state(kStateZFunc), platform::kCmpAlways) << c.name;
    }
}

// A smooth alpha test at 1 drops next to nothing a blend by alpha would show;
// one that drops more, or under another blend, does.
TEST_F(DynamicBatchTest, TheRenderCoresOwnItemBlendedByAlphaGoesWithoutTheSmoothAlphaTest) {
    struct Case {
        const char* name;
        uint32_t flags;
        float smooth;
        uint32_t alpha_test;
    };
    constexpr uint32_t kOwn = BatchTextureState::kBit12;
    // Three things must come together to skip the alpha test: the flag marking the item, a blend
    // by alpha or premultiplied, and a smooth threshold of no more than 1. Each of the cases
    // expecting 1 breaks one of them. Blending stays on throughout.
    const Case cases[] = {
        {"own item by alpha", kOwn, 1.0f, 0},
        {"own item by alpha, the test at 0", kOwn, 0.0f, 0},
        {"own item by alpha, a test that drops more", kOwn, 3.0f, 1},
        {"own item additive", kOwn | BatchTextureState::kAdditive, 1.0f, 1},
        {"own item premultiplied", kOwn | BatchTextureState::kPremultiplied, 1.0f, 0},
        {"another item by alpha", 0, 1.0f, 1},
    };
    const Vector3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint32_t color = 0xFFFFFFFFu;
    for (const Case& c : cases) {
        render_settings().alpha.alpha_smooth = c.smooth;
        BatchTextureState state;
        state.first_flags = c.flags;
        ASSERT_TRUE(batch.add_triangles(nullptr, nullptr, positions, 3, &color, 1, nullptr, &state));
        ASSERT_TRUE(batch.flush());
        EXPECT_EQ(host.cache.committed_render_state(kStateAlphaTestEnable), c.alpha_test) << c.name;
        EXPECT_EQ(host.cache.committed_render_state(kStateAlphaBlendEnable), 1u) << c.name;
    }
    // The settings are shared by the whole program, so the changed threshold is put back to its
    // default for the tests that follow.
    render_settings().alpha = AlphaSettings();
}

// The render core's effects' item, alone over the whole screen, is handed to
// the device as the back buffer's overlay instead of drawn; any other entry,
// or that one where the overlay would not show what its draw shows, is drawn.
TEST_F(DynamicBatchTest, TheEffectsItemBecomesTheBackBuffersOverlayWhereItDrawsAlike) {
    platform::GfxDevice& gfx = *host.cache.device();
    FakeTextureHandler effect("effect", &gfx);
    FakeTextureHandler other("other", &gfx);
    ASSERT_TRUE(effect.allocate());
    ASSERT_TRUE(other.allocate());
    TextureRef effect_ref;
    effect_ref.handler = &effect;
    effect_ref.in_use = 1;
    TextureRef other_ref;
    other_ref.handler = &other;
    other_ref.in_use = 1;
    StillFrameDrawEntry item;
    // Together with the default position of the entry, this covers the virtual screen of 1024 by
    // 768, which the overlay needs.
    item.width = 1024.0f;
    item.height = 768.0f;
    item.state.first = &effect_ref;
    item.state.first_flags = BatchTextureState::kBit12 | BatchTextureState::kPremultiplied;
    platform::GfxRef<platform::Surface> target;
    ASSERT_EQ(platform::kOk, gfx.create_render_target(16, 16, platform::kFormatA8R8G8B8,
                                                      platform::kMultiSampleNone, 0, false, target));
    platform::GfxRef<platform::Surface> back_buffer;
    ASSERT_EQ(platform::kOk, gfx.get_back_buffer(0, 0, platform::kBackBufferMono, back_buffer));

    struct Case {
        const char* name;
        // A std::function and not a function pointer, because one of the cases captures the second
        // texture.
        std::function<void(StillFrameBatch&)> change;
        bool folded;
        float smooth = 1.0f;
        platform::Surface* into = nullptr;
    };
    // Apart from the first two, each case breaks one condition: the blend, the alpha threshold,
    // the flag, the named texture, the size, the colour, being alone in the list, or the back
    // buffer as target. The colour case shows that a red of 1 is already a tint.
    const Case cases[] = {
        {"premultiplied", [](StillFrameBatch&) {}, true},
        {"by alpha", [](StillFrameBatch& b) { b[0].state.first_flags = BatchTextureState::kBit12; }, true},
        {"by alpha, with a smooth test that drops more",
         [](StillFrameBatch& b) { b[0].state.first_flags = BatchTextureState::kBit12; }, false, 3.0f},
        {"additive",
         [](StillFrameBatch& b) {
             b[0].state.first_flags = BatchTextureState::kBit12 | BatchTextureState::kAdditive;
         },
         false},
        {"not the render core's own", [](StillFrameBatch& b) { b[0].state.first_flags = 0; }, false},
        {"another texture", [&](StillFrameBatch& b) { b[0].state.first = &other_ref; }, false},
        {"part of the screen", [](StillFrameBatch& b) { b[0].width = 512.0f; }, false},
        {"tinted", [](StillFrameBatch& b) { b[0].red = 1.0f; }, false},
        {"with another entry", [](StillFrameBatch& b) { b.push_back(b[0]); }, false},
        {"into another target", [](StillFrameBatch&) {}, false, 1.0f, target.get()},
    };
    for (const Case& c : cases) {
        render_settings().alpha.alpha_smooth = c.smooth;
        // The target is set anew for each case, as the last one draws elsewhere.
        ASSERT_EQ(platform::kOk, gfx.set_render_target(0, c.into ? c.into : back_buffer.get()));
        StillFrameBatch entries = {item};
        c.change(entries);
        // Names the texture whose item may become the overlay; an entry that shows a different one
        // is drawn as usual.
        batch.set_back_buffer_overlay_texture(&effect);
        recorder().clear();
        EXPECT_TRUE(batch.draw_still_frame_batch(entries)) << c.name;
        EXPECT_TRUE(entries.empty()) << c.name;
        EXPECT_EQ(recorder().count("set_back_buffer_overlay"), c.folded ? 1u : 0u) << c.name;
        // Overlay and draw exclude each other: the item must appear in exactly one way, or it
        // would be shown twice or not at all. The list is emptied in both cases.
        EXPECT_EQ(draws().empty(), c.folded) << c.name;
    }
    // Without a texture named, the item is drawn.
    batch.set_back_buffer_overlay_texture(nullptr);
    // The last case left the other target bound. Going back to the back buffer makes the missing
    // texture the only reason for drawing.
    ASSERT_EQ(platform::kOk, gfx.set_render_target(0, back_buffer.get()));
    StillFrameBatch entries = {item};
    recorder().clear();
    EXPECT_TRUE(batch.draw_still_frame_batch(entries));
    EXPECT_EQ(recorder().count("set_back_buffer_overlay"), 0u);
    EXPECT_EQ(draws().size(), 1u);
    render_settings().alpha = AlphaSettings();
}

// Without material or texture state the vertex colour is shown alone, through a single stage.
// Unlike the overlay runs, plain geometry is tested against depth, with less-equal, and lighting
// is off so that the colours arrive unchanged.
TEST_F(DynamicBatchTest, PlainGeometryDrawsWithTheVertexColour) {
    ASSERT_TRUE(add_plain(3));
    ASSERT_TRUE(batch.flush());
    const RenderStateCache& cache = host.cache;
    EXPECT_EQ(cache.desired_texture_stage_state(0, platform::kTssColorOp), platform::kTopSelectArg1);
    EXPECT_EQ(cache.desired_texture_stage_state(0, platform::kTssColorArg1), platform::kTaDiffuse);
    EXPECT_EQ(cache.desired_texture_stage_state(1, platform::kTssColorOp), platform::kTopDisable);
    EXPECT_EQ(cache.committed_render_state(kStateZFunc), platform::kCmpLessEqual);
    EXPECT_EQ(cache.committed_render_state(kStateAlphaBlendEnable), 1u);
    EXPECT_EQ(cache.committed_render_state(kStateLighting), 0u);
    EXPECT_EQ(cache.committed_render_state(kStateAmbient), 0xFFFFFFFFu);
    // Only one colour was passed in; the third vertex has it as well.
    EXPECT_EQ(vertex(2).color, 0xFF00FF00u);
}

TEST_F(DynamicBatchTest, ReleaseDropsTheBufferAndTheNextSubmissionMakesItAgain) {
    ASSERT_TRUE(add_plain(3));
    // Set by hand to show that release clears the mode: the flags are compared as a whole
    // afterwards, and only the flush request may be left.
    batch.flags |= DynamicBatch::k2dMode;
    batch.release();
    EXPECT_FALSE(batch.vertex_buffer.held());
    EXPECT_EQ(batch.flags, DynamicBatch::kFlushRequest);
    EXPECT_EQ(batch.end, 0);
    EXPECT_EQ(batch.kind, DynamicBatch::kKindNone);

    recorder().clear();
    ASSERT_TRUE(add_plain(3));
    EXPECT_TRUE(batch.vertex_buffer.held());
    EXPECT_EQ(recorder().count("create_vertex_buffer"), 1u);
    // A new buffer is begun with a discarding lock at its start, and this also uses up the flush
    // request that release left behind.
    EXPECT_EQ(last_lock_flags(), platform::kLockDiscard);
    EXPECT_EQ(batch.flags & DynamicBatch::kFlushRequest, 0u);
}

TEST_F(DynamicBatchTest, WithoutAHostNothingIsAddedOrDrawn) {
    DynamicBatch alone;
    const Vector3 positions[3] = {};
    EXPECT_FALSE(alone.add_triangles(nullptr, nullptr, positions, 3, nullptr, 0, nullptr, nullptr));
    // Adding fails without a host, but a flush still succeeds, because nothing is pending.
    EXPECT_TRUE(alone.flush());
}

}  // namespace
