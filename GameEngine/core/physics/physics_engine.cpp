/*
 * Brings the physics SDK up on first use, tears it down in a fixed order, and moves its whole
 * state in and out of saved games. Teardown cuts the scenes off first and frees the helper objects
 * last, because the SDK was given pointers to them. save writes a length and an image; load, check
 * and check_link_kinds share one reader, but only load binds the result to game objects.
 * Registered scenes are kept as handles instead of pointers, so an entry that yields no scene can
 * be skipped.
 */
#include "core/physics/physics_engine.h"

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/data_stream.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/physics/physics_allocator.h"
#include "core/physics/physics_reports.h"
#include "core/physics/physics_restore.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_settings.h"
#include "platform/physics/physics_collection.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"

namespace phys = platform::phys;

namespace {

// The SDK parameters every new SDK gets, in the order they are set. The
// visualisation scale stays 0, so the switches only keep their values.
struct SdkParameter {
    phys::Parameter id;
    float value;
};
constexpr SdkParameter kSdkParameters[] = {
    {phys::NX_SKIN_WIDTH, 0.0025f},
    {phys::NX_CONTINUOUS_CD, 0.0f},
    {phys::NX_MAX_ANGULAR_VELOCITY, 5.0f},
    {phys::NX_VISUALIZE_COLLISION_SHAPES, 1.0f},
    {phys::NX_VISUALIZE_CLOTH_MESH, 1.0f},
    {phys::NX_VISUALIZE_CLOTH_VALIDBOUNDS, 1.0f},
    {phys::NX_VISUALIZE_CONTACT_POINT, 1.0f},
    {phys::NX_VISUALIZE_CONTACT_NORMAL, 1.0f},
    {phys::NX_VISUALIZE_ACTOR_AXES, 1.0f},
    {phys::NX_VISUALIZE_COLLISION_STATIC, 1.0f},
    {phys::NX_VISUALIZE_COLLISION_DYNAMIC, 1.0f},
};

// Falls back to "en" both when there is no GamePaths instance and when the language entry is an
// empty string, so the SDK identity gets a non-empty code.
const char* language_code() {
    GamePaths* paths = GamePaths::instance();
    const char* code = paths ? paths->get(GamePaths::kLanguage) : "";
    return code[0] ? code : "en";
}

// Gives null when the object is not a physics scene; dynamic_cast also turns a null object into
// null, so callers must test the result.
PhysicsScene* registered_scene(uint32_t handle) {
    return dynamic_cast<PhysicsScene*>(object_from_handle(ObjectHandle(handle)));
}

// Every live physics scene of the repository; false as soon as the visit is.
template <class Visit>
bool for_each_physics_scene(Visit visit) {
    ObjectRepository* repository = ObjectRepository::instance();
    // Without a repository there is nothing to visit, which counts as success.
    if (!repository) return true;
    // The slot count is asked again on each pass, so slots added at the end during a visit are
    // reached too.
    for (int32_t index = 0; index < repository->slot_count(); ++index) {
        if (!repository->is_live(index)) continue;
        // A handle is the slot index plus one: slot 0 is handle 1, slot 41 is handle 42. That
        // leaves 0 free to mean no object, which the link checks below rely on.
        GameObject* object = repository->resolve(ObjectHandle(static_cast<uint32_t>(index + 1)));
        if (auto* scene = dynamic_cast<PhysicsScene*>(object))
            if (!visit(*scene)) return false;
    }
    return true;
}

}  // namespace

// Both repositories exist from construction on, so model_data() and surfaces() can return
// references without a test, with or without an SDK.
PhysicsEngine::PhysicsEngine()
    : model_data_(std::make_unique<PhysicsModelDataManager>()),
      surfaces_(std::make_unique<SurfaceDataManager>()) {}

// Defined here because the header only forward-declares the report and allocator classes, and
// unique_ptr needs the complete types to delete them.
PhysicsEngine::~PhysicsEngine() {
    // The allocator must outlive every block the SDK holds.
    if (sdk_) release();
}

bool PhysicsEngine::initialize() {
    return surfaces_->initialize();
}

const char* PhysicsEngine::create_error_text(int32_t code) {
    switch (code) {
        case 0:
            return "No errors occurred when creating the Physics SDK.";
        case 1:
            return "Unable to find the PhysX libraries. The PhysX drivers are not installed correctly.";
        case 2:
            return "The application supplied a version number that does not match with the libraries.";
        case 3:
            return "The supplied SDK descriptor is invalid.";
        case 4:
            return "A PhysX card was found, but there are problems when communicating with the card.";
        case 5:
            return "A PhysX card was found, but it did not reset (or initialize) properly.";
        case 6:
            return "A PhysX card was found, but it is already in use by another application.";
        case 7:
            return "A PhysX card was found, but there are issues with loading the firmware.";
        default:
            return "Unknown error";
    }
}

bool PhysicsEngine::create_sdk() {
    if (sdk_) return true;
    // Each helper is made only when missing, so a call after a failed attempt reuses those of the
    // earlier one. The allocator and the error reporter must exist before the SDK and cooking
    // calls below, which take their raw pointers.
    if (!error_reporter_) error_reporter_ = std::make_unique<PhysicsErrorReporter>();
    if (!trigger_report_) trigger_report_ = std::make_unique<PhysicsReportsTrigger>();
    if (!controller_report_) controller_report_ = std::make_unique<PhysicsReportsController>();
    if (!contact_report_) contact_report_ = std::make_unique<PhysicsContactReportsController>();
    if (!allocator_) allocator_ = std::make_unique<PhysicsUserAllocator>();

    // The settings are read before c_str is taken, because a later change to a string could
    // invalidate the pointer. Both strings live until the function ends, past the create call that
    // uses the identity.
    std::string id = kDefaultGameId;
    std::string version = "0.9";
    read_setting("game", "id", id);
    read_setting("game", "version", version);
    phys::SdkIdentity identity;
    identity.company_name = "Bellcrane";
    identity.application_name = id.c_str();
    identity.application_version = version.c_str();
    identity.user_defined = language_code();
    phys::SdkDesc desc;
    desc.hw_page_size = 65536;
    desc.hw_page_max = 256;
    desc.hw_convex_max = 2048;
    desc.cooker_thread_mask = 0;
    desc.flags = 0;
    int32_t error = 0;
    sdk_ = phys::create_sdk(kSdkVersion, identity, allocator_.get(), error_reporter_.get(), desc, &error);
    // A nonzero code is logged even when an SDK came back. Only a null pointer ends the creation
    // here; otherwise the SDK is kept and configured.
    if (!sdk_ || error != 0)
        log_error("Cannot create Physics SDK handler Error[%08X]: [%s]", static_cast<uint32_t>(error),
                  create_error_text(error));
    if (!sdk_) return false;

    for (const SdkParameter& parameter : kSdkParameters) sdk_->set_parameter(parameter.id, parameter.value);

    if (!cooking_) cooking_ = phys::init_cooking(allocator_.get(), error_reporter_.get());
    if (!cooking_) return log_error("Physics SDK: fail initialize cooking");
    return true;
}

phys::Sdk* PhysicsEngine::get_sdk() {
    if (!sdk_ && !create_sdk()) log_error(" Physics SDK not INITIALIZIZED");
    return sdk_;
}

void PhysicsEngine::detach_scenes() {
    // The visitor answers true for every scene, so the walk does not end early and leaves no
    // created scene attached.
    for_each_physics_scene([](PhysicsScene& scene) {
        if (scene.created()) scene.detach_sdk();
        return true;
    });
}

bool PhysicsEngine::release() {
    bool result = true;
    // Scenes left on the stack only affect the result; the teardown still runs to its end.
    if (!scene_stack_.empty()) result = log_error(" Not all physics scenes released for scene manager");
    // A scene still holding an SDK scene (registered or not) must not keep
    // pointers into the SDK about to be freed.
    detach_scenes();
    // Dropped while the SDK still exists, and also on a release without an SDK.
    surfaces_->release();
    // The SDK takes the still-frame scene with it.
    still_frame_scene_ = nullptr;
    if (sdk_) {
        phys::release_sdk(sdk_);
        sdk_ = nullptr;
        if (cooking_) phys::close_cooking();
        // Clearing the flag lets the next create_sdk start cooking again.
        cooking_ = false;
    }
    // The SDK and cooking were given raw pointers to the error reporter and the allocator, so the
    // helpers go only after both are closed. A later create_sdk finds them null and makes new
    // ones.
    error_reporter_.reset();
    trigger_report_.reset();
    controller_report_.reset();
    contact_report_.reset();
    allocator_.reset();
    return result;
}

bool PhysicsEngine::register_scene(PhysicsScene& scene) {
    // The flag mirrors membership in the stack and keeps a scene from being entered twice, so
    // unregister_scene can stop at the first match.
    if (scene.flags & PhysicsScene::kRegistered)
        return log_error("Can't push physics scene [%s] on stack: already registered", scene.get_name());
    scene.flags |= PhysicsScene::kRegistered;
    scene_stack_.append(ObjectHandle(&scene).index_value());
    return true;
}

bool PhysicsEngine::unregister_scene(PhysicsScene& scene) {
    if (!(scene.flags & PhysicsScene::kRegistered))
        return log_error("Can't pop physics scene [%s] from stack: register first", scene.get_name());
    const uint32_t handle = ObjectHandle(&scene).index_value();
    for (int32_t i = 0; i < scene_stack_.count(); ++i) {
        if (scene_stack_[i] != handle) continue;
        // The break follows at once, so the index is not used on the shortened array. A handle
        // that is not found is no failure: the flag is still cleared and the call answers true.
        scene_stack_.remove_at(i);
        break;
    }
    scene.flags &= ~PhysicsScene::kRegistered;
    return true;
}

void PhysicsEngine::mark_scenes_restored() {
    for (uint32_t handle : scene_stack_)
        if (PhysicsScene* scene = registered_scene(handle)) scene->mark_restored();
}

namespace {

constexpr const char* kCollectionId = "savefile";
// The object handle in the user data of a saved scene, joint, actor or cloth.
constexpr uint32_t kLinkHandleMask = 0xffffff;

}  // namespace

// An image of 1000 bytes gives a result of 1004, and the length 0 alone gives 4. The image is
// complete before the first byte is written, so a failure in the SDK leaves the stream untouched.
int32_t PhysicsEngine::save(DataStream& stream) {
    std::vector<uint8_t> image;
    if (sdk_) {
        phys::Collection* collection = phys::extract_collection_sdk(*sdk_, kCollectionId);
        if (!collection) {
            log_error("Can't save physics state: the SDK state can't be taken");
            return -1;
        }
        const bool saved = phys::save_collection(*collection, image);
        // Released before the result is tested, so both outcomes free the collection.
        phys::release_collection(collection);
        if (!saved) {
            log_error("Can't save physics state: the collection can't be written");
            return -1;
        }
    }
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(image.size())))) return total;
    if (!image.empty()) add_count(total, stream.write(image.data(), static_cast<int32_t>(image.size())));
    return total;
}

namespace {

// The section's collection as load and check read it: null with a result of
// 0 or more for a section without physics state, null with a negative result
// (logged) for a damaged one. The result counts the bytes read.
phys::Collection* read_collection(DataStream& stream, int32_t& total) {
    total = 0;
    uint32_t size = 0;
    if (stream.remaining() == 0) return nullptr;
    if (!add_count(total, read_value(stream, size))) return nullptr;
    if (size == 0) return nullptr;
    std::vector<uint8_t> image;
    // The length comes from the data, so memory is taken only when that many bytes are left. With
    // a length of 5000 and 300 bytes left the image stays empty, got is 0, and the mismatch below
    // reports the damage.
    if (size <= static_cast<uint32_t>(stream.remaining())) image.resize(size);
    const int32_t got = image.empty() ? 0 : stream.read(image.data(), static_cast<int32_t>(size));
    // A negative read result is passed on as it is, while a short read becomes -1.
    if (got < 0) {
        total = got;
        return nullptr;
    }
    if (got != static_cast<int32_t>(size)) {
        log_error("Invalid physics stream size");
        total = -1;
        return nullptr;
    }
    total += got;
    phys::Collection* collection = phys::load_collection(kCollectionId, image.data(), image.size());
    if (!collection) {
        log_error("Failed load physics collection from RAM file");
        total = -1;
    }
    return collection;
}

}  // namespace

int32_t PhysicsEngine::load(DataStream& stream) {
    int32_t total = 0;
    phys::Collection* collection = read_collection(stream, total);
    // A section without bytes or with n = 0: the save had no physics state.
    if (!collection) return total < 0 ? total : (start_missing_scenes() ? total : -1);
    phys::Sdk* sdk = get_sdk();
    if (!sdk) {
        phys::release_collection(collection);
        return -1;
    }
    // Used when no restore targets are installed. It is declared before notify and therefore
    // outlives it.
    PhysicsRestoreTargets fallback;
    PhysicsRestoreTargets* targets = PhysicsRestoreTargets::instance();
    MyUserNotify notify(*this, targets ? *targets : fallback);
    const bool made = phys::instantiate_collection(*collection, *sdk, notify);
    phys::release_collection(collection);
    if (!made) {
        log_error("Fail to instantiate physics stream collection");
        return -1;
    }
    notify.release_unbound_scenes(*sdk);
    mark_scenes_restored();
    // One scene that cannot be started turns the whole result into -1; what was restored up to
    // then is not undone here.
    return start_missing_scenes() ? total : -1;
}

int32_t PhysicsEngine::check(DataStream& stream, uint32_t object_slots,
                             const DynamicArray<int32_t>* free_slots) const {
    int32_t total = 0;
    phys::Collection* collection = read_collection(stream, total);
    if (!collection) return total;
    // Frees the collection on each of the returns below.
    std::unique_ptr<phys::Collection, void (*)(phys::Collection*)> held(collection,
                                                                        &phys::release_collection);
    for (uint32_t link : phys::collection_user_data(*collection)) {
        const uint32_t index = link & kLinkHandleMask;
        // With 10 slots, the handles 1 to 10 pass and 11 is refused. 0 links nothing and passes as
        // well.
        if (index > object_slots) {
            log_error("Physics state links object [%u] outside of the %u slots of the saved objects", index,
                      object_slots);
            return -1;
        }
        if (index == 0 || !free_slots) continue;
        for (int32_t slot : *free_slots) {
            // The free list holds slot numbers, so handle 5 is compared as slot 4.
            if (slot != static_cast<int32_t>(index) - 1) continue;
            log_error("Physics state links object [%u], a free slot of the saved objects", index);
            return -1;
        }
    }
    // The SDK is the one the load would fill; without one only what needs none is checked.
    if (!phys::check_collection(*collection, sdk_)) {
        log_error("Fail to instantiate physics stream collection");
        return -1;
    }
    return total;
}

int32_t PhysicsEngine::check_link_kinds(DataStream& stream, const std::vector<int32_t>& kinds) const {
    int32_t total = 0;
    phys::Collection* collection = read_collection(stream, total);
    if (!collection) return total;
    std::unique_ptr<phys::Collection, void (*)(phys::Collection*)> held(collection,
                                                                        &phys::release_collection);
    for (const phys::CollectionLink& link : phys::collection_links(*collection)) {
        const uint32_t index = link.user_data & kLinkHandleMask;
        // Without a link: the still-frame scene, or a body the load lets go.
        if (index == 0) continue;
        // The table is indexed by slot, so handle 3 reads kinds[2]. A handle beyond the table gets
        // -1, the value of a free slot, and is refused like one.
        const int32_t kind =
            index <= kinds.size() ? kinds[static_cast<size_t>(index) - 1] : static_cast<int32_t>(-1);
        // Joints and cloths need a model. The scene line replaces that answer, so a model does not
        // fit a scene, while the actor line adds to it, so an actor may link a model or a trigger.
        bool fits = kind == kObjectPhysicsModel;
        if (link.owner == phys::CollectionLink::kScene) fits = kind == kObjectPhysicsScene;
        if (link.owner == phys::CollectionLink::kActor) fits = fits || kind == kObjectPhysicsTrigger;
        if (!fits) {
            log_error("Physics state links object [%u], of kind [%i], which is no physics object it can bind",
                      index, kind);
            return -1;
        }
    }
    return total;
}

bool PhysicsEngine::start_missing_scenes() {
    // Scenes that already have their SDK scene are passed over. The walk stops at the first create
    // that fails, and the scenes behind it are not tried.
    return for_each_physics_scene([](PhysicsScene& scene) { return scene.created() || scene.create(); });
}

void PhysicsEngine::restore_still_frame_scene(phys::Scene& scene) {
    // Only one pointer is kept, so the old scene is released before it is replaced; afterwards
    // nothing here could reach it any more. The new scene is taken in both cases.
    if (still_frame_scene_) {
        log_error("Can't restore SF physics scene: release old scene first");
        release_still_frame_scene();
    }
    still_frame_scene_ = &scene;
}

void PhysicsEngine::release_still_frame_scene() {
    // Without an SDK there is nothing to give the scene back to, and the pointer is only cleared.
    if (still_frame_scene_ && sdk_) sdk_->release_scene(*still_frame_scene_);
    still_frame_scene_ = nullptr;
}
