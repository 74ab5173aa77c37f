#pragma once

#include <cstdint>

#include "core/foundation/data_manager.h"
#include "core/foundation/singleton.h"
#include "core/foundation/x4_resource_manager.h"
#include "game/screen_action_data.h"

class DataStream;
class Scene;
class ScreenActionState;

// The screen-action resource of one scene (".as"), read on first need.
class X4SceneActionData : public X4ResourceItem {
public:
    explicit X4SceneActionData(const char* name);
    ~X4SceneActionData() override;

    // The loaded screens; null while nothing is loaded.
    ScreenActionList* screens();
    // A new state for the scene, made (logged) even when the record is invalid.
    ScreenActionState* create_instance(Scene* scene);
    bool push_instance(ScreenActionState& state);
    // False (logged) when the state was not pushed or is not listed.
    bool pop_instance(ScreenActionState& state);

protected:
    int32_t read_header(MemoryStream& stream) override;
};

// The screen-action resources, one record per scene name, sorted by name.
// Sources are imported but compiled data is never written by the game.
class SceneActionDataManager : public EngineSingleton<SceneActionDataManager>,
                               public DescribedDataManager,
                               public X4ResourceManager<X4SceneActionData, 17, 17> {
public:
    SceneActionDataManager();
    ~SceneActionDataManager() override;

    // -1: records are read through their own loads.
    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    // The record's screens in ".as" layout: bytes, or -1 (logged).
    int32_t export_resource(DataStream& stream, const char* name) override;
    // Always false, logged.
    bool compile(const char* source_path) override;
    // Imports the source and refuses to write it; false (logged).
    bool compile(const char* source_path, const char* destination_path, const char* name);
    // True; nothing is loaded at start-up.
    bool initialize() override;
    // Releases and deletes every record.
    void release() override;

    // The record of that exact name, made when missing.
    X4SceneActionData* get_data(const char* name);
};
