/*
 * Holds lip-sync tracks as repository items and keeps account of who uses them. A track's bytes go
 * from the stream through read_lip_track into the item's entry, where load_track fetches them on
 * first need. Morphs made by create_instance refer back to the item, and push and pop keep the
 * list of those in use. release_unreferenced_tracks consults that list before it frees a track's
 * data, so a morph must stay pushed for as long as it relies on loaded frames.
 */
#include "core/animation/morph_data_manager.h"

#include <cmath>

#include "core/animation/model_morph.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/string_utils.h"
#include "core/model/model.h"

const char* const kLipChannelNames[kLipChannelCount] = {"A", "Z", "U", "TH", "E", "MBP", "VF", "SH"};

void lip_frame_lerp(const LipFrame& a, const LipFrame& b, LipFrame& out, float x) {
    for (int32_t i = 0; i < kLipChannelCount; ++i) out.weights[i] = x * a.weights[i] + (1 - x) * b.weights[i];
}

// ---- LipTrack

LipTrack::~LipTrack() = default;

int32_t LipTrack::read(DataStream& stream) {
    clear();
    int32_t total = 0;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, rate))) return total;
    if (!add_count(total, read_value(stream, step))) return total;
    if (!add_count(total, read_value(stream, count))) return total;
    // Bounding the count by the bytes left keeps a damaged file from forcing a huge allocation: at
    // 32 bytes a frame, 100 bytes left admit at most 3 frames.
    if (count < 0 || count > stream.remaining() / kFrameBytes) {
        log_error("Lip track with %i frames is longer than its data", count);
        return -1;
    }
    // Frames read into an array that kept its old size would land outside it.
    if (!frames.resize_exact(count)) {
        log_error("Can't size a lip track of %i frames", count);
        return -1;
    }
    for (LipFrame& frame : frames) {
        for (float& weight : frame.weights) {
            // A failure here leaves the array at full size with its later frames unread, which is
            // why read_lip_track drops the whole track on a negative result.
            if (!add_count(total, read_value(stream, weight))) return total;
        }
    }
    return total;
}

// Field order and widths must mirror read, since the stream carries no tags to tell the fields
// apart.
int32_t LipTrack::write(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, rate))) return total;
    if (!add_count(total, write_value(stream, step))) return total;
    if (!add_count(total, write_value(stream, frames.count()))) return total;
    for (const LipFrame& frame : frames) {
        for (float weight : frame.weights) {
            if (!add_count(total, write_value(stream, weight))) return total;
        }
    }
    return total;
}

void LipTrack::clear() {
    frames.free();
    rate = 0;
    step = 0;
}

bool LipTrack::silent() const {
    // Written as !(rate > 0) so that NaN, for which the comparison is false, counts as silent too.
    if (frames.empty() || !(rate > 0) || !std::isfinite(rate)) return true;
    // A length a float can't hold (too short or too long) can't time the frames either.
    const float length = static_cast<float>(1.0 / rate);
    // A rate of 1e50 gives 1e-50 s, which becomes 0 as a float; a rate of 1e-50 gives a length
    // that overflows to infinity.
    return !(length > 0.0f) || !std::isfinite(length);
}

float LipTrack::duration() const {
    return silent() ? 0.0f : static_cast<float>(1.0 / rate);
}

int32_t read_lip_track(DataStream& stream, std::unique_ptr<LipTrack>& out) {
    out = std::make_unique<LipTrack>();
    const int32_t read = out->read(stream);
    if (read < 0) out.reset();
    return read;
}

// ---- X4MorphAnimationDataInstance

X4MorphAnimationDataInstance::X4MorphAnimationDataInstance(const char* name, MissingFile missing)
    : X4ResourceItem(resource_family(kFamilyMorphAnimation).descriptor, name, missing) {}

X4MorphAnimationDataInstance::~X4MorphAnimationDataInstance() = default;

LipTrack* X4MorphAnimationDataInstance::load_track() {
    if (!entry.has(kResourceHeaderLoaded) && !load_header()) return nullptr;
    return track();
}

int32_t X4MorphAnimationDataInstance::read_header(MemoryStream& stream) {
    std::unique_ptr<LipTrack> read;
    const int32_t result = read_lip_track(stream, read);
    // The entry takes the track only after a successful read, so a failed one leaves the data it
    // held before.
    if (result >= 0) entry.data = std::move(read);
    return result;
}

std::unique_ptr<ModelMorph> X4MorphAnimationDataInstance::create_instance(Model& owner) {
    if (invalid()) {
        entry.report("resource is invalid");
        return nullptr;
    }
    // The morph keeps references to this item and the owner, not copies, so both must outlive it.
    return std::make_unique<LipSyncMorph>(*this, owner);
}

// Stores the morph's address without owning it, so an entry is good only while the morph lives.
bool X4MorphAnimationDataInstance::add_reference(X4ResourceInstance& morph) {
    return references.list.append(&morph);
}

bool X4MorphAnimationDataInstance::push(X4ResourceInstance& morph) {
    const char* kind = entry.object_kind;
    const char* owner = morph.instance_name();
    if (morph.pushed()) return log_resource_error("Can't push %s [%s] twice", kind, owner);
    if (invalid()) {
        log_resource_error("Can't push %s: resourse [%s] is invalid", entry.title, name());
        return log_resource_error("Can't push %s [%s] instance to repository", kind, owner);
    }
    // The pushed bit alone isn't enough: a morph whose bit is clear could still be listed, and a
    // second entry would outlast its one pop.
    for (X4ResourceInstance* listed : references.list) {
        if (listed != &morph) continue;
        log_resource_error("Can't push %s [%s] to %s [%s]: Already registered", kind, owner, entry.title,
                           name());
        return log_resource_error("Can't push %s [%s] instance to repository", kind, owner);
    }
    // Only a listed morph counts as pushed: its pop must find it.
    if (!add_reference(morph))
        return log_resource_error("Can't push %s [%s] instance to repository", kind, owner);
    morph.set_pushed(true);
    return true;
}

bool X4MorphAnimationDataInstance::pop(X4ResourceInstance& morph) {
    const char* kind = entry.object_kind;
    const char* owner = morph.instance_name();
    if (!morph.pushed()) return log_resource_error("Can't pop %s [%s]: push first", kind, owner);
    for (int32_t i = 0; i < references.count(); ++i) {
        if (references.at(i) != &morph) continue;
        references.list.remove_at(i);
        morph.set_pushed(false);
        return true;
    }
    // The bit stays set when no entry matched, since nothing was taken off the list.
    log_resource_error("Can't delete %s [%s] from %s references list [%s]", kind, owner, entry.title, name());
    return log_resource_error("Can't pop %s [%s] instance from repository", kind, owner);
}

// ---- MorphDataManager

MorphDataManager::MorphDataManager()
    : DescribedDataManager(*find_data_manager_descriptor("MorphDataManager")) {}

MorphDataManager::~MorphDataManager() {
    // In a destructor this call resolves to this class's own release, whatever a derived class
    // overrides.
    release();
}

int32_t MorphDataManager::read_resource(DataStream& /*stream*/, const char* /*name*/, uint32_t /*flags*/) {
    return -1;
}

bool MorphDataManager::compile(const char* source_path) {
    log_error("%s compilation NOT possible in game", title());
    return log_error("Fail to import morph data from file [%s]", text_or_empty(source_path));
}

void MorphDataManager::release() {
    clear();
}

void MorphDataManager::release_unreferenced_tracks() {
    for (int32_t i = 0; i < count(); ++i) {
        X4MorphAnimationDataInstance* track = item(i);
        if (track->entry.has(kResourceHeaderLoaded) && !track->referenced()) track->release();
    }
}
