#include "core/stillframe/overlay_owner.h"

void OverlayOwner::update(const CurrentTime& /*time*/) {}
