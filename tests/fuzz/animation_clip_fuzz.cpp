// Animation clips (".ani4"): a clip the reader takes can be sampled at any
// frame without leaving its value pool, and its events lie inside its frames.

#include <string>
#include <vector>

#include "core/animation/animation_clip.h"
#include "fuzz_target.h"
#include "support/animation_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    AnimationClip clip;
    const int32_t read = clip.read(input.stream(), "fuzz");
    // A negative result means the clip was refused, which is a valid outcome for arbitrary bytes.
    if (read < 0) return 0;
    if (read > input.size()) fuzz_fault("a read claims more bytes than it was given");
    if ((clip.flags & ~AnimationClip::kValidFlags) != 0) fuzz_fault("invalid flags were accepted");
    if (clip.frame_count < 1) fuzz_fault("a clip without frames was accepted");
    for (const AnimationEvent& event : clip.events) {
        // With 26 frames both ends must lie in 0 to 25. Their order is not checked, so from may
        // exceed to.
        if (event.from < 0 || event.to < 0 || event.from >= clip.frame_count || event.to >= clip.frame_count)
            fuzz_fault("an event outside the frames was kept");
    }
    for (int32_t track = 0; track < clip.tracks.count(); ++track) {
        // The frames tried include the track's own limits and one step outside the clip on either
        // side, -1 and frame_count.
        const AnimationTrack& t = clip.tracks[track];
        // Sampling reads the pool; the sanitizers catch a read outside it.
        for (int32_t frame : {-1, 0, t.first_frame, t.last_frame, clip.frame_count - 1, clip.frame_count}) {
            Transform40 pose = transform40_identity();
            sample_bone_keys(clip, track, frame, pose);
        }
    }
    Matrix4x3 root;
    // The result is not compared; the call is there so that its reads are exercised, even for a
    // clip without tracks.
    clip.root_matrix(root);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    Ani4Writer walk(26, Ani4Writer::kLoops | Ani4Writer::kReferenceSpeed);
    walk.track("bip01").keys(kRotationW, 0, {1, 1, 1}).keys(kScaleY, 2, {1, 2});
    walk.track("root", 2, 20).keys(kPositionZ, 1, {0, 0.1f, 0.2f, 0.3f}).keys(kPositionX, 0, {0});
    // The second event runs from -1 to 30 in a clip of 26 frames, so this seed reaches the
    // reader's handling of events out of range.
    walk.event("footstep", 10, 20).event("sound=step", -1, 30).record(7).reference_speed(1.4f);
    Ani4Writer::Attachment dust;
    dust.name = "dust";
    dust.particle = "p_dust";
    dust.bone = "root";
    walk.attachment(dust).spare_attachment(dust);
    // The other seed is the smallest accepted length, one frame, with no tracks or events added.
    return {walk.bytes(), Ani4Writer(1).bytes()};
}
