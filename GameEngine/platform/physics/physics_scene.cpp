/*
 * Runs a physics scene on top of a Bullet world: it owns the actors, cloths, joints and materials
 * and decides which pairs collide. simulate turns elapsed time into sub-steps; around them
 * pre_tick prepares cloths and joints, and tick refreshes trigger pairs and limits spin. Trigger
 * events queue up until fetch_results reports them, and simulate refuses to run again before that
 * call. Group bits, masks and filter operators are shared by the broadphase filter and the trigger
 * code. Contacts take friction and bounce from the material table, where slot 0 is the fallback.
 */
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/physics_bullet.h"

namespace platform::phys {

namespace {

// Indexed by the numeric shape type in create_actor, so the order must follow the type enum, with
// heightfield last.
const char* kShapeNames[] = {"plane", "sphere", "box", "capsule", "wheel", "convex", "mesh", "heightfield"};

// Pairs pass the scene's group table and filter equation.
class GroupFilter final : public btOverlapFilterCallback {
public:
    explicit GroupFilter(const SceneImpl& scene) : scene_(scene) {}
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override {
        const auto* object0 = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
        const auto* object1 = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
        const auto* owner0 = static_cast<const CollisionOwner*>(object0->getUserPointer());
        const auto* owner1 = static_cast<const CollisionOwner*>(object1->getUserPointer());
        // An object with no owner has no group or mask to test, so its pair passes.
        if (!owner0 || !owner1) return true;
        const ShapeImpl* shape0 = owner0->filter_shape();
        const ShapeImpl* shape1 = owner1->filter_shape();
        // Judged before the rule for fixed pairs; after it, a fixed trigger and a kinematic object
        // would be dropped without asking trigger_pair.
        if ((shape0 && shape0->is_trigger()) || (shape1 && shape1->is_trigger()))
            return scene_.trigger_pair(*owner0, *owner1);
        // Nothing moves between two fixed objects.
        if (object0->isStaticOrKinematicObject() && object1->isStaticOrKinematicObject()) return false;
        return scene_.should_collide(*owner0, *owner1);
    }

private:
    const SceneImpl& scene_;
};

// Applies one filter operator to the four words of two masks. For words 0xF0 and 0x3C, AND gives
// 0x30, OR 0xFC and XOR 0xCC. An unknown operator gives zero words.
GroupsMask apply_op(FilterOp op, const GroupsMask& a, const GroupsMask& b) {
    const auto combine = [op](uint32_t x, uint32_t y) -> uint32_t {
        switch (op) {
            case NX_FILTEROP_AND:
                return x & y;
            case NX_FILTEROP_OR:
                return x | y;
            case NX_FILTEROP_XOR:
                return x ^ y;
            case NX_FILTEROP_NAND:
                return ~(x & y);
            case NX_FILTEROP_NOR:
                return ~(x | y);
            case NX_FILTEROP_NXOR:
                return ~(x ^ y);
            default:
                return 0;
        }
    };
    // Handled apart because it crosses words: the first two words of a meet the last two of b and
    // the other way round, which the word-by-word lambda cannot express.
    if (op == NX_FILTEROP_SWAP_AND) {
        return GroupsMask{a.bits0 & b.bits2, a.bits1 & b.bits3, a.bits2 & b.bits0, a.bits3 & b.bits1};
    }
    return GroupsMask{combine(a.bits0, b.bits0), combine(a.bits1, b.bits1), combine(a.bits2, b.bits2),
                      combine(a.bits3, b.bits3)};
}

// The shape a contact's object wrapper stands for: a triangle of a mesh
// or a child of a compound leads up to the shape the layer made.
const ShapeImpl* shape_of(const btCollisionObjectWrapper* wrapper) {
    for (; wrapper; wrapper = wrapper->m_parent) {
        if (void* user = wrapper->getCollisionShape()->getUserPointer()) return static_cast<ShapeImpl*>(user);
    }
    return nullptr;
}

// For 0.2 and 0.6 the minimum is 0.2, the product 0.12, the maximum 0.6 and the average 0.4. The
// average also serves modes not named here.
float combine(CombineMode mode, float a, float b) {
    switch (mode) {
        case NX_CM_MIN:
            return std::min(a, b);
        case NX_CM_MULTIPLY:
            return a * b;
        case NX_CM_MAX:
            return std::max(a, b);
        default:
            return 0.5f * (a + b);
    }
}

// Friction and restitution per contact from the two materials; the higher
// combine mode of the two wins, as the SDK's rule has it.
bool contact_added(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int part0, int index0,
                   const btCollisionObjectWrapper* wrapper1, int part1, int index1) {
    const ShapeImpl* shape0 = shape_of(wrapper0);
    const ShapeImpl* shape1 = shape_of(wrapper1);
    // Without a shape on both sides there is no material to look up, and the point keeps the
    // values Bullet gave it.
    if (!shape0 || !shape1) return false;
    // Contacts on a mesh's inner edges can carry normals that make objects catch on flat ground;
    // the adjustment corrects them. The mesh's wrapper goes first with its own part and triangle,
    // hence the swapped arguments on the next line.
    if (shape0->mesh()) btAdjustInternalEdgeContacts(point, wrapper0, wrapper1, part0, index0);
    if (shape1->mesh()) btAdjustInternalEdgeContacts(point, wrapper1, wrapper0, part1, index1);
    const SceneImpl& scene = static_cast<ActorImpl&>(shape0->get_actor()).scene();
    // A mesh passes its triangle index, so the material can differ between triangles; other shapes
    // pass -1.
    const MaterialDesc& m0 = scene.material_desc(shape0->material_at(shape0->mesh() ? index0 : -1));
    const MaterialDesc& m1 = scene.material_desc(shape1->material_at(shape1->mesh() ? index1 : -1));
    // The larger enum value decides and the formulas are symmetric, so the outcome does not depend
    // on which shape comes first.
    point.m_combinedFriction = combine(std::max(m0.friction_combine_mode, m1.friction_combine_mode),
                                       m0.dynamic_friction, m1.dynamic_friction);
    point.m_combinedRestitution = combine(std::max(m0.restitution_combine_mode, m1.restitution_combine_mode),
                                          m0.restitution, m1.restitution);
    return true;
}

class AabbCollector final : public btBroadphaseAabbCallback {
public:
    explicit AabbCollector(std::vector<btCollisionObject*>& objects) : objects_(objects) {}
    bool process(const btBroadphaseProxy* proxy) override {
        objects_.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
        return true;
    }

private:
    std::vector<btCollisionObject*>& objects_;
};

// Whether two objects overlap (contact points at or below zero distance).
struct Touching final : btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (point.getDistance() <= 0) found = true;
        return 0;
    }
    bool found = false;
};

// Fills slot 0 of a new scene; restitution stays 0 and the combine modes stay at average from the
// descriptor's defaults.
MaterialDesc default_material() {
    MaterialDesc desc;
    desc.dynamic_friction = 0.5f;
    desc.static_friction = 0.5f;
    return desc;
}

}  // namespace

int SteppingWorld::step_fixed(int steps, btScalar step) {
    // Half a step of bias makes Bullet's own division land on exactly `steps`;
    // the remainder is dropped since the caller keeps its own accumulator.
    m_localTime = step * btScalar(0.5);
    // For 3 steps of 0.02 Bullet sees 0.01 + 0.06 = 0.07 and divides by 0.02 to get 3.5, cut to 3,
    // so small rounding errors cannot tip it to 2 or 4. Passing steps as the limit as well keeps
    // Bullet from clamping the count.
    const int done = stepSimulation(step * btScalar(steps), steps, step);
    m_localTime = 0;
    return done;
}

// ---------------------------------------------------------------------------

MaterialImpl::MaterialImpl(SceneImpl& scene, uint16_t index, const MaterialDesc& desc)
    : scene_(scene), index_(index) {
    load_from_desc(desc);
}

void MaterialImpl::load_from_desc(const MaterialDesc& desc) {
    desc_ = desc;
    // The spring is copied into the material, so the caller's need not outlive the call.
    // desc_.spring then points at that copy or is null, and does not stay on the caller's memory.
    if (desc.spring) spring_ = *desc.spring;
    desc_.spring = (desc.flags & NX_MF_DUMMY2) ? &spring_ : nullptr;
}

void MaterialImpl::save_to_desc(MaterialDesc& desc) const {
    // A spring pointer saved this way leads into the material itself, so it must not be used after
    // the material is released.
    desc = desc_;
}

Scene& MaterialImpl::get_scene() const {
    return scene_;
}

// ---------------------------------------------------------------------------

SceneImpl::SceneImpl(SdkImpl& sdk, const SceneDesc& desc)
    : sdk_(sdk),
      gravity_(desc.gravity),
      max_timestep_(desc.max_timestep),
      max_iter_(desc.max_iter),
      method_(desc.time_step_method),
      flags_(desc.flags),
      user_data_(desc.user_data),
      user_notify_(desc.user_notify),
      trigger_report_(desc.user_trigger_report),
      contact_report_(desc.user_contact_report) {
    // The world takes plain pointers to the dispatcher, broadphase and solver, so these are made
    // before it and destroyed after it.
    dispatcher_ = std::make_unique<btCollisionDispatcher>(&sdk.configuration());
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    world_ = std::make_unique<SteppingWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                             &sdk.configuration());
    ghost_callback_ = std::make_unique<btGhostPairCallback>();
    // Lets ghost objects keep their lists of overlapping objects, which update_triggers reads;
    // without it those lists would stay empty.
    broadphase_->getOverlappingPairCache()->setInternalGhostPairCallback(ghost_callback_.get());
    filter_ = std::make_unique<GroupFilter>(*this);
    broadphase_->getOverlappingPairCache()->setOverlapFilterCallback(filter_.get());
    // Both calls pass this, because each one overwrites the world's single user pointer, from
    // which pre_tick and tick get the scene.
    world_->setInternalTickCallback(&SceneImpl::pre_tick, this, true);
    world_->setInternalTickCallback(&SceneImpl::tick, this);
    world_->setGravity(to_bt(gravity_));
    fixed_body_ = std::make_unique<btRigidBody>(0, nullptr, nullptr);
    // Soft bodies read gravity and the collision parts from this record, so it is filled here and
    // set_gravity has to update it too.
    btSoftBodyWorldInfo& info = world_->getWorldInfo();
    info.m_gravity = to_bt(gravity_);
    info.m_broadphase = broadphase_.get();
    info.m_dispatcher = dispatcher_.get();
    info.m_sparsesdf.Initialize();
    // This callback is a global of Bullet, shared by the scenes. Setting it again is harmless, as
    // contact_added finds the right scene through the shape.
    gContactAddedCallback = contact_added;
    // Slot 0 has to exist before a material is looked up: material_desc falls back on it, and
    // release_material refuses to remove it.
    materials_.push_back(std::make_unique<MaterialImpl>(*this, 0, default_material()));
    // Every group pair collides until the table says otherwise.
    std::fill(std::begin(group_collision_), std::end(group_collision_), 0xffffffffu);
}

// Takes things down from user to used: joints before the actors they tie together, actors and
// cloths before the world, and the world before the parts it points to. The lists of plain
// pointers are cleared ahead of the vectors that own the objects.
SceneImpl::~SceneImpl() {
    joint_list_.clear();
    joints_.clear();
    while (!controllers_.empty()) {
        // The loop ends only if the manager's release also reaches remove_controller and so
        // shortens the list.
        ControllerImplBase* controller = controllers_.back();
        controller->manager().release_controller(controller->controller());
    }
    cloth_list_.clear();
    cloths_.clear();
    actor_list_.clear();
    actors_.clear();
    world_.reset();
    filter_.reset();
    ghost_callback_.reset();
    solver_.reset();
    broadphase_.reset();
    dispatcher_.reset();
}

// Keeps three places in step: gravity_, which pre_tick hands to the cloths, the rigid body world,
// and the soft body record.
void SceneImpl::set_gravity(const Vec3& gravity) {
    PHYS_CALL("set_gravity %u %g %g %g", user_data_, double(gravity.x), double(gravity.y), double(gravity.z));
    gravity_ = gravity;
    world_->setGravity(to_bt(gravity));
    world_->getWorldInfo().m_gravity = to_bt(gravity);
    // Bullet passes a new gravity to awake bodies only; sleeping ones get it too.
    for (auto& actor : actors_) {
        btRigidBody* rigid = actor->body();
        // Bodies with gravity switched off are passed over, since setGravity on the body would
        // give them a pull they opted out of.
        if (rigid && actor->is_dynamic() && !actor->read_body_flag(NX_BF_DISABLE_GRAVITY))
            rigid->setGravity(to_bt(gravity));
    }
}

// Sets which outcome of mask_filter passes: true wants a bit left in the combined mask, false
// wants none.
void SceneImpl::set_filter_bool(bool flag) {
    PHYS_CALL("set_filter_bool %d", flag ? 1 : 0);
    filter_bool_ = flag;
}

void SceneImpl::set_filter_constant0(const GroupsMask& mask) {
    PHYS_CALL("set_filter_constant0 %08X %08X %08X %08X", mask.bits0, mask.bits1, mask.bits2, mask.bits3);
    constant0_ = mask;
}

void SceneImpl::set_filter_constant1(const GroupsMask& mask) {
    PHYS_CALL("set_filter_constant1 %08X %08X %08X %08X", mask.bits0, mask.bits1, mask.bits2, mask.bits3);
    constant1_ = mask;
}

// op0 joins the first mask with constant0_, op1 the second with constant1_, and op2 joins those
// two results.
void SceneImpl::set_filter_ops(FilterOp op0, FilterOp op1, FilterOp op2) {
    PHYS_CALL("set_filter_ops %u %u %u", unsigned(op0), unsigned(op1), unsigned(op2));
    ops_[0] = op0;
    ops_[1] = op1;
    ops_[2] = op2;
}

void SceneImpl::get_filter_ops(FilterOp& op0, FilterOp& op1, FilterOp& op2) const {
    op0 = ops_[0];
    op1 = ops_[1];
    op2 = ops_[2];
}

// Writes both halves of a symmetric table, so a lookup can name the groups in either order.
// Disabling groups 2 and 5 clears bit 5 of word 2 and bit 2 of word 5.
void SceneImpl::set_group_collision_flag(uint16_t group1, uint16_t group2, bool enable) {
    PHYS_CALL("set_group_collision_flag %u %u %d", unsigned(group1), unsigned(group2), enable ? 1 : 0);
    if (group1 >= kGroupCount || group2 >= kGroupCount) {
        report(NXE_INVALID_PARAMETER, "set_group_collision_flag: group out of range");
        return;
    }
    if (enable) {
        group_collision_[group1] |= 1u << group2;
        group_collision_[group2] |= 1u << group1;
    } else {
        group_collision_[group1] &= ~(1u << group2);
        group_collision_[group2] &= ~(1u << group1);
    }
}

bool SceneImpl::get_group_collision_flag(uint16_t group1, uint16_t group2) const {
    // A group out of range collides with nothing, and no error is reported here, unlike in the
    // setter.
    if (group1 >= kGroupCount || group2 >= kGroupCount) return false;
    return (group_collision_[group1] >> group2) & 1u;
}

void SceneImpl::set_actor_group_pair_flags(uint16_t group1, uint16_t group2, uint32_t flags) {
    PHYS_CALL("set_actor_group_pair_flags %u %u %u", unsigned(group1), unsigned(group2), flags);
    if (group1 >= kGroupCount || group2 >= kGroupCount) {
        report(NXE_INVALID_PARAMETER, "set_actor_group_pair_flags: group out of range");
        return;
    }
    // Stored both ways round, so the getter can read one cell for either order of the groups.
    pair_flags_[group1][group2] = flags;
    pair_flags_[group2][group1] = flags;
}

uint32_t SceneImpl::get_actor_group_pair_flags(uint16_t group1, uint16_t group2) const {
    if (group1 >= kGroupCount || group2 >= kGroupCount) return 0;
    return pair_flags_[group1][group2];
}

// Computes (mask0 op0 constant0) op2 (mask1 op1 constant1) and asks whether a bit is left. With
// AND throughout, constants of all ones and filter_bool_ true, words 1 and 3 leave 1 and pass,
// while 1 and 2 leave 0 and fail. When the two sides differ in operator or constant, swapping the
// masks can change the answer.
bool SceneImpl::mask_filter(const GroupsMask& mask0, const GroupsMask& mask1) const {
    const GroupsMask left = apply_op(ops_[0], mask0, constant0_);
    const GroupsMask right = apply_op(ops_[1], mask1, constant1_);
    const GroupsMask result = apply_op(ops_[2], left, right);
    const bool any = (result.bits0 | result.bits1 | result.bits2 | result.bits3) != 0;
    return any == filter_bool_;
}

// Serves solid pairs and, through trigger_pair, triggers too, so the scene-wide switch and a
// disabled owner silence both. The group table and the mask equation must both agree.
bool SceneImpl::should_collide(const CollisionOwner& a, const CollisionOwner& b) const {
    if (flags_ & NX_SF_DISABLE_COLLISIONS) return false;
    if (a.collision_disabled() || b.collision_disabled()) return false;
    if (!get_group_collision_flag(a.filter_group(), b.filter_group())) return false;
    return mask_filter(a.filter_mask(), b.filter_mask());
}

// Steps the world inside this call and leaves trigger events for fetch_results. In fixed mode,
// time short of a whole step waits for the next call: 0.05 with a step of 0.02 runs 2 steps and
// keeps 0.01.
void SceneImpl::simulate(float elapsed_time) {
    PHYS_CALL("simulate %u %g", user_data_, double(elapsed_time));
    if (simulating_) {
        report(NXE_INVALID_OPERATION, "simulate: the results of the last simulate were not fetched");
        return;
    }
    // Set before the time is checked, so a call with zero, negative, NaN or infinite time still
    // has to be followed by fetch_results.
    simulating_ = true;
    last_sub_steps_ = 0;
    if (!(elapsed_time > 0.0f) || !std::isfinite(elapsed_time)) return;
    if (method_ == NX_TIMESTEP_FIXED) {
        const double step = max_timestep_;
        accumulator_ += elapsed_time;
        // The tolerance absorbs the single-precision sum of whole steps.
        uint32_t steps = uint32_t(accumulator_ / step + 1e-4);
        // A sum of 0.0199999 counts as one step of 0.02, since 0.999995 + 0.0001 is above 1. The
        // remainder would then be slightly negative, so it is held at 0.
        accumulator_ = std::max(0.0, accumulator_ - steps * step);
        // A long frame is not caught up: with 8 steps due and a limit of 5, five run and the
        // backlog is dropped. Otherwise slow frames would pile up more and more work.
        if (steps > max_iter_) {
            steps = max_iter_;
            accumulator_ = 0.0;
        }
        // No whole step is due yet; the time stays in the accumulator and the cloth data is not
        // rewritten.
        if (steps == 0) return;
        last_sub_steps_ = uint32_t(world_->step_fixed(int(steps), max_timestep_));
    } else {
        // A limit of 0 sub-steps makes Bullet take one step of the full elapsed time. Methods
        // other than the fixed one end up here.
        world_->stepSimulation(elapsed_time, 0);
        last_sub_steps_ = 1;
    }
    after_step();
}

// Runs once per simulate, after the last sub-step, so the written cloth data shows the final state
// and none in between.
void SceneImpl::after_step() {
    for (auto& cloth : cloths_) cloth->write_mesh_data();
}

void SceneImpl::tick(btDynamicsWorld* world, btScalar) {
    // The maximal angular velocity of each body, after every sub-step.
    auto* scene = static_cast<SceneImpl*>(world->getWorldUserInfo());
    // Checked per sub-step and not per simulate, so an object that enters in one sub-step and
    // leaves in a later one yields both events.
    scene->update_triggers();
    for (auto& actor : scene->actors_) {
        btRigidBody* body = actor->body();
        const float limit = actor->max_angular_velocity();
        // A negative limit means no limit.
        if (!body || !actor->is_dynamic() || limit < 0.0f) continue;
        const btVector3 velocity = body->getAngularVelocity();
        const btScalar length = velocity.length();
        // Scales the vector and so keeps the axis: a speed of 14 with a limit of 7 is multiplied
        // by 0.5.
        if (length > limit && length > 0) body->setAngularVelocity(velocity * (limit / length));
    }
}

// Runs before each sub-step, so cloths and joints are prepared as often as the world is stepped,
// not once per simulate.
void SceneImpl::pre_tick(btDynamicsWorld* world, btScalar) {
    auto* scene = static_cast<SceneImpl*>(world->getWorldUserInfo());
    for (auto& cloth : scene->cloths_) cloth->cancel_gravity(to_bt(scene->gravity_));
    for (auto& joint : scene->joints_) joint->before_step();
}

void SceneImpl::flush_stream() {
    PHYS_CALL("flush_stream %u", user_data_);
}

// Ends the cycle begun by simulate and hands over the queued trigger events in the order they were
// found. The stepping is already done, so there is nothing to wait for: status and block are
// merely logged and the result is true.
bool SceneImpl::fetch_results(SimulationStatus status, bool block, uint32_t* error_state) {
    PHYS_CALL("fetch_results %u %u %d", user_data_, unsigned(status), block ? 1 : 0);
    if (error_state) *error_state = 0;
    // The queue moves to a local first, because a report may call back into the scene and change
    // trigger_events_ while the loop runs. With no report set, the events are dropped.
    std::vector<TriggerEvent> events;
    events.swap(trigger_events_);
    if (trigger_report_) {
        for (const TriggerEvent& event : events)
            trigger_report_->on_trigger(*event.trigger, *event.other, event.status);
    }
    // Cleared after the reports, so a simulate call made from inside on_trigger is still refused.
    simulating_ = false;
    return true;
}

bool SceneImpl::check_results(SimulationStatus, bool) {
    return true;
}

void SceneImpl::get_timing(float& max_timestep, uint32_t& max_iter, TimeStepMethod& method,
                           uint32_t* num_sub_steps) const {
    max_timestep = max_timestep_;
    max_iter = max_iter_;
    method = method_;
    if (num_sub_steps) *num_sub_steps = last_sub_steps_;
}

void SceneImpl::set_timing(float max_timestep, uint32_t max_iter, TimeStepMethod method) {
    PHYS_CALL("set_timing %u %g %u %u", user_data_, double(max_timestep), max_iter, unsigned(method));
    // The negated comparison makes NaN fail too. A refused call leaves the old timing in place,
    // and an accepted one keeps the time already accumulated.
    if (!(max_timestep > 0.0f) || max_iter == 0 || method > NX_TIMESTEP_INHERIT) {
        report(NXE_INVALID_PARAMETER, "set_timing: invalid timing");
        return;
    }
    max_timestep_ = max_timestep;
    max_iter_ = max_iter;
    method_ = method;
}

void SceneImpl::set_user_notify(UserNotify* callback) {
    PHYS_CALL("set_user_notify %u %d", user_data_, callback ? 1 : 0);
    user_notify_ = callback;
}

void SceneImpl::set_user_contact_report(UserContactReport* callback) {
    PHYS_CALL("set_user_contact_report %u %d", user_data_, callback ? 1 : 0);
    contact_report_ = callback;
}

void SceneImpl::set_user_trigger_report(UserTriggerReport* callback) {
    PHYS_CALL("set_user_trigger_report %u %d", user_data_, callback ? 1 : 0);
    // Events already queued go to the callback set when fetch_results runs, not to the one set
    // when they arose.
    trigger_report_ = callback;
}

Material* SceneImpl::create_material(const MaterialDesc& desc) {
    PHYS_CALL("create_material %u %g %g %g %u %u %u", user_data_, double(desc.dynamic_friction),
              double(desc.static_friction), double(desc.restitution), desc.flags,
              unsigned(desc.friction_combine_mode), unsigned(desc.restitution_combine_mode));
    if (!desc.is_valid()) {
        report(NXE_INVALID_PARAMETER, "create_material: invalid material descriptor");
        return nullptr;
    }
    // Looks for the lowest free slot, starting at the hint because no slot below it is free. With
    // 0 to 3 in use, releasing 1 sets the hint to 1; the next material gets 1, and the one after
    // scans past 2 and 3 to slot 4.
    size_t index = free_material_hint_;
    while (index < materials_.size() && materials_[index]) ++index;
    // Indices are 16-bit values, so 65535 is the last usable slot.
    if (index > 0xffff) {
        report(NXE_OUT_OF_MEMORY, "create_material: no material index left");
        return nullptr;
    }
    auto material = std::make_unique<MaterialImpl>(*this, uint16_t(index), desc);
    if (index == materials_.size()) materials_.push_back(nullptr);
    materials_[index] = std::move(material);
    free_material_hint_ = index + 1;
    return materials_[index].get();
}

void SceneImpl::release_material(Material& material) {
    const uint16_t index = material.get_material_index();
    PHYS_CALL("release_material %u %u", user_data_, unsigned(index));
    // Comparing the address as well as the index catches a material of another scene that has the
    // same index.
    if (index == 0 || index >= materials_.size() || materials_[index].get() != &material) {
        report(NXE_INVALID_PARAMETER, "release_material: not a releasable material of this scene");
        return;
    }
    // The slot is emptied and not erased, so other materials keep their indices. Lookups of this
    // index get the default material until a new one takes the slot.
    materials_[index].reset();
    free_material_hint_ = std::min(free_material_hint_, size_t(index));
}

Material* SceneImpl::get_material_from_index(uint16_t index) const {
    return index < materials_.size() ? materials_[index].get() : nullptr;
}

// Skips empty slots but counts the default material. After a release the highest index in use can
// exceed this count, so it is no bound for a loop over indices.
uint32_t SceneImpl::get_nb_materials() const {
    return uint32_t(
        std::count_if(materials_.begin(), materials_.end(), [](const auto& m) { return m != nullptr; }));
}

const MaterialDesc& SceneImpl::material_desc(uint16_t index) const {
    const Material* material = get_material_from_index(index);
    // A released or unknown index falls back on the default material.
    return static_cast<const MaterialImpl*>(material ? material : materials_[0].get())->desc();
}

// Builds the shapes first, then the actor around them, and enters it in the scene's lists once
// build has succeeded. On an early return the owning pointers release the wrappers made so far.
Actor* SceneImpl::create_actor(const ActorDesc& desc) {
    // Logged before validation, so a refused descriptor shows up too; hence the tests for null
    // shapes and unknown types and the cap on the count.
    if (CallLog::instance().enabled()) {
        std::string kinds;
        for (uint32_t i = 0; i < desc.shape_count && i < kMaxActorShapes; ++i) {
            const ShapeDesc* shape = desc.shapes[i];
            kinds += ' ';
            kinds +=
                shape && shape->get_type() <= NX_SHAPE_HEIGHTFIELD ? kShapeNames[shape->get_type()] : "?";
        }
        const char* body = !desc.body                             ? "static"
                           : (desc.body->flags & NX_BF_KINEMATIC) ? "kinematic"
                                                                  : "dynamic";
        CallLog::instance().add("create_actor %u %u %s%s", desc.user_data, unsigned(desc.group), body,
                                kinds.c_str());
    }
    if (!desc.is_valid()) {
        report(NXE_INVALID_PARAMETER, "create_actor: invalid actor descriptor");
        return nullptr;
    }
    SdkImpl& sdk = sdk_;
    std::vector<std::unique_ptr<ShapeImpl>> shapes;
    for (uint32_t i = 0; i < desc.shape_count; ++i) {
        // Dereferenced without a test, so is_valid has to refuse null shapes before this loop.
        const ShapeDesc& shape_desc = *desc.shapes[i];
        btCollisionShape* shape = nullptr;
        TriangleMeshImpl* mesh = nullptr;
        switch (shape_desc.get_type()) {
            case NX_SHAPE_BOX: {
                const Vec3& half = static_cast<const BoxShapeDesc&>(shape_desc).dimensions;
                auto* box = new btBoxShape(to_bt(half));
                // Bullet's box includes its margin, so a thin box needs a smaller one: a thinnest
                // half extent of 0.02 gives 0.01.
                box->setMargin(std::min(0.04f, 0.5f * std::min({half.x, half.y, half.z})));
                shape = box;
                break;
            }
            case NX_SHAPE_CAPSULE: {
                const auto& capsule = static_cast<const CapsuleShapeDesc&>(shape_desc);
                shape = new btCapsuleShape(capsule.radius, capsule.height);
                break;
            }
            case NX_SHAPE_SPHERE:
                shape = new btSphereShape(static_cast<const SphereShapeDesc&>(shape_desc).radius);
                break;
            case NX_SHAPE_MESH: {
                TriangleMesh* given = static_cast<const TriangleMeshShapeDesc&>(shape_desc).mesh_data;
                // The cast below is unchecked, so the SDK must know the mesh first. An unknown
                // mesh leaves shape null and ends in the error below, as the plane, wheel, convex
                // and heightfield kinds do.
                if (sdk.owns(given)) {
                    mesh = static_cast<TriangleMeshImpl*>(given);
                    shape = mesh->make_shape();
                }
                break;
            }
            default:
                break;
        }
        if (!shape) {
            report(NXE_INVALID_PARAMETER, "create_actor: unsupported shape kind %u",
                   unsigned(shape_desc.get_type()));
            return nullptr;
        }
        shapes.push_back(std::make_unique<ShapeImpl>(shape_desc, shape, mesh));
    }
    auto actor = std::make_unique<ActorImpl>(*this, &desc);
    if (!actor->build(desc, std::move(shapes), sdk.get_parameter(NX_MAX_ANGULAR_VELOCITY))) {
        report(NXE_INVALID_PARAMETER, "create_actor: the body has no mass");
        return nullptr;
    }
    // actor_list_ holds plain pointers and actors_ owns the objects; the two must change together.
    // The pointer is taken before the move empties the local.
    actor_list_.push_back(actor.get());
    actors_.push_back(std::move(actor));
    return actor_list_.back();
}

void SceneImpl::release_actor(Actor& actor) {
    PHYS_CALL("release_actor %u", actor.get_user_data());
    // Searched by address, so an actor of another scene is refused and left alone.
    auto found =
        std::find_if(actors_.begin(), actors_.end(), [&](const auto& a) { return a.get() == &actor; });
    if (found == actors_.end()) {
        report(NXE_INVALID_PARAMETER, "release_actor: not an actor of this scene");
        return;
    }
    // Joints go first, since they refer to the actor. The iterator is used again below, so
    // releasing joints must leave actors_ unchanged.
    release_joints_of(actor);
    actor_list_.erase(std::find(actor_list_.begin(), actor_list_.end(), &actor));
    actors_.erase(found);
}

Cloth* SceneImpl::create_cloth(const ClothDesc& desc) {
    PHYS_CALL("create_cloth %u %u %u", desc.user_data, unsigned(desc.collision_group), desc.flags);
    // The ownership test has to come before the unchecked cast to ClothMeshImpl below.
    if (!desc.is_valid() || !sdk_.owns(desc.cloth_mesh)) {
        report(NXE_INVALID_PARAMETER, "create_cloth: invalid cloth descriptor");
        return nullptr;
    }
    cloths_.push_back(
        std::make_unique<ClothImpl>(*this, *static_cast<ClothMeshImpl*>(desc.cloth_mesh), desc));
    cloth_list_.push_back(cloths_.back().get());
    return cloth_list_.back();
}

void SceneImpl::release_cloth(Cloth& cloth) {
    PHYS_CALL("release_cloth %u", cloth.get_user_data());
    auto found =
        std::find_if(cloths_.begin(), cloths_.end(), [&](const auto& c) { return c.get() == &cloth; });
    if (found == cloths_.end()) {
        report(NXE_INVALID_PARAMETER, "release_cloth: not a cloth of this scene");
        return;
    }
    cloth_list_.erase(std::find(cloth_list_.begin(), cloth_list_.end(), &cloth));
    cloths_.erase(found);
}

void SceneImpl::add_controller(ControllerImplBase* controller) {
    // Kept as a plain pointer; the manager has to call remove_controller before the controller
    // goes away.
    controllers_.push_back(controller);
}

void SceneImpl::release_joints_of(const Actor& actor) {
    // Walks backwards because release_joint is expected to take the entry out of joints_; going
    // forwards would skip the joint that moves into its place. An empty list runs no round.
    for (size_t i = joints_.size(); i-- > 0;) {
        if (joints_[i]->uses(actor)) release_joint(*joints_[i]);
    }
}

bool SceneImpl::trigger_pair(const CollisionOwner& a, const CollisionOwner& b) const {
    const ShapeImpl* shape_a = a.filter_shape();
    const ShapeImpl* shape_b = b.filter_shape();
    // Exactly one of the two must be a trigger: two triggers or two solid shapes compare equal and
    // are refused.
    if (!shape_a || !shape_b || shape_a->is_trigger() == shape_b->is_trigger()) return false;
    const CollisionOwner& other = shape_a->is_trigger() ? b : a;
    return !other.is_static_object() && should_collide(a, b);
}

// Finds what touches the triggers now, compares that with the pairs of the previous sub-step and
// queues the differences. With old pairs T-A and T-B and new pairs T-B and T-C, it queues an enter
// for C and a leave for A, while B stays silent.
void SceneImpl::update_triggers() {
    std::vector<TriggerPair> now;
    std::vector<btCollisionObject*> candidates;
    for (auto& actor : actors_) {
        ShapeImpl* trigger = actor->filter_shape();
        if (!trigger || !trigger->is_trigger()) continue;
        btCollisionObject* object = actor->object();
        candidates.clear();
        // A ghost already has its overlaps from the broadphase; other trigger objects search with
        // their current bounds. Both ways compare bounds, so the contact test below makes the
        // final decision.
        if (btGhostObject* ghost = btGhostObject::upcast(object)) {
            for (int i = 0; i < ghost->getNumOverlappingObjects(); ++i)
                candidates.push_back(ghost->getOverlappingObject(i));
        } else {
            btVector3 min, max;
            object->getCollisionShape()->getAabb(object->getWorldTransform(), min, max);
            AabbCollector collector(candidates);
            broadphase_->aabbTest(min, max, collector);
        }
        // The scene's order of objects, not the pair cache's.
        std::sort(candidates.begin(), candidates.end(),
                  [](const btCollisionObject* a, const btCollisionObject* b) {
                      return a->getWorldArrayIndex() < b->getWorldArrayIndex();
                  });
        for (btCollisionObject* candidate : candidates) {
            const auto* owner = static_cast<const CollisionOwner*>(candidate->getUserPointer());
            // The search by bounds can return the trigger itself, and it knows nothing of groups
            // and masks, so the pair is filtered here.
            if (candidate == object || !owner || !trigger_pair(*actor, *owner)) continue;
            Touching touching;
            world_->contactPairTest(object, candidate, touching);
            if (touching.found) now.push_back(TriggerPair{trigger, owner->filter_shape()});
        }
    }
    for (const TriggerPair& pair : now) {
        // The flag decides about the event, not the pair. A trigger that reports leaving but not
        // entering still gets its pair recorded, or the leave could not be noticed later.
        if (std::find(trigger_pairs_.begin(), trigger_pairs_.end(), pair) == trigger_pairs_.end() &&
            pair.trigger->get_flag(NX_TRIGGER_ON_ENTER))
            trigger_events_.push_back(TriggerEvent{pair.trigger, pair.other, NX_TRIGGER_ON_ENTER});
    }
    for (const TriggerPair& pair : trigger_pairs_) {
        if (std::find(now.begin(), now.end(), pair) == now.end() &&
            pair.trigger->get_flag(NX_TRIGGER_ON_LEAVE))
            trigger_events_.push_back(TriggerEvent{pair.trigger, pair.other, NX_TRIGGER_ON_LEAVE});
    }
    // The new pairs become the old ones for the next sub-step, after both comparisons have used
    // the previous list.
    trigger_pairs_.swap(now);
}

// Drops pairs and waiting events that name a shape of this actor, as both hold plain shape
// pointers. It must run while those shapes still exist, because the test reads through them. No
// leave event is queued for the actor.
void SceneImpl::forget_actor(const ActorImpl& actor) {
    const auto mine = [&](const ShapeImpl* shape) { return &shape->get_actor() == &actor; };
    trigger_pairs_.erase(
        std::remove_if(trigger_pairs_.begin(), trigger_pairs_.end(),
                       [&](const TriggerPair& p) { return mine(p.trigger) || mine(p.other); }),
        trigger_pairs_.end());
    trigger_events_.erase(
        std::remove_if(trigger_events_.begin(), trigger_events_.end(),
                       [&](const TriggerEvent& e) { return mine(e.trigger) || mine(e.other); }),
        trigger_events_.end());
}

// Matches on the address of the collision object of the controller's actor; null means that no
// controller of this scene uses the object.
Controller* SceneImpl::controller_of(const btCollisionObject* object) const {
    for (ControllerImplBase* controller : controllers_) {
        if (static_cast<ActorImpl*>(controller->controller().get_actor())->object() == object)
            return &controller->controller();
    }
    return nullptr;
}

void SceneImpl::remove_controller(ControllerImplBase* controller) {
    // A controller that is not in the list changes nothing, and the others keep their order.
    controllers_.erase(std::remove(controllers_.begin(), controllers_.end(), controller), controllers_.end());
}

}  // namespace platform::phys
