/*
 * The shared record is built on the first call; later calls return it.
 */
#include "core/scene/sky_values.h"

#include "core/foundation/singleton.h"

SkyValues& sky_values() {
    static ListedRecord<SkyValues> values;
    return values.get();
}
