/*
 * Answers the game's service calls from public fields that a test fills in, and writes requests
 * down as text lines instead of carrying them out. Requests that can be refused pass through
 * result(), which records the line and then looks for its first word in `refused` to choose the
 * return value. A test sets the fields, runs the code that uses the services, and compares
 * take_calls() with the lines it expects.
 */
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/character/camera/camera_stack.h"
#include "game/game_services.h"

// The game's services as a test sets them: objects by name, the results of
// the requests, and every request recorded as one line ("voice 7 pkg\line01").
class RecordingGameServices : public GameServices {
public:
    Scene* current_scene() override { return scene; }
    int32_t camera_mode() override { return mode; }
    SceneCamera* current_camera() override { return camera; }
    // The answer comes from `camera_result`; putting "camera" in `refused` has no effect here.
    bool play_camera_stack(CameraStack& stack, const CurrentTime& /*time*/) override {
        record("camera " + std::to_string(stack.count()));
        return camera_result;
    }

    ObjectHandle find_object(const char* name, bool log) override {
        // The lookup is recorded whether or not it succeeds. `name` must not be null, since it is
        // appended to a string.
        record(std::string("find_object ") + name + (log ? " logged" : ""));
        auto found = objects.find(name);
        return found != objects.end() ? found->second : ObjectHandle();
    }
    // Unlike find_object this leaves no line, and it searches its own map, so a name known only in
    // `objects` gives a default handle.
    ObjectHandle find_particle(const char* name, bool /*log*/) override {
        auto found = particles.find(name);
        return found != particles.end() ? found->second : ObjectHandle();
    }
    bool get_pose(const char* name, Matrix4x3& pose, const char* bone, uint32_t flags) override {
        // Succeeds for every name and bone with the same `posed` matrix; neither string may be
        // null.
        record(std::string("get_pose ") + name + " " + bone + " " + std::to_string(flags));
        pose = posed;
        return true;
    }

    bool teleport_object(const char* place, ObjectHandle object, float /*value*/) override {
        return result("teleport " + std::to_string(object.value) + " " + place);
    }
    bool customize_object(ObjectHandle object, bool visible, const char* element) override {
        // Showing and hiding start with different words, so a test can refuse "hide" and still
        // allow "show". A null element is replaced because appending a null pointer is undefined.
        return result(std::string(visible ? "show " : "hide ") + std::to_string(object.value) + " " +
                      (element ? element : "(none)"));
    }
    bool reset_object(ObjectHandle object) override {
        return result("reset " + std::to_string(object.value));
    }
    bool set_object_play(ObjectHandle object, bool play) override {
        return result(std::string(play ? "play " : "stop ") + std::to_string(object.value));
    }
    bool link_objects(ObjectHandle slave, ObjectHandle master) override {
        return result("link " + std::to_string(slave.value) + " " + std::to_string(master.value));
    }

    bool play_scene_sound(const char* alias, int32_t channel, const char* name) override {
        return result("scene_sound " + std::to_string(channel) + " " + alias + " " + name);
    }
    bool delete_scene_sound(const char* name, int32_t channel) override {
        return result("delete_sound " + std::to_string(channel) + " " + name);
    }

    bool object_voice(ObjectHandle model, const char* voice) override {
        return result("voice " + std::to_string(model.value) + " " + voice);
    }
    bool test_voice(ObjectHandle /*model*/) override { return voice_playing; }
    bool stop_voice(ObjectHandle model) override {
        return result("stop_voice " + std::to_string(model.value));
    }

    // The requests recorded since the last call, which empties the record.
    std::vector<std::string> take_calls() {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    // A plain pointer that is not freed here, so the test must keep the scene alive while it is
    // used.
    Scene* scene = nullptr;
    int32_t mode = 1;
    SceneCamera* camera = nullptr;
    bool camera_result = true;
    bool voice_playing = false;
    Matrix4x3 posed = {};
    std::map<std::string, ObjectHandle> objects;
    std::map<std::string, ObjectHandle> particles;
    // Requests (their recorded line's first word) that are refused.
    std::set<std::string> refused;
    std::vector<std::string> calls;

private:
    void record(const std::string& line) { calls.push_back(line); }
    bool result(const std::string& line) {
        record(line);
        // For "voice 7 pkg\line01" the word looked up is "voice", so "stop_voice" has to be
        // refused separately. A refused request has already been recorded.
        return refused.count(line.substr(0, line.find(' '))) == 0;
    }
};
