// 100 models of 60 bones, each playing two blended body clips of 26 frames
// ("[walk] &0.3[limp]": weights 0.7 and 0.3), advanced in steps of 0.01 s:
// once through each model's animator (`update`, then `evaluate_skeleton`),
// once by a baseline that does the bare work for the same bones, in turns:
// samples both frames of both clips (`sample_bone_keys`), blends the frames
// and then the clips (slerp and lerp), and composes the world matrices
// (`transform40_to_matrix`, parent multiply). The clips come from a package
// written into a temporary folder, and the sequences start outside the timing.
// Target: the animator costs at most 2 times the baseline ("ratio").

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "animation_package/animation_package.h"
#include "bench_content.h"
#include "bench_ratio.h"
#include "core/animation/animation_clip.h"
#include "core/animation/animation_core.h"
#include "core/animation/model_animator.h"
#include "core/animation/transform40.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_model_element.h"
#include "package_writer/package_writer.h"

namespace {

constexpr int32_t kModels = 100;
constexpr int32_t kBones = 60;
constexpr int32_t kFrames = 26;
constexpr double kStep = 0.01;
constexpr float kLimpWeight = 0.3f;

std::string bone_name(int32_t bone) {
    char name[16];
    std::snprintf(name, sizeof(name), "bone%02i", bone);
    return name;
}

// Bone i hangs below bone (i - 1) / 2, 0.1 up; names sort in index order.
int32_t parent_of(int32_t bone) {
    return bone == 0 ? -1 : (bone - 1) / 2;
}

// Every bone turns about its own axis with its own phase; the amplitude tells
// the two clips apart.
std::string clip_bytes(float amplitude) {
    Ani4Writer clip(kFrames, Ani4Writer::kLoops);
    for (int32_t bone = 0; bone < kBones; ++bone) {
        std::vector<float> x, y, z, w;
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            const float angle = amplitude * std::sin(6.2831853f * static_cast<float>(frame) / (kFrames - 1) +
                                                     0.1f * static_cast<float>(bone));
            const float s = std::sin(angle / 2);
            x.push_back(bone % 3 == 0 ? s : 0.0f);
            y.push_back(bone % 3 == 1 ? s : 0.0f);
            z.push_back(bone % 3 == 2 ? s : 0.0f);
            w.push_back(std::cos(angle / 2));
        }
        clip.track(bone_name(bone));
        clip.keys(kPositionX, 0, {0}).keys(kPositionY, 0, {bone == 0 ? 0.0f : 0.1f}).keys(kPositionZ, 0, {0});
        clip.keys(kRotationX, 0, x).keys(kRotationY, 0, y).keys(kRotationZ, 0, z).keys(kRotationW, 0, w);
        clip.keys(kScaleX, 0, {1}).keys(kScaleY, 0, {1}).keys(kScaleZ, 0, {1});
    }
    return clip.bytes();
}

// A model without resource or scene: enough to own an animator.
class BenchModel : public Model {
public:
    BenchModel() : Model("bench") {}
};

// The package of the two clips and the default tracker map, the engine's
// singletons over it, and, when asked for, the models with their sequences
// started.
class World {
public:
    explicit World(bool with_models) {
        walk_bytes_ = clip_bytes(0.6f);
        limp_bytes_ = clip_bytes(0.3f);
        ready_ = write_package() && open() && read_clips() && (!with_models || make_models());
        // What went wrong is in the engine's log.
        if (!ready_ && content_.logger()) {
            for (int32_t i = 0; i < content_.logger()->entry_count(); ++i) {
                const char* text = content_.logger()->entry(i).text;
                if (text) std::fprintf(stderr, "animation_bench: %s\n", text);
            }
        }
    }
    ~World() {
        models_.clear();
        core_.reset();
        AnimationCore::set_instance(nullptr);
    }

    bool ready() const { return ready_; }
    std::vector<std::unique_ptr<BenchModel>>& models() { return models_; }
    const AnimationClip& walk() const { return *walk_; }
    const AnimationClip& limp() const { return *limp_; }

    // The time of the next step.
    const CurrentTime& next_step() {
        for (ClockSnapshot* clock : {&time_.game, &time_.world, &time_.real}) {
            clock->time += kStep;
            clock->delta = kStep;
            clock->remaining = 0.0;
        }
        return time_;
    }

private:
    bool write_package() {
        PackageWriter writer;
        PackageWriter::Package& package = writer.package("[anim_bench_#.bin]").mask(".ani4 >> shared");
        writer.add(package, 0, ".ani4", "walk", walk_bytes_, PackageWriter::Storage::Plain);
        writer.add(package, 0, ".ani4", "limp", limp_bytes_, PackageWriter::Storage::Plain);
        std::vector<AmapBone> map;
        for (int32_t bone = 0; bone < kBones; ++bone) map.push_back(AmapBone{bone_name(bone)});
        writer.add(package, 0, ".amap", "default", amap_bytes(map), PackageWriter::Storage::Plain);
        if (writer.write(content_.path())) return true;
        std::fprintf(stderr, "animation_bench: %s\n", writer.error().c_str());
        return false;
    }

    bool open() {
        if (!content_.open()) return false;
        core_ = std::make_unique<AnimationCore>();
        AnimationCore::set_instance(core_.get());
        return core_->initialize();
    }

    bool read_clips() {
        MemoryStream walk;
        walk.write(walk_bytes_.data(), static_cast<int32_t>(walk_bytes_.size()));
        walk.set_position(0);
        MemoryStream limp;
        limp.write(limp_bytes_.data(), static_cast<int32_t>(limp_bytes_.size()));
        limp.set_position(0);
        return read_animation_clip(walk, "walk", walk_) >= 0 && read_animation_clip(limp, "limp", limp_) >= 0;
    }

    bool make_models() {
        mesh_ = std::make_unique<X4Mesh>();
        for (int32_t bone = 0; bone < kBones; ++bone) {
            X4MeshBone record;
            record.name.assign(bone_name(bone).c_str());
            record.word = static_cast<uint32_t>(parent_of(bone) + 1) << 8;
            const float rest[10] = {0, 0, 0, 1, 0, bone == 0 ? 0.0f : 0.1f, 0, 1, 1, 1};
            for (int32_t k = 0; k < 10; ++k) record.rest[k] = rest[k];
            mesh_->bones.append(record);
        }
        for (int32_t i = 0; i < kModels; ++i) {
            auto model = std::make_unique<BenchModel>();
            model->animator = std::make_unique<ModelAnimator>(*model);
            ModelAnimation& animator = *model->animator;
            if (!animator.add_mesh_bones(*mesh_, element_)) return false;
            std::unique_ptr<AnimationSequenceText> sequence = animator.parse_sequence("[walk] &0.3[limp]");
            if (!sequence || !animator.append_sequence(*sequence, false, false)) {
                std::fprintf(stderr, "animation_bench: the sequence does not play\n");
                return false;
            }
            animator.mark_sequence_started();
            models_.push_back(std::move(model));
        }
        // The first step initialises the instances and rebuilds the skeletons.
        const CurrentTime& time = next_step();
        for (auto& model : models_) {
            model->animator->update(time, false);
            model->animator->evaluate_skeleton(time, true, true);
        }
        return true;
    }

    BenchContentFolder content_{"animation_bench"};
    std::string walk_bytes_;
    std::string limp_bytes_;
    bool ready_ = false;
    std::unique_ptr<AnimationCore> core_;
    std::unique_ptr<AnimationClip> walk_;
    std::unique_ptr<AnimationClip> limp_;
    std::unique_ptr<X4Mesh> mesh_;
    X4ModelElement element_;
    std::vector<std::unique_ptr<BenchModel>> models_;
    CurrentTime time_{0.0};
};

// The frame pair and blend of a looping clip at its position 0..1.
struct PlayPoint {
    int32_t a;
    int32_t b;
    float blend;
};

PlayPoint play_point(double position) {
    const double frames = position * (kFrames - 1);
    const int32_t a = static_cast<int32_t>(std::floor(frames));
    return PlayPoint{a, a + 1, static_cast<float>(frames - a)};
}

// One clip's pose of the bone between the two frames.
Transform40 sample_between(const AnimationClip& clip, int32_t track, const PlayPoint& at) {
    Transform40 a = transform40_identity();
    Transform40 b = transform40_identity();
    sample_bone_keys(clip, track, at.a, a);
    sample_bone_keys(clip, track, at.b, b);
    Transform40 out = a;
    quaternion_slerp(a.rotation, out.rotation, b.rotation, at.blend);
    vec3_lerp(b.position, a.position, out.position, at.blend);
    vec3_lerp(b.scale, a.scale, out.scale, at.blend);
    return out;
}

// What the animator does for each model, by hand: both clips sampled, blended
// by their weights, the bones composed parent first.
class Baseline {
public:
    Baseline(const AnimationClip& walk, const AnimationClip& limp)
        : walk_(walk), limp_(limp), worlds_(static_cast<size_t>(kModels) * kBones) {}

    void step() {
        position_ += kStep * 25.0 / (kFrames - 1);
        while (position_ > 1.0) position_ -= 1.0;
        const PlayPoint at = play_point(position_);
        for (int32_t model = 0; model < kModels; ++model) {
            Matrix4x3* world = &worlds_[static_cast<size_t>(model) * kBones];
            for (int32_t bone = 0; bone < kBones; ++bone) {
                const Transform40 walk = sample_between(walk_, bone, at);
                const Transform40 limp = sample_between(limp_, bone, at);
                Transform40 pose = walk;
                quaternion_slerp(walk.rotation, pose.rotation, limp.rotation, kLimpWeight);
                quaternion_normalize(pose.rotation);
                vec3_lerp(limp.position, walk.position, pose.position, kLimpWeight);
                pose.scale = Vector3{1, 1, 1};
                transform40_to_matrix(pose, world[bone]);
                if (parent_of(bone) >= 0) matrix4x3_multiply(world[parent_of(bone)], world[bone]);
            }
        }
    }

    float first_height() const { return worlds_[kBones - 1].position.y; }

private:
    const AnimationClip& walk_;
    const AnimationClip& limp_;
    std::vector<Matrix4x3> worlds_;
    double position_ = 0.0;
};

// The animators and the baseline over one world in turns (PairedTimer), a
// step of each at a time: "ratio" is the animators' wall time per step over
// the baseline's, "cpu_ratio" the same in CPU time.
void BM_AnimatorStepsAgainstBaseline(benchmark::State& state) {
    World world(true);
    if (!world.ready()) {
        state.SkipWithError("the models could not be set up");
        return;
    }
    Baseline baseline(world.walk(), world.limp());
    PairedTimer timer;
    for (auto _ : state) {
        const CurrentTime& time = world.next_step();
        timer.turn(
            1,
            [&] {
                for (auto& model : world.models()) {
                    model->animator->update(time, false);
                    model->animator->evaluate_skeleton(time, true, true);
                }
                return true;
            },
            1,
            [&] {
                baseline.step();
                return true;
            });
    }
    const ModelAnimation& first = *world.models()[0]->animator;
    state.counters["last_bone_y"] = first.bone_matrix(kBones - 1)->position.y;
    state.counters["baseline_last_bone_y"] = baseline.first_height();
    timer.report(state);
}
BENCHMARK(BM_AnimatorStepsAgainstBaseline)->Unit(benchmark::kMicrosecond)->Apply(turns_for_seconds<3>);

}  // namespace
