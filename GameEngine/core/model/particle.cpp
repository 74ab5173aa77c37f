/*
 * Runs the life of a placed particle effect: creation from a resource record, one emitter per
 * layer, entering and leaving rendering, the frame steps, saving and loading. The factories return
 * a particle without emitters; setup gives it a pose and builds them, and push readies their
 * materials, so setup has to come before push. In a frame, prepare_render settles the pose and
 * advances the emitters, while update_frame marks an emptied self-releasing effect as finished.
 * These steps communicate through the flags word: a change of pose raises refresh bits that a
 * later prepare_render acts on.
 */
#include "core/model/particle.h"

#include <cmath>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/model/model_pvs.h"
#include "core/model/particle_data_block.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "core/scene/scene_lookup.h"

namespace {

constexpr int32_t kMaxParticleName = 127;
// A translation that moves less than this on every axis keeps the reference position.
constexpr float kMoveThreshold = 0.1f;
constexpr float kScreenSoundFadeIn = 0.2f;
// The smallest saved emitter: live, flags, cycle, point count, layer, the two
// reserved doubles, scaled and scale (the box record comes on top).
constexpr int32_t kMinEmitterBytes = 4 + 4 + 72 + 4 + 4 + 16 + 12 + 12;

uint32_t g_auto_particle_number = 0;

bool moved_far(const Vector3& from, const Vector3& to) {
    return std::fabs(to.x - from.x) > kMoveThreshold || std::fabs(to.y - from.y) > kMoveThreshold ||
           std::fabs(to.z - from.z) > kMoveThreshold;
}

// Loads the record's header unless it is loaded or can't be.
void load_header_once(X4ParticleData* data) {
    // The unavailable bit stops a record that cannot be loaded from being tried again on each
    // call.
    if (data && !data->entry.has(kResourceHeaderLoaded) && !data->entry.has(kResourceUnavailable))
        data->load_header();
}

// The effect, its header loaded when it can be.
ParticleDataBlock* loaded_block(Particle& particle) {
    load_header_once(particle.data());
    return particle.block();
}

// Makes the object that a saved game is about to fill: the name finds the resource record, and
// Particle::load later reads the own name, pose and layers. A null return means that nothing was
// created, and the reason has been logged.
GameObject* load_particle(const char* name, ObjectHandle scene_handle, int32_t /*subtype*/) {
    // Screen particles are saved without a scene: there is none to look up.
    const bool screen = scene_handle.value == ObjectHandle(-1).value;
    // The cast also gives null when the handle leads to an object that is not a scene, so that
    // case ends in the same error as a missing one.
    Scene* scene = screen ? nullptr : dynamic_cast<Scene*>(object_from_handle(scene_handle));
    if (!scene && !screen) {
        log_error("Can't find parent scene for particle [%s]", name);
        return nullptr;
    }
    RenderCore* render = RenderCore::instance();
    X4ParticleData* data = render ? render->particle_data().find_or_create(name) : nullptr;
    load_header_once(data);
    Particle* particle = nullptr;
    if (data)
        particle = screen ? create_screen_particle(*data, "") : create_particle(*data, scene, "", false);
    if (!particle) log_error("Can't create particle [%s] for loading", name);
    return particle;
}

}  // namespace

// ---- Particle

Particle::Particle(X4ParticleData& data, GameObject* scene, const char* name)
    : GameObject(data.name()), data_(&data), scene_(scene) {
    own_name.assign(text_or_empty(name));
    start();
}

Particle::Particle(const char* name) : GameObject(name) {
    own_name.assign(text_or_empty(name));
    start();
}

// Release needs the emitters and the scene, so it runs while the members still exist. The emission
// points are freed here and not in release, so they outlast a plain release.
Particle::~Particle() {
    Particle::release();
    emission_points.free();
}

void Particle::start() {
    point_density = 1.0f;
    sort_key = 0;
    // The reference is zeroed before the identity pose is set, so that the pose does not count as
    // a move. The flags are assigned last because set_transform can raise bits in them. The
    // initial value includes kShown but not kPushed, so a new particle counts as shown while still
    // waiting for its push.
    reference_position = {0.0f, 0.0f, 0.0f};
    set_transform(kIdentityPose);
    flags = kInitialFlags;
    pvs_index = -1;
}

ObjectHandle Particle::get_scene_handle() const {
    if (!scene_) return ObjectHandle(-1);
    ObjectHandle handle;
    GameObject::get_handle(scene_, handle);
    return handle;
}

void Particle::set_pushed(bool pushed) {
    if (pushed)
        flags |= kPushed;
    else
        flags &= ~kPushed;
}

// Looks the effect up again on each call instead of keeping a pointer, so the result follows the
// loading state of the record. Data of another type also gives null, which callers have to expect.
ParticleDataBlock* Particle::block() const {
    X4ResourceData* data =
        data_ && data_->entry.has(kResourceHeaderLoaded) ? data_->entry.data.get() : nullptr;
    return dynamic_cast<ParticleDataBlock*>(data);
}

// With transform_only it stops after the pose and leaves the emitters alone, which is what load
// needs before it reads them from the stream. Without a loaded effect it also returns true, but
// builds no emitters. A repeated full setup reuses the emitters that exist and initialises them
// again.
bool Particle::setup(const Matrix4x3& transform, bool transform_only) {
    pvs_index = -1;
    set_transform(transform);
    if (transform_only) return true;
    ParticleDataBlock* effect = loaded_block(*this);
    if (!effect) return true;
    const CurrentTime now;
    const size_t layers = static_cast<size_t>(effect->layers.count());
    emitters.resize(layers);
    for (size_t i = 0; i < layers; ++i) {
        if (!emitters[i]) emitters[i] = std::make_unique<ParticleEmitter>();
        emitters[i]->init(*this, static_cast<int32_t>(i), now);
        emitters[i]->update_bounds();
    }
    if (scene_) {
        register_particle_pvs(*this);
        // The index was set to -1 at the top, so finding it still there shows that the
        // registration gave the particle no place.
        if (pvs_index == -1) log_error("Particle [%s] is not registered in PVS system", get_name());
    }
    flags |= kMoved | kPvsRefresh | kLightRefresh | kUpdated;
    restart(now);
    return true;
}

bool Particle::set_transform(const Matrix4x3& transform) {
    // The comparison is with the reference position and not with the last pose, so slow drift adds
    // up. From x = 0, a step to 0.06 keeps the reference and raises nothing; the next step to 0.12
    // exceeds 0.1, moves the reference there and raises the refresh bits. The world and inverse
    // matrices are replaced in both cases.
    const bool moved = moved_far(reference_position, transform.position);
    if (moved) reference_position = transform.position;
    world = transform;
    matrix4x3_inverse(world, inverse);
    if (moved) flags |= kMoved | kPvsRefresh | kLightRefresh;
    return true;
}

// Does nothing when the shown bit already has the wanted value, so it will not push a particle
// that is shown but not yet pushed, such as a new one.
void Particle::set_visible(bool show) {
    if (show == ((flags & kShown) != 0)) return;
    log_message("%s particle [%s] (%s)", show ? "Show" : "Hide", get_name(), name().c_str());
    if (show) {
        flags |= kShown;
        // A particle of a scene that is away enters no render context: its
        // scene's push pushes it.
        if (!scene_away()) push();
        return;
    }
    flags &= ~kShown;
    if (pushed()) pop();
}

// A particle without a scene is never away, because the cast of null gives null.
bool Particle::scene_away() const {
    const auto* scene = dynamic_cast<const Scene*>(scene_);
    return scene && !scene->pushed();
}

bool Particle::shown_as_set() const {
    if (!(flags & kShown) || !(flags & kPlaced)) return false;
    return pushed() || scene_away();
}

void Particle::set_paused(bool pause, bool quiet) {
    if (pause == ((flags & kPaused) != 0)) return;
    if (!quiet) log_message("%s particle [%s] (%s)", pause ? "Pause" : "Play", get_name(), name().c_str());
    if (pause)
        flags |= kPaused;
    else
        flags &= ~kPaused;
}

bool Particle::set_scale(const Vector3& value) {
    ParticleDataBlock* effect = loaded_block(*this);
    if (!effect) return false;
    for (std::unique_ptr<ParticleEmitter>& emitter : emitters) emitter->set_scale(value);
    if (effect->kind == ParticleDataBlock::kSingleBillboard) {
        // A single-billboard effect has its emitters reset after the new scale is set; other kinds
        // carry on with their current cycle.
        const CurrentTime now;
        for (std::unique_ptr<ParticleEmitter>& emitter : emitters) emitter->reset(now);
    }
    return set_transform(world);
}

void Particle::restart(const CurrentTime& time) {
    for (std::unique_ptr<ParticleEmitter>& emitter : emitters) {
        emitter->set_scale(emitter->scale);
        emitter->reset(time);
    }
}

// Starts the emission cycle over by writing its fields directly, without calling the emitter's
// reset as restart does. The start sound becomes pending again and plays at the next spawn in
// view.
void Particle::retrigger(const CurrentTime& /*time*/) {
    for (std::unique_ptr<ParticleEmitter>& emitter : emitters) {
        emitter->flags |= ParticleEmitter::kEnabled;
        EmitterCycle& cycle = emitter->cycle;
        cycle.active = 1;
        cycle.phase = 0.0;
        cycle.rate = 0.0;
        cycle.accumulator = 0.0;
        cycle.last = 0.0;
        cycle.duration = -1.0;
        emitter->reserved[0] = 0.0;
        emitter->reserved[1] = 0.0;
    }
    flags |= kStartSound;
}

bool Particle::rename(const char* new_name) {
    const char* name = text_or_empty(new_name);
    // Taking the name it already has succeeds at once, without a search of the scene.
    if (own_name.holds(name)) return true;
    if (const Scene* scene = dynamic_cast<const Scene*>(scene_)) {
        // Names are compared within the particle's own scene, leaving out the particle itself.
        // Without a scene there is nothing to compare with and the name is taken as given.
        for (const ObjectHandle& handle : scene->particles) {
            const GameObject* other = object_from_handle(handle);
            if (other != this && same_name(other, name))
                return log_error("Particle with name [%s] already exist in this scene", new_name);
        }
    }
    own_name.assign(name);
    return true;
}

// The link is stored here, and prepare_render evaluates it to obtain the world pose, so the
// particle does not move at the moment of the call.
bool Particle::link_object(const char* object_name, const char* bone_name) {
    GameObject* target = particle_services().find_object(object_name);
    if (!target)
        return log_error("Particle [%s] link: Can't find parent object [%s] to link", get_name(),
                         text_or_empty(object_name));
    if (!link().set(target, kIdentityPose, text_or_empty(bone_name)))
        return log_error("Particle [%s] link: Fail link to [%s] bone [%s]", get_name(),
                         text_or_empty(object_name), text_or_empty(bone_name));
    return true;
}

// The world pose stays where the last evaluation left it, and the next prepare_render marks the
// particle as placed again.
bool Particle::unlink() {
    link().clear();
    return true;
}

bool Particle::teleport(const char* waypoint, float distance) {
    if (!waypoint || !*waypoint)
        return log_error("Fail teleport particle to empty destination: [%s]->NULL", get_name());
    Matrix4x3 pose = kIdentityPose;
    if (!particle_services().find_waypoint(waypoint, pose))
        return log_error("Required waypoint with name [%s] to execute TELEPORT for particle object [%s]",
                         waypoint, get_name());
    // The shift follows the waypoint's own x axis: with an axis of (0, 0, 1) and a distance of 2,
    // z grows by 2. A linked particle loses this pose when prepare_render next evaluates its link.
    pose.position.x += pose.x_axis.x * distance;
    pose.position.y += pose.x_axis.y * distance;
    pose.position.z += pose.x_axis.z * distance;
    return set_transform(pose);
}

bool Particle::push() {
    if (pushed()) return log_error("Can't push particle [%s] twice", get_name());
    if (!data_) return log_error("Can't push particle [%s]: it has no particle data", get_name());
    // The record's push comes first, and block is read after it so that the layers are taken from
    // the effect as it stands then. The later error returns do not undo this push, so a false
    // result does not tell whether the particle is pushed; ask pushed for that.
    const bool result = data_->push_instance(*this);
    ParticleDataBlock* effect = block();
    if (!effect) return result;
    const int32_t count = static_cast<int32_t>(emitters.size());
    // Emitters and layers are paired by index, so the counts must agree. If setup built 3 emitters
    // and the effect now has 2 layers, the loop below would read past the end of the layers.
    if (effect->layers.count() != count)
        return log_error("Can't push particle [%s]: particle layers is changed from [%i] to [%i]", get_name(),
                         count, effect->layers.count());
    bool layers_ready = true;
    for (int32_t i = 0; i < count; ++i) {
        ParticleEmitter& emitter = *emitters[static_cast<size_t>(i)];
        // A failing layer does not end the loop, so the remaining layers are still set up and each
        // failure is logged by its index.
        if (emitter.setup_material(effect->layers[i]) && emitter.ensure_material()) continue;
        log_error("Can't push particle [%s] layer [%i]", get_name(), i);
        layers_ready = false;
    }
    return result && layers_ready;
}

bool Particle::pop(bool release) {
    if (!pushed()) return log_error("Can't pop particle [%s]: push first", get_name());
    // Materials are given back before the record drops the instance. Without a record there is
    // nobody to tell, so the pushed bit is cleared here directly.
    for (std::unique_ptr<ParticleEmitter>& emitter : emitters) emitter->release_material(release);
    if (data_) return data_->pop_instance(*this);
    set_pushed(false);
    return true;
}

// Waits for points to appear and then disappear, so an effect that has not emitted yet is not
// taken for a spent one. With point counts of 0, 5 and 0 over three frames, the first changes
// nothing, the second sets kHadPoints and the third swaps it for kFinished.
bool Particle::update_frame(const CurrentTime& /*time*/, uint32_t /*update_flags*/) {
    if (!(flags & kSelfReleasing)) return true;
    bool has_points = false;
    for (const std::unique_ptr<ParticleEmitter>& emitter : emitters)
        if (emitter->points.count() > 0) has_points = true;
    if (has_points) {
        flags |= kHadPoints;
    } else if (flags & kHadPoints) {
        flags &= ~kHadPoints;
        flags |= kFinished;
    }
    return true;
}

void Particle::update_bounds() {
    for (std::unique_ptr<ParticleEmitter>& emitter : emitters) emitter->update_bounds();
}

void Particle::play_start_sound() {
    if (!(flags & kPlaced) || !(flags & kInView)) return;
    const ParticleDataBlock* effect = block();
    if (!effect || effect->sound_name.empty()) return;
    if (is_screen())
        particle_services().play_auto_sound(effect->sound_name.c_str(), kScreenSoundFadeIn);
    else
        particle_services().play_sound_at(effect->sound_name.c_str(), world.position);
}

// The order matters: visibility and placement come first because active and the emitter updates
// depend on them, then the emitters move their points, and bounds and the visible set follow from
// the result. An inactive particle returns true, as there is nothing to do.
bool Particle::prepare_render(const CurrentTime& time, uint32_t update_flags) {
    if (is_screen()) update_visibility();
    if (!link().target().empty()) {
        Matrix4x3 placed = kIdentityPose;
        if (link().evaluate(placed)) {
            flags |= kPlaced;
            set_transform(placed);
        } else {
            // When the link cannot be evaluated the old pose is kept, but the particle stops being
            // active until an evaluation succeeds or the link is cleared.
            flags &= ~kPlaced;
        }
    } else {
        flags |= kPlaced;
    }
    if (!active()) return true;

    const bool visible = (flags & kVisible) != 0;
    const bool in_view = (flags & kInView) != 0;
    const bool linked = !link().target().empty();
    ParticleDataBlock* effect = block();
    // The prewarm waits for the first visible frame and runs once, since the bit is cleared before
    // it starts.
    if (visible && (flags & kPresimulate)) {
        flags &= ~kPresimulate;
        if (effect)
            for (std::unique_ptr<ParticleEmitter>& emitter : emitters) emitter->prewarm(*effect);
    }
    if (visible && (update_flags & 0x1)) flags |= kUpdated;
    bool result = true;
    // A linked particle keeps updating out of view, and its emitters are told so through in_view.
    // An unlinked one stands still until it is seen again.
    if (in_view || linked) {
        flags &= ~kSpawned;
        if (effect)
            for (std::unique_ptr<ParticleEmitter>& emitter : emitters)
                if (!emitter->update(*effect, time, in_view)) result = false;
    }
    // The sound stays pending through frames that spawn nothing or are out of view, and clearing
    // the bit first makes it play once for each request.
    if (in_view && (flags & kSpawned) && (flags & kStartSound)) {
        flags &= ~kStartSound;
        play_start_sound();
    }
    // The bounds are computed here when no refresh is pending; otherwise the branch below does it
    // for a moved particle, just before the visible set reads them.
    if (in_view && !(flags & kPvsRefresh)) update_bounds();
    if ((flags & kPvsRefresh) && pvs_index >= 0 && scene_) {
        if (flags & kMoved) update_bounds();
        refresh_particle_pvs(*this);
        flags &= ~kPvsRefresh;
    }
    if ((flags & kLightRefresh) && in_view) update_lightset();
    return result;
}

bool Particle::update_lightset() {
    flags &= ~kLightRefresh;
    return true;
}

// The pop has to precede the clearing of the emitters, because it walks them to release their
// materials. A particle that was not pushed skips it, since pop would report an error.
bool Particle::release() {
    if (scene_) unregister_particle_pvs(*this);
    bool result = true;
    if (pushed()) result = pop(false);
    for (std::unique_ptr<ParticleEmitter>& emitter : emitters) {
        emitter->release_material(false);
        emitter->free_points();
    }
    emitters.clear();
    return result;
}

// Writes the fields in the order in which load reads them, so a change here needs the same change
// there. It stops at the first failed write and returns the running total.
int32_t Particle::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_text16(stream, own_name.str()))) return total;
    if (!add_count(total, write_vector3(stream, reference_position))) return total;
    if (!add_count(total, write_matrix4x3(stream, world))) return total;
    if (!add_count(total, write_matrix4x3(stream, inverse))) return total;
    if (!add_count(total, write_text16(stream, reserved_text.str()))) return total;
    if (!add_count(total, write_value(stream, pvs_index))) return total;
    // The mask removes 0x6e00, the bits that load decides for itself: flags of 0x306e09 are
    // written as 0x300009.
    if (!add_count(total, write_value(stream, flags & ~kFlagsNotSaved))) return total;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(emitters.size())))) return total;
    for (std::unique_ptr<ParticleEmitter>& emitter : emitters)
        if (!add_count(total, emitter->save(stream))) return total;
    return total;
}

int32_t Particle::load(DataStream& stream) {
    int32_t total = 0;
    std::string text;
    if (!add_count(total, read_text16(stream, text, kMaxParticleName))) {
        log_error("Particle [%s]: bad saved name", name().c_str());
        return total;
    }
    own_name.assign(text);
    Matrix4x3 loaded_world = kIdentityPose;
    if (!add_count(total, read_vector3(stream, reference_position))) return total;
    if (!add_count(total, read_matrix4x3(stream, loaded_world))) return total;
    if (!add_count(total, read_matrix4x3(stream, inverse))) return total;
    // This computes the inverse again from the world matrix, so the saved inverse is read mainly
    // to move the stream on. It also resets pvs_index and may raise flags, which is why both are
    // read after this call.
    setup(loaded_world, true);
    if (!add_count(total, read_text16(stream, text, kMaxParticleName))) {
        log_error("Particle [%s]: bad saved text", get_name());
        return total;
    }
    reserved_text.assign(text);
    if (!add_count(total, read_value(stream, pvs_index))) return total;
    if (!add_count(total, read_value(stream, flags))) return total;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    for (std::unique_ptr<ParticleEmitter>& emitter : emitters) {
        emitter->release_material(false);
        emitter->free_points();
    }
    emitters.clear();
    // A damaged count is refused before memory is reserved for it. The smallest emitter takes 128
    // bytes, so with 1000 bytes remaining at most 7 layers are accepted. Dividing the remainder
    // avoids the overflow that multiplying a huge count could cause. The result is -1 because the
    // total so far is still positive.
    if (count < 0 || count > stream.remaining() / kMinEmitterBytes) {
        log_error("Particle [%s]: %i saved layers do not fit the record", get_name(), count);
        return -1;
    }
    const CurrentTime now;
    emitters.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<ParticleEmitter>& emitter = emitters[static_cast<size_t>(i)];
        emitter = std::make_unique<ParticleEmitter>();
        emitter->init(*this, i, now);
        if (!add_count(total, emitter->load(stream))) break;
    }
    if (total < 0) {
        // The layers after the failing one were never made.
        for (std::unique_ptr<ParticleEmitter>& emitter : emitters)
            if (emitter) emitter->free_points();
        emitters.clear();
        return total;
    }
    // A loaded particle starts outside the render context whatever its saved state, and needs a
    // push before it is active.
    flags &= ~kPushed;
    flags |= kFlagsSetOnLoad;
    update_bounds();
    return total;
}

// ---- services

ParticleServices::~ParticleServices() = default;

// The installed services are looked up on each call, so a later installation takes effect at once,
// and callers never have to test for null.
ParticleServices& particle_services() {
    static ParticleServices none;
    ParticleServices* installed = ParticleServices::instance();
    return installed ? *installed : none;
}

// ---- records

Particle* create_particle(X4ParticleData& record, GameObject* scene, const char* name, bool auto_name) {
    if (record.entry.has(kResourceUnavailable)) return nullptr;
    if (!scene) log_error("Memory broken in GameObject index access");
    Name128 instance;
    if (auto_name || !name || !*name)
        instance.format("auto_particle_%08X", ++g_auto_particle_number);
    else
        instance.assign(name);
    return new Particle(record, scene, instance.c_str());
}

Particle* create_screen_particle(X4ParticleData& record, const char* name) {
    if (record.entry.has(kResourceUnavailable)) return nullptr;
    Particle* particle = new Particle(record, nullptr, name);
    // The bit is added after construction because start assigns the whole flags word. It is also
    // saved and restored with the flags.
    particle->flags |= Particle::kScreen;
    return particle;
}

void register_particle_loading_factory() {
    // A factory that is already registered for this kind is kept, so repeated calls change
    // nothing.
    if (!object_factory(kObjectParticle)) register_object_factory(kObjectParticle, &load_particle);
}
