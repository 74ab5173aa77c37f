// CPU skinning of a model's copy of a mesh stream: X4MeshAnimInstance::update
// over a 10,000-vertex stream whose every vertex has four weights, against the
// same arithmetic in a plain loop over flat float arrays, the two in turns.
// The target is a ratio of at most 1.5 between the two.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_ratio.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/logger.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_mesh_instance.h"
#include "core/render/device/render_device.h"
#include "platform/gfx/gfx_environment.h"

namespace {

constexpr int32_t kVertices = 10000;
// Bone numbers are stored in a uint8_t, so this can't go above 256.
constexpr int32_t kBones = 32;
constexpr int32_t kWeightedFormat = 5;  // position, normal, uv0, bone indices, four weights

// A small generator of our own, so both loops see the same numbers.
struct Numbers {
    uint32_t state = 12345;
    float next() {
        // The unsigned state wraps modulo 2^32. Bits 16 to 30 give 0 to 32767, so the result runs
        // from 0.0 to 1.0 with both ends included. From 12345 the first state is 2644521496, whose
        // bits give 7584, about 0.2315.
        state = state * 214013u + 2531011u;
        return static_cast<float>((state >> 16) & 0x7FFF) / 32767.0f;
    }
};

// Bone 0 is the identity. Higher bones turn slightly about z and shift: j = 10 gives a = 0.1, axes
// (1, 0.1, 0), (-0.1, 1, 0), (0, 0, 1) and position (0.1, 0.2, 0.3).
Matrix4x3 bone_matrix(int32_t j) {
    const float a = 0.01f * static_cast<float>(j);
    return {{1.0f, a, 0.0f}, {-a, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {a, 2 * a, 3 * a}};
}

// The mesh and its anim instance on the in-memory device.
class SkinnedMesh {
public:
    // An early return leaves ready_ false, and the benchmark checks that before it touches the
    // instance or the stream.
    SkinnedMesh() {
        Logger::set_instance(&logger_);
        IniFile::set_instance(&store_);
        device_.set_create_retry_ms(0);
        RenderDevice::set_instance(&device_);
        if (!device_.initialize() || !device_.create_device()) {
            std::fprintf(stderr, "mesh_skinning_bench: no device\n");
            return;
        }
        platform::gfx_environment().recorder().set_enabled(false);

        Numbers numbers;
        std::unique_ptr<X4MeshStream> stream = create_mesh_stream(kVertices, kWeightedFormat);
        for (int32_t i = 0; i < kVertices; ++i) {
            // Braced values are evaluated left to right, so the draws fall in a fixed order and
            // each run builds the same stream. An extra draw anywhere in this loop shifts all
            // later values.
            stream->set_position(i, {numbers.next(), numbers.next(), numbers.next()});
            stream->set_normal(i, {numbers.next(), numbers.next(), numbers.next()});
            stream->set_uv0(i, {numbers.next(), numbers.next()});
            BoneIndices bones;
            // Scaling by kBones - 1 keeps the index within 0 to 31 even when the draw is exactly
            // 1.0; a draw of 0.5 gives 15. Scaling by kBones would let 1.0 yield 32, one past the
            // last bone.
            for (uint8_t& index : bones.index) index = static_cast<uint8_t>(numbers.next() * (kBones - 1));
            stream->set_bone_indices(i, bones);
            // The weights add up to 1 and none is zero, so the plain loop never stops early and
            // every vertex costs it four bones.
            stream->set_bone_weights(i, {0.4f, 0.3f, 0.2f, 0.1f});
        }
        mesh_.streams.resize_exact(1);
        mesh_.streams[0] = std::move(stream);
        mesh_.sub_meshes.resize_exact(1);
        mesh_.sub_meshes[0].vertex_count = kVertices;
        mesh_.bones.resize_exact(kBones);
        for (int32_t j = 0; j < kBones; ++j) {
            mesh_.bones[j].word = static_cast<uint32_t>(j + 1);
            bones_.push_back(bone_matrix(j));
        }
        for (uint32_t index : {0u, 1u, 2u}) mesh_.indices.append(index);
        mesh_.mesh_flags = X4Mesh::kMeshData;
        instance_ = new X4MeshAnimInstance(&mesh_);
        mesh_.anim_instances.append(instance_);
        // Exactly one stream is required because the timed loop reads streams[0] of the instance.
        ready_ = instance_->allocate("bench", nullptr) && instance_->streams.count() == 1;
        if (!ready_) std::fprintf(stderr, "mesh_skinning_bench: the anim instance does not allocate\n");
    }
    // The instance leaves the mesh first, then the mesh is released while the device is still
    // registered; the global pointers are cleared last, before the members they point to are
    // destroyed.
    ~SkinnedMesh() {
        mesh_.remove_anim_instance(instance_);
        mesh_.release(X4Mesh::kReleaseAll, false);
        RenderDevice::set_instance(nullptr);
        IniFile::set_instance(nullptr);
        Logger::set_instance(nullptr);
    }

    bool ready() const { return ready_; }
    // Valid only when ready() is true, since the pointer stays null if the device could not be
    // made.
    X4MeshAnimInstance& instance() { return *instance_; }
    const X4MeshStream& source() const { return *mesh_.streams[0]; }
    const std::vector<Matrix4x3>& bones() const { return bones_; }

private:
    Logger logger_;
    IniFile store_;
    RenderDevice device_;
    X4Mesh mesh_;
    // Made with new and listed in the mesh's anim_instances. Nothing here deletes it directly; the
    // destructor hands it to remove_anim_instance.
    X4MeshAnimInstance* instance_ = nullptr;
    std::vector<Matrix4x3> bones_;
    bool ready_ = false;
};

SkinnedMesh& skinned_mesh() {
    // Built on the first call and kept until exit, so repeated runs of the benchmark function
    // share one mesh and don't pay for the setup again.
    static SkinnedMesh mesh;
    return mesh;
}

// The same vertices as separate flat arrays, skinned by a plain loop.
struct FlatStream {
    // Vertex i starts at 3 * i in positions and normals, 2 * i in uv, and 4 * i in weights and
    // bones.
    std::vector<float> position, normal, uv, weights;
    std::vector<uint8_t> bones;
    std::vector<float> out_position, out_normal, out_uv;
};

// Reads through the stream's getters, so both sides skin the same input. The output arrays get
// their full size here, which keeps allocation out of the timed loop.
FlatStream flatten(const X4MeshStream& source) {
    FlatStream flat;
    const int32_t n = source.vertex_count();
    flat.position.resize(3 * n);
    flat.normal.resize(3 * n);
    flat.uv.resize(2 * n);
    flat.weights.resize(4 * n);
    flat.bones.resize(4 * n);
    flat.out_position.resize(3 * n);
    flat.out_normal.resize(3 * n);
    flat.out_uv.resize(2 * n);
    for (int32_t i = 0; i < n; ++i) {
        Vector3 p, v;
        Vector2 uv;
        Vector4 w;
        BoneIndices b;
        source.get_position(i, p);
        source.get_normal(i, v);
        source.get_uv0(i, uv);
        source.get_bone_weights(i, w);
        source.get_bone_indices(i, b);
        const float values[] = {p.x, p.y, p.z, v.x, v.y, v.z};
        for (int32_t k = 0; k < 3; ++k) {
            flat.position[3 * i + k] = values[k];
            flat.normal[3 * i + k] = values[3 + k];
        }
        flat.uv[2 * i] = uv.x;
        flat.uv[2 * i + 1] = uv.y;
        const float weights[] = {w.x, w.y, w.z, w.w};
        for (int32_t k = 0; k < 4; ++k) {
            flat.weights[4 * i + k] = weights[k];
            flat.bones[4 * i + k] = b.index[k];
        }
    }
    return flat;
}

// Adds one bone's weighted share, so out must be zeroed before the first bone. m holds the three
// axes, then the position at 9 to 11. With bone 10, w = 0.4 and p = (1, 0, 0), it adds 0.4 * (1 +
// 0.1) = 0.44 to x and 0.4 * (0.1 + 0.2) = 0.12 to y.
inline void add_point(const float* m, float w, const float* p, float* out) {
    out[0] += w * (p[0] * m[0] + p[1] * m[3] + p[2] * m[6] + m[9]);
    out[1] += w * (p[0] * m[1] + p[1] * m[4] + p[2] * m[7] + m[10]);
    out[2] += w * (p[0] * m[2] + p[1] * m[5] + p[2] * m[8] + m[11]);
}
// Leaves out the position row, because a direction must not move with the bone. The sum is not
// normalised afterwards.
inline void add_vector(const float* m, float w, const float* p, float* out) {
    out[0] += w * (p[0] * m[0] + p[1] * m[3] + p[2] * m[6]);
    out[1] += w * (p[0] * m[1] + p[1] * m[4] + p[2] * m[7]);
    out[2] += w * (p[0] * m[2] + p[1] * m[5] + p[2] * m[8]);
}

// One skinning of the flat arrays by the plain loop.
void plain_skinning(SkinnedMesh& mesh, FlatStream& flat, std::vector<float>& palette) {
    // The palette is refilled on every call, so its cost is part of the loop's time. Bone j takes
    // 12 floats from 12 * j: bone 3 fills 36 to 47.
    for (int32_t j = 0; j < kBones; ++j) {
        const Matrix4x3& m = mesh.bones()[j];
        const float rows[] = {m.x_axis.x, m.x_axis.y, m.x_axis.z, m.y_axis.x,   m.y_axis.y,   m.y_axis.z,
                              m.z_axis.x, m.z_axis.y, m.z_axis.z, m.position.x, m.position.y, m.position.z};
        for (int32_t k = 0; k < 12; ++k) palette[12 * j + k] = rows[k];
    }
    for (int32_t i = 0; i < kVertices; ++i) {
        const float* w = &flat.weights[4 * i];
        const uint8_t* b = &flat.bones[4 * i];
        const float* p = &flat.position[3 * i];
        const float* v = &flat.normal[3 * i];
        float* out = &flat.out_position[3 * i];
        float* normal = &flat.out_normal[3 * i];
        // The outputs still hold the previous call's result, and the add functions only
        // accumulate.
        out[0] = out[1] = out[2] = 0.0f;
        normal[0] = normal[1] = normal[2] = 0.0f;
        add_point(&palette[12 * b[0]], w[0], p, out);
        add_vector(&palette[12 * b[0]], w[0], v, normal);
        // The first zero weight ends the vertex: 0.7, 0.3, 0, 0 uses two bones, and a weight after
        // a zero is ignored. The first bone is applied without a test.
        if (w[1] != 0.0f) {
            add_point(&palette[12 * b[1]], w[1], p, out);
            add_vector(&palette[12 * b[1]], w[1], v, normal);
            if (w[2] != 0.0f) {
                add_point(&palette[12 * b[2]], w[2], p, out);
                add_vector(&palette[12 * b[2]], w[2], v, normal);
                // The fourth bone moves the position only. With this stream's weights the normal
                // therefore gathers 0.9 of the total; adding it to the normal as well would change
                // the work being compared.
                if (w[3] != 0.0f) add_point(&palette[12 * b[3]], w[3], p, out);
            }
        }
        flat.out_uv[2 * i] = flat.uv[2 * i];
        flat.out_uv[2 * i + 1] = flat.uv[2 * i + 1];
    }
    // Exposing the pointers and clobbering memory keeps the compiler from dropping stores that
    // nothing reads later.
    benchmark::DoNotOptimize(flat.out_position.data());
    benchmark::DoNotOptimize(flat.out_normal.data());
    benchmark::ClobberMemory();
}

// The instance's update and the plain loop in turns (PairedTimer), a batch of
// each at a time: "ratio" is the update's wall time over the loop's,
// "cpu_ratio" the same in CPU time.
void BM_AnimInstanceUpdateAgainstPlainLoop(benchmark::State& state) {
    SkinnedMesh& mesh = skinned_mesh();
    if (!mesh.ready()) {
        state.SkipWithError("no anim instance");
        return;
    }
    // Flattening and the palette's allocation happen before the loop, outside the timed turns.
    FlatStream flat = flatten(mesh.source());
    std::vector<float> palette(12 * kBones);
    // Both sides run the same number of skinnings per turn, so their times compare like for like.
    constexpr int64_t kUpdatesPerBatch = 5;
    PairedTimer timer;
    for (auto _ : state) {
        timer.turn(
            kUpdatesPerBatch,
            [&] {
                for (int64_t i = 0; i < kUpdatesPerBatch; ++i) {
                    mesh.instance().update(mesh.bones().data(), kBones);
                    benchmark::DoNotOptimize(mesh.instance().streams[0]->data());
                    benchmark::ClobberMemory();
                }
                return true;
            },
            kUpdatesPerBatch,
            [&] {
                for (int64_t i = 0; i < kUpdatesPerBatch; ++i) plain_skinning(mesh, flat, palette);
                return true;
            });
    }
    timer.report(state);
    state.SetItemsProcessed(timer.engine().calls * kVertices);
}
BENCHMARK(BM_AnimInstanceUpdateAgainstPlainLoop)->Apply(turns_for_seconds<3>);

}  // namespace
