#pragma once

#include <cstdint>

#include "core/foundation/data_manager.h"
#include "core/foundation/logger.h"

// The tracker maps (".amap"). They come with the head-tracking code; until then none is read and initialising
// succeeds.
class AnimationTrackerMapManager : public DescribedDataManager {
public:
    AnimationTrackerMapManager()
        : DescribedDataManager(*find_data_manager_descriptor("AnimationTrackerMapManager")) {}

    int32_t read_resource(DataStream& /*stream*/, const char* /*name*/, uint32_t /*flags*/) override {
        return -1;
    }
    bool compile(const char* /*source_path*/) override {
        return log_error("%s compilation NOT possible in game", title());
    }
    bool initialize() override { return true; }
    void release() override {}
};
