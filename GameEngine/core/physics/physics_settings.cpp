/*
 * Holds one process-wide settings record and fills it from the configuration, one member per
 * reader. Each reader first puts its member back to defaults, so running it again drops what it
 * read before.
 */
#include "core/physics/physics_settings.h"

#include <cmath>

#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"

PhysicsSettings& physics_settings() {
    // Built on the first call and shared by every later one.
    static ListedRecord<PhysicsSettings> settings;
    return settings.get();
}

float CharacterControllerSettings::slope_limit_of(float degrees) {
    // The factor turns degrees into radians. 60 degrees give 0.5 and the default 85 about 0.087: a
    // steeper angle gives a smaller limit.
    return std::cos(degrees * 0.017453292f);
}

void read_physics_debug_settings() {
    PhysicsDebugSettings& s = physics_settings().debug = PhysicsDebugSettings();
    read_setting("debug", "debug_physics_model_name", s.debug_physics_model_name);
    read_setting("controller", "controller_skin_multiplier", s.controller_skin_multiplier, 0.0f, 100.0f);
}

void read_character_controller_settings() {
    CharacterControllerSettings& s = physics_settings().controller = CharacterControllerSettings();
    read_setting("physics", "chr_skin_width", s.chr_skin_width, 0.0f, 10.0f);
    read_setting("physics", "chr_step_height", s.chr_step_height, 0.0f, 100.0f);
    read_setting("physics", "chr_min_step", s.chr_min_step, 0.0f, 10.0f);
    read_setting("physics", "chr_teleport_step.x", s.chr_teleport_step[0], -10.0f, 10.0f);
    read_setting("physics", "chr_teleport_step.y", s.chr_teleport_step[1], -10.0f, 10.0f);
    read_setting("physics", "chr_teleport_step.z", s.chr_teleport_step[2], -10.0f, 10.0f);
    // Read in degrees through a local, since the record keeps only the cosine.
    float slope_angle = CharacterControllerSettings::kDefaultSlopeAngle;
    read_setting("physics", "chr_slope_angle", slope_angle, 0.0f, 90.0f);
    s.chr_slope_limit = CharacterControllerSettings::slope_limit_of(slope_angle);
}
