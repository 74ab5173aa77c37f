#pragma once

#include <cstdint>
#include <utility>

namespace platform {

// Every object of the graphics device layer is reference-counted, as the
// engine releases each explicitly: creation hands out one reference, each
// getter that returns an object adds one, and the last release destroys it.
class GfxObject {
public:
    GfxObject(const GfxObject&) = delete;
    GfxObject& operator=(const GfxObject&) = delete;

    // Both return the count left. A surface that belongs to a texture counts
    // on its texture, so holding the surface keeps the texture alive.
    virtual uint32_t add_ref();
    virtual uint32_t release();
    virtual uint32_t ref_count() const;

    // A number unique among all objects of the run, for the call recorder.
    uint64_t id() const { return id_; }
    // What the recorder calls this kind of object ("vertex_buffer", "device" ...).
    virtual const char* kind_name() const = 0;

protected:
    GfxObject();
    virtual ~GfxObject();

private:
    uint32_t refs_ = 1;
    uint64_t id_;
};

// Holds one reference. Creation calls and getters fill one; reset() is the
// explicit release.
template <class T>
class GfxRef {
public:
    GfxRef() = default;
    // Takes over a reference the caller already holds.
    explicit GfxRef(T* adopted) : object_(adopted) {}
    // Adds a reference of its own.
    static GfxRef share(T* object) {
        if (object) object->add_ref();
        return GfxRef(object);
    }

    GfxRef(const GfxRef& other) : object_(other.object_) {
        if (object_) object_->add_ref();
    }
    GfxRef(GfxRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    template <class U>
    GfxRef(GfxRef<U>&& other) noexcept : object_(other.detach()) {}
    template <class U>
    GfxRef(const GfxRef<U>& other) : object_(other.get()) {
        if (object_) object_->add_ref();
    }
    GfxRef& operator=(GfxRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GfxRef() { reset(); }

    // Releases the held reference; the count left, or 0 when none was held.
    uint32_t reset() {
        T* object = object_;
        object_ = nullptr;
        return object ? object->release() : 0;
    }
    // Hands the reference to the caller.
    T* detach() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

template <class T, class U>
bool operator==(const GfxRef<T>& a, const U* b) {
    return a.get() == b;
}
template <class T, class U>
bool operator!=(const GfxRef<T>& a, const U* b) {
    return a.get() != b;
}

}  // namespace platform
