#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "support/test_objects.h"

// One frame pass an object received, in the order of the calls.
struct PassCall {
    std::string object;
    int32_t code = 0;
    uint32_t flags = 0;
};

// A scene member that writes every pass it receives into a shared journal and
// answers with its result. Its payload stands for the flag word of its kind.
class RecordingMember : public TestObject {
public:
    RecordingMember(const char* name, GameObjectType type, std::vector<PassCall>& journal)
        : TestObject(name, type), journal_(journal) {}

    bool simulate(const CurrentTime&, uint32_t flags) override { return record(Scene::kPassSimulate, flags); }
    bool simulate_late(const CurrentTime&, uint32_t flags) override {
        return record(Scene::kPassSimulateLate, flags);
    }
    bool prepare_render(const CurrentTime&, uint32_t flags) override {
        return record(Scene::kPassPrepareRender, flags);
    }
    bool update_frame(const CurrentTime&, uint32_t flags) override {
        return record(Scene::kPassUpdateFrame, flags);
    }

    bool result = true;

private:
    bool record(int32_t code, uint32_t flags) {
        journal_.push_back({name().c_str(), code, flags});
        return result;
    }

    std::vector<PassCall>& journal_;
};

// The scene's neighbours as the frame passes see them: the camera mode, the
// running dialog and the main character are set by the test; flag words are
// the members' payloads; camera updates and particle restarts are counted.
class FrameServicesDouble : public SceneServices {
public:
    int32_t camera_mode() override { return mode; }
    bool dialog_running() override { return dialog; }
    ObjectHandle main_character() override { return character; }
    bool main_character_ready(GameObject&) override { return character_ready; }
    bool update_camera(SceneCamera&, const CurrentTime&) override {
        ++camera_updates;
        return true;
    }
    void restart_particle(GameObject& particle) override { restarted.push_back(particle.name().c_str()); }
    uint64_t model_flags(GameObject& model) override { return payload_of(model); }
    uint32_t particle_flags(GameObject& particle) override { return payload_of(particle); }
    uint32_t sound_flags(GameObject& sound) override { return payload_of(sound); }

    int32_t mode = 1;
    bool dialog = false;
    ObjectHandle character;
    bool character_ready = false;
    int32_t camera_updates = 0;
    std::vector<std::string> restarted;

private:
    static uint32_t payload_of(GameObject& object) { return static_cast<TestObject&>(object).payload; }
};
