#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"

class CurrentTime;
class DataStream;
class GameObject;

// The kind of a scene object; the value is stored in saved games.
enum GameObjectType : int32_t {
    kObjectParticle = 0,
    kObjectModel = 1,
    kObjectPhysicsModel = 2,
    kObjectScene = 3,
    kObjectPhysicsScene = 4,
    kObjectTrigger = 5,
    kObjectPhysicsTrigger = 6,
    kObjectSound = 7,
    kObjectMovie = 8,  // a name only: no object is of this kind
    kObjectLight = 9,
    kObjectDialog = 10,
    kObjectSprite = 11,
    kObjectGrid = 12,
};
constexpr int32_t kGameObjectTypeCount = 13;

// The kind's name used in log lines; "unknown" outside the table.
const char* game_object_type_name(int32_t type);

// A reference to a scene object: the low 24 bits are the repository index + 1,
// 0 for none. Lookups ignore the upper 8 bits. Resolve it on every use: the
// object may be gone and its index reused.
struct ObjectHandle {
    static constexpr uint32_t kIndexMask = 0xFFFFFF;

    ObjectHandle() = default;
    ObjectHandle(uint32_t handle) : value(handle) {}  // NOLINT: handles are stored numbers
    ObjectHandle(int32_t handle) : value(static_cast<uint32_t>(handle)) {}  // NOLINT: as above
    // The object's 24-bit index value; 0 for a null object, without a report.
    explicit ObjectHandle(const GameObject* object);

    uint32_t index_value() const { return value & kIndexMask; }
    bool empty() const { return value == 0; }
    bool operator==(const ObjectHandle& other) const { return value == other.value; }
    bool operator!=(const ObjectHandle& other) const { return value != other.value; }

    uint32_t value = 0;
};

// Ties an object to a parent object, or to one bone of it, with an offset.
class ObjectLink {
public:
    explicit ObjectLink(GameObject* owner);
    ObjectLink(const ObjectLink&) = delete;
    ObjectLink& operator=(const ObjectLink&) = delete;

    // Links to the target (its handle) and bone; a null target links to
    // nothing. A bone the target cannot find is refused (logged, false) and
    // the link stays as it was.
    bool set(GameObject* target, const Matrix4x3& offset, const char* bone);
    // Links to nothing: no target, no bone; the offset stays.
    void clear();
    // The owner's world transform: the offset, then the parent's transform.
    // False (out = identity) when there is no usable parent; a parent that is
    // gone or cannot give its matrix drops the link.
    bool evaluate(Matrix4x3& out);

    // Target, offset and bone; bytes moved or the first negative result.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    GameObject* owner() const { return owner_; }
    ObjectHandle target() const { return target_; }
    const Matrix4x3& offset() const { return offset_; }
    const Name128& bone() const { return bone_; }

private:
    GameObject* owner_;
    ObjectHandle target_;
    Matrix4x3 offset_;
    Name128 bone_;
};

// The base of every scene object. Objects register in the object repository
// when constructed and unregister when destroyed; release() frees what an
// object allocated, the destructor only unregisters.
class GameObject {
public:
    explicit GameObject(const char* name);
    virtual ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    virtual GameObjectType get_type() const = 0;
    virtual int32_t get_subtype() const { return 0; }
    virtual const char* get_name() const = 0;
    virtual ObjectHandle get_scene_handle() const = 0;
    virtual bool push() = 0;
    virtual bool pop() = 0;
    // Bytes moved or a negative error.
    virtual int32_t save(DataStream& stream) = 0;
    virtual int32_t load(DataStream& stream) = 0;
    virtual bool validate() = 0;
    // True when the scene must neither push nor pop the object.
    virtual bool is_excluded() const { return false; }
    // True when the object can give a matrix to objects linked to it.
    virtual bool is_link_target() const { return false; }
    virtual bool get_world_matrix(Matrix4x3& out);
    virtual bool get_bone_world_matrix(Matrix4x3& out, int32_t bone, int32_t flag);
    // The bone's index, -1 when not found.
    virtual int32_t find_bone(const char* bone_name);
    virtual bool simulate(const CurrentTime& time, uint32_t update_flags) = 0;
    virtual bool simulate_late(const CurrentTime& time, uint32_t update_flags) = 0;
    virtual bool update_frame(const CurrentTime& time, uint32_t update_flags) = 0;
    virtual bool prepare_render(const CurrentTime& time, uint32_t update_flags) = 0;
    virtual bool update_lightset() = 0;
    virtual bool release() = 0;

    // The object's 24-bit index value into the handle; a null object is
    // reported and gives 0.
    static void get_handle(const GameObject* object, ObjectHandle& handle);
    // The whole handle word; a null object is reported and gives 0.
    static uint32_t get_handle_word(const GameObject* object);
    // True when the object's handle word is not the handle's index value (the
    // handle's index was freed and reused); a null object is reported.
    static bool handle_differs(const GameObject* object, ObjectHandle handle);

    const Name128& name() const { return name_; }
    // A number no other object of the run has had: it tells an object made
    // again under the same handle and name from the one that went.
    uint64_t serial() const { return serial_; }
    // At most 127 characters are kept.
    void set_name(const char* name) { name_.assign(name); }
    ObjectLink& link() { return link_; }
    const ObjectLink& link() const { return link_; }

private:
    friend class ObjectRepository;
    friend struct ObjectHandle;

    uint32_t handle_word_ = 0;
    // The link's target shares the first cache line with the vtable: a
    // scene's passes read both for every member.
    ObjectLink link_;
    Name128 name_;
    uint64_t serial_;
};

// Logs "Game object error [<name>]: <text>" as a system error ("NULL" without
// an object); returns false.
bool report_object_error(const GameObject* object, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
