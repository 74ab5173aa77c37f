#include "core/stillframe/still_frame_physics_scene.h"

void StillFramePhysicsScene::release() {}

void StillFramePhysicsScene::update(const CurrentTime&) {}
