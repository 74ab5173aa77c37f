#include "core/scene/x4_light.h"

#include "core/foundation/logger.h"

bool X4Light::report_still_in_use() const {
    if (allocated()) log_error("Can't right delete light [%s]: deallocate first", name.c_str());
    if (pushed()) log_error("Can't right delete light [%s]: pop from lights stack first", name.c_str());
    return allocated() || pushed();
}
