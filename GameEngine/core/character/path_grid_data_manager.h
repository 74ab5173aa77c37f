#pragma once

#include "core/foundation/singleton.h"

// The path-grid resources.
class PathGridDataManager : public EngineSingleton<PathGridDataManager> {};
