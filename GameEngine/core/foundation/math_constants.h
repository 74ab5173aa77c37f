#pragma once

// Pi in single precision.
constexpr float kPi = 3.14159265358979f;
