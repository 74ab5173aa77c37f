#pragma once

#include <string>
#include <utility>

#include "core/foundation/x4_resource_manager.h"

// An instance with a name and a pushed flag, as a model or a rain state is,
// for the records' reference lists.
class TestInstance : public X4ResourceInstance {
public:
    explicit TestInstance(std::string name) : name_(std::move(name)) {}
    const char* instance_name() const override { return name_.c_str(); }
    bool pushed() const override { return pushed_; }
    void set_pushed(bool pushed) override { pushed_ = pushed; }

private:
    std::string name_;
    bool pushed_ = false;
};
