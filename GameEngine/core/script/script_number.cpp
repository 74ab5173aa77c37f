/*
 * Bounds a number coming from a script: a value that is not finite is refused, one outside the
 * range moves to the nearer end, and the float overload runs the double one first and narrows its
 * result.
 */
#include "core/script/script_number.h"

#include <cmath>

#include "core/foundation/logger.h"

bool bound_script_number(const ScriptNumberBound& bound, const char* owner, double value, double& out) {
    if (!std::isfinite(value))
        return log_script_error("%s: %s %g is not a finite number, ignored", owner, bound.name, value);
    if (value < bound.low || value > bound.high) {
        // With a range of 1..64, 100 becomes 64 and 0 becomes 1.
        const double held = value < bound.low ? bound.low : bound.high;
        log_script_error("%s: %s %g held to %g (%g..%g)", owner, bound.name, value, held, bound.low,
                         bound.high);
        value = held;
    }
    out = value;
    return true;
}

bool bound_script_number(const ScriptNumberBound& bound, const char* owner, double value, float& out) {
    double held = 0.0;
    if (!bound_script_number(bound, owner, value, held)) return false;
    out = static_cast<float>(held);
    return true;
}
