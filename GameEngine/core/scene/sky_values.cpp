#include "core/scene/sky_values.h"

SkyValues& sky_values() {
    static SkyValues values;
    return values;
}
