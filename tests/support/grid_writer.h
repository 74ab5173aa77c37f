#pragma once

// The path grid writer lives with the content tools; tests may name it from
// here as well.
#include "grid_package/grid_package.h"
