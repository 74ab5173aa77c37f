#pragma once

#include <cstdint>

// How many temporary variable roots the variable store makes ("script").
struct VariableSettings {
    int32_t temp_vars_count = 10;
};

// The process-wide record.
VariableSettings& variable_settings();

void read_temp_vars_count();
