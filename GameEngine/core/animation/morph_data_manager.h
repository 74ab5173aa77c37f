#pragma once

#include <cstdint>

#include "core/foundation/data_manager.h"
#include "core/foundation/logger.h"

// The lip tracks (".lip"). They come with the lip-sync code; until then none is read and initialising
// succeeds.
class MorphDataManager : public DescribedDataManager {
public:
    MorphDataManager() : DescribedDataManager(*find_data_manager_descriptor("MorphDataManager")) {}

    int32_t read_resource(DataStream& /*stream*/, const char* /*name*/, uint32_t /*flags*/) override {
        return -1;
    }
    bool compile(const char* /*source_path*/) override {
        return log_error("%s compilation NOT possible in game", title());
    }
    bool initialize() override { return true; }
    void release() override {}
};
