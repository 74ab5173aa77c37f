/*
 * Keeps the records of models, sprites, particles, scene data, lights and fonts, tracks which
 * instances use them, and runs the repositories that hold them. Parsing and render contexts for
 * the drawn families are left to singleton hooks installed from elsewhere; with no hook, a header
 * load logs an error and returns a negative number. Pushing a model, sprite or particle lists it
 * in the record's references, makes the render context through the hook if there is none yet, and
 * sets the pushed flag; popping reverses this and drops the context once the hook reports an empty
 * one. Both are refused while the registry shared by the drawn records is locked. Aging walks a
 * repository with a cursor that persists between calls, unloading unreferenced records but leaving
 * the record objects in place.
 */
#include "core/render/frame/render_repositories.h"

#include <cstring>

#include "core/foundation/fixed_text.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/foundation/win_file_stream.h"
#include "core/render/device/gpu_device_mode.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_data.h"
#include "core/render/frame/render_registry.h"
#include "core/render/resources/x4_font_data.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"

namespace {

// Models and sprites: their own deallocation with the argument, then the
// debug deallocation and the data release.
void deallocate_record(X4ResourceEntry& entry, int32_t argument) {
    // The header flag and the data object itself are left alone here, so the record keeps its
    // header after this call and can be allocated again. Each stage clears its own flag, which
    // makes a second call with nothing reloaded do nothing.
    X4ResourceData* data = entry.data.get();
    if (entry.has(kResourceAllocated)) {
        entry.flags &= ~kResourceAllocated;
        // The argument can be passed on to data that derives from RenderData; other data gets the
        // plain deallocation. The cast of a null pointer gives null, so an entry without data
        // falls through both branches with its flag already cleared.
        if (RenderData* own = dynamic_cast<RenderData*>(data)) {
            own->deallocate(argument);
        } else if (data) {
            data->deallocate();
        }
    }
    if (entry.has(kResourceDebugAllocated)) {
        entry.flags &= ~kResourceDebugAllocated;
        if (data) data->deallocate_debug();
    }
    if (entry.has(kResourceDataLoaded) && data) data->release_data();
    entry.flags &= ~kResourceDataLoaded;
}

const DataManagerDescriptor& particle_descriptor() {
    // The lookup runs once, on the first call, and its result is kept for the rest of the program.
    // That first call comes from the ParticleDataManager constructor, so the descriptor has to be
    // findable by this name before a manager is built.
    static const DataManagerDescriptor* descriptor = find_data_manager_descriptor("ParticleDataManager");
    return *descriptor;
}

}  // namespace

// ---- items

RenderLinkedItem::RenderLinkedItem(ResourceFamilyId family, const char* name, RenderObjectRegistry& registry)
    : X4ResourceItem(resource_family(family).descriptor, name), link(registry, entry.name.c_str()) {
    // This points into the record itself, so it holds as long as the record stays at the address
    // where it was built.
    render_link = &link;
}

int32_t RenderLinkedItem::read_header(MemoryStream& /*stream*/) {
    // A negative result means that the header did not load; the model, sprite, particle and scene
    // data records override this.
    return -1;
}

ModelDataReader::~ModelDataReader() = default;

ModelContextHook::~ModelContextHook() = default;

SceneDataReader::~SceneDataReader() = default;

ParticleDataReader::~ParticleDataReader() = default;

int32_t X4ParticleData::read_header(MemoryStream& stream) {
    ParticleDataReader* reader = ParticleDataReader::instance();
    if (!reader) {
        log_resource_error("Can't read particle [%s] header: no particle reader installed", name());
        return -1;
    }
    return reader->read_header(*this, stream);
}

bool X4ParticleData::push_instance(X4ResourceInstance& particle) {
    const RenderObjectRegistry* registry = link.registry();
    // A record with no registry counts as unlocked. The refusals from here to the append come
    // before any change, so a refused push leaves the record and the particle as they were.
    if (registry && registry->locked()) {
        return log_error("Can't push particle [%s] (%s): render context locked", particle.instance_name(),
                         name());
    }
    // The flag belongs to the instance, so this also catches a particle that is currently pushed
    // to a different record. The list scan further down covers the other case, a particle listed
    // here while its flag is clear.
    if (particle.pushed())
        return log_error("Can't push %s [%s] twice", entry.object_kind, particle.instance_name());
    // An unavailable record is still accepted when it is marked usable without files.
    if (entry.has(kResourceUnavailable) && !entry.has(kResourceUsableWithoutFiles)) {
        log_resource_error("Can't push %s: resourse [%s] is invalid", entry.title, name());
        return log_error("Can't push %s instance to %s resource repository", entry.title, entry.object_kind);
    }
    for (const X4ResourceInstance* listed : references.list) {
        if (listed != &particle) continue;
        log_resource_error("Can't push %s [%s] to %s [%s]: Already registered", entry.object_kind,
                           particle.instance_name(), entry.title, name());
        return log_error("Can't push %s instance to %s resource repository", entry.title, entry.object_kind);
    }
    // If the list can't take the entry, the push ends before the context is touched and the flag
    // stays clear, so the same particle can be pushed again later.
    if (!references.list.append(&particle)) {
        return log_error("Can't push %s instance to %s resource repository", entry.title, entry.object_kind);
    }
    // Without the model code's hook the references are the only instance list.
    ParticleDataReader* hook = ParticleDataReader::instance();
    // The test is on the context and not on the number of references, so if making the context
    // fails, the next push tries again.
    if (hook && !link.context()) {
        link.set_name(name());
        std::unique_ptr<ObjectContext> context = hook->create_context(*this);
        if (context) link.create(context);
    }
    // The result is not looked at: the particle is in the references by now and counts as pushed
    // whether or not the context took it.
    if (hook && link.context()) hook->add_instance(*link.context(), particle);
    particle.set_pushed(true);
    return true;
}

bool X4ParticleData::pop_instance(X4ResourceInstance& particle) {
    const RenderObjectRegistry* registry = link.registry();
    if (registry && registry->locked()) {
        return log_error("Can't pop particle [%s] (%s): render context locked", particle.instance_name(),
                         name());
    }
    if (!particle.pushed())
        return log_error("Can't pop %s [%s]: push first", entry.title, particle.instance_name());
    DynamicArray<X4ResourceInstance*>& list = references.list;
    int32_t index = 0;
    while (index < list.count() && list[index] != &particle) ++index;
    // An index equal to the count means that the search ran off the end. The flag then stays set,
    // because nothing was removed.
    if (index == list.count()) {
        log_resource_error("Can't delete %s [%s] from %s references list [%s]", entry.object_kind,
                           particle.instance_name(), entry.title, name());
        return log_error("Can't pop %s instance from %s resources repository", entry.title,
                         entry.object_kind);
    }
    list.remove_at(index);
    particle.set_pushed(false);
    ParticleDataReader* hook = ParticleDataReader::instance();
    // The context is released on the hook's count, not on the length of the references list. The
    // checks run left to right, so the context is dereferenced after it is known to exist.
    if (hook && link.context() && hook->remove_instance(*link.context(), particle) == 0) link.release();
    return true;
}

int32_t X4SceneDataInstance::read_header(MemoryStream& stream) {
    SceneDataReader* reader = SceneDataReader::instance();
    if (!reader) {
        log_resource_error("Can't read scene data [%s] header: no scene data reader installed", name());
        return -1;
    }
    return reader->read_header(*this, stream);
}

void X4ModelData::deallocate_with(int32_t argument) {
    deallocate_record(entry, argument);
}

int32_t X4ModelData::read_header(MemoryStream& stream) {
    ModelDataReader* reader = ModelDataReader::instance();
    if (!reader) {
        log_resource_error("Can't read model [%s] header: no model reader installed", name());
        return -1;
    }
    return reader->read_header(*this, stream);
}

bool X4ModelData::read_data(MemoryStream& stream) {
    ModelDataReader* reader = ModelDataReader::instance();
    // The logging call doubles as the failure result, a pattern used by the push and pop methods
    // as well.
    if (!reader) return log_resource_error("Can't read model [%s] data: no model reader installed", name());
    return reader->read_data(*this, stream);
}

bool X4ModelData::push_instance(X4ResourceInstance& model) {
    const RenderObjectRegistry* registry = link.registry();
    if (registry && registry->locked()) {
        return log_error("Can't push model [%s] (%s): render context locked", model.instance_name(), name());
    }
    if (model.pushed())
        return log_error("Can't push %s [%s] twice", entry.object_kind, model.instance_name());
    // Same rule as for particles: a placeholder that is usable without files may be pushed, any
    // other unavailable record may not.
    if (entry.has(kResourceUnavailable) && !entry.has(kResourceUsableWithoutFiles)) {
        log_resource_error("Can't push %s: resourse [%s] is invalid", entry.title, name());
        return log_error("Can't push %s instance to %s resource repository", entry.title, entry.object_kind);
    }
    for (const X4ResourceInstance* listed : references.list) {
        if (listed != &model) continue;
        log_resource_error("Can't push %s [%s] to %s [%s]: Already registered", entry.object_kind,
                           model.instance_name(), entry.title, name());
        return log_error("Can't push %s instance to %s resource repository", entry.title, entry.object_kind);
    }
    if (!references.list.append(&model)) {
        return log_error("Can't push %s instance to %s resource repository", entry.title, entry.object_kind);
    }
    // Without the model code's hook the references are the only instance list.
    ModelContextHook* hook = ModelContextHook::instance();
    if (hook && !link.context()) {
        link.set_name(name());
        std::unique_ptr<ObjectContext> context = hook->create_context(*this);
        // The ranges are read when a context has been made and linked, not on each push. After the
        // last pop has released the context, the next push makes a new one and reads them again,
        // which picks up script values changed in between. With no hook installed, a push leaves
        // the ranges untouched.
        if (context && link.create(context)) read_lod_ranges();
    }
    if (hook && link.context()) hook->add_instance(*link.context(), model);
    model.set_pushed(true);
    return true;
}

bool X4ModelData::pop_instance(X4ResourceInstance& model) {
    const RenderObjectRegistry* registry = link.registry();
    if (registry && registry->locked()) {
        return log_error("Can't pop model [%s] (%s): render context locked", model.instance_name(), name());
    }
    if (!model.pushed())
        return log_error("Can't pop %s [%s]: push first", entry.title, model.instance_name());
    DynamicArray<X4ResourceInstance*>& list = references.list;
    int32_t index = 0;
    while (index < list.count() && list[index] != &model) ++index;
    if (index == list.count()) {
        log_resource_error("Can't delete %s [%s] from %s references list [%s]", entry.object_kind,
                           model.instance_name(), entry.title, name());
        return log_error("Can't pop %s instance from %s resources repository", entry.title,
                         entry.object_kind);
    }
    list.remove_at(index);
    model.set_pushed(false);
    ModelContextHook* hook = ModelContextHook::instance();
    // Once this releases the context, the ranges already read stay in the record until the next
    // read resets them.
    if (hook && link.context() && hook->remove_instance(*link.context(), model) == 0) link.release();
    return true;
}

// Works in two passes over the script data: it first finds the child that holds this record's
// "lod1" key, then reads all the ranges from that one child. For a record named "tank" the first
// path is "range.lod1.tank", or "range.ffp_lod1.tank" on a fixed-function device.
void X4ModelData::read_lod_ranges() {
    // Resetting comes before the early returns, so a record whose settings have gone ends up with
    // unset ranges instead of those from an earlier read.
    has_lod_ranges = false;
    for (float& range : lod_ranges) range = -1.0f;

    // Both key tables are indexed by LodRange, so their order must follow that enum; a new range
    // needs an entry in each table.
    static const char* const kKeys[kLodRangeCount] = {"lod1",       "lod2",     "hide",
                                                      "fill_light", "no_light", "texture_lod"};
    static const char* const kFixedFunctionKeys[kLodRangeCount] = {
        "ffp_lod1", "ffp_lod2", "ffp_hide", "ffp_fill_light", "ffp_no_light", "ffp_texture_lod"};
    RenderDevice* device = RenderDevice::instance();
    // With no render device, or one that has no underlying device yet, the ordinary keys are used.
    const bool fixed_function = device && device->device() && is_fixed_function_device(*device->device());
    const char* const* keys = fixed_function ? kFixedFunctionKeys : kKeys;

    ScriptVariableStore* store = ScriptVariableStore::instance();
    ScriptVariable* root = store ? store->globals().tree() : nullptr;
    if (!root) {
        log_error("\n\nCan't find script variable [%s.%s]", "globals", "levelofdetails");
        return;
    }
    // A missing "levelofdetails" variable is accepted silently, unlike a missing variable tree,
    // which is logged above. The ranges then stay at -1.
    if (!root->test("levelofdetails")) return;
    ScriptVariable* details = root->find("levelofdetails");
    if (!details) return;

    Text512 path;
    path.format("range.%s.%s", keys[kLod1], name());
    ScriptVariable* child = nullptr;
    // The "lod1" key decides which child is used. If one child holds just "range.hide.tank" and a
    // later one holds "range.lod1.tank", the later one is chosen and the first child's hide range
    // is not read. A record with no "lod1" key in any child gets no ranges at all.
    for (int32_t i = 0; i < details->child_count() && !child; ++i) {
        if (details->child(i).test(path.c_str())) child = &details->child(i);
    }
    if (!child) return;

    for (int32_t k = 0; k < kLodRangeCount; ++k) {
        path.format("range.%s.%s", keys[k], name());
        // A key that is absent or empty leaves its range at -1, so a child may set some ranges and
        // omit others.
        if (!child->test(path.c_str())) continue;
        const ScriptVariable* value = child->find(path.c_str());
        if (!value || value->type() == kVariableEmpty) continue;
        const float range = value->get_float();
        // Squaring lets a range be compared with a squared distance without a square root. A
        // configured 30 is stored as 900, while 0 stays 0 and -5 stays -5; squaring a negative
        // value would turn it into a valid-looking distance.
        lod_ranges[k] = range > 0.0f ? range * range : range;
    }
    // The texture range counts from 0 upwards, the other three must be above 0. A lone texture_lod
    // of 0 therefore sets the flag, but a lone lod1 of 0 does not. The two light ranges are not
    // consulted: a record with just fill_light set to 20 stores 400 and still reports no LOD
    // ranges.
    has_lod_ranges = lod_ranges[kLod1] > 0.0f || lod_ranges[kLod2] > 0.0f || lod_ranges[kHide] > 0.0f ||
                     lod_ranges[kTextureLod] >= 0.0f;
}

SpriteDataHook::~SpriteDataHook() = default;

void X4SpriteData::deallocate_with(int32_t argument) {
    deallocate_record(entry, argument);
}

int32_t X4SpriteData::read_header(MemoryStream& stream) {
    SpriteDataHook* hook = SpriteDataHook::instance();
    if (!hook) {
        log_resource_error("Can't read sprite [%s] header: no sprite reader installed", name());
        return -1;
    }
    return hook->read_header(*this, stream);
}

bool X4SpriteData::push_instance(X4ResourceInstance& sprite) {
    const RenderObjectRegistry* registry = link.registry();
    if (registry && registry->locked()) {
        return log_error("Can't push sprite [%s] (%s): render context locked", sprite.instance_name(),
                         name());
    }
    if (sprite.pushed())
        return log_error("Can't push %s [%s] twice", entry.object_kind, sprite.instance_name());
    // Stricter than for models and particles: being usable without files does not help an
    // unavailable sprite record.
    if (entry.has(kResourceUnavailable)) {
        log_resource_error("Can't push %s: resourse [%s] is invalid", entry.title, name());
        return log_error("Can't push %s instance to %s resource repository", entry.title, entry.object_kind);
    }
    for (const X4ResourceInstance* listed : references.list) {
        if (listed != &sprite) continue;
        log_resource_error("Can't push %s [%s] to %s [%s]: Already registered", entry.object_kind,
                           sprite.instance_name(), entry.title, name());
        return log_error("Can't push %s instance to %s resource repository", entry.title, entry.object_kind);
    }
    if (!references.list.append(&sprite)) {
        return log_error("Can't push %s instance to %s resource repository", entry.title, entry.object_kind);
    }
    // A record released while its scene was left: the sprite's elements read its header.
    if (released()) load_again();
    // This comes after the reload above, so the hook makes the context and adds the sprite with
    // the reload already attempted.
    SpriteDataHook* hook = SpriteDataHook::instance();
    if (hook && !link.context()) {
        link.set_name(name());
        std::unique_ptr<ObjectContext> context = hook->create_context(*this);
        if (context) link.create(context);
    }
    if (hook && link.context()) hook->add_instance(*link.context(), sprite);
    sprite.set_pushed(true);
    return true;
}

bool X4SpriteData::pop_instance(X4ResourceInstance& sprite) {
    const RenderObjectRegistry* registry = link.registry();
    if (registry && registry->locked()) {
        return log_error("Can't pop sprite [%s] (%s): render context locked", sprite.instance_name(), name());
    }
    if (!sprite.pushed())
        return log_error("Can't pop %s [%s]: push first", entry.title, sprite.instance_name());
    DynamicArray<X4ResourceInstance*>& list = references.list;
    int32_t index = 0;
    while (index < list.count() && list[index] != &sprite) ++index;
    if (index == list.count()) {
        log_resource_error("Can't delete %s [%s] from %s references list [%s]", entry.object_kind,
                           sprite.instance_name(), entry.title, name());
        return log_error("Can't pop %s instance from %s resources repository", entry.title,
                         entry.object_kind);
    }
    list.remove_at(index);
    sprite.set_pushed(false);
    SpriteDataHook* hook = SpriteDataHook::instance();
    // As with models, the count returned by the hook decides when the context goes; without a
    // hook, the references list is the sole thing a pop updates.
    if (hook && link.context() && hook->remove_instance(*link.context(), sprite) == 0) link.release();
    return true;
}

// A light record is filled in code, so it starts empty and usable: there is no file to look up.
X4LightData::X4LightData(const char* name)
    : X4ResourceItem(resource_family(kFamilyLight).descriptor, name, MissingFile::kSilent) {
    entry.flags &= ~kResourceUnavailable;
}

int32_t X4LightData::read_header(MemoryStream& /*stream*/) {
    // Lights have no header to parse, so an attempt to read one reports failure.
    return -1;
}

bool X4LightData::push_instance(X4ResourceInstance& light) {
    if (light.pushed()) return log_error("Can't push %s [%s] twice", entry.title, light.instance_name());
    // The header flag stands for "filled in" here: code that builds a light has to set it before
    // instances can be pushed. No registry lock and no render context are involved, unlike in the
    // drawn families.
    if (!entry.has(kResourceHeaderLoaded))
        return entry.report("Can't push: Light resource NOT loaded at this time");
    for (X4ResourceInstance* listed : instances)
        if (listed == &light)
            return log_error("Can't push %s [%s] instance to repository", entry.title, light.instance_name());
    // Capacity doubles when the list is full, going 0, 1, 2, 4, 8. Room is secured before the
    // append, so a failed reservation is reported while the list and the flag are still unchanged.
    if (instances.count() == instances.capacity() &&
        !instances.reserve(instances.capacity() > 0 ? instances.capacity() * 2 : 1))
        return log_error("Can't push %s [%s] instance to repository", entry.title, light.instance_name());
    instances.append(&light);
    light.set_pushed(true);
    return true;
}

bool X4LightData::pop_instance(X4ResourceInstance& light) {
    if (!light.pushed())
        return log_error("Can't pop %s [%s]: push first", entry.title, light.instance_name());
    for (int32_t i = 0; i < instances.count(); ++i) {
        if (instances[i] != &light) continue;
        // Returning straight after the removal matters, since removal changes which instance sits
        // at index i.
        instances.remove_at(i);
        light.set_pushed(false);
        return true;
    }
    return log_error("Can't pop %s [%s] instance from repository", entry.title, light.instance_name());
}

X4FontHandler::X4FontHandler(const char* name)
    : X4ResourceItem(resource_family(kFamilyFont).descriptor, name) {}

const X4FontData* X4FontHandler::font() const {
    // The static cast relies on read_header below storing nothing but an X4FontData in this entry,
    // and the flag check keeps callers from seeing data before the header has loaded.
    return entry.has(kResourceHeaderLoaded) ? static_cast<const X4FontData*>(entry.data.get()) : nullptr;
}

int32_t X4FontHandler::read_header(MemoryStream& stream) {
    // The font is built in a local pointer and moved into the entry on success, so a failed read
    // leaves the entry's data as it was. A result of 0 counts as success.
    std::unique_ptr<X4FontData> font;
    const int32_t result = load_font_data(stream, font);
    if (result < 0) return result;
    entry.data = std::move(font);
    return result;
}

// ---- aging

template <class T, int32_t kReleaseStage, int32_t kAllocationStage>
void AgedRepository<T, kReleaseStage, kAllocationStage>::age_cache() {
    const TimeSystem* time = TimeSystem::instance();
    // With no time system the delta is 0, which adds nothing to the accumulator.
    age_cache(time ? time->real_clock.delta : 0.0);
}

template <class T, int32_t kReleaseStage, int32_t kAllocationStage>
void AgedRepository<T, kReleaseStage, kAllocationStage>::age_cache(double real_delta) {
    // Time collects until a full second has passed, and the remainder carries over: 0.4 plus a
    // delta of 0.7 gives 1.1, which runs a step and leaves 0.1. After a pause, 0.4 plus 3.0 gives
    // 3.4, which runs one step and drops the rest.
    accumulator_ += real_delta;
    if (accumulator_ < 1.0) return;
    // One step at most: a long pause does not cause a burst.
    accumulator_ = accumulator_ > 2.0 ? 0.0 : accumulator_ - 1.0;

    // The number of looks is fixed before the loop, while the count is tested on each pass, so an
    // empty repository never reaches the modulo by zero below.
    const int32_t looks = items_per_step();
    for (int32_t looked = 0; looked<looks&& this->count()> 0; ++looked) {
        // The cursor survives between steps, and records may have been erased since the last one,
        // so it can lie past the end.
        if (cursor_ >= this->count()) cursor_ = 0;
        T* item = this->item(cursor_);
        if (!item->referenced()) {
            // The record stays, ready to be loaded again.
            if (item->entry.has(kResourceAllocated)) item->deallocate();
            // A record that is both allocated and loaded is deallocated first and released second.
            // Referenced records are passed over but still use up one look.
            if (item->entry.has(kResourceHeaderLoaded)) item->release();
        }
        cursor_ = (cursor_ + 1) % this->count();
    }
}

template <class T, int32_t kReleaseStage, int32_t kAllocationStage>
int32_t AgedRepository<T, kReleaseStage, kAllocationStage>::items_per_step() const {
    // The step grows with the repository up to the cap: 7 records give 7 / 4 + 1 = 2 looks, 199
    // give 50, and 200 or more give kMaxItemsPerStep, also 50. A full pass thus takes about four
    // steps for 7 records and twenty for 1000. An empty repository gives 1, which the loop's count
    // test absorbs.
    const int32_t count = this->count();
    return count >= 200 ? kMaxItemsPerStep : count / 4 + 1;
}

// The template's members are defined in this source file, so code elsewhere can link against just
// the combinations instantiated here. The stage numbers must match those in the manager
// declarations, and a new aged family needs its own line.
template class AgedRepository<X4ModelData, 2, 8>;
template class AgedRepository<X4SpriteData, 17, 17>;
template class AgedRepository<X4ParticleData, 17, 17>;
template class AgedRepository<X4SceneDataInstance, 17, 17>;

// ---- LightDataManager

LightDataManager::~LightDataManager() {
    clear();
}

void LightDataManager::clear() {
    // Walked backwards so that a kept record leaves the order of the rest intact.
    for (int32_t i = count() - 1; i >= 0; --i) {
        X4LightData* item = this->item(i);
        X4ResourceEntry& entry = item->entry;
        // An allocated light is deallocated before the in-use check, so a light that is kept below
        // has still lost its allocation and its allocated flag.
        if (entry.has(kResourceAllocated)) {
            if (entry.data) entry.data->deallocate();
            entry.flags &= ~kResourceAllocated;
        }
        if (entry.has(kResourceHeaderLoaded)) {
            // Freeing a light that the lights stack or its device data still
            // point at would leave them dangling.
            const RenderData* light = dynamic_cast<const RenderData*>(entry.data.get());
            // A kept light retains its data, its header flag and its place in the repository, so a
            // later clear tries it again. Data that is missing or is no RenderData skips this
            // check and is freed.
            if (light && light->report_still_in_use()) continue;
            entry.data.reset();
            entry.flags &= ~kResourceHeaderLoaded;
        }
        // The item pointer and the entry reference belong to the record erased here and must not
        // be used afterwards.
        erase_item(i);
    }
}

// ---- ModelDataManager, SpriteDataManager

void ModelDataManager::deallocate_all() {
    for (int32_t i = 0; i < count(); ++i) {
        X4ModelData* record = item(i);
        // This clears the allocated flag of each record it handles, so the base pass below finds
        // those records already deallocated. It has to run first for the argument 1 to reach them.
        if (record->entry.has(kResourceAllocated)) record->deallocate_with(1);
    }
    // What is left: the ready flag, the progress keep-alive and the hook.
    X4ResourceManagerBase::deallocate_all();
}

void ModelDataManager::update_loaded() {
    for (int32_t i = 0; i < count(); ++i) {
        X4ResourceEntry& entry = item(i)->entry;
        if (!entry.has(kResourceDataLoaded)) continue;
        // The cast gives null for missing data and for data of another type, so such records are
        // skipped.
        if (RenderData* model = dynamic_cast<RenderData*>(entry.data.get())) model->age_render_cache();
    }
}

void SpriteDataManager::deallocate_all() {
    for (int32_t i = 0; i < count(); ++i) {
        X4SpriteData* record = item(i);
        // Same order as for models: the records get their argument here, ahead of the base class
        // pass.
        if (record->entry.has(kResourceAllocated)) record->deallocate_with(1);
    }
    X4ResourceManagerBase::deallocate_all();
}

// ---- ParticleDataManager

ParticleDataManager::ParticleDataManager(RenderObjectRegistry& registry)
    : LinkedRepository(registry), DescribedDataManager(particle_descriptor()) {}

// The compiled resources are placeholders: the effects are read from their
// own ".effect" files when a record loads.
int32_t ParticleDataManager::read_resource(DataStream& /*stream*/, const char* /*name*/, uint32_t /*flags*/) {
    return 0;
}

// Does not read the source: it opens that very path for writing and puts a fixed placeholder text
// there. Failure to open the file is logged and returned.
bool ParticleDataManager::compile(const char* source_path) {
    std::unique_ptr<WinFileStream> file = WinFileStream::open_write(source_path);
    if (!file) return log_error("Particle: Can't open file [%s]", text_or_empty(source_path));
    static const char kText[] = "Particle Data: This is dummy particle file. do not touch this file\n";
    // The length leaves out the terminating null, so the file ends with the newline.
    const int32_t length = static_cast<int32_t>(std::strlen(kText));
    file->write(kText, length);
    return true;
}

bool ParticleDataManager::initialize() {
    return true;
}

void ParticleDataManager::release() {
    // Empties the repository but leaves the manager object usable, with its registry and
    // descriptor in place.
    clear();
}
