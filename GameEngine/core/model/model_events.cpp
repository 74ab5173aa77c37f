/*
 * Carries out the events that animations fire as short texts of a key and a value.
 * on_animation_event splits the text, lets the level-of-detail settings stop some kinds, and then
 * runs the branch for the key: action, particle, sound, release of sounds or footstep.
 * Controllers, sounds and ground tests are reached through services that may be absent, so each
 * use tests the pointer first. The two methods at the end pass a root offset and the end of a
 * sequence on to the controller.
 */
#include "core/model/model_events.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/foundation/logger.h"
#include "core/model/model.h"
#include "core/model/model_commands.h"
#include "core/model/model_settings.h"
#include "core/model/particle.h"
#include "core/scene/scene.h"
#include "core/script/script_event.h"
#include "core/script/script_variable_store.h"

Scene* ModelEventServices::current_scene(Model& model) {
    return model.scene;
}

namespace {

constexpr float kGroundRayLength = 3.0f;

// Links the value of a footstep event to the bone whose position is used and to the letter that
// goes into the sound's name.
struct FootstepSide {
    const char* name;
    const char* bone;
    char letter;
};

constexpr FootstepSide kFootstepSides[] = {
    {"left", "bip01 l foot", 'l'},
    {"right", "bip01 r foot", 'r'},
    {"turn", "root", 't'},
};

const FootstepSide* find_footstep_side(const char* name) {
    for (const FootstepSide& side : kFootstepSides)
        if (std::strcmp(side.name, name) == 0) return &side;
    return nullptr;
}

// The text cut to 127 characters, split at its first "=" unless that opens it.
struct EventText {
    Name128 key;
    Name128 value;

    // "sound=step=2" gives the key "sound" and the value "step=2". "release_sounds" has no "=", so
    // it becomes the key and the value stays empty.
    explicit EventText(const char* text) {
        const Name128 whole(text ? text : "");
        const char* equals = std::strchr(whole.c_str(), '=');
        if (!equals || equals == whole.c_str()) {
            key = whole;
            return;
        }
        key.assign(std::string(whole.c_str(), equals).c_str());
        value.assign(equals + 1);
    }
};

// The level of detail the gates test: the first element's; none without elements.
int32_t event_lod(const Model& model) {
    return model.elements.empty() ? 0 : model.elements[0].current_lod;
}

// False when the model's level of detail switches the kind of event off.
bool lod_allows(int32_t lod, bool lod1_on, bool lod2_on) {
    // Only levels 1 and 2 can be switched off, each by its own setting; level 0 is let through
    // whatever the settings say.
    return !(lod == 1 && !lod1_on) && !(lod == 2 && !lod2_on);
}

// The global variable below the prefix, when there is one; `out` stays otherwise.
void read_global(const char* prefix, const char* name, Name128& out) {
    // The path is complete before `out` is written, so `name` may point into `out`, as it does
    // when a surface name is remapped onto itself.
    Text512 path;
    path.format("%s%s", prefix, name);
    std::string value;
    if (ScriptVariableStore::get_global_string(path.c_str(), value)) out.assign(value);
}

}  // namespace

bool Model::on_animation_event(EventSoundOwner* instance, const char* text, const CurrentTime& time,
                               bool leave) {
    const EventText event(text);
    const char* key = event.key.c_str();
    const char* value = event.value.c_str();
    const ModelLodSettings& settings = model_settings().model;
    const int32_t lod = event_lod(*this);
    ModelEventServices* services = ModelEventServices::instance();

    const bool is_particle = std::strcmp(key, "particle") == 0;
    const bool is_sound = std::strcmp(key, "sound") == 0;
    const bool is_footstep = std::strcmp(key, "footstep") == 0;
    // Leaving is let through at any level of detail. Otherwise a particle started at level 0 could
    // not be paused after the model had moved to a coarser level.
    if (is_particle && !leave &&
        !lod_allows(lod, settings.enable_lod1_particles, settings.enable_lod2_particles))
        return false;
    if (is_sound && !lod_allows(lod, settings.enable_lod1_sounds, settings.enable_lod2_sounds)) return false;
    // Besides the level of detail, a footstep needs one of the two flags: the model is in view or
    // is the main character.
    if (is_footstep && (!lod_allows(lod, settings.enable_lod1_footsteps, settings.enable_lod2_footsteps) ||
                        (flags & (kInView | kMainCharacter)) == 0))
        return false;

    Matrix4x3 pose;
    get_world_matrix(pose);

    if (std::strcmp(key, "action") == 0) {
        if (leave) return true;
        if (controller && services && services->controller_action(*controller, value)) return true;
        // Scripts get the event only when no controller took the action, so it is not handled
        // twice.
        ScriptEvent call;
        call.init3("callback_animation_enter", get_name(), value);
        post_script_event("Animation callback", call);
        call.release();
        return true;
    }

    if (is_particle) {
        Name128 name;
        // A particle belongs to the model by its name: model "lamp" with the value "smoke" looks
        // up "lamp.smoke".
        name.format("%s.%s", get_name(), value);
        Scene* owner = services ? services->current_scene(*this) : scene;
        Particle* particle = owner ? owner->find_particle(name.c_str()) : nullptr;
        if (!particle) {
            log_error("Can't play object [%s] animation event: particle [%s] NOT found.", get_name(),
                      name.c_str());
            // A particle that is not found is reported, yet the event still counts as handled.
            return true;
        }
        if (leave) {
            particle->flags |= Particle::kPaused;
            return true;
        }
        // The pause set on leaving has to be lifted before the particle is started again.
        particle->flags &= ~Particle::kPaused;
        particle->retrigger(time);
        return true;
    }

    if (std::strcmp(key, "release_sounds") == 0) {
        if (!leave && instance) instance->stop_event_sounds();
        return true;
    }

    if (is_sound) {
        if (leave) return true;
        // An owner plays the sound itself, and release_sounds later asks that same owner to stop
        // its sounds.
        if (instance)
            instance->play_event_sound(value, pose.position);
        else if (services)
            services->play_global_sound_at(value, pose.position);
        return true;
    }

    if (is_footstep) {
        if (leave) return true;
        const FootstepSide* side = find_footstep_side(value);
        if (!side) return log_error("Invalid animation footstep type [%s]", value);

        // The model's own pose stays in use when the skeleton has no such bone.
        Matrix4x3 foot = pose;
        const int32_t bone = find_bone(side->bone);
        if (bone >= 0) get_bone_world_matrix(foot, bone, 0);

        // The surface starts as "default", is replaced by the ground hit if there is one, and then
        // by the remap entry for that name if there is one.
        Name128 surface("default");
        Name128 hit;
        if (services && scene && services->find_ground_surface(*scene, foot.position, kGroundRayLength, hit))
            surface = hit;
        read_global("sounds.footstep-repository.physics-material-remap.", surface.c_str(), surface);
        Name128 category("male");
        read_global("sounds.footstep-repository.object-category.", get_name(), category);

        Name128 sound;
        // With no ground hit and no global entries, a left step gives "fs_default(male)l_##".
        sound.format("fs_%s(%s)%c_##", surface.c_str(), category.c_str(), side->letter);
        log_message("Object [%s] footstep [%s]", get_name(), sound.c_str());
        if (services) services->play_global_sound_at(sound.c_str(), foot.position);

        // Without a scene the distance counts as 0, so the particle is held back only if the
        // setting is 0 or less.
        const float distance = scene ? scene->distance_to_first_camera(foot.position) : 0.0f;
        if (distance < settings.max_footsteps_particles_distance) {
            Name128 particle;
            // The name stays empty when the surface has no entry, and then no particle is played.
            read_global("sounds.footstep-repository.particle.", surface.c_str(), particle);
            if (!particle.empty() && services) services->play_particle_3d(particle.c_str(), foot);
        }
        return true;
    }

    return log_error("Invalid animation event code [%s] with arg [%s]", key, value);
}

void Model::apply_animation_root_offset(const Matrix4x3& root, const CurrentTime& time) {
    // `root` is const, so the product is built in a copy. That same pose goes first to the model
    // and then to the controller, which keeps the two in agreement.
    Matrix4x3 pose = root;
    matrix4x3_multiply(world_matrix, pose);
    set_world_matrix(pose);
    ModelCommandServices* services = ModelCommandServices::instance();
    if (controller && services) services->controller_placed(*controller, pose, time);
}

void Model::notify_sequence_finished() {
    // The controller hears it through its action entry: a character executing
    // an action takes it as the action's end.
    ModelEventServices* services = ModelEventServices::instance();
    if (controller && services) services->controller_action(*controller, get_name());
}
