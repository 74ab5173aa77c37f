#include "core/scene/scene.h"

// Push and pop; the scene render context fills these in.

bool Scene::push() {
    return true;
}

bool Scene::pop(bool /*release*/) {
    return true;
}

bool Scene::push_sprites() {
    return true;
}

bool Scene::pop_sprites() {
    return true;
}
