#pragma once

#include <string>
#include <vector>

#include "core/animation/skeleton.h"

// A tracker map holding head trackers (blend 0.5, three samples 0.4 s apart
// from 0.4 s) for the names given.
class NamedTrackers : public BoneTrackerSource {
public:
    explicit NamedTrackers(std::vector<std::string> names, int32_t kind = BoneTracker::kHead)
        : names_(std::move(names)), kind_(kind) {}
    bool make_tracker(const char* bone_name, BoneTracker& out) const override {
        for (const std::string& name : names_) {
            if (name != bone_name) continue;
            out.kind = kind_;
            out.blend_factor = 0.5f;
            out.sample_count = 3;
            out.start_delay = 0.4f;
            out.delay_step = 0.2f;
            return true;
        }
        return false;
    }

private:
    std::vector<std::string> names_;
    int32_t kind_;
};

// Answers every look question with one world point, and keeps the questions' limits.
class FixedLookPoint : public LookPointSource {
public:
    explicit FixedLookPoint(const Vector3& point) : point_(point) {}
    bool look_point(const Vector3& /*bone_position*/, float limit, Vector3& point) override {
        limits.push_back(limit);
        point = point_;
        return true;
    }

    std::vector<float> limits;

private:
    Vector3 point_;
};
