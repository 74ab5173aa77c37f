#include <cmath>
#include <cstdint>
#include <vector>

#include "animation_package/adb_writer.h"
#include "animation_package/animation_package.h"
#include "core/animation/anim_ctrl.h"
#include "core/animation/animation_sequence.h"
#include "demo_content/demo_content.h"
#include "model_package/model_package.h"
#include "texture_package/texture_package.h"

// The walking figure: its clips, its tracker map and its animation rules.
namespace demo_content {

namespace {

// The figure standing: the walk's bones held in its first pose for one
// looping second. "root" is keyed too, standing still, so that a character
// at rest takes a zero root motion instead of going on with its last step.
Ani4Writer walker_idle_clip() {
    Ani4Writer clip(26, Ani4Writer::kLoops);
    auto track = [&clip](const char* bone, float x, float y, float z) {
        clip.track(bone).keys(kPositionX, 0, {x}).keys(kPositionY, 0, {y}).keys(kPositionZ, 0, {z});
        clip.keys(kRotationX, 0, {0}).keys(kRotationY, 0, {0}).keys(kRotationZ, 0, {0});
        clip.keys(kRotationW, 0, {1}).keys(kScaleX, 0, {1}).keys(kScaleY, 0, {1}).keys(kScaleZ, 0, {1});
    };
    // Sorted by bone name, as the clip's tracks are stored.
    track("bip01", 0.0f, 0.92f, 0.0f);
    track("bip01 l thigh", 0.0f, 0.0f, -0.12f);
    track("bip01 r thigh", 0.0f, 0.0f, 0.12f);
    track("root", 0.0f, 0.0f, 0.0f);
    return clip;
}

// The figure turning half round on the spot in one second, to its left
// (+y) or right. The character takes its new facing from the pelvis, as the
// first row less the third of the pelvis's matrix; the pelvis of this figure
// stands as the model does, which puts that heading 45 degrees to the left.
// So the pelvis turns from 45 degrees to the right of the turn, and the spine
// and thighs (with the places they hang from) from 45 degrees back to the
// left: the figure shows the turn itself and the pelvis's heading is the
// figure's. The root stays still, and the clip does not loop: its end is the
// longest turn.
Ani4Writer walker_turn_clip(bool left) {
    constexpr int32_t kFrames = 26;
    constexpr float kPi = 3.14159265f;
    constexpr float kBias = kPi / 4;
    std::vector<float> pelvis_y;
    std::vector<float> pelvis_w;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        const float turned = kPi * static_cast<float>(frame) / static_cast<float>(kFrames - 1);
        const float angle = (left ? turned : -turned) - kBias;
        pelvis_y.push_back(std::sin(angle / 2));
        pelvis_w.push_back(std::cos(angle / 2));
    }
    const float back_y = std::sin(kBias / 2);
    const float back_w = std::cos(kBias / 2);
    Ani4Writer clip(kFrames);
    using Keys = std::vector<float>;
    auto track = [&clip](const char* bone, float x, float y, float z, const Keys& rotation_y,
                         const Keys& rotation_w) {
        clip.track(bone).keys(kPositionX, 0, {x}).keys(kPositionY, 0, {y}).keys(kPositionZ, 0, {z});
        clip.keys(kRotationX, 0, {0}).keys(kRotationY, 0, rotation_y).keys(kRotationZ, 0, {0});
        clip.keys(kRotationW, 0, rotation_w)
            .keys(kScaleX, 0, {1})
            .keys(kScaleY, 0, {1})
            .keys(kScaleZ, 0, {1});
    };
    // A thigh hangs 0.12 to its side of the pelvis, a place turned back with it.
    const float hang_x = 0.12f * std::sin(kBias);
    const float hang_z = 0.12f * std::cos(kBias);
    // Sorted by bone name, as the clip's tracks are stored.
    track("bip01", 0.0f, 0.92f, 0.0f, {0}, {1});
    track("bip01 l thigh", -hang_x, 0.0f, -hang_z, {back_y}, {back_w});
    track("bip01 pelvis", 0.0f, 0.0f, 0.0f, pelvis_y, pelvis_w);
    track("bip01 r thigh", hang_x, 0.0f, hang_z, {back_y}, {back_w});
    track("bip01 spine", 0.0f, 0.1f, 0.0f, {back_y}, {back_w});
    track("root", 0.0f, 0.0f, 0.0f, {0}, {1});
    return clip;
}

// The figure's animation control rules ("walker", after its resource): the
// body stands idle, turns on the spot to the side the character turns, walks
// with the walk and runs with the walk played twice as fast. A quarter-second
// blend keeps the slide onto a walk's aim short. Each item holds what the
// rules compiler takes from its clip: one play's duration and whether the
// clip loops, so that a held walk goes on stride after stride.
AdbMap walker_rules() {
    AdbMap rules;
    rules.name = "walker";
    auto rule = [](std::initializer_list<int32_t> movements, std::initializer_list<int32_t> directions,
                   const char* name, const Ani4Writer& clip, double speed = 1.0) {
        AdbRule made;
        for (uint32_t& mask : made.masks) mask = kAdbAny;
        made.masks[1] = adb_mask(movements);
        if (directions.size() > 0) made.masks[2] = adb_mask(directions);
        AdbItem item;
        item.name = name;
        item.duration = (clip.frames() - 1) / 25.0;
        if (clip.flags() & Ani4Writer::kLoops) item.flags |= AnimationSequenceItem::kClipLoops;
        item.blend_period = 0.25;
        item.speed = speed;
        made.items.push_back(item);
        return made;
    };
    using D = AC_DIRECTION;
    const Ani4Writer idle = walker_idle_clip();
    rules.slots[0] = {
        rule({AC_MOVEMENT::idle}, {}, "idle", idle),
        rule({AC_MOVEMENT::rotate}, {D::none, D::fw, D::bk, D::fw_left, D::fw_right, D::bk_left, D::bk_right},
             "idle", idle),
        rule({AC_MOVEMENT::rotate}, {D::left, D::lturn_walk, D::lturn_run, D::lturn_stay}, "turn_left",
             walker_turn_clip(true)),
        rule({AC_MOVEMENT::rotate}, {D::right, D::rturn_walk, D::rturn_run, D::rturn_stay}, "turn_right",
             walker_turn_clip(false)),
        rule({AC_MOVEMENT::walk}, {}, "walk", character_walk_clip()),
        rule({AC_MOVEMENT::run}, {}, "walk", character_walk_clip(), 2.0)};
    return rules;
}

}  // namespace

bool write_walker(const fs::path& dir) {
    static const uint32_t kBands[kCharacterTextureBands] = {0xFF3060C0, 0xFFE0B090, 0xFF404048};
    RgbaPixels texture = RgbaPixels::solid(16, 16 * kCharacterTextureBands, kBands[0]);
    for (uint32_t y = 0; y < texture.height; ++y) {
        const uint32_t argb = kBands[y / 16];
        for (uint32_t x = 0; x < texture.width; ++x) {
            uint8_t* texel = &texture.rgba[(static_cast<size_t>(y) * texture.width + x) * 4];
            texel[0] = static_cast<uint8_t>(argb >> 16);
            texel[1] = static_cast<uint8_t>(argb >> 8);
            texel[2] = static_cast<uint8_t>(argb);
        }
    }
    const ModelFile walker = character_model();
    return write_file(dir / "walker.mh4", model_header_bytes(walker)) &&
           write_file(dir / "walker.mx4", model_data_bytes(walker)) &&
           write_file(dir / "walker.dds", write_dds(texture, DdsStorage::kDxt1, 1)) &&
           write_file(dir / "default.amap", amap_bytes(character_tracker_map())) &&
           write_file(dir / "@shared" / "walk.ani4", character_walk_clip().bytes()) &&
           write_file(dir / "@shared" / "idle.ani4", walker_idle_clip().bytes()) &&
           write_file(dir / "@shared" / "turn_left.ani4", walker_turn_clip(true).bytes()) &&
           write_file(dir / "@shared" / "turn_right.ani4", walker_turn_clip(false).bytes()) &&
           write_file(dir / "walker.adb", adb_bytes(walker_rules()));
}

}  // namespace demo_content
