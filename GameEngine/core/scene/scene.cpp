#include "core/scene/scene.h"

#include "core/scene/scene_services.h"

const char* const Scene::kSoundRowNames[kSoundGroupCount] = {"effect", "voice", "ambient", "ambient_loop",
                                                             "music"};

Scene::Scene(const char* name) : GameObject(name), light_sets_(*this) {}

Scene::Scene(X4SceneDataInstance* record, SceneSky* sky)
    : GameObject("scene"), scene_data_(record), scene_sky_(sky), light_sets_(*this) {}

Scene::~Scene() = default;

int32_t Scene::save(DataStream& /*stream*/) {
    return 0;
}

int32_t Scene::load(DataStream& /*stream*/) {
    return 0;
}

bool Scene::update_lightset() {
    return true;
}

bool Scene::release() {
    return true;
}

bool Scene::initialize(const Matrix4x3& /*placement*/) {
    return true;
}

PhysicsScene* Scene::physics_scene() {
    return nullptr;
}

Model* Scene::find_model(const char* /*name*/) {
    return nullptr;
}

Particle* Scene::find_particle(const char* /*name*/) {
    return nullptr;
}

Sprite* Scene::find_sprite(const char* /*name*/) {
    return nullptr;
}

GameObject* Scene::find_light(const char* /*name*/) {
    return nullptr;
}

const DynamicArray<GameObject*>* Scene::object_list(int32_t /*kind*/) {
    return nullptr;
}

Particle* Scene::create_particle(const char* /*data_name*/, const char* /*instance_name*/,
                                 const Vector3& /*scale*/, const Matrix4x3& /*placement*/) {
    return nullptr;
}

Model* Scene::create_model(const char* /*data_name*/, const char* /*instance_name*/,
                           const Matrix4x3& /*placement*/, const ScenePropertySet* /*properties*/,
                           uint32_t /*flags*/) {
    return nullptr;
}

Light* Scene::add_light(const char* /*resource_name*/, const char* /*name*/, const Matrix4x3& /*pose*/) {
    return nullptr;
}

bool Scene::set_main_character(ObjectHandle /*handle*/) {
    return false;
}

SceneCamera* Scene::camera(int32_t /*index*/) {
    return nullptr;
}

int32_t Scene::sound_count(int32_t /*group*/) const {
    return 0;
}

Sound* Scene::sound_at(int32_t /*group*/, int32_t /*index*/) {
    return nullptr;
}

int32_t Scene::find_sound(int32_t /*group*/, const char* /*name*/) {
    return -1;
}

bool Scene::set_default_light_set(const char* /*light_set*/, int32_t /*target*/) {
    return false;
}

bool Scene::set_area_light_set(X4Pose& /*waypoint*/, const char* /*light_set*/, int32_t /*target*/) {
    return false;
}
