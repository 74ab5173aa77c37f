#pragma once

#include "core/foundation/singleton.h"

// The dialog resources.
class DialogDataManager : public EngineSingleton<DialogDataManager> {
public:
    bool initialize();
    void release();
};
