/*
 * Implements the process-wide physics SDK object and its entry points, along with the Bullet
 * conversions and error reporting that go with it. create_sdk checks its arguments, routes
 * Bullet's memory to the caller's allocator and builds one counted SdkImpl, which then owns the
 * scenes and cooked meshes until the last release_sdk tears it down. The file-level globals hold
 * that object, its allocator, a one-shot forced create result and the cooking state. Failures go
 * through report, which uses the SDK's stream while an SDK exists and the cooking stream
 * otherwise, so cooking can report before any SDK is created.
 */
#include "platform/physics/physics_sdk.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/physics/physics_bullet.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_scene.h"

namespace platform::phys {

namespace {

// Null before the first successful create_sdk and again after the last release_sdk.
SdkImpl* g_sdk = nullptr;
// Held globally because Bullet's memory hooks are plain functions with no context argument. It
// must be set whenever those hooks are installed.
Allocator* g_allocator = nullptr;
// This code and the fail flag count only while g_next_set is true.
int32_t g_next_error = NXCE_NO_ERROR;
bool g_next_fail = false;
bool g_next_set = false;

Allocator* g_cooking_allocator = nullptr;
OutputStream* g_cooking_output = nullptr;
// A separate flag, since init_cooking accepts null for both pointers and they cannot show whether
// cooking is open.
bool g_cooking = false;

// Bullet's memory while an SDK exists; Bullet adds its own alignment on top.
void* bullet_alloc(size_t size) {
    return g_allocator->malloc(size, 0);
}
void bullet_free(void* memory) {
    g_allocator->free(memory);
}

}  // namespace

SdkImpl* current_sdk() {
    return g_sdk;
}

btVector3 to_bt(const Vec3& v) {
    return btVector3(v.x, v.y, v.z);
}
Vec3 from_bt(const btVector3& v) {
    return Vec3{v.x(), v.y(), v.z()};
}

// Elements are passed row by row, the order btMatrix3x3 takes them in. from_bt reads rows the same
// way, so a pose survives the round trip without being transposed.
btMatrix3x3 to_bt(const Mat33& m) {
    return btMatrix3x3(m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1],
                       m.m[2][2]);
}

btTransform to_bt(const Mat34& pose) {
    return btTransform(to_bt(pose.m), to_bt(pose.t));
}

Mat34 from_bt(const btTransform& transform) {
    Mat34 pose;
    const btMatrix3x3& basis = transform.getBasis();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) pose.m.m[r][c] = basis[r][c];
    }
    pose.t = from_bt(transform.getOrigin());
    return pose;
}

// Takes printf-style arguments. Text beyond 1023 characters is cut off, and the file and line
// passed on are those of this function, not of the caller. When an SDK exists but has no stream,
// the message is dropped and the cooking stream is not tried.
void report(ErrorCode code, const char* format, ...) {
    OutputStream* output = g_sdk ? g_sdk->get_output_stream() : g_cooking_output;
    if (!output) return;
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    output->report_error(code, message, __FILE__, __LINE__);
}

SdkImpl::SdkImpl(Allocator* allocator, OutputStream* output, const SdkIdentity& identity)
    : allocator_(allocator), output_(output) {
    const char* texts[4] = {identity.company_name, identity.application_name, identity.application_version,
                            identity.user_defined};
    // A null text is kept as an empty one.
    for (int i = 0; i < 4; ++i) identity_[i] = texts[i] ? texts[i] : "";
    parameters_[NX_SKIN_WIDTH] = 0.025f;
    parameters_[NX_MAX_ANGULAR_VELOCITY] = 7.0f;
    parameters_[NX_BOUNCE_THRESHOLD] = -2.0f;
    parameters_[NX_DYN_FRICT_SCALING] = 1.0f;
    parameters_[NX_STA_FRICT_SCALING] = 1.0f;
    parameters_[NX_CONTINUOUS_CD] = 0.0f;
    configuration_ = std::make_unique<btSoftBodyRigidBodyCollisionConfiguration>();
    // Several contact points a step between convex shapes and mesh triangles:
    // with one, a box landing on a triangle tips on it and slides away.
    configuration_->setConvexConvexMultipointIterations(3, 3);
}

SdkImpl::~SdkImpl() {
    // Scenes first: their shapes hold references to the meshes.
    scenes_.clear();
    triangle_meshes_.clear();
    cloth_meshes_.clear();
    // Goes last because Bullet's collision dispatchers draw on the configuration's pools for as
    // long as a scene's world exists.
    configuration_.reset();
}

bool SdkImpl::set_parameter(Parameter parameter, float value) {
    PHYS_CALL("set_parameter %u %g", unsigned(parameter), double(value));
    if (parameter >= NX_PARAMS_NUM_VALUES) {
        report(NXE_INVALID_PARAMETER, "set_parameter: unknown parameter %u", unsigned(parameter));
        return false;
    }
    parameters_[parameter] = value;
    return true;
}

// An unknown id gives 0 without a report, unlike set_parameter.
float SdkImpl::get_parameter(Parameter parameter) const {
    return parameter < NX_PARAMS_NUM_VALUES ? parameters_[parameter] : 0.0f;
}

Scene* SdkImpl::create_scene(const SceneDesc& desc) {
    PHYS_CALL("create_scene %u", desc.user_data);
    if (!desc.is_valid()) {
        report(NXE_INVALID_PARAMETER, "create_scene: invalid scene descriptor");
        return nullptr;
    }
    // The list holds owning pointers, so the returned address stays valid when the list grows.
    scenes_.push_back(std::make_unique<SceneImpl>(*this, desc));
    return scenes_.back().get();
}

// The scene is matched by address and destroyed by the erase. Scenes after it move down one index,
// so a loop over get_scene that releases as it goes should run backwards.
void SdkImpl::release_scene(Scene& scene) {
    PHYS_CALL("release_scene %u", scene.get_user_data());
    auto found =
        std::find_if(scenes_.begin(), scenes_.end(), [&](const auto& s) { return s.get() == &scene; });
    if (found == scenes_.end()) {
        report(NXE_INVALID_PARAMETER, "release_scene: unknown scene");
        return;
    }
    scenes_.erase(found);
}

Scene* SdkImpl::get_scene(uint32_t index) const {
    return index < scenes_.size() ? scenes_[index].get() : nullptr;
}

TriangleMesh* SdkImpl::create_triangle_mesh(const Stream& stream) {
    PHYS_CALL("create_triangle_mesh");
    std::unique_ptr<TriangleMeshImpl> mesh = read_cooked_triangle_mesh(stream);
    if (!mesh) {
        report(NXE_INVALID_PARAMETER, "create_triangle_mesh: damaged cooked mesh");
        return nullptr;
    }
    triangle_meshes_.push_back(std::move(mesh));
    return triangle_meshes_.back().get();
}

bool SdkImpl::release_triangle_mesh(TriangleMesh& mesh) {
    PHYS_CALL("release_triangle_mesh %u", mesh.get_count_triangles());
    auto found = std::find_if(triangle_meshes_.begin(), triangle_meshes_.end(),
                              [&](const auto& m) { return m.get() == &mesh; });
    if (found == triangle_meshes_.end()) {
        report(NXE_INVALID_PARAMETER, "release_triangle_mesh: unknown mesh");
        return false;
    }
    // Shapes refer to the mesh without owning it, so it goes only at count zero. With two shapes
    // using it, the call reports and answers false until both references are gone.
    if (mesh.get_reference_count() > 0) {
        report(NXE_INVALID_OPERATION, "release_triangle_mesh: mesh still used by %u shapes",
               mesh.get_reference_count());
        return false;
    }
    triangle_meshes_.erase(found);
    return true;
}

ClothMesh* SdkImpl::create_cloth_mesh(const Stream& stream) {
    PHYS_CALL("create_cloth_mesh");
    std::unique_ptr<ClothMeshImpl> mesh = read_cooked_cloth_mesh(stream);
    if (!mesh) {
        report(NXE_INVALID_PARAMETER, "create_cloth_mesh: damaged cooked cloth mesh");
        return nullptr;
    }
    cloth_meshes_.push_back(std::move(mesh));
    return cloth_meshes_.back().get();
}

// Follows the same steps as release_triangle_mesh, with cloths as the users that keep the mesh
// alive.
bool SdkImpl::release_cloth_mesh(ClothMesh& mesh) {
    PHYS_CALL("release_cloth_mesh %u", mesh.get_count_triangles());
    auto found = std::find_if(cloth_meshes_.begin(), cloth_meshes_.end(),
                              [&](const auto& m) { return m.get() == &mesh; });
    if (found == cloth_meshes_.end()) {
        report(NXE_INVALID_PARAMETER, "release_cloth_mesh: unknown cloth mesh");
        return false;
    }
    if (mesh.get_reference_count() > 0) {
        report(NXE_INVALID_OPERATION, "release_cloth_mesh: cloth mesh still used by %u cloths",
               mesh.get_reference_count());
        return false;
    }
    cloth_meshes_.erase(found);
    return true;
}

// Compares addresses only and never reads through the pointer. Null answers false, because
// create_triangle_mesh stores no null entry.
bool SdkImpl::owns(const TriangleMesh* mesh) const {
    return std::any_of(triangle_meshes_.begin(), triangle_meshes_.end(),
                       [&](const auto& m) { return m.get() == mesh; });
}

bool SdkImpl::owns(const ClothMesh* mesh) const {
    return std::any_of(cloth_meshes_.begin(), cloth_meshes_.end(),
                       [&](const auto& m) { return m.get() == mesh; });
}

Sdk* create_sdk(uint32_t sdk_version, const SdkIdentity& identity, Allocator* allocator,
                OutputStream* output_stream, const SdkDesc& desc, int32_t* error_code) {
    PHYS_CALL("create_sdk %08X %s %s %s %s", sdk_version, identity.company_name ? identity.company_name : "",
              identity.application_name ? identity.application_name : "",
              identity.application_version ? identity.application_version : "",
              identity.user_defined ? identity.user_defined : "");
    int32_t code = NXCE_NO_ERROR;
    bool fail = false;
    // A forced result replaces the checks below and is used up even when fail is false. Otherwise
    // the first failing check decides the code: a wrong version together with an invalid
    // descriptor gives NXCE_WRONG_VERSION.
    if (g_next_set) {
        code = g_next_error;
        fail = g_next_fail;
        g_next_set = false;
    } else if (sdk_version != kSdkVersion) {
        code = NXCE_WRONG_VERSION;
        fail = true;
    } else if (!desc.is_valid() || !allocator) {
        code = NXCE_DESCRIPTOR_INVALID;
        fail = true;
    }
    // Written on success too, so the caller need not clear it first.
    if (error_code) *error_code = code;
    if (fail) return nullptr;
    // A later create adds a reference but its allocator, stream and identity are ignored. A call
    // that failed above adds none and needs no release.
    if (g_sdk) {
        ++g_sdk->references;
        return g_sdk;
    }
    // The allocator and hooks come before the SdkImpl, whose constructor already makes Bullet
    // allocate. Memory taken from one allocator must be freed through the same one.
    g_allocator = allocator;
    btAlignedAllocSetCustom(bullet_alloc, bullet_free);
    g_sdk = new SdkImpl(allocator, output_stream, identity);
    return g_sdk;
}

void release_sdk(Sdk* sdk) {
    PHYS_CALL("release_sdk");
    if (!sdk || sdk != g_sdk) {
        report(NXE_INVALID_PARAMETER, "release_sdk: not the SDK");
        return;
    }
    if (--g_sdk->references > 0) return;
    // Destroying the scenes frees Bullet memory, so the hooks and g_allocator stay in place until
    // the delete is done. The null hooks then put Bullet back on its default allocation.
    delete g_sdk;
    g_sdk = nullptr;
    btAlignedAllocSetCustom(nullptr, nullptr);
    g_allocator = nullptr;
}

// A second call before create_sdk overwrites the first. With fail false, create_sdk still answers
// an SDK but hands back this code.
void set_next_create_error(int32_t code, bool fail) {
    g_next_error = code;
    g_next_fail = fail;
    g_next_set = true;
}

// Calls are not counted: a repeated one replaces the allocator and stream, and a single
// close_cooking ends them all.
bool init_cooking(Allocator* allocator, OutputStream* output_stream) {
    PHYS_CALL("init_cooking");
    g_cooking_allocator = allocator;
    g_cooking_output = output_stream;
    g_cooking = true;
    return true;
}

void close_cooking() {
    PHYS_CALL("close_cooking");
    g_cooking = false;
    g_cooking_allocator = nullptr;
    g_cooking_output = nullptr;
}

bool cooking_ready() {
    return g_cooking;
}

}  // namespace platform::phys
