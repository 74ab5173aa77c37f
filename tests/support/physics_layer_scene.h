/*
 * Holds an SDK and one scene from construction to destruction, without needing a test fixture. The
 * SDK is given the addresses of the memory and output members, which are destroyed after the
 * destructor body has released it. If creation fails, the accessors return null, so callers should
 * check scene() before use. Cooking is not started here.
 */
#pragma once

#include <cstdlib>

#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"

// A physics layer SDK (plain heap memory, reports dropped) and one scene in
// it for the life of the object, for tests of code that takes an SDK scene.
class PhysicsLayerScene {
public:
    PhysicsLayerScene() {
        int32_t error = 0;
        sdk_ = platform::phys::create_sdk(platform::phys::kSdkVersion, platform::phys::SdkIdentity(),
                                          &memory_, &output_, platform::phys::SdkDesc(), &error);
        // Leaves both pointers null, which the destructor and the accessors allow for.
        if (!sdk_) return;
        platform::phys::SceneDesc desc;
        desc.gravity = platform::phys::Vec3{0.0f, -9.81f, 0.0f};
        scene_ = sdk_->create_scene(desc);
    }
    ~PhysicsLayerScene() {
        // The scene belongs to the SDK, so it goes first.
        if (sdk_ && scene_) sdk_->release_scene(*scene_);
        if (sdk_) platform::phys::release_sdk(sdk_);
    }
    // A copy would release the same SDK twice, and the SDK would still point at the first object's
    // members.
    PhysicsLayerScene(const PhysicsLayerScene&) = delete;
    PhysicsLayerScene& operator=(const PhysicsLayerScene&) = delete;

    platform::phys::Sdk* sdk() const { return sdk_; }
    platform::phys::Scene* scene() const { return scene_; }

private:
    class Memory : public platform::phys::Allocator {
    public:
        void* malloc_debug(size_t size, const char*, int, const char*, int32_t) override {
            return std::malloc(size);
        }
        // Unlike in the counting allocator, the forms without a type return real memory too.
        void* malloc_debug(size_t size, const char*, int) override { return std::malloc(size); }
        void* malloc(size_t size, int32_t) override { return std::malloc(size); }
        void* malloc(size_t size) override { return std::malloc(size); }
        void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
        void free(void* memory) override { std::free(memory); }
        void check_debug() override {}
    };
    class Output : public platform::phys::OutputStream {
    public:
        void report_error(platform::phys::ErrorCode, const char*, const char*, int) override {}
        platform::phys::AssertResponse report_assert_violation(const char*, const char*, int) override {
            // Lets the layer go on after a failed assertion, which then leaves no trace.
            return platform::phys::NX_AR_CONTINUE;
        }
        void print(const char*) override {}
    };

    Memory memory_;
    Output output_;
    platform::phys::Sdk* sdk_ = nullptr;
    platform::phys::Scene* scene_ = nullptr;
};
