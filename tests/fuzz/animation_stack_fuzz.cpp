// Saved animation stacks: any record loads without fault, a loaded stack plays
// and poses a bone, and what it saves loads back to the same bytes.

#include <memory>
#include <string>
#include <vector>

#include "core/animation/animation_clip.h"
#include "core/animation/animation_core.h"
#include "core/animation/animation_map_data.h"
#include "core/animation/animation_sequence.h"
#include "core/animation/animation_stack.h"
#include "core/animation/model_animator.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_model_element.h"
#include "fuzz_target.h"
#include "support/animation_writer.h"

namespace {

class BareModel : public Model {
public:
    BareModel() : Model("bare") {}
};

// A model with the bones "root" and "bip01 head", the clips "walk" (looping,
// a footstep event) and "limp" in memory and an empty "default" tracker map.
// Unknown names add entries to the clip repository, so it is made afresh now
// and then.
class FuzzScene {
public:
    // Installs the clocks, then builds the two-bone skeleton. No clips exist yet after this: they
    // come with the first call of core(), so that has to run before a stack is loaded or a text is
    // parsed.
    FuzzScene() {
        TimeSystem::set_instance(&clocks_);
        model_.animator = std::make_unique<ModelAnimator>(model_);
        X4Mesh mesh;
        for (const char* name : {"bip01 head", "root"}) {
            X4MeshBone bone;
            bone.name.assign(name);
            bone.rest[3] = 1;
            bone.rest[7] = bone.rest[8] = bone.rest[9] = 1;
            mesh.bones.append(bone);
        }
        X4ModelElement element;
        animator().add_mesh_bones(mesh, element);
        animator().rebuild();
    }

    // Both instances point at members of this object. The body of a destructor runs before the
    // members are destroyed, so clearing them here keeps either from pointing at a dead object.
    ~FuzzScene() {
        AnimationCore::set_instance(nullptr);
        TimeSystem::set_instance(nullptr);
    }

    // The limit is tested only on entry, so a run may push the repository past it and the next
    // call replaces the core. A count of 256 is kept, 257 is not. Since the core may be replaced
    // here, call it before making a stack, not while one is in use.
    AnimationCore& core() {
        if (!core_ || core_->animations().count() > kEntryLimit) make();
        return *core_;
    }
    Model& model() { return model_; }
    ModelAnimator& animator() { return static_cast<ModelAnimator&>(*model_.animator); }

private:
    static constexpr int32_t kEntryLimit = 256;

    void make() {
        // The assignment below destroys the old core, so it is taken out as the instance first;
        // the new one is installed before any clip is added.
        AnimationCore::set_instance(nullptr);
        core_ = std::make_unique<AnimationCore>();
        AnimationCore::set_instance(core_.get());
        // The tracks carry the names of the two bones made in the constructor, so sampling those
        // bones has keys to work on.
        add_clip("walk", Ani4Writer(26, Ani4Writer::kLoops)
                             .track("bip01 head")
                             .keys(kRotationY, 0, {0.0f, 0.2f, 0.4f})
                             .keys(kRotationW, 0, {1.0f, 0.98f, 0.92f})
                             .track("root")
                             .keys(kPositionZ, 0, {0.0f, 0.1f, 0.2f, 0.3f})
                             .event("footstep=left", 10, 20)
                             .bytes());
        add_clip("limp", Ani4Writer(26).track("root").keys(kPositionX, 0, {0.0f, -0.1f}).bytes());
        AnimationMapData* map = core_->tracker_maps().find_or_create(AnimationTrackerMapManager::kDefaultMap);
        map->entry.data = std::make_unique<TrackerMap>();
        // The data is put into the entry directly, so the loaded flag has to be set by hand as
        // well; add_clip() does the same.
        map->entry.flags = kResourceHeaderLoaded;
    }

    // Sends the written bytes through the clip reader instead of filling in a clip by hand, so the
    // fuzzed stacks play what the reader makes. The entry then takes ownership of the clip.
    void add_clip(const char* name, const std::string& bytes) {
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.set_position(0);
        std::unique_ptr<AnimationClip> clip;
        if (read_animation_clip(stream, name, clip) < 0) fuzz_fault("a written clip can't be read");
        X4AnimData* data = core_->animations().find_or_create(name);
        data->entry.data = std::move(clip);
        data->entry.flags = kResourceHeaderLoaded;
    }

    // Members are destroyed in reverse order: the core goes first, then the model with its
    // animator, and the clocks last.
    TimeSystem clocks_;
    BareModel model_;
    std::unique_ptr<AnimationCore> core_;
};

// Built on the first call and kept until the process ends, so the seeds and all inputs share one
// scene and don't pay for its set-up again.
FuzzScene& scene() {
    static FuzzScene made;
    return made;
}

// Plays and poses every bone once, as the animator does per update.
void play(AnimationStack& stack, ModelAnimator& animator) {
    stack.advance(CurrentTime(0.04), false);
    // The list has five ones; if kChannels grew, the further masks would silently be zero.
    const float masks[SkeletonBone::kChannels] = {1, 1, 1, 1, 1};
    for (int32_t i = 0; i < animator.skeleton.bones.count(); ++i) {
        const SkeletonBone& bone = animator.skeleton.bones[i];
        // Both transforms start afresh for each bone and are dropped after the call: nothing
        // checks the pose, the sampling only has to run through.
        Transform40 local = bone.rest;
        Transform40 root{};
        stack.sample_bone(local, root, bone.rest, i, masks, AnimationInstance::kModeCollectRoot, bone, 1);
    }
}

std::string saved_bytes(const AnimationStack& stack) {
    MemoryStream stream;
    stack.save(stream);
    return stream_text(stream);
}

}  // namespace

// A record that is refused ends the run. One that loads is saved, loaded into a second stack on
// the same model and saved again, and the two saves must match. Playing comes last because it
// advances the stack, and the saves are meant to show the state as loaded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzScene& fuzz = scene();
    fuzz.core();
    FuzzInput input(data, size);
    AnimationStack stack(fuzz.model());
    if (stack.load(input.stream()) < 0) return 0;

    const std::string once = saved_bytes(stack);
    AnimationStack reloaded(fuzz.model());
    MemoryStream stream;
    stream.write(once.data(), static_cast<int32_t>(once.size()));
    stream.set_position(0);
    // The load must return the full length of the save, so bytes left over at the end count as a
    // failure too.
    if (reloaded.load(stream) != static_cast<int32_t>(once.size()))
        fuzz_fault("a saved stack can't be loaded");
    if (saved_bytes(reloaded) != once) fuzz_fault("a loaded stack saves other bytes");

    play(stack, fuzz.animator());
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    FuzzScene& fuzz = scene();
    fuzz.core();
    std::vector<std::string> seeds;
    const char* texts[] = {"[walk]", "^0.4[walk] &0.3[limp]", "[x0.5 -walk 2,1.5] #[limp]"};
    for (const char* text : texts) {
        AnimationStack stack(fuzz.model());
        AnimationSequence sequence;
        if (!sequence.parse(text)) fuzz_fault("a seed's sequence does not parse");
        stack.append_sequence(sequence, SkeletonBone::kBodyChannel, true, false, false);
        // Fifteen steps of 0.04 add up to 0.6, so the seed is saved from a stack that has been
        // played and not from a fresh one.
        for (int32_t i = 0; i < 15; ++i) play(stack, fuzz.animator());
        seeds.push_back(saved_bytes(stack));
    }
    return seeds;
}
