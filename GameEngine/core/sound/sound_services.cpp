/*
 * Answers with the installed services, else with one shared static default.
 */
#include "core/sound/sound_services.h"

SoundServices& sound_services() {
    static SoundServices defaults;
    SoundServices* installed = SoundServices::instance();
    return installed ? *installed : defaults;
}
