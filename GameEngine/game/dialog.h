#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"

class Scene;
class X4DialogData;

// A running conversation of a scene: one label of a dialog resource. The
// phrases come with the dialog code; until then it plays nothing and binds
// no alias.
class Dialog : public GameObject {
public:
    // State bit: pushed with its scene.
    static constexpr uint32_t kPushed = 0x1;

    // A dialog known by its name alone.
    explicit Dialog(const char* name);
    // The label of the resource record, for the scene; the base name is the
    // record's name, the dialog's name "<record>.<label>".
    Dialog(X4DialogData* data, Scene* scene, const char* label);

    GameObjectType get_type() const override { return kObjectDialog; }
    const char* get_name() const override { return full_name.c_str(); }
    ObjectHandle get_scene_handle() const override;
    // Refused (logged) when already pushed, and the pop when not pushed.
    bool push() override;
    bool pop() override;
    // The dialog record comes with the phrases; nothing is stored yet.
    int32_t save(DataStream& /*stream*/) override { return 0; }
    int32_t load(DataStream& /*stream*/) override { return 0; }
    bool validate() override { return true; }
    bool simulate(const CurrentTime& /*time*/, uint32_t /*flags*/) override { return true; }
    bool simulate_late(const CurrentTime& /*time*/, uint32_t /*flags*/) override { return true; }
    bool update_frame(const CurrentTime& /*time*/, uint32_t /*flags*/) override { return true; }
    bool prepare_render(const CurrentTime& /*time*/, uint32_t /*flags*/) override { return true; }
    bool update_lightset() override { return true; }
    bool release() override { return true; }

    // The object bound to the alias; none when unbound.
    virtual ObjectHandle resolve_alias(const char* /*alias*/) { return ObjectHandle(); }
    // The look pose of the object during the dialog (the scene camera's
    // focus). False until the dialog code binds look targets.
    virtual bool get_speaker_head_position(ObjectHandle /*object*/, Matrix4x3& /*out*/) { return false; }

    Name128 label;
    Name128 full_name;
    X4DialogData* data = nullptr;  // not owned
    Scene* owner = nullptr;        // not owned
    // 0 or more while a phrase runs.
    int32_t current_phrase_index = -1;
    uint32_t state = 0;
};
