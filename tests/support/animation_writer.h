#pragma once

// The ".ani4" clip and ".events" text writer is the content tools' own.
#include "animation_package/animation_package.h"
