#include <memory>
#include <new>

#include "core/foundation/counted_array.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/model/model.h"
#include "core/model/model_commands.h"
#include "core/model/x4_model.h"
#include "core/scene/intersection.h"
#include "core/scene/stored_names.h"

namespace {

// Element flags a loaded element starts without: LODs ready, the highlight
// and a static instance, all of which come with a push or a script.
constexpr uint32_t kElementFlagsNotLoaded =
    ModelElement::kLodsReady | ModelElement::kHighlighted | ModelElement::kStaticInstance;
// Flag bits a loaded model sets: everything placement-dependent is refreshed
// and the first render preparation looks the wave parameters up again.
constexpr uint64_t kFlagsSetOnLoad = Model::kLightsetDirty | Model::kPvsDirty | Model::kLightsDirty |
                                     Model::kPhysicsResync | Model::kFirstFrame;
// Flag bits a loaded model clears: it is not registered yet, neither in the
// visible set nor in view (as after a pop: its push and its first frame find
// it so again, and coming into view poses its skeleton), no longer an unseen
// non-player character, and its wave parameters are looked up again.
constexpr uint64_t kFlagsClearedOnLoad =
    Model::kRegistered | Model::kPvsVisible | Model::kInView | Model::kNpcUnseen | Model::kNoWaveParameters;
// Bits a record does not carry: a load sets or clears them whatever it reads.
// So are the marks a push leaves for the next frame and the elements'
// visibility, which every frame works out again.
constexpr uint64_t kFlagsNotSaved = kFlagsSetOnLoad | kFlagsClearedOnLoad | Model::kElementsDirty;
constexpr uint32_t kElementFlagsNotSaved = kElementFlagsNotLoaded | ModelElement::kLodChanged |
                                           ModelElement::kPushedMark | ModelElement::kPvsVisible |
                                           ModelElement::kInView;
// An element's stored record: its flags and its current LOD.
constexpr int32_t kStoredElementBytes = 4 + 4;
// A morph that has not started lies this far in the past.
constexpr double kUnstartedMorph = -0.0001;

// Stands in for a saved morph that cannot be made here, so that its fields
// are still read and the rest of the record stays in step.
class DroppedMorph : public ModelMorph {
public:
    void update(const CurrentTime& /*time*/, float* /*weights*/, int32_t /*count*/) override {}
};

}  // namespace

// --- The morph record ---

int32_t ModelMorph::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, kSavedTag))) return total;
    if (!add_count(total, write_name8(stream, Name128(resource_name())))) return total;
    if (!add_count(total, write_value(stream, uint32_t{0}))) return total;
    add_count(total, write_value(stream, kUnstartedMorph));
    return total;
}

int32_t ModelMorph::load(DataStream& stream) {
    int32_t total = 0;
    uint32_t flags = 0;
    double start = 0;
    if (!add_count(total, read_value(stream, flags))) return total;
    add_count(total, read_value(stream, start));
    return total;
}

// --- The model record ---

int32_t Model::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_name16(stream, own_name))) return total;
    if (!add_count(total, write_matrix4x3(stream, world_matrix))) return total;
    if (!add_count(total, write_vector3(stream, scale))) return total;
    if (!add_count(total, write_value(stream, interest_distance))) return total;
    if (!add_count(total, write_value(stream, follow_distance))) return total;
    if (!add_count(total, write_value(stream, physics_model))) return total;
    // A reserved text, always empty.
    if (!add_count(total, write_value(stream, uint16_t{0}))) return total;
    if (!add_count(total, write_value(stream, pvs_index))) return total;
    if (!add_count(total, write_value(stream, flags & ~kFlagsNotSaved))) return total;
    if (!add_count(total, properties.write(stream))) return total;

    if (!add_count(total, write_value(stream, static_cast<uint32_t>(elements.count())))) return total;
    for (const ModelElement& element : elements) {
        if (!add_count(total, write_value(stream, element.flags & ~kElementFlagsNotSaved))) return total;
        if (!add_count(total, write_value(stream, element.current_lod))) return total;
    }

    ModelCommandServices* services = ModelCommandServices::instance();
    const bool controlled = controller && services;
    const int32_t kind = controlled ? services->controller_kind(*controller) : kControllerNone;
    if (!add_count(total, write_value(stream, kind))) return total;
    if (controlled && !add_count(total, services->save_controller(*controller, stream))) return total;

    if (!add_count(total, write_dword_array(stream, lights))) return total;
    if (!add_count(total, write_dword_array(stream, particles))) return total;
    if (!add_count(total, action_items.save(stream))) return total;
    if (animator && !add_count(total, animator->save(stream))) return total;
    const int32_t morph_written = morph ? morph->save(stream) : write_value(stream, ModelMorph::kNoMorphTag);
    if (!add_count(total, morph_written)) return total;
    add_count(total, write_name16(stream, light_set));
    return total;
}

int32_t Model::load(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_name16(stream, own_name, "model"))) return total;
    if (!add_count(total, read_matrix4x3(stream, world_matrix))) return total;
    if (!add_count(total, read_vector3(stream, scale))) return total;
    matrix4x3_inverse(world_matrix, inverse_world_matrix);
    if (!add_count(total, read_value(stream, interest_distance))) return total;
    if (!add_count(total, read_value(stream, follow_distance))) return total;
    if (!add_count(total, read_value(stream, physics_model))) return total;
    Name128 reserved;
    if (!add_count(total, read_name16(stream, reserved, "model reserved"))) return total;
    if (!add_count(total, read_value(stream, pvs_index))) return total;
    if (!add_count(total, read_value(stream, flags))) return total;
    flags = (flags | kFlagsSetOnLoad) & ~kFlagsClearedOnLoad;
    if (!add_count(total, properties.read(stream))) return total;

    // The elements index the data's: a record made for other data is refused.
    int32_t count = 0;
    if (!add_count(total, read_item_count(stream, count, kStoredElementBytes, "model element"))) return total;
    const X4ModelDefault* model_data = default_data();
    const int32_t data_count = model_data ? model_data->elements.count() : 0;
    if (count != data_count) {
        log_error("Can't load model [%s]: %i saved elements where its data [%s] has %i", own_name.c_str(),
                  count, resource_name(), data_count);
        return -1;
    }
    if (!elements.empty()) release_element_data();
    elements.free();
    if (!elements.resize_exact(count)) {
        log_error("Can't create %i elements for model [%s]", count, get_name());
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        ModelElement& element = *new (&elements[i]) ModelElement();
        element.model = this;
        element.index = i;
        if (!add_count(total, read_value(stream, element.flags))) return total;
        if (!add_count(total, read_value(stream, element.current_lod))) return total;
        if (element.current_lod < 0 || element.current_lod >= ModelElement::kLodCount) {
            log_error("Can't load model [%s]: element %i has level of detail [%i] outside 0..2", get_name(),
                      i, element.current_lod);
            element.current_lod = 0;
            return -1;
        }
        element.light_set = nullptr;
        element.lights.free();
        element.flags &= ~kElementFlagsNotLoaded;
    }

    int32_t kind = kControllerNone;
    if (!add_count(total, read_value(stream, kind))) return total;
    set_controller(kind);
    // The controller's record follows the kind: without the controller it can't be read.
    if (kind != kControllerNone && !controller) {
        log_error("Can't load model [%s]: no controller of kind [%i]", get_name(), kind);
        return -1;
    }
    ModelCommandServices* services = ModelCommandServices::instance();
    if (controller && services && !add_count(total, services->load_controller(*controller, stream)))
        return total;

    if (!add_count(total, read_dword_array(lights, stream))) return total;
    if (!add_count(total, read_dword_array(particles, stream))) return total;
    if (!add_count(total, action_items.load(stream))) return total;
    if (animator && !add_count(total, animator->load(stream))) return total;

    release_morph();
    int32_t tag = 0;
    if (!add_count(total, read_value(stream, tag))) return total;
    if (tag != ModelMorph::kNoMorphTag) {
        if (tag != ModelMorph::kSavedTag) {
            log_error("Morph save is invalid");
            return -1;
        }
        Name128 track;
        if (!add_count(total, read_name8(stream, track, "morph track"))) return total;
        std::unique_ptr<ModelMorph> made = animator ? animator->create_morph(track.c_str()) : nullptr;
        if (!made) {
            log_error("Fail to create morph [%s] for object [%s]", track.c_str(), get_name());
            DroppedMorph dropped;
            if (!add_count(total, dropped.load(stream))) return total;
        } else {
            if (!add_count(total, made->load(stream))) return total;
            morph = made.release();
        }
    }

    add_count(total, read_name16(stream, light_set, "model light set"));
    return total;
}
