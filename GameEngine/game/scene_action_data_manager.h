#pragma once

#include "core/foundation/singleton.h"

// The screen-action resources.
class SceneActionDataManager : public EngineSingleton<SceneActionDataManager> {
public:
    void release();
};
