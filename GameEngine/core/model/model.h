#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "core/foundation/vector_math.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/model/model_action_items.h"
#include "core/model/model_animation.h"
#include "core/model/model_element.h"
#include "core/model/model_settings.h"
#include "core/model/model_update.h"
#include "core/scene/property_set.h"

class CurrentTime;
class DataStream;
class ModelController;
class ModelMorph;
class Scene;
class X4Mesh;
class X4Model;
class X4ModelData;
class X4ModelDefault;
struct InstancingKey;
struct X4MeshCloth;
struct X4ModelParticle;

// A model resource placed in a scene: a named, scaled and posed instance with
// its own elements and levels of detail, a skeleton animator and a word of
// state flags that every per-frame step reads. The base name is the
// resource's name; get_name() gives the instance name.
//
// Operations cope with a model whose resource is missing: it keeps no
// elements, cannot pass validate(), and its push registers only itself.
class Model : public GameObject, public X4ResourceInstance {
public:
    // Bits of `flags`. Bits without a name travel unchanged.
    static constexpr uint64_t kHasReceiverElement = 1ull << 0;
    static constexpr uint64_t kShown = 1ull << 1;
    static constexpr uint64_t kPvsVisible = 1ull << 2;
    static constexpr uint64_t kInView = 1ull << 3;
    static constexpr uint64_t kAnimated = 1ull << 4;
    static constexpr uint64_t kForceAnimationUpdate = 1ull << 6;
    static constexpr uint64_t kLightsetDirty = 1ull << 8;
    static constexpr uint64_t kPvsDirty = 1ull << 9;
    static constexpr uint64_t kLightsDirty = 1ull << 10;
    static constexpr uint64_t kPhysicsResync = 1ull << 11;
    static constexpr uint64_t kTextureSetPending = 1ull << 12;
    // Set and cleared only by the resource's push_instance and pop_instance.
    static constexpr uint64_t kRegistered = 1ull << 13;
    static constexpr uint64_t kHasSkeleton = 1ull << 14;
    static constexpr uint64_t kPhysicsController = 1ull << 15;
    static constexpr uint64_t kControlled = 1ull << 16;
    static constexpr uint64_t kMainCharacter = 1ull << 17;
    static constexpr uint64_t kElementsDirty = 1ull << 18;
    static constexpr uint64_t kPushComplete = 1ull << 20;
    static constexpr uint64_t kShadowCaster = 1ull << 21;
    static constexpr uint64_t kShadowReceiver = 1ull << 22;
    static constexpr uint64_t kGridDebug = 1ull << 23;
    static constexpr uint64_t kMoved = 1ull << 24;
    static constexpr uint64_t kStoryCharacter = 1ull << 25;
    static constexpr uint64_t kSkeletonState = 1ull << 28;
    static constexpr uint64_t kSceneModelPending = 1ull << 29;
    // Made from the scene data; travels with the model.
    static constexpr uint64_t kFromSceneData = 1ull << 30;
    static constexpr uint64_t kNpcUnseen = 1ull << 34;
    static constexpr uint64_t kRandomizedNpc = 1ull << 35;
    static constexpr uint64_t kQualityVisible = 1ull << 36;
    static constexpr uint64_t kForceVisible = 1ull << 40;
    static constexpr uint64_t kFirstFrame = 1ull << 45;
    static constexpr uint64_t kNoWaveParameters = 1ull << 46;
    static constexpr uint64_t kPhysicsMargin = 1ull << 50;
    static constexpr uint64_t kNoPvs = 1ull << 62;

    // Options of setup().
    static constexpr uint32_t kSetupClearRules = 1;
    static constexpr uint32_t kSetupHidden = 2;

    // Made only by create_model(), which refuses an invalid resource. A null
    // name makes a model for loading (no instance name).
    Model(X4ModelData& data, Scene& scene, const char* name);
    ~Model() override;

    // --- GameObject slots ---
    GameObjectType get_type() const override { return kObjectModel; }
    int32_t get_subtype() const override { return 0; }
    const char* get_name() const override { return own_name.c_str(); }
    // The owning scene's handle; logs and gives none without a scene.
    ObjectHandle get_scene_handle() const override;
    // Registers the instance with its resource and pushes the shown elements'
    // levels of detail. Failing steps make the result false and the rest go on.
    bool push() override;
    // The scene's pop: keeps materials loaded.
    bool pop() override { return pop(false); }
    // `unload` is handed to every material release of the element LODs.
    virtual bool pop(bool unload);
    // The model's record in a saved game (model_save.cpp): bytes, or the first
    // negative result. load fills a model made for loading and leaves it
    // unpushed; it refuses an element count other than the data's, a level of
    // detail outside 0..2 and a stored text above 127 bytes.
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    // Every element's LOD index in 0..2, at least one element, a name.
    bool validate() override;
    bool get_world_matrix(Matrix4x3& out) override;
    // The bone's model-space matrix carried into the world. False for a
    // negative bone; `out` is filled for every bone >= 0.
    bool get_bone_world_matrix(Matrix4x3& out, int32_t bone, int32_t strict) override;
    // Bisection over the skeleton's name-sorted bones; negative when absent,
    // for a null or empty name and without an animator.
    int32_t find_bone(const char* bone_name) override;
    // Per-frame passes: they keep the model's state as it is and report true.
    bool simulate(const CurrentTime& time, uint32_t pass_flags) override;
    bool simulate_late(const CurrentTime& time, uint32_t pass_flags) override;
    bool update_frame(const CurrentTime& time, uint32_t pass_flags) override;
    bool prepare_render(const CurrentTime& time, uint32_t pass_flags) override;
    // Chooses the light set for the sky's time of day and applies it.
    bool update_lightset() override;
    // Frees what the model allocated (pops a registered model first); the
    // destructor calls it too. Never fails.
    bool release() override;
    // The world matrix of the bone that `bone`'s record links to; false when
    // it links to none.
    virtual bool get_linked_bone_matrix(Matrix4x3& out, int32_t bone);

    // As the resource's instance: the instance name and bit 13.
    const char* instance_name() const override { return own_name.c_str(); }
    bool pushed() const override { return (flags & kRegistered) != 0; }
    void set_pushed(bool pushed) override;

    // True when bit 1 is clear.
    bool is_hidden() const { return (flags & kShown) == 0; }
    // A hidden model is neither pushed nor popped with its scene.
    bool is_excluded() const override { return is_hidden(); }
    // Visible: bits 1 and 36.
    bool is_shown() const { return (flags & (kShown | kQualityVisible)) == (kShown | kQualityVisible); }
    // Takes part in the visible-set system: bit 0, or neither bit 22 nor 23.
    bool uses_pvs() const {
        return (flags & kHasReceiverElement) != 0 || (flags & (kShadowReceiver | kGridDebug)) == 0;
    }

    // --- Placement ---
    // First placement after creation, with the model's particles, lights and
    // physics model. The result is that of the physics attachment.
    bool setup(const Matrix4x3& pose, uint32_t options);
    // Scale from the lengths of the pose's rows; `unit_pose` is the pose with
    // unit rows. Re-applies the current world matrix.
    void set_scale_from_pose(const Matrix4x3& pose, Matrix4x3& unit_pose);
    bool set_scale(const Vector3& value);
    // Upright towards the direction's horizontal part; the position stays.
    bool face_direction(const Vector3& direction);
    // False when the pose did not change (by more than 0.001 in any value).
    bool set_world_matrix(const Matrix4x3& pose);
    // Refuses a name another model of the scene has; keeps 127 characters.
    bool rename(const char* new_name);
    // Sets or clears bit 1 (logging when it changes) and applies it: pushes a
    // visible unregistered model, pops a hidden registered one. A model whose
    // scene is away (loaded, not on stack) is never pushed: what changes
    // while it is away stays in its state until its scene's push pushes it.
    bool show(bool visible, float fade_time);
    bool apply_visibility();
    // The model's scene is loaded but not on stack (a room the player left).
    bool scene_away() const;
    // Brings the model up to date at once (after a teleport or a load).
    bool refresh_now(const CurrentTime& time);
    // Whether the model must be drawn or kept animated this frame.
    bool update_visibility();
    // Gives the light set named in `light_set` to the elements and their
    // mesh instances; false when it is empty or unknown.
    bool apply_light_set();

    // --- Queries ---
    void get_head_matrix(Matrix4x3& out);
    void get_pelvis_matrix(Matrix4x3& out);
    // With a character controller: its eye (else head) bone's height, scaled,
    // plus 0.15. Otherwise the height of the data's box over all element
    // LODs; 0 when the data is not loaded.
    float get_head_height(bool rest_pose);
    // False without a controller target.
    bool get_look_point(Vector3& out);
    // Widens max/min by every element's current-LOD box; nothing for a model
    // outside the visible-set system.
    void get_bounds(Vector3& max, Vector3& min);
    // The box around the world corners of every shown element's current-LOD
    // mesh boxes; false when hidden or when no element contributes.
    bool get_view_bounds(Vector3& min, Vector3& max);
    // The resource's data, its header loaded on first use; null when it
    // cannot be loaded.
    X4Model* loaded_data() const;
    // The loaded data when it is of the mesh kind; null otherwise.
    X4ModelDefault* default_data() const;

    // --- Elements, levels of detail and texture sets (model_element.cpp) ---
    // Case-insensitive for the query; -1 when absent or the data not loaded.
    virtual int32_t find_element(const char* element_name);
    // Resizes `elements` to the data's element count and builds each record.
    void create_elements();
    // False for an index outside the elements. Logs the show/hide line, sets
    // the element's refresh bits and pushes or pops its LODs while visible.
    virtual bool set_element_visible(int32_t index, bool visible);
    // A set outside 0..99 is logged and 0 is applied.
    bool set_texture_set(int32_t set);
    bool push_lod(ElementLod& lod, ModelElement& element, X4ModelDefault& data, int32_t element_index,
                  int32_t lod_index, int32_t texture_set);
    bool pop_lod(int32_t lod_index, ElementLod& lod, ModelElement& element, X4ModelDefault& data,
                 int32_t element_index, bool release_materials);
    void place_lod(ElementLod& lod, ModelElement& element, X4ModelDefault& data, int32_t element_index,
                   int32_t lod_index);
    // Option bit 0 marks the bones dirty.
    bool refresh_lod(ElementLod& lod, ModelElement& element, int32_t element_index, int32_t lod_index,
                     uint32_t options);
    // The data mesh of the element's current LOD, when it is shown and the
    // data loaded.
    bool get_lod_data(const ModelElement& element, const X4Mesh*& out) const;
    void get_instancing_key(const ModelElement& element, InstancingKey& key) const;
    bool apply_wave_parameters();
    bool release_element_data();
    bool destroy_elements();
    // The element's pivot transform carried through the scaled world matrix.
    bool element_world_matrix(int32_t element, Matrix4x3& out) const;

    // --- Seams the game's scripts and world operations reach ---
    // show() without a fade.
    virtual void set_visible(bool visible);
    // The resource's name.
    virtual const char* resource_name() const;
    // The resource's element name; "NOT LOADED" without a loaded mesh
    // resource or for an index outside its elements.
    virtual const char* element_name(int32_t index) const;
    virtual bool element_visible(int32_t index) const;
    // The name of the action with that number in the model's action list;
    // none when there is no such action.
    virtual const char* action_name(int32_t number) const {
        return action_items.inside(number) ? action_items.items[number].name.c_str() : nullptr;
    }
    // Links the model to a bone of the named object of the current scene
    // (the own skeleton's first bone for an empty one); false (logged) when
    // the object is missing or the link refused.
    virtual bool link_object(const char* target, const char* bone);
    // Detaches the model from its parent (attaching its own physics model
    // when it has none); true.
    virtual bool unlink();

    // --- Animation, voice and movement commands (model_commands.cpp) ---
    // Replaces the controller by one of the kind (none for a kind without
    // one); bit 16 while there is one.
    ModelController* set_controller(int32_t kind);
    void release_controller();
    // Sets bits 8-11 and moves the model, its controller or its physics model.
    bool place(const Matrix4x3& pose, const CurrentTime& time);
    bool teleport(const Matrix4x3& pose, const CurrentTime& time);
    // The script "teleport": to the scene's waypoint, moved by `offset` along its first row.
    virtual bool teleport(const char* waypoint, float offset);
    bool start_own_trajectory();
    // Only for a character controller: walks to the waypoint, or plays a model
    // waypoint's animation at once.
    bool play_waypoint_sequence(const char* waypoint, bool direct);
    // "$group" plays a non-player variant's sequences.
    bool sequence(const char* text);
    // A single animation is played as a normal sequence.
    bool sequence_idle(const char* text);
    bool face_sequence(const char* text);
    bool face_sequence_idle(const char* text);
    // While either stack plays a moving animation.
    bool test_open() const;
    // The first element's texture set; 0 without elements.
    int32_t texture() const;
    // Plays every animation of the rule; false when one failed.
    bool play_rule(int32_t rule);
    void copy_scene_properties(const PropertySet& source);
    // Run by push while bit 29 is set: plays the rule of the first index slot.
    void start_scene_sequence();
    // Seconds of the voice line started; 0 when none started.
    virtual float voice(const char* name);
    virtual bool test_voice() const;
    virtual void stop_voice();
    bool create_morph(const char* name);
    bool release_morph();

    // --- Fields ---
    // Index in the scene's visible set; -1 when not registered.
    int32_t pvs_index = -1;
    uint64_t flags = 0;
    // The instance name; empty for a model made for loading.
    Name128 own_name;
    // World time at which the last timed show or hide ends; -1 none.
    double fade_deadline = -1.0;
    float fade_duration = 0;
    Vector3 scale = {1, 1, 1};
    // Rows x, y, z (unit length) and the position.
    Matrix4x3 world_matrix = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    Matrix4x3 inverse_world_matrix = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    // 1 shown, 0 hidden near the camera.
    float opacity = 1.0f;
    // Handle of the attached physics model; 0 none.
    int32_t physics_model = 0;
    PropertySet properties;
    X4ModelData* data = nullptr;
    Scene* scene = nullptr;
    // None for a model that nothing steers.
    ModelController* controller = nullptr;
    // Handles of the scene lights and particles made for this model.
    DynamicArray<int32_t> lights;
    DynamicArray<int32_t> particles;
    // Skeleton and animation stacks; none when no animation services are
    // installed (then the model has no bones).
    std::unique_ptr<ModelAnimation> animator;
    // One per element of the data, in the data's order.
    DynamicArray<ModelElement> elements;
    // Owned: made by create_morph, destroyed by release_morph.
    ModelMorph* morph = nullptr;
    // The light set now applied; empty until the first light-set update.
    Name128 light_set;
    float interest_distance = 4.0f;
    // Companion follow distance; -1 none.
    float follow_distance = -1.0f;
    // Above 0 while the model follows another (follow mode).
    float walk_distance = 0;

    // --- Animation events (model_events.cpp) ---
    // An event text of a playing animation (`instance` may be none), on
    // entering its span (`leave` false) and on leaving it. False when the
    // level of detail or the view gates it, for a bad footstep side and for
    // an unknown key; a missing particle counts as handled.
    bool on_animation_event(EventSoundOwner* instance, const char* text, const CurrentTime& time, bool leave);
    // Re-places the model by a clip's root pose at its first frame (a clip that
    // starts from its own root) and lets the controller follow.
    void apply_animation_root_offset(const Matrix4x3& root, const CurrentTime& time);
    // An animation stack ran out of scheduled animations without an idle
    // sequence: the controller is told through the event services.
    void notify_sequence_finished();

    // --- Action items (model_action_items.cpp) ---
    ModelActionItems action_items{*this};
    // The quest code's way to the items: they follow the resource's actions.
    bool sync_action_items() { return action_items.sync(); }
    // The item's position on the 1024x768 virtual screen; false (outputs
    // untouched) for an index outside the items.
    bool project_object_to_screen(int32_t item, float& x, float& y) {
        return action_items.project_to_screen(item, x, y);
    }

    // --- Script operations (model_script_ops.cpp) ---
    // Each logs its failure and answers false or its neutral value.
    // Shows or hides the named element (found case-insensitively); true even
    // when there is no such element.
    bool show_element(const char* element, bool visible);
    // The named element's shown flag; false (logged) when there is none.
    bool element_shown(const char* element);
    // Lists the model in the named sprite of its scene as hidden (once), or
    // takes it out of that list.
    bool hide_in_sprite(const char* sprite);
    bool show_in_sprite(const char* sprite);
    // Sets or clears every element's highlight flag.
    void set_highlight(bool on);
    // "none", "character", "boat" or "position", in any case: releases or
    // replaces the controller.
    bool add_control(const char* kind);
    // Another texture set for one element; its LODs are pushed again when
    // they were.
    bool set_element_texture(const char* element, int32_t set);
    // The animator's values; 0 without one.
    float anim_period() const;
    float anim_position() const;
    float anim_direction() const;
    float anim_speed() const;
    // The first animation stack's animations; null outside them.
    int32_t animation_count() const;
    const char* animation_name(int32_t index) const;
    // The resource's elements; 0 without a loaded mesh resource, and for
    // an index outside its elements.
    int32_t element_count() const;
    int32_t element_triangles(int32_t index) const;
    // The mesh instances (materials) the model keeps for the element's
    // current LOD.
    int32_t element_materials(int32_t index) const;
    // Bisection over the name-sorted items; not found: logged, and minus one
    // minus the place where the name would sort.
    int32_t action_index(const char* name);
    // An item's range (a ModelActionRange); the configured default for an
    // index outside the items. The setter ignores such an index.
    float action_range(int32_t item, int32_t range) const;
    void set_action_range(int32_t item, int32_t range, float value);
    // The item's availability test in the scene's action mode.
    bool action_valid(int32_t item);
    // Whether the model stands on its scene's path grid: a cell within 2
    // below the point 0.5 above the model.
    bool is_on_path_grid();
    bool is_in_camera_area();

    // --- Per-frame update (model_update.cpp) ---
    // The level-of-detail choice for the camera of the scene, with the
    // ranges of the resource; nothing without either.
    void select_lods();
    // The choice for a squared camera distance.
    void select_lods(const LodChoiceRanges& ranges, float distance_sq);
    // Hides a character too close to the camera and restores it beyond the
    // restore distance, by the control style.
    void apply_character_hiding();
    // Blend mode, alpha reference, opacity and sort key of every element's
    // current LOD for the model's opacity.
    void apply_mesh_settings();
    // Follows the link target: logs and answers false without one; places
    // the model at the evaluated link.
    bool update_link(const CurrentTime& time);
    // The model the link targets; null when unlinked or linked to another kind.
    Model* linked_model() const;
    // A companion far from the main character moves to a free teleport
    // point; a character controller follows the main character, or stops
    // when the walk distance is 0.
    void companion_step();
    // Read from [character] on construction.
    float pathfind_companion_distance = kDefaultPathfindCompanionDistance;
    // Drops the scene and the visible-set index before the scene goes away
    // while it does not list this model.
    void forget_scene() {
        scene = nullptr;
        pvs_index = -1;
    }
    // Objects link to models and their bones.
    bool is_link_target() const override { return true; }
    // Read from [character] on construction.
    float hiding_distance = 1.25f;
    float restore_distance = 1.25f;

    // --- Root motion and mirrors (model_update.cpp) ---
    // Moves and turns the model by the root motion: the displacement through
    // the scaled rows, the rows times the rotation.
    void apply_root_motion(const RootMotion& motion);
    // Each reflecting element in view makes the plane through its position,
    // with its second row as normal, the render core's mirror plane.
    void set_mirror_planes();

    // --- Attachments: physics model, cloth, lights, particles and shadows (model_attachments.cpp) ---
    // The result of setup(): false only when a physics model is attached already.
    bool attach_physics();
    void remove_physics();
    // The cloth slot of the element's LOD 0, filled by the cloth code.
    X4MeshCloth* create_cloth(ModelElement& element);
    void release_cloth(ModelElement& element);
    // Lights and particles of the model data, named "<instance>.<name>".
    bool create_lights(const Matrix4x3& pose);
    bool release_lights();
    // Bit 0 of every model light's flags.
    void set_lights_active(bool on);
    bool collect_element_lights();
    bool create_particles(const Matrix4x3& pose);
    // Reuses a scene particle of the name; `out` is 0 when none was made.
    bool create_particle(const X4ModelParticle& record, const Matrix4x3& pose, int32_t& out);
    bool remove_particle(const char* name);
    bool release_particles();
    // Registration with the scene's shadow manager as the elements ask.
    void update_shadow_receiver();
    void update_shadow_caster();
    void set_shadow_receiver(bool on);
    void set_shadow_caster(bool on);

protected:
    // A stand-in without a resource (data and scene null): the name is both
    // the resource's and the instance's.
    explicit Model(const char* name);

private:
    void set_instance_name(const char* text);
    bool world_of_model_matrix(const Matrix4x3& model_space, Matrix4x3& out) const;
};

// Makes a model of the resource for the scene; an invalid resource is
// refused ("Resource for model [%s] is invalid") with null. `unnamed` makes a
// model for loading. The model is only constructed, not pushed.
Model* create_model(X4ModelData& data, Scene& scene, const char* name, bool unnamed);
