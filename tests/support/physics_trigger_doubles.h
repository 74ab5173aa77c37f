#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/foundation/game_object.h"
#include "core/physics/physics_trigger.h"

// Header only: the support library does not link the physics code.

// Trigger sources for the physics tests: each trigger object given a pose
// and extents here is a trigger; enter and leave calls are recorded as
// "enter <entering> <trigger>" and "leave <entering> <trigger>", and the
// optional hook runs inside each call.
class RecordingTriggerSources : public PhysicsTriggerSources {
public:
    struct Box {
        Matrix4x3 pose;
        Vector3 extents;
    };

    void add(GameObject& trigger, const Matrix4x3& pose, const Vector3& extents) {
        boxes[&trigger] = Box{pose, extents};
    }

    bool read_source(GameObject& trigger, Matrix4x3& pose, Vector3& extents) override {
        auto found = boxes.find(&trigger);
        if (found == boxes.end()) return false;
        pose = found->second.pose;
        extents = found->second.extents;
        return true;
    }
    void on_enter(GameObject& entering, GameObject& trigger) override {
        calls.push_back(std::string("enter ") + entering.get_name() + " " + trigger.get_name());
        if (during_call) during_call();
    }
    void on_leave(GameObject& entering, GameObject& trigger) override {
        calls.push_back(std::string("leave ") + entering.get_name() + " " + trigger.get_name());
        if (during_call) during_call();
    }

    std::map<const GameObject*, Box> boxes;
    std::vector<std::string> calls;
    std::function<void()> during_call;
};
