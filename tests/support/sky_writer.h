#pragma once

// The tests' ".sky" writer is the content tools' one.
#include "sky_package/sky_package.h"
