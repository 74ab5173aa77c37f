/*
 * Builds the Lua class "Particle" from free functions that an adapter calls with the particle
 * behind the script's hold. Most of them forward to one Particle method. The sprite calls do more:
 * they find a sprite by name in the particle's own scene and change the particle's entry in that
 * sprite's hidden_particles list.
 */
#include "app/world/particle_script.h"

#include <luabind/luabind.hpp>

#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/particle.h"
#include "core/model/sprite.h"
#include "core/scene/scene.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_object_ref.h"

// The script class "Particle": a hold on the particle, checked on every call.

namespace {

using ParticleRef = ScriptObjectRef<Particle>;

// Makes a bindable function from one that takes the particle as its first parameter.
template <auto kFunction>
constexpr auto on_particle = &ScriptApply<ParticleRef, kFunction>::call;

const char* particle_class(const ParticleRef&) {
    return "Particle";
}

bool visible(const Particle& particle) {
    // Backs the getter of the visible property, whose setter is set_visible.
    return particle.shown_as_set();
}

void set_visible(Particle& particle, bool show) {
    particle.set_visible(show);
}

bool paused(const Particle& particle) {
    // Read straight from the flag bit, while writing goes through Particle::set_paused.
    return (particle.flags & Particle::kPaused) != 0;
}

void set_paused(Particle& particle, bool pause) {
    particle.set_paused(pause, false);
}

void reset(Particle& particle) {
    // The time is taken at the moment of the call and is a temporary, valid only until restart
    // returns.
    particle.restart(CurrentTime());
}

bool particle_teleport(Particle& particle, const char* waypoint, float distance) {
    return particle.teleport(text_or_empty(waypoint), distance);
}

void unlink(Particle& particle) {
    particle.unlink();
}

bool link_object(Particle& particle, const char* object, const char* bone) {
    return particle.link_object(text_or_empty(object), text_or_empty(bone));
}

// The named sprite of the particle's own scene.
Sprite* scene_sprite(const Particle& particle, const char* name) {
    // The particle knows its scene by a more general type, so a cast is needed to reach
    // find_sprite. A null scene casts to null and ends as no sprite.
    auto* scene = dynamic_cast<Scene*>(particle.scene());
    return scene ? scene->find_sprite(name) : nullptr;
}

bool hide_sprite(Particle& particle, const char* name) {
    const char* wanted = text_or_empty(name);
    // Tested apart from the sprite lookup so that a particle outside a scene gets its own message
    // and not "Sprite NOT found".
    if (!particle.scene())
        return log_error("script_hide_sprite: Particle [%s] is NOT 3d object", particle.get_name());
    Sprite* sprite = scene_sprite(particle, wanted);
    if (!sprite)
        return log_error("Can't hide particle  [%s] for sprite [%s]: Sprite NOT found", particle.get_name(),
                         wanted);
    // The list belongs to the sprite, so the change concerns this sprite alone and not the
    // particle's own visibility.
    Sprite::set_listed(sprite->hidden_particles, ObjectHandle(&particle), false);
    log_message("Script call: Hide particle [%s] for sprite [%s]", particle.get_name(), wanted);
    return true;
}

bool show_sprite(Particle& particle, const char* name) {
    const char* wanted = text_or_empty(name);
    if (!particle.scene())
        return log_error("script_show_sprite: Particle [%s] is NOT 3d object", particle.get_name());
    Sprite* sprite = scene_sprite(particle, wanted);
    if (!sprite)
        return log_error("Can't show particle [%s] for sprite [%s]: Sprite NOT found", particle.get_name(),
                         wanted);
    // The log line depends on the result of set_listed, but the script gets true either way once
    // the sprite is found.
    if (Sprite::set_listed(sprite->hidden_particles, ObjectHandle(&particle), true))
        log_message("Script call: Show particle [%s] for sprite [%s]", particle.get_name(), wanted);
    return true;
}

void register_particle(lua_State* state) {
    // Properties bind a getter and a setter, so scripts write particle.pause = true but call
    // particle:reset().
    luabind::module(state)[luabind::class_<ParticleRef>("Particle")
                               .def("classof", &particle_class)
                               .property("visible", on_particle<&visible>, on_particle<&set_visible>)
                               .property("pause", on_particle<&paused>, on_particle<&set_paused>)
                               .def("reset", on_particle<&reset>)
                               .def("teleport", on_particle<&particle_teleport>)
                               .def("unlink", on_particle<&unlink>)
                               .def("link_object", on_particle<&link_object>)
                               .def("hide_sprite", on_particle<&hide_sprite>)
                               .def("show_sprite", on_particle<&show_sprite>)];
}

}  // namespace

// Registers the function under kApiParticle without running it; it needs a Lua state to build the
// class.
void add_particle_script_registration() {
    add_script_api_registration(kApiParticle, &register_particle);
}
