/*
 * Creates and moves box and capsule character controllers, each with its own ghost object in a
 * scene's Bullet world. A manager builds the kind its descriptor asks for and owns it;
 * construction puts the ghost in the world and the controller in the scene's list, and destruction
 * takes it off that list. The stored position is the master copy: teleports and moves change it
 * first, then copy it to the ghost and refresh its broadphase box. The filtered position follows a
 * move only when the manager's update runs, so callers move first and update afterwards. Managers
 * themselves are tracked in one process-wide list.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/physics/physics_bullet.h"

// Character controllers: a box or capsule on a ghost object that dynamic
// bodies meet as a kinematic obstacle. The manager keeps them; each also
// sits in its scene's list so that a released scene takes them along.
namespace platform::phys {

namespace {

// Holds everything the two kinds share. Interface is the public box or capsule interface, so each
// kind gets its own instantiation with no common ControllerImpl type; the manager reaches both
// through ControllerImplBase.
template <typename Interface>
class ControllerImpl : public Interface, public ControllerImplBase {
public:
    // The shape is created by the derived class and passed in, because the ghost needs it before
    // the derived part exists. The position is set in the initialiser list, so transform() can be
    // used in the body.
    ControllerImpl(ControllerManagerImpl& manager, SceneImpl& scene, const ControllerDesc& desc,
                   btConvexShape* shape, const ShapeDesc& shape_desc)
        : manager_(manager),
          scene_(scene),
          position_(desc.position),
          filtered_(desc.position),
          up_(desc.up_direction),
          slope_limit_(desc.slope_limit),
          skin_width_(desc.skin_width),
          step_offset_(desc.step_offset),
          callback_(desc.callback),
          interaction_(desc.interaction_flag),
          user_data_(desc.user_data) {
        auto* ghost = new btPairCachingGhostObject();
        // The shape and the transform must be in place before the ghost joins the world, since
        // Bullet computes the broadphase box from both as it adds the object.
        ghost->setCollisionShape(shape);
        ghost->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                                 btCollisionObject::CF_CHARACTER_OBJECT);
        ghost->setWorldTransform(transform());
        actor_ = std::make_unique<ActorImpl>(scene, nullptr);
        actor_->adopt(ghost, std::make_unique<ShapeImpl>(shape_desc, shape, nullptr), 0, desc.user_data);
        scene.world().addCollisionObject(ghost);
        // Runs while only the base part is built, so the scene's list briefly holds a controller
        // whose derived overrides, such as get_type, can't be called yet.
        scene.add_controller(this);
    }

    // Leaves the scene's list before the actor goes, so the list never leads to a controller
    // without an actor. The scene is held by reference and must still be alive here.
    ~ControllerImpl() override {
        scene_.remove_controller(this);
        actor_.reset();
    }

    Controller& controller() override { return *this; }
    SceneImpl& scene() const override { return scene_; }
    ControllerManagerImpl& manager() const override { return manager_; }

    // A teleport: nothing is swept and no hit is looked for. The filtered position jumps along, so
    // it doesn't trail behind at the old place until the next update.
    bool set_position(const ExtendedVec3& position) override {
        PHYS_CALL("controller_set_position %u %g %g %g", user_data_, position.x, position.y, position.z);
        position_ = position;
        filtered_ = position;
        actor_->object()->setWorldTransform(transform());
        // Setting the transform alone leaves the old bounds in the broadphase, and queries made
        // before the next step would find the ghost where it was.
        scene_.world().updateSingleAabb(actor_->object());
        return true;
    }
    const ExtendedVec3& get_position() const override { return position_; }
    const ExtendedVec3& get_filtered_position() const override { return filtered_; }
    const ExtendedVec3& get_debug_position() const override { return position_; }
    Actor* get_actor() const override { return actor_.get(); }
    // Zero is accepted; a negative offset is refused and the old one kept.
    bool set_step_offset(float offset) override {
        PHYS_CALL("controller_set_step_offset %u %g", user_data_, double(offset));
        if (offset < 0.0f) return false;
        step_offset_ = offset;
        return true;
    }
    // The state lives in the ghost's flags alone, and move() reads it back from there. The other
    // bits are kept: kinematic and character give 2 | 16 = 18, switching off makes it 22, and
    // switching on returns it to 18.
    void set_collision(bool enabled) override {
        PHYS_CALL("controller_set_collision %u %d", user_data_, enabled ? 1 : 0);
        btCollisionObject* object = actor_->object();
        const int flags = object->getCollisionFlags();
        object->setCollisionFlags(enabled ? flags & ~btCollisionObject::CF_NO_CONTACT_RESPONSE
                                          : flags | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    void set_interaction(CCTInteractionFlag flag) override { interaction_ = flag; }
    CCTInteractionFlag get_interaction() const override { return interaction_; }
    void report_scene_changed() override { PHYS_CALL("controller_report_scene_changed %u", user_data_); }
    uint32_t get_user_data() const override { return user_data_; }
    void set_user_data(uint32_t user_data) override { user_data_ = user_data; }

    // Tries to shift the controller by the displacement and reports what it touched in
    // collision_flags. The filtered position is left as it was until update().
    void move(const Vec3& displacement, uint32_t active_groups, float min_distance, uint32_t& collision_flags,
              float sharpness, const GroupsMask* groups_mask) override {
        PHYS_CALL("controller_move %u %g %g %g %08X %g %g", user_data_, double(displacement.x),
                  double(displacement.y), double(displacement.z), active_groups, double(min_distance),
                  double(sharpness));
        // Cleared before the early return, so a dropped request reports no contact instead of the
        // caller's old value.
        collision_flags = 0;
        // The length check is strict: with a min_distance of 0.001 a request of 0.0005 is dropped,
        // while one of exactly min_distance goes on.
        const btVector3 wanted = to_bt(displacement);
        // A NaN or infinite request moves nothing.
        if (!std::isfinite(wanted.length2()) || wanted.length() < min_distance) return;
        btVector3 up(0, 0, 0);
        // The axis value serves as an index into the vector; anything past NX_Z falls back to
        // index 1, giving (0, 1, 0).
        up[up_ <= NX_Z ? int(up_) : 1] = 1;
        btCollisionObject* object = actor_->object();
        // Gathered afresh on each call, so a shape, step offset or position changed since the last
        // move is taken up. The cast holds because the constructor and the size setters only ever
        // supply box or capsule shapes, both convex.
        const ControllerMove move{scene_,
                                  *this,
                                  object,
                                  static_cast<const btConvexShape*>(object->getCollisionShape()),
                                  up,
                                  slope_limit_,
                                  skin_width_,
                                  step_offset_,
                                  active_groups,
                                  groups_mask,
                                  callback_};
        btVector3 position(btScalar(position_.x), btScalar(position_.y), btScalar(position_.z));
        // With its collision off the controller goes where it is sent.
        if (object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) {
            position += wanted;
        } else {
            collision_flags = move_and_slide(move, position, wanted);
        }
        // The result comes back through btScalar, so after a move the stored position has no more
        // precision than that type.
        position_ = ExtendedVec3{position.x(), position.y(), position.z()};
        object->setWorldTransform(transform());
        scene_.world().updateSingleAabb(object);
    }

    // Lets the filtered position catch up with the moves made since the last update.
    void update() { filtered_ = position_; }

protected:
    // The rotation is always identity: a controller never turns, it only shifts.
    btTransform transform() const {
        return btTransform(btQuaternion::getIdentity(),
                           btVector3(btScalar(position_.x), btScalar(position_.y), btScalar(position_.z)));
    }

    ControllerManagerImpl& manager_;
    SceneImpl& scene_;
    // Null until the constructor body fills it; the ghost is reached through its object().
    std::unique_ptr<ActorImpl> actor_;
    ExtendedVec3 position_;
    ExtendedVec3 filtered_;
    HeightFieldAxis up_;
    float slope_limit_;
    float skin_width_;
    float step_offset_;
    UserControllerHitReport* callback_;
    CCTInteractionFlag interaction_;
    uint32_t user_data_;
};

// The extents are half sizes, as btBoxShape takes them: (0.5, 1, 0.5) makes a box 1 by 2 by 1.
class BoxControllerImpl final : public ControllerImpl<BoxController> {
public:
    BoxControllerImpl(ControllerManagerImpl& manager, SceneImpl& scene, const BoxControllerDesc& desc)
        : ControllerImpl(manager, scene, desc, new btBoxShape(to_bt(desc.extents)), shape_desc(desc)),
          extents_(desc.extents) {}

    ControllerType get_type() const override { return NX_CONTROLLER_BOX; }
    const Vec3& get_extents() const override { return extents_; }
    bool set_extents(const Vec3& extents) override {
        PHYS_CALL("controller_set_extents %u %g %g %g", user_data_, double(extents.x), double(extents.y),
                  double(extents.z));
        // Written as a negated test so that NaN fails too; on refusal the old extents and shape
        // both stay.
        if (!(extents.x > 0.0f && extents.y > 0.0f && extents.z > 0.0f)) return false;
        extents_ = extents;
        actor_->replace_shape(new btBoxShape(to_bt(extents)));
        return true;
    }

private:
    // Static, because it is called for the base constructor's arguments, before any member exists.
    static BoxShapeDesc shape_desc(const BoxControllerDesc& desc) {
        BoxShapeDesc shape;
        shape.dimensions = desc.extents;
        shape.user_data = desc.user_data;
        shape.skin_width = desc.skin_width;
        return shape;
    }

    Vec3 extents_;
};

// The height is the distance between the centres of the end spheres, as btCapsuleShape takes it:
// radius 0.5 and height 1 stand 2 tall overall.
class CapsuleControllerImpl final : public ControllerImpl<CapsuleController> {
public:
    CapsuleControllerImpl(ControllerManagerImpl& manager, SceneImpl& scene, const CapsuleControllerDesc& desc)
        : ControllerImpl(manager, scene, desc, new btCapsuleShape(desc.radius, desc.height),
                         shape_desc(desc)),
          radius_(desc.radius),
          height_(desc.height),
          climbing_mode_(desc.climbing_mode) {}

    ControllerType get_type() const override { return NX_CONTROLLER_CAPSULE; }
    float get_radius() const override { return radius_; }
    bool set_radius(float radius) override {
        PHYS_CALL("controller_set_radius %u %g", user_data_, double(radius));
        if (!(radius > 0.0f)) return false;
        radius_ = radius;
        // Radius and height are both baked into the shape, so changing either builds a new one
        // from the new value and the kept other.
        actor_->replace_shape(new btCapsuleShape(radius_, height_));
        return true;
    }
    float get_height() const override { return height_; }
    bool set_height(float height) override {
        PHYS_CALL("controller_set_height %u %g", user_data_, double(height));
        if (!(height > 0.0f)) return false;
        height_ = height;
        actor_->replace_shape(new btCapsuleShape(radius_, height_));
        return true;
    }
    CapsuleClimbingMode get_climbing_mode() const override { return climbing_mode_; }
    bool set_climbing_mode(CapsuleClimbingMode mode) override {
        if (mode > CLIMB_CONSTRAINED) return false;
        climbing_mode_ = mode;
        return true;
    }

private:
    static CapsuleShapeDesc shape_desc(const CapsuleControllerDesc& desc) {
        CapsuleShapeDesc shape;
        shape.radius = desc.radius;
        shape.height = desc.height;
        shape.user_data = desc.user_data;
        shape.skin_width = desc.skin_width;
        return shape;
    }

    float radius_;
    float height_;
    CapsuleClimbingMode climbing_mode_;
};

// Created on first use and returned by reference, so callers edit the one list. The pointers don't
// own; release_controller_manager does the deleting.
std::vector<ControllerManagerImpl*>& managers() {
    static std::vector<ControllerManagerImpl*> all;
    return all;
}

}  // namespace

ControllerManagerImpl::~ControllerManagerImpl() {
    purge_controllers();
}

// Returns null after a report when the scene is missing or the descriptor invalid. The
// descriptor's get_type() must match its real class, as the casts below rely on it, and whatever
// isn't a box is built as a capsule.
Controller* ControllerManagerImpl::create_controller(Scene* scene, const ControllerDesc& desc) {
    PHYS_CALL("create_controller %u %u %g %g %g", desc.user_data, unsigned(desc.get_type()), desc.position.x,
              desc.position.y, desc.position.z);
    if (!scene || !desc.is_valid()) {
        report(NXE_INVALID_PARAMETER, "create_controller: invalid controller descriptor");
        return nullptr;
    }
    auto& scene_impl = static_cast<SceneImpl&>(*scene);
    std::unique_ptr<ControllerImplBase> controller;
    if (desc.get_type() == NX_CONTROLLER_BOX) {
        controller = std::make_unique<BoxControllerImpl>(*this, scene_impl,
                                                         static_cast<const BoxControllerDesc&>(desc));
    } else {
        controller = std::make_unique<CapsuleControllerImpl>(*this, scene_impl,
                                                             static_cast<const CapsuleControllerDesc&>(desc));
    }
    controllers_.push_back(std::move(controller));
    // The pointer stays good while the vector grows, since only the owning pointers move, not the
    // controllers. It ends with release, purge or the manager.
    return &controllers_.back()->controller();
}

void ControllerManagerImpl::release_controller(Controller& controller) {
    PHYS_CALL("release_controller %u", controller.get_user_data());
    // Compares the addresses of the public interface, which need not equal those of the
    // ControllerImplBase part the vector holds.
    auto found = std::find_if(controllers_.begin(), controllers_.end(),
                              [&](const auto& c) { return &c->controller() == &controller; });
    if (found == controllers_.end()) {
        report(NXE_INVALID_PARAMETER, "release_controller: not a controller of this manager");
        return;
    }
    // Erasing destroys the controller, so the caller's reference is dead afterwards. Later indices
    // drop by one: with three controllers, releasing index 1 makes the old index 2 the new 1.
    controllers_.erase(found);
}

void ControllerManagerImpl::purge_controllers() {
    PHYS_CALL("purge_controllers %u", unsigned(controllers_.size()));
    controllers_.clear();
}

// Null past the end. Indices hold only until the next release or purge.
Controller* ControllerManagerImpl::get_controller(uint32_t index) const {
    return index < controllers_.size() ? &controllers_[index]->controller() : nullptr;
}

void ControllerManagerImpl::update_controllers() {
    PHYS_CALL("update_controllers %u", unsigned(controllers_.size()));
    for (auto& controller : controllers_) {
        // get_type() picks the cast because update() belongs to two unrelated template
        // instantiations; a new kind of controller needs its own branch here.
        if (controller->controller().get_type() == NX_CONTROLLER_BOX) {
            static_cast<BoxControllerImpl&>(*controller).update();
        } else {
            static_cast<CapsuleControllerImpl&>(*controller).update();
        }
    }
}

ControllerManager* create_controller_manager(Allocator* allocator) {
    PHYS_CALL("create_controller_manager");
    auto* manager = new ControllerManagerImpl(allocator);
    managers().push_back(manager);
    return manager;
}

void release_controller_manager(ControllerManager* manager) {
    PHYS_CALL("release_controller_manager");
    auto& all = managers();
    // Only the pointer is compared before anything is read through it, so null or a manager
    // already released ends in a report and not in a second delete.
    auto found = std::find(all.begin(), all.end(), manager);
    if (found == all.end()) {
        report(NXE_INVALID_PARAMETER, "release_controller_manager: unknown manager");
        return;
    }
    all.erase(found);
    // Deleting the manager purges its controllers, which take themselves off their scenes' lists,
    // so those scenes must still exist.
    delete static_cast<ControllerManagerImpl*>(manager);
}

}  // namespace platform::phys
