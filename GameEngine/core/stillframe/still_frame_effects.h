#pragma once

#include <cstdint>
#include <vector>

class CurrentTime;
class StillFrameScriptDataItem;

// The timed effects of a still-frame item, by value; bit k of an effect mask
// stands for value k.
enum STILLFRAME_EFFECT : int32_t {
    kEffectNone = 0,
    kEffectShow = 1,
    kEffectHide = 2,
    kEffectMove = 3,
    kEffectTrace = 4,
    kEffectSize = 5,
    kEffectRotate = 6,
    kEffectAnimate = 7,
    kEffectTextureAnimate = 8,
    kEffectShowPostProcess = 9,
    kEffectHidePostProcess = 10,
    kEffectScrollMove = 11,
};
constexpr int32_t kStillFrameEffectCount = 12;

// The post effects an item can select, by index.
enum StillFramePostEffect : int32_t {
    kPostEffectNone = 0,
    kPostEffectBw = 1,
    kPostEffectSepia = 2,
};

// Scripts hold an item's width, height and Size targets within +-this many
// virtual-screen pixels (four screens); the particle mask samples no more.
constexpr float kStillFrameItemSizeLimit = 4096.0f;

// The item's working geometry during its update, which effects and particles
// move before it is written back.
struct StillFrameGeometry {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float angle = 0.0f;
};

// One extra copy of a blurred item: drawn like the item, moved by (dx, dy)
// virtual-screen pixels, its opacity multiplied by opacity.
struct StillFrameBlurCopy {
    float dx = 0.0f;
    float dy = 0.0f;
    float opacity = 1.0f;
};

using StillFrameBlurCopies = std::vector<StillFrameBlurCopy>;

// What draws a blurred item's copies: the item draw.
class StillFrameBlurTarget {
public:
    virtual ~StillFrameBlurTarget() = default;
    virtual void draw_copy(const StillFrameScriptDataItem& item, const StillFrameBlurCopy& copy) = 0;
};

// The effects record of a still-frame item: the running effects, their
// targets, the post effect and the blur. Times are the world clock's.
struct StillFrameEffects {
    StillFrameEffects() = default;
    explicit StillFrameEffects(StillFrameScriptDataItem* item) : owner(item) {}

    // Every field but the owner to 0.
    void reset();
    // (Re)starts the effect over duration seconds; None stops every effect
    // without an event. Effects outside 0..11 are refused (logged). A
    // duration of 0 or less (or NaN) ends the effect at its first update.
    void start(int32_t effect, float duration);
    // Whether the effect runs; false outside 0..11.
    bool test(int32_t effect) const;
    // "none", "bw" or "sepia", any case; an unknown name is logged and keeps
    // the selection.
    bool set_post_effect(const char* name);
    // One frame of the running effects on the working geometry; the item's
    // colour, visibility, frames and scroll directly. The time's game clock
    // is the world clock here (the overlay hands it so).
    void update(const CurrentTime& time, StillFrameGeometry& geometry);
    // The effects that ended this frame are stopped and each sends the
    // item's onAction once. False when a handler deleted the item (and so
    // this record): the effects left are not finished.
    bool finish_done();

    // The blur's copies at world time seconds, innermost ring first, three a
    // ring (upper left, left, top); none without rings.
    std::vector<StillFrameBlurCopy> blur_copies(double time) const;
    // The blur copies at the time's world clock, into copies (emptied first).
    void draw_blur(const CurrentTime& time, StillFrameBlurCopies& copies) const;
    // Hands each blur copy of the owner to the target, after the item itself.
    void draw_blur(StillFrameBlurTarget& target, const CurrentTime& time) const;

    StillFrameScriptDataItem* owner = nullptr;
    uint32_t done_mask = 0;
    int32_t post_effect = kPostEffectNone;
    float power = 0.0f;
    // When each effect began, in world seconds. Until its first update (its
    // bit clear in begun_mask) the head start: how many seconds it counts as
    // having run already, so a fade resumes from the current value.
    double start_time[kStillFrameEffectCount] = {};
    // 1 / duration.
    float rate[kStillFrameEffectCount] = {};
    uint32_t active_mask = 0;
    // The effects whose start_time is a time; the others take theirs at the
    // next update.
    uint32_t begun_mask = 0;
    int32_t blur = 0;
    float blur_speed = 0.0f;
    float blur_power = 0.0f;
    float mx = 0.0f;
    float my = 0.0f;
    float move_delta[2] = {};
    float sx = 0.0f;
    float sy = 0.0f;
    float size_delta[2] = {};
    float av = 0.0f;
    float rotate_delta = 0.0f;
    float mScrollX = 0.0f;
    float mScrollY = 0.0f;
    float scroll_delta[2] = {};

private:
    // The effect's progress after elapsed seconds; 1 for an effect that
    // cannot run (no positive, finite duration).
    double progress(int32_t effect, double elapsed) const;
    bool may_move() const;
};
