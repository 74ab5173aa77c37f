#pragma once

// The ".amap" tracker map writer is the content tools' own.
#include "animation_package/animation_package.h"
