#pragma once

#include "core/foundation/singleton.h"

// The quest resources.
class QuestDataManager : public EngineSingleton<QuestDataManager> {
public:
    bool initialize();
    void release();
};
