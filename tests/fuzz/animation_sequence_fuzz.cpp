// Animation sequence texts: any text parses without fault; a parsed sequence
// holds only playable items, and its save reads back to the same bytes.

#include <memory>
#include <string>
#include <vector>

#include "core/animation/animation_clip.h"
#include "core/animation/animation_core.h"
#include "core/animation/animation_sequence.h"
#include "fuzz_target.h"

namespace {

// Clips the texts may name, in memory: every other name is an unknown clip.
// Unknown names add entries to the repository, so it is made afresh now and then.
class FuzzClips {
public:
    AnimationCore& core() {
        if (!core_ || core_->animations().count() > kEntryLimit) make();
        return *core_;
    }

private:
    static constexpr int32_t kEntryLimit = 256;

    void make() {
        AnimationCore::set_instance(nullptr);
        core_ = std::make_unique<AnimationCore>();
        AnimationCore::set_instance(core_.get());
        const struct {
            const char* name;
            int32_t frames;
            uint32_t flags;
        } clips[] = {{"walk", 26, AnimationClip::kLoops}, {"limp", 26, 0}, {"a", 51, 0}, {"still", 1, 0}};
        for (const auto& made : clips) {
            X4AnimData* data = core_->animations().find_or_create(made.name);
            auto clip = std::make_unique<AnimationClip>();
            clip->frame_count = made.frames;
            clip->flags = made.flags;
            data->entry.data = std::move(clip);
            data->entry.flags = kResourceHeaderLoaded;
        }
    }

    std::unique_ptr<AnimationCore> core_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzClips clips;
    clips.core();
    FuzzInput input(data, size);
    const std::string text = input.text();
    AnimationSequence sequence;
    if (sequence.parse(text.c_str())) {
        for (const AnimationSequenceItem& item : sequence.items) {
            if (item.duration <= 0) fuzz_fault("a parsed item has no duration");
            if (!(item.speed > 0)) fuzz_fault("a parsed item has no speed");
        }
        if (sequence.items.count() == 1 && (sequence.flags & AnimationSequence::kIdle))
            fuzz_fault("a single item is idle");
    }
    MemoryStream saved;
    const int32_t size_saved = sequence.save(saved);
    if (size_saved != 8 + sequence.items.count() * AnimationSequenceItem::kStoredSize)
        fuzz_fault("a sequence's save has the wrong size");
    saved.set_position(0);
    AnimationSequence loaded;
    if (loaded.load(saved) != size_saved) fuzz_fault("a saved sequence can't be loaded");
    MemoryStream again;
    loaded.save(again);
    if (stream_text(again) != stream_text(saved)) fuzz_fault("a loaded sequence saves other bytes");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    return {"[walk]",
            "^*0.4[x0.5 -walk x2,1.5] &0.3[limp] & #[a 3]",
            "[a] &[walk] &0.6[limp]",
            "[2walk 1.2.3] [x* -a ,2] [still]",
            "x2[walk] [walk x*] [walk ,0] [walk",
            "  &  # & [ walk\r\n 4 , 0.5 ]"};
}
