#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/singleton.h"
#include "core/physics/physics_model_data.h"
#include "core/physics/physics_surface.h"

class DataStream;
class PhysicsContactReportsController;
class PhysicsErrorReporter;
class PhysicsReportsController;
class PhysicsReportsTrigger;
class PhysicsScene;
class PhysicsUserAllocator;

namespace platform::phys {
class Scene;
class Sdk;
}  // namespace platform::phys

// The physics SDK with what it is given on creation (allocator, error
// reporter, the three report objects), the stack of registered physics scenes
// and the physics data repositories. The SDK is made on first need and
// dropped again with the game's scenes; the engine object lives for the run.
class PhysicsEngine : public EngineSingleton<PhysicsEngine> {
public:
    // The SDK version both creation calls pass.
    static constexpr uint32_t kSdkVersion = 0x02080100;

    PhysicsEngine();
    // Does not release the SDK: release() does.
    ~PhysicsEngine();
    PhysicsEngine(const PhysicsEngine&) = delete;
    PhysicsEngine& operator=(const PhysicsEngine&) = delete;

    // Physics counts as ready once the surface database is.
    bool initialize();

    // Creates the SDK when missing; true when it exists afterwards with cooking ready.
    bool create_sdk();
    // The SDK, created first when missing; null (logged) when that fails.
    platform::phys::Sdk* get_sdk();
    // The SDK field as it is, without creating anything.
    platform::phys::Sdk* sdk() const { return sdk_; }
    // Drops the SDK and everything handed to it. Every physics scene is
    // detached first, so none keeps a pointer into the freed SDK; scenes
    // still registered make it answer false.
    bool release();

    // The scene stack behind the push and pop of physics scenes.
    bool register_scene(PhysicsScene& scene);
    bool unregister_scene(PhysicsScene& scene);
    // After a restore: every registered scene resynchronises its controllers.
    void mark_scenes_restored();
    // The handles (24 bits) of the registered scenes; order is not kept.
    const DynamicArray<uint32_t>& scene_stack() const { return scene_stack_; }

    // The SDK's whole state in a saved game: u32 n, then the n bytes of its
    // collection image (n = 0 without an SDK). Bytes moved or a negative result.
    int32_t save(DataStream& stream);
    // Restores what save wrote and binds it to the objects the save loader
    // made (PhysicsRestoreTargets when installed). An empty section or n = 0
    // is a save without physics state, not a fault. Afterwards a physics
    // scene that got no SDK scene starts a fresh one, so the game steps on.
    int32_t load(DataStream& stream);
    // Reads such a section and tells whether load would restore it, changing
    // nothing: the collection is made in the SDK, when there is one, and
    // released again. Each object a body or scene links must be one of the
    // saved objects: within their slots and in none of the free ones given.
    // Bytes read, or a negative result (logged).
    int32_t check(DataStream& stream, uint32_t object_slots,
                  const DynamicArray<int32_t>* free_slots = nullptr) const;
    // Reads such a section and tells whether each object it links is of the
    // kind the link needs (a physics scene for a scene, a physics model or
    // trigger for a body, a physics model for a joint or cloth); kinds gives
    // each saved object's type by slot, -1 for a free one. Bytes read, or a
    // negative result (logged).
    int32_t check_link_kinds(DataStream& stream, const std::vector<int32_t>& kinds) const;

    // The still-frame physics' own SDK scene (user data 0); null when none.
    platform::phys::Scene* still_frame_scene() const { return still_frame_scene_; }
    // Keeps the still-frame scene the still frames made; the slot was empty.
    void set_still_frame_scene(platform::phys::Scene* scene) { still_frame_scene_ = scene; }
    // Keeps a restored still-frame scene; one kept already is released first.
    void restore_still_frame_scene(platform::phys::Scene& scene);
    // Releases the kept scene, if any.
    void release_still_frame_scene();

    // Null while no SDK exists.
    PhysicsUserAllocator* allocator() const { return allocator_.get(); }
    PhysicsErrorReporter* error_reporter() const { return error_reporter_.get(); }
    PhysicsReportsTrigger* trigger_report() const { return trigger_report_.get(); }
    PhysicsReportsController* controller_report() const { return controller_report_.get(); }
    PhysicsContactReportsController* contact_report() const { return contact_report_.get(); }

    // The physics model repository, made with the engine; a release of the SDK leaves it alone.
    PhysicsModelDataManager& model_data() { return *model_data_; }
    // The surface database, made with the engine; every release of the SDK
    // drops its records, "default" included.
    SurfaceDataManager& surfaces() { return *surfaces_; }

    // The texts of the SDK creation codes.
    static const char* create_error_text(int32_t code);

private:
    void detach_scenes();
    bool start_missing_scenes();

    platform::phys::Sdk* sdk_ = nullptr;
    std::unique_ptr<PhysicsErrorReporter> error_reporter_;
    std::unique_ptr<PhysicsReportsTrigger> trigger_report_;
    std::unique_ptr<PhysicsReportsController> controller_report_;
    std::unique_ptr<PhysicsContactReportsController> contact_report_;
    std::unique_ptr<PhysicsUserAllocator> allocator_;
    DynamicArray<uint32_t> scene_stack_;
    std::unique_ptr<PhysicsModelDataManager> model_data_;
    std::unique_ptr<SurfaceDataManager> surfaces_;
    bool cooking_ = false;
    platform::phys::Scene* still_frame_scene_ = nullptr;
};
