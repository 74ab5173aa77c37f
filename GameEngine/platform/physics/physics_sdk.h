#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/physics/physics_types.h"

// The physics layer: an SDK of rigid actors, materials, cooked meshes, cloth
// and character controllers over Bullet. Objects are created and released
// through their owner (Sdk -> Scene -> Actor ...) and never deleted directly.
// Every call that creates, releases, changes, steps or queries is recorded in
// the CallLog (physics_call_log.h); plain getters are not. Simulation runs
// synchronously inside Scene::simulate, so there is no simulation thread and
// fetch_results answers at once. Kept without effect: anisotropic friction,
// material springs, cloth tearing, pressure and welding, the thread and
// hardware settings. Multi-shape actors filter and answer queries by their
// first shape. Main thread only. Descriptors keep the SDK's defaults;
// is_valid() is the SDK's check.
//
// This header: the SDK object, what it is created with (memory, output,
// descriptor, identity) and its entry points.
namespace platform::phys {

class ClothMesh;
class Scene;
class Stream;
class TriangleMesh;
struct SceneDesc;

// Memory of the SDK. While an SDK exists, every allocation Bullet makes goes
// through the allocator given to create_sdk (alignment is added on top).
class Allocator {
public:
    virtual ~Allocator() = default;
    virtual void* malloc_debug(size_t size, const char* file, int line, const char* class_name,
                               int32_t type) = 0;
    virtual void* malloc_debug(size_t size, const char* file, int line) = 0;
    virtual void* malloc(size_t size, int32_t type) = 0;
    virtual void* malloc(size_t size) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    virtual void free(void* memory) = 0;
    virtual void check_debug() = 0;
};

// Where the SDK reports errors, assertion failures and prints.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual void report_error(ErrorCode code, const char* message, const char* file, int line) = 0;
    virtual AssertResponse report_assert_violation(const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;
};

struct SdkDesc {
    uint32_t hw_page_size = 65536;
    uint32_t hw_page_max = 256;
    uint32_t hw_convex_max = 2048;
    uint32_t cooker_thread_mask = 0;
    uint32_t flags = 0;
    bool is_valid() const;
};

class Sdk {
public:
    // Unknown ids: the error NXE_INVALID_PARAMETER and false.
    virtual bool set_parameter(Parameter parameter, float value) = 0;
    virtual float get_parameter(Parameter parameter) const = 0;

    // Null for an invalid descriptor (reported as NXE_INVALID_PARAMETER).
    virtual Scene* create_scene(const SceneDesc& desc) = 0;
    // Releases the scene with everything in it.
    virtual void release_scene(Scene& scene) = 0;
    virtual uint32_t get_nb_scenes() const = 0;
    virtual Scene* get_scene(uint32_t index) const = 0;

    // Reads cooked data; null for damaged data (reported).
    virtual TriangleMesh* create_triangle_mesh(const Stream& stream) = 0;
    // A mesh still used by a shape is kept (reported) and answers false.
    virtual bool release_triangle_mesh(TriangleMesh& mesh) = 0;
    virtual uint32_t get_nb_triangle_meshes() const = 0;
    virtual ClothMesh* create_cloth_mesh(const Stream& stream) = 0;
    virtual bool release_cloth_mesh(ClothMesh& mesh) = 0;
    virtual uint32_t get_nb_cloth_meshes() const = 0;

    virtual Allocator* get_allocator() const = 0;
    virtual OutputStream* get_output_stream() const = 0;

protected:
    virtual ~Sdk() = default;
};

// Texts that identify the application to the SDK (kept, otherwise unused).
struct SdkIdentity {
    const char* company_name = nullptr;
    const char* application_name = nullptr;
    const char* application_version = nullptr;
    const char* user_defined = nullptr;
};

// One SDK per process: a second create_sdk answers the same SDK (counted;
// each create needs its release_sdk). error gets an SdkCreateError. A wrong
// version, an invalid descriptor or a null allocator gives null. Bullet's
// memory goes through the allocator until the last release.
Sdk* create_sdk(uint32_t sdk_version, const SdkIdentity& identity, Allocator* allocator,
                OutputStream* output_stream, const SdkDesc& desc, int32_t* error_code);
void release_sdk(Sdk* sdk);

// Test hook: the next create_sdk answers this code; with fail set it also
// creates nothing. Used once, then cleared.
void set_next_create_error(int32_t code, bool fail);

}  // namespace platform::phys
