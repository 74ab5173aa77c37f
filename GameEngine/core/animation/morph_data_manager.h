#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/data_manager.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/resource_families.h"
#include "core/foundation/x4_resource_manager.h"

class DataStream;
class Model;
class ModelMorph;

// The lip-sync channels (visemes); every weight array keeps this order.
constexpr int32_t kLipChannelCount = 8;
extern const char* const kLipChannelNames[kLipChannelCount];  // "A", "Z", "U", "TH", "E", "MBP", "VF", "SH"

// One sample of a lip track: a weight per channel.
struct LipFrame {
    float weights[kLipChannelCount];
};

// out = x * a + (1 - x) * b, channel by channel.
void lip_frame_lerp(const LipFrame& a, const LipFrame& b, LipFrame& out, float x);

// The data of a ".lip" resource: the channel weights of one voice line at a
// fixed sample rate.
class LipTrack : public X4ResourceData {
public:
    static constexpr int32_t kFrameBytes = kLipChannelCount * 4;

    ~LipTrack() override;

    // The stream: f64 rate, f64 step, i32 frame count, the frames. The bytes
    // read or the first negative result; a count that is negative or longer
    // than what remains of the stream fails (logged), as does a frame array
    // that can't be sized.
    int32_t read(DataStream& stream);
    int32_t write(DataStream& stream) const;
    // Frees the frames; both rates 0.
    void clear();
    void release_header() override { clear(); }

    // A track without frames or with a rate that can't time them (its length
    // not a positive finite float) plays no lips.
    bool silent() const;
    // 1 / rate seconds; 0 for a silent track.
    float duration() const;

    double rate = 0;  // 1 / duration, in 1/s
    double step = 0;  // 1 / frame count
    DynamicArray<LipFrame> frames;
};

// Reads a whole track into `out`; the bytes read, or negative with `out` null.
int32_t read_lip_track(DataStream& stream, std::unique_ptr<LipTrack>& out);

// The repository item of one lip track; the morphs pushed on it are its references.
class X4MorphAnimationDataInstance : public X4ResourceItem {
public:
    explicit X4MorphAnimationDataInstance(const char* name, MissingFile missing = MissingFile::kSilent);
    ~X4MorphAnimationDataInstance() override;

    // Null while the header is not loaded.
    LipTrack* track() const { return static_cast<LipTrack*>(entry.data.get()); }
    // The track, its header loaded on first need; null when it can't be had.
    LipTrack* load_track();
    // Invalid: the file is missing or a load failed, and it is no substitute.
    bool invalid() const {
        return entry.has(kResourceUnavailable) && !entry.has(kResourceUsableWithoutFiles);
    }

    // A new morph of this track for the owner; none ("resource is invalid",
    // reported) for an invalid track.
    std::unique_ptr<ModelMorph> create_instance(Model& owner);
    // Lists the morph and sets its pushed bit; a morph that can't be listed
    // stays unpushed (false). Messages name the morph kind and the owner.
    bool push(X4ResourceInstance& morph);
    bool pop(X4ResourceInstance& morph);

protected:
    int32_t read_header(MemoryStream& stream) override;
    // Appends to the references; false when the list can't grow.
    virtual bool add_reference(X4ResourceInstance& morph);
};

// The lip tracks, found and loaded when a model first speaks. The animation
// core owns the one repository.
class MorphDataManager : public X4ResourceManager<X4MorphAnimationDataInstance,
                                                  resource_family(kFamilyMorphAnimation).release_stage,
                                                  resource_family(kFamilyMorphAnimation).allocation_stage>,
                         public DescribedDataManager {
public:
    MorphDataManager();
    ~MorphDataManager() override;

    // Tracks load on request only: -1.
    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    // The ".trk" texts are not compiled by the run-time: logged, false.
    bool compile(const char* source_path) override;
    // True: tracks load on request.
    bool initialize() override { return true; }
    // Empties the repository.
    void release() override;
    // Frees the loaded tracks no morph is pushed on; their items stay for the next request.
    void release_unreferenced_tracks();
};
