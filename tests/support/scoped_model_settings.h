#pragma once

#include "core/model/model_settings.h"

// Keeps the model settings as they are and puts them back when the scope
// ends, whatever a test read into them or set by hand.
class ScopedModelSettings {
public:
    ScopedModelSettings() : saved_(model_settings()) {}
    ~ScopedModelSettings() { model_settings() = saved_; }
    ScopedModelSettings(const ScopedModelSettings&) = delete;
    ScopedModelSettings& operator=(const ScopedModelSettings&) = delete;

private:
    ModelSettings saved_;
};
