#pragma once

#include <cstdint>

#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"

// A script's hold on a scene object: the object's handle and serial, resolved
// on every call, so that a script may keep one after the object is deleted
// (by a restore or the release of its scene). An object made again under the
// same handle and name is another object. A call through a hold whose object
// went logs "<class> [<name>]: the object is gone" and answers the result's
// empty value: false, 0, "" or nil.
template <class T>
class ScriptObjectRef {
public:
    using Object = T;

    ScriptObjectRef() = default;
    // The class name is the scripts' and must outlive the hold (a literal).
    ScriptObjectRef(T* object, const char* class_name)
        : handle(object),
          serial(object ? object->serial() : 0),
          name(object ? object->get_name() : ""),
          class_name(class_name) {}

    // The object, or none (logged) when it is gone.
    T* live() const {
        ObjectRepository* repository = ObjectRepository::instance();
        const uint32_t index = handle.index_value();
        if (repository && index != 0 && repository->is_live(static_cast<int32_t>(index - 1))) {
            GameObject* object = repository->resolve(handle);
            if (object->serial() == serial) return static_cast<T*>(object);
        }
        log_script_error("%s [%s]: the object is gone", class_name, name.c_str());
        return nullptr;
    }

    ObjectHandle handle;
    uint64_t serial = 0;
    Name128 name;
    const char* class_name = "";
};

// Script methods over a hold: each calls the member function on the live
// object, or answers the empty value of its result when the object is gone.
// The member may belong to a base of the held class.
template <class Ref, auto kMethod>
struct ScriptCall;

template <class Ref, class C, class R, class... A, R (C::*kMethod)(A...)>
struct ScriptCall<Ref, kMethod> {
    static R call(const Ref& ref, A... args) {
        typename Ref::Object* object = ref.live();
        if (!object) return R();
        return (object->*kMethod)(args...);
    }
};

template <class Ref, class C, class R, class... A, R (C::*kMethod)(A...) const>
struct ScriptCall<Ref, kMethod> {
    static R call(const Ref& ref, A... args) {
        const typename Ref::Object* object = ref.live();
        if (!object) return R();
        return (object->*kMethod)(args...);
    }
};

// The same for free functions whose first parameter is the object.
template <class Ref, auto kFunction>
struct ScriptApply;

template <class Ref, class O, class R, class... A, R (*kFunction)(O&, A...)>
struct ScriptApply<Ref, kFunction> {
    static R call(const Ref& ref, A... args) {
        typename Ref::Object* object = ref.live();
        if (!object) return R();
        return kFunction(*object, args...);
    }
};

// A field as a property: read as its empty value, and not written, through a
// hold whose object is gone.
template <class Ref, auto kField>
struct ScriptField;

template <class Ref, class C, class V, V C::*kField>
struct ScriptField<Ref, kField> {
    static V get(const Ref& ref) {
        const typename Ref::Object* object = ref.live();
        return object ? object->*kField : V();
    }
    static void set(const Ref& ref, V value) {
        if (typename Ref::Object* object = ref.live()) object->*kField = value;
    }
};
