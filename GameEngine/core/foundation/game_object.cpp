/*
 * Gives scene objects their identity and ties them to one another. A new object registers with the
 * repository and keeps the handle word it gets; a link stores its parent as the index part of that
 * word, not as a pointer, and resolves it at each evaluation, which is how a deleted parent is
 * noticed. The parent then supplies its world or bone matrix through virtual methods whose
 * versions here only report and refuse, so a type that answers true to is_link_target must
 * override them.
 */
#include "core/foundation/game_object.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"

namespace {

// Atomic, so that objects constructed on different threads still get different numbers.
std::atomic<uint64_t> g_next_serial{1};

// Indexed by the value of GameObjectType, so the order must follow the enum: kObjectLight is 9 and
// finds "light".
const char* const kTypeNames[kGameObjectTypeCount] = {
    "particle", "model", "physicsModel", "scene",  "physicsScene", "trigger", "physicsTrigger",
    "sound",    "movie", "light",        "dialog", "sprite",       "grid",
};

constexpr char kNullObjectAccess[] = "Memory broken in GameObject index access";

Matrix4x3 identity() {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    return m;
}

}  // namespace

const char* game_object_type_name(int32_t type) {
    if (type < 0 || type >= kGameObjectTypeCount) return "unknown";
    return kTypeNames[type];
}

// The upper 8 bits of the word are dropped: 0x05000012 gives 0x12, which is repository index 17.
ObjectHandle::ObjectHandle(const GameObject* object)
    : value(object ? object->handle_word_ & kIndexMask : 0) {}

bool report_object_error(const GameObject* object, const char* format, ...) {
    // Zeroed so that a null format logs an empty text; longer messages are cut to 2047 characters.
    char text[2048] = {};
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
    }
    return log_system_error("Game object error [%s]: %s", object ? object->name().c_str() : "NULL", text);
}

// ---------------------------------------------------------------------------

ObjectLink::ObjectLink(GameObject* owner) : owner_(owner), offset_(identity()) {}

bool ObjectLink::set(GameObject* target, const Matrix4x3& offset, const char* bone) {
    // A bone the target lacks is refused here, not left to each evaluation.
    if (target && bone && bone[0] && target->find_bone(bone) < 0)
        return log_error("Can't link [%s] to <%s>->[%s]: no such bone",
                         owner_ ? owner_->name().c_str() : "NULL", bone, target->name().c_str());
    target_ = ObjectHandle();
    bone_.clear();
    bone_.assign(bone);
    // A null target is reported by get_handle, yet the handle becomes 0 and the result is still
    // true. To unlink without that report, use clear.
    GameObject::get_handle(target, target_);
    offset_ = offset;
    return true;
}

void ObjectLink::clear() {
    target_ = ObjectHandle();
    bone_.clear();
}

bool ObjectLink::evaluate(Matrix4x3& out) {
    out = identity();
    if (target_.empty()) return false;

    GameObject* parent = object_slot_from_handle(target_);
    const char* owner_name = owner_ ? owner_->name().c_str() : "NULL";
    if (!parent) {
        target_ = ObjectHandle();
        bone_.clear();
        return log_error("Can't evaluate linked object [%s] position: Parent object deleted. Release link",
                         owner_name);
    }
    // This is no error: the link is kept without a log line, and the next evaluation asks the
    // parent again.
    if (!parent->is_link_target()) return false;

    Matrix4x3 parent_matrix = identity();
    if (!bone_.empty()) {
        // set refuses unknown bones, but load takes the name unchecked, so a missing bone can
        // still turn up here. The parent's own matrix then stands in for it.
        int32_t bone = parent->find_bone(bone_.c_str());
        bool found = bone >= 0 ? parent->get_bone_world_matrix(parent_matrix, bone, 0)
                               : parent->get_world_matrix(parent_matrix);
        if (!found) {
            // Dropping the target is enough to make later evaluations return at once; the bone
            // name is still needed for the message.
            target_ = ObjectHandle();
            return log_error("Can't link [%s] to <%s>->[%s]. Remove this link", owner_name, bone_.c_str(),
                             parent->name().c_str());
        }
    } else if (!parent->get_world_matrix(parent_matrix)) {
        target_ = ObjectHandle();
        return log_error("Can't link [%s] to [%s] bone. Remove this link", owner_name,
                         parent->name().c_str());
    }

    // out serves as both operand and result, so it must hold the offset before the parent's
    // transform is applied.
    out = offset_;
    matrix4x3_multiply(parent_matrix, out);
    return true;
}

// The order is handle value, four offset rows, 16-bit bone length, then that many characters
// without a terminator. load reads the same sequence, so the two must change together.
int32_t ObjectLink::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, target_.value))) return total;
    for (int32_t row = 0; row < 4; ++row) {
        if (!add_count(total, write_vector3(stream, offset_.row(row)))) return total;
    }
    uint16_t length = static_cast<uint16_t>(bone_.length());
    if (!add_count(total, write_value(stream, length))) return total;
    if (length > 0) add_count(total, stream.write(bone_.c_str(), length));
    return total;
}

// Values are stored as they are read: after a negative result the target and some offset rows may
// already be new, while the bone is empty.
int32_t ObjectLink::load(DataStream& stream) {
    bone_.clear();
    int32_t total = 0;
    if (!add_count(total, read_value(stream, target_.value))) return total;
    for (int32_t row = 0; row < 4; ++row) {
        if (!add_count(total, read_vector3(stream, offset_.row(row)))) return total;
    }
    uint16_t length = 0;
    if (!add_count(total, read_value(stream, length))) return total;
    const char* owner_name = owner_ ? owner_->name().c_str() : "NULL";
    // A length of 127 still leaves room for the terminator; 128 is refused.
    if (length >= Name128::kCapacity) {
        log_system_error("Can't load link of object [%s]: bone name of %u characters is longer than %u",
                         owner_name, static_cast<unsigned>(length), unsigned{Name128::kCapacity - 1});
        return -1;
    }
    if (length > stream.remaining()) {
        log_system_error(
            "Can't load link of object [%s]: bone name of %u characters runs past the end of the data",
            owner_name, static_cast<unsigned>(length));
        return -1;
    }
    if (length == 0) return total;
    // The characters go straight into the field, which was zeroed at the start, so the terminator
    // is already in place behind them.
    int32_t got = stream.read(bone_.data(), length);
    // A short read is a failure too: 5 of 9 characters give -1, while a negative result from the
    // stream is passed on.
    if (got != length) {
        bone_.clear();
        return got < 0 ? got : -1;
    }
    return total + got;
}

// ---------------------------------------------------------------------------

GameObject::GameObject(const char* name) : link_(this), name_(name), serial_(g_next_serial++) {
    // Name and serial are already set here, but the derived part is not yet built, so registration
    // must not call the object's pure virtual methods. Without a repository the handle word stays
    // 0, which reads as no object.
    if (ObjectRepository* repository = ObjectRepository::instance())
        handle_word_ = repository->register_object(this);
}

GameObject::~GameObject() {
    // The derived part is already destroyed at this point, so whatever it allocated must have been
    // freed through release() earlier.
    Obj_FREE(this);
}

bool GameObject::get_world_matrix(Matrix4x3& /*out*/) {
    return report_object_error(this, "object [%s] not support world position property", name_.c_str());
}

bool GameObject::get_bone_world_matrix(Matrix4x3& /*out*/, int32_t /*bone*/, int32_t /*flag*/) {
    return report_object_error(this, "object [%s] not support world BONE position property", name_.c_str());
}

// Because this reports by itself, ObjectLink::set with a bone on such an object logs two lines:
// this one and its own refusal.
int32_t GameObject::find_bone(const char* bone_name) {
    report_object_error(this, "object [%s] not support BONE link property. Can't link to bone [%s]",
                        name_.c_str(), text_or_empty(bone_name));
    return -1;
}

void GameObject::get_handle(const GameObject* object, ObjectHandle& handle) {
    if (!object) report_object_error(nullptr, "%s", kNullObjectAccess);
    handle = ObjectHandle(object);
}

uint32_t GameObject::get_handle_word(const GameObject* object) {
    if (!object) {
        report_object_error(nullptr, "%s", kNullObjectAccess);
        return 0;
    }
    // The upper 8 bits are included, unlike in the value get_handle gives.
    return object->handle_word_;
}

bool GameObject::handle_differs(const GameObject* object, ObjectHandle handle) {
    // A null object counts as word 0, so it matches a handle whose index value is 0 and differs
    // from the others.
    return get_handle_word(object) != handle.index_value();
}
