/*
 * Carries out a model's placement, animation, rule and voice commands, using the installed
 * ModelCommandServices for whatever touches controllers, physics or variants. Both teleports end
 * in place, which sets the matrix and informs the controller or the physics model. Sequence texts
 * are parsed by the animator and then handed to append_parsed; rules and direct waypoints only
 * build such a text and call sequence. The voice part owns at most one morph, which create_morph
 * fills in and release_morph deletes. The services are fetched anew by each command and may be
 * absent, so their pointer is tested before use.
 */
#include "core/model/model_commands.h"

#include <utility>

#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/scene/scene.h"
#include "core/scene/x4_pose.h"

// The base version searches just the scene the model is in; a model without a scene finds nothing.
X4Pose* ModelCommandServices::find_waypoint_by_name(Model& model, const char* name) {
    return model.scene ? model.scene->find_waypoint(name) : nullptr;
}

namespace {

ModelCommandServices* command_services() {
    return ModelCommandServices::instance();
}

// The messages of one kind of sequence command.
struct SequenceMessages {
    const char* append_failed;
    const char* parse_failed;
};

constexpr SequenceMessages kBody = {"Fail to append animation sequence for object [%s]",
                                    "Fail to play animation sequence for object [%s]"};
constexpr SequenceMessages kBodyIdle = {"Fail to append animation sequence IDLE for object [%s]",
                                        "Fail to play animation sequence IDLE for object [%s]"};
constexpr SequenceMessages kFace = {"Fail to append face animation sequence for object [%s]",
                                    "Fail to play face animation sequence for object [%s]"};
constexpr SequenceMessages kFaceIdle = {"Fail to append face animation sequence IDLE for object [%s]",
                                        "Fail to play face animation sequence IDLE for object [%s]"};

}  // namespace

// --- Controller ---

ModelController* Model::set_controller(int32_t kind) {
    // The old controller goes first, so a kind for which nothing is created leaves the model with
    // a null controller and kControlled clear.
    release_controller();
    if (ModelCommandServices* services = command_services())
        controller = services->create_controller(kind, *this);
    if (controller) flags |= kControlled;
    return controller;
}

// The services delete the controller, so the pointer is dead after their call and is cleared here.
// With no controller this only clears the flag.
void Model::release_controller() {
    if (controller)
        if (ModelCommandServices* services = command_services()) services->release_controller(*controller);
    flags &= ~kControlled;
    controller = nullptr;
}

// --- Movement ---

bool Model::place(const Matrix4x3& pose, const CurrentTime& time) {
    flags |= kPvsDirty | kLightsDirty | kLightsetDirty | kPhysicsResync;
    ModelCommandServices* services = command_services();
    // A controlled model takes the matrix at once and then tells its controller. This path returns
    // true whatever set_world_matrix answers and never reaches the physics model below.
    if (controller) {
        set_world_matrix(pose);
        if (services) services->controller_placed(*controller, pose, time);
        return true;
    }
    // Without a physics model or services this is false, and the matrix is set directly. When it
    // is true the matrix is left alone and the result stays true.
    const bool physics_drives = physics_model != 0 && services && services->physics_drives_pose(*this);
    bool result = true;
    if (!physics_drives) result = set_world_matrix(pose);
    // A physics model that drives its own pose carries the model on the next simulation pass.
    if (physics_model != 0 && services) services->move_physics_model(*this, pose);
    return result;
}

bool Model::teleport(const Matrix4x3& pose, const CurrentTime& time) {
    ModelCommandServices* services = command_services();
    // The mark comes before place because place is what calls move_physics_model; the physics side
    // must already know of the jump when the move arrives. The controller hears of it only after
    // it has been placed.
    if (physics_model != 0 && services) services->mark_physics_teleported(*this);
    place(pose, time);
    if (controller && services) services->controller_teleported(*controller);
    return true;
}

// Moves the model to a named waypoint of its own scene, shifted by `offset` along the waypoint's x
// axis. With offset 2 and an x axis of (0, 0, 1), the model lands 2 further along z.
bool Model::teleport(const char* waypoint, float offset) {
    if (!waypoint || !*waypoint) return false;
    const X4Pose* found = scene ? scene->find_waypoint(waypoint) : nullptr;
    if (!found)
        return log_error("Required waypoint with name [%s] to execute TELEPORT for object [%s]", waypoint,
                         get_name());
    // Works on a copy, so the shift does not move the waypoint itself.
    Matrix4x3 pose = found->pose;
    pose.position.x += pose.x_axis.x * offset;
    pose.position.y += pose.x_axis.y * offset;
    pose.position.z += pose.x_axis.z * offset;
    return teleport(pose, CurrentTime(-1.0));
}

bool Model::start_own_trajectory() {
    ModelCommandServices* services = command_services();
    // The object's own name serves as the waypoint name. The controller's answer is dropped, and
    // true is returned even when there is no controller.
    if (controller && services) services->controller_go_trajectory(*controller, get_name());
    return true;
}

// Without `direct` the character controller is sent to the waypoint; with it the waypoint's own
// animation is played on the model. False means only that the model has no character controller: a
// refused or unsuitable waypoint still returns true.
bool Model::play_waypoint_sequence(const char* waypoint, bool direct) {
    ModelCommandServices* services = command_services();
    if (!controller || !services || services->controller_kind(*controller) != kControllerCharacter)
        return false;
    if (!direct) {
        services->controller_go_to_waypoint(*controller, waypoint);
        return true;
    }
    const X4Pose* found = services->find_waypoint_by_name(*this, text_or_empty(waypoint));
    if (!found || found->get_type() != X4Pose::kModel) {
        log_error("Model [%s]: Expected model waypoint destination (%s) for direct control target",
                  get_name(), text_or_empty(waypoint));
        return true;
    }
    Text512 text;
    // A waypoint animation "walk" becomes "^walk". As it does not begin with '$', sequence passes
    // it straight to the animator's parser.
    text.format("^%s", found->get_animation());
    sequence(text.c_str());
    return true;
}

// --- Animation sequences ---

namespace {

// Tells the controller, appends and marks the animator; the sequence came from `animator`.
bool append_parsed(Model& model, AnimationSequenceText& parsed, bool face, bool idle,
                   const SequenceMessages& messages) {
    ModelCommandServices* services = command_services();
    // The controller is told before the append, so it also hears of a sequence that the animator
    // then refuses.
    if (model.controller && services) services->controller_sequence_started(*model.controller);
    // The animator needs no test here: parse yields a sequence only for a model that has one.
    if (!model.animator->append_sequence(parsed, face, idle))
        return log_error(messages.append_failed, model.get_name());
    model.animator->mark_sequence_started();
    return true;
}

// Null covers two cases the callers report alike: the model has no animator, or the animator gave
// no sequence for the text.
std::unique_ptr<AnimationSequenceText> parse(Model& model, const char* text) {
    return model.animator ? model.animator->parse_sequence(text_or_empty(text)) : nullptr;
}

}  // namespace

// Text starting with '$' names a variant group: "$guards" asks for group "guards" with this
// model's resource and texture set. The body and face texts found are then played as ordinary
// sequences, and the results of those two calls are dropped.
bool Model::sequence(const char* text) {
    if (text && text[0] == '$') {
        NpcVariantSequences variant;
        ModelCommandServices* services = command_services();
        if (!services || !services->pick_npc_variant(text + 1, resource_name(), texture(), variant))
            return log_error("Can't map object [%s] model [%s] to group [%s]: Animation play failed",
                             get_name(), resource_name(), text);
        sequence(variant.body.c_str());
        face_sequence(variant.face.c_str());
        return true;
    }
    std::unique_ptr<AnimationSequenceText> parsed = parse(*this, text);
    if (!parsed) return log_error(kBody.parse_failed, get_name());
    return append_parsed(*this, *parsed, false, false, kBody);
}

bool Model::sequence_idle(const char* text) {
    std::unique_ptr<AnimationSequenceText> parsed = parse(*this, text);
    if (!parsed) return log_error(kBodyIdle.parse_failed, get_name());
    // An idle needs something to alternate between, so a single animation is logged and played as
    // a plain sequence instead, which parses the text again. A count of 0 is not caught here and
    // goes on to the append.
    if (parsed->animation_count() == 1) {
        log_error(
            "Animation idle must be at least 2 different animations or more. Don't use idle in case of single animation. (object [%s], model [%s]), animation {%s}",
            get_name(), resource_name(), text);
        return sequence(text);
    }
    return append_parsed(*this, *parsed, false, true, kBodyIdle);
}

bool Model::face_sequence(const char* text) {
    std::unique_ptr<AnimationSequenceText> parsed = parse(*this, text);
    if (!parsed) return log_error(kFace.parse_failed, get_name());
    return append_parsed(*this, *parsed, true, false, kFace);
}

bool Model::face_sequence_idle(const char* text) {
    std::unique_ptr<AnimationSequenceText> parsed = parse(*this, text);
    if (!parsed) return log_error(kFaceIdle.parse_failed, get_name());
    if (parsed->animation_count() == 1) {
        log_error(
            "Face idle must be at least 2 different animations or more. Don't use idle in case of single animation. (object [%s], model [%s]), animation {%s}",
            get_name(), resource_name(), text);
        return face_sequence(text);
    }
    return append_parsed(*this, *parsed, true, true, kFaceIdle);
}

bool Model::test_open() const {
    return animator && animator->is_playing();
}

int32_t Model::texture() const {
    return elements.empty() ? 0 : elements[0].texture_set();
}

// Plays the animations of one rule in their stored order. A failed one does not stop the rest, but
// makes the result false.
bool Model::play_rule(int32_t rule) {
    if (rule < 0 || rule >= properties.rules.count()) return false;
    bool result = true;
    for (const RuleAnimation& animation : properties.rules[rule].animations) {
        Text512 text;
        // Name "walk" with speed 1.5 gives "[walk ,1.500000]", the form the sequence parser
        // receives.
        text.format("[%s ,%f]", animation.name.c_str(), static_cast<double>(animation.speed));
        if (!sequence(text.c_str())) result = false;
    }
    return result;
}

// Takes over texture set, light rules and animation rules from a scene's property set. `source`
// must not be this model's own properties, since the rules are freed before they are read.
// kSceneModelPending then stays set until start_scene_sequence.
void Model::copy_scene_properties(const PropertySet& source) {
    set_texture_set(static_cast<int32_t>(source.texture_set));
    properties.rules.free();
    properties.texture_set = source.texture_set;
    for (int32_t i = 0; i < kLightRuleCount; ++i) properties.light_rules[i] = source.light_rules[i];
    for (const AnimationRule& from : source.rules) {
        AnimationRule copy;
        copy.name = from.name;
        for (const RuleAnimation& animation : from.animations) copy.animations.append(animation);
        properties.rules.append(std::move(copy));
    }
    for (int32_t i = 0; i < kRuleIndexSlots; ++i) properties.rule_index[i] = source.rule_index[i];
    flags |= kSceneModelPending;
}

void Model::start_scene_sequence() {
    flags &= ~kSceneModelPending;
    // The index is rebuilt from the current rules before slot 0 is read; a negative slot means
    // there is no rule to play.
    properties.rebuild_rule_index();
    if (properties.rule_index[0] >= 0) play_rule(properties.rule_index[0]);
}

// --- Voice ---

bool Model::create_morph(const char* name) {
    // Makes a morph the model's own, but refuses to replace one: the caller must release the old
    // morph first, as voice does.
    if (!is_shown()) return log_error("Can't create morph for invisible object [%s]", get_name());
    if (morph)
        return log_error("Can't create model [%s] morph [%s]: First release old morph [%s]", get_name(),
                         text_or_empty(name), morph->resource_name());
    std::unique_ptr<ModelMorph> made = animator ? animator->create_morph(text_or_empty(name)) : nullptr;
    // Until push succeeds the unique_ptr holds the morph, so a failed one is deleted on return.
    // Only then does ownership pass to the raw `morph` pointer.
    if (!made || !made->push())
        return log_error("Fail to create morph [%s] for object [%s]", text_or_empty(name), get_name());
    morph = made.release();
    return true;
}

bool Model::release_morph() {
    if (morph) {
        if (morph->is_playing()) morph->stop();
        delete morph;
        morph = nullptr;
    }
    // The channel weights are zeroed even when there was no morph, so that no face shape set
    // earlier stays behind.
    int32_t count = 0;
    float* weights = animator ? animator->channel_weights(count) : nullptr;
    for (int32_t i = 0; weights && i < count; ++i) weights[i] = 0;
    return true;
}

// Returns the duration of the voice started, or 0 when the model is hidden or the morph can't be
// created or played.
float Model::voice(const char* name) {
    if (!is_shown()) {
        log_error("Can't play voice [%s] invisible object [%s]", text_or_empty(name), get_name());
        return 0;
    }
    if (morph) release_morph();
    if (!create_morph(name)) return 0;
    if (!morph->play()) {
        // A morph that won't play is released, so a failure leaves none attached.
        release_morph();
        log_error("Can't play morph [%s] for model [%s]", text_or_empty(name), get_name());
        return 0;
    }
    return morph->get_duration();
}

bool Model::test_voice() const {
    return morph && morph->is_playing();
}

void Model::stop_voice() {
    release_morph();
}
