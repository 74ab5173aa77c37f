#include "core/model/particle.h"

#include "core/model/particle_data_block.h"
#include "core/render/frame/render_repositories.h"

// Stand-ins until the particle object is built: every operation declines.

Particle::Particle(X4ParticleData& data, GameObject* scene, const char* name)
    : GameObject(data.name()), data_(&data), scene_(scene) {
    own_name.assign(name);
    world = Matrix4x3();
    inverse = Matrix4x3();
}

Particle::Particle(const char* name) : GameObject(name) {
    own_name.assign(name);
    world = Matrix4x3();
    inverse = Matrix4x3();
}

Particle::~Particle() = default;

ObjectHandle Particle::get_scene_handle() const {
    if (!scene_) return ObjectHandle(-1);
    ObjectHandle handle;
    GameObject::get_handle(scene_, handle);
    return handle;
}

void Particle::set_pushed(bool pushed) {
    if (pushed)
        flags |= kPushed;
    else
        flags &= ~kPushed;
}

ParticleDataBlock* Particle::block() const {
    X4ResourceData* data =
        data_ && data_->entry.has(kResourceHeaderLoaded) ? data_->entry.data.get() : nullptr;
    return dynamic_cast<ParticleDataBlock*>(data);
}

bool Particle::push() {
    return false;
}
bool Particle::pop(bool) {
    return false;
}
int32_t Particle::save(DataStream&) {
    return -1;
}
int32_t Particle::load(DataStream&) {
    return -1;
}
bool Particle::update_frame(const CurrentTime&, uint32_t) {
    return true;
}
bool Particle::prepare_render(const CurrentTime&, uint32_t) {
    return true;
}
bool Particle::update_lightset() {
    flags &= ~kLightRefresh;
    return true;
}
bool Particle::release() {
    return true;
}
bool Particle::setup(const Matrix4x3&, bool) {
    return true;
}
bool Particle::set_transform(const Matrix4x3& transform) {
    world = transform;
    return true;
}
void Particle::set_visible(bool) {}
void Particle::set_paused(bool, bool) {}
bool Particle::set_scale(const Vector3&) {
    return false;
}
void Particle::restart(const CurrentTime&) {}
void Particle::retrigger(const CurrentTime&) {}
bool Particle::rename(const char*) {
    return false;
}
bool Particle::link_object(const char*, const char*) {
    return false;
}
bool Particle::unlink() {
    return true;
}
bool Particle::teleport(const char*, float) {
    return false;
}

ParticleServices::~ParticleServices() = default;

ParticleServices& particle_services() {
    static ParticleServices none;
    ParticleServices* installed = ParticleServices::instance();
    return installed ? *installed : none;
}

Particle* create_particle(X4ParticleData&, GameObject*, const char*, bool) {
    return nullptr;
}
Particle* create_screen_particle(X4ParticleData&, const char*) {
    return nullptr;
}
void register_particle_loading_factory() {}
