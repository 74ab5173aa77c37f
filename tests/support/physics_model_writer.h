#pragma once

// The physics model writer lives with the content tools; tests may name it
// from here as well.
#include "physics_package/physics_model_writer.h"
