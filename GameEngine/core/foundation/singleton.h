#pragma once

// The engine's singletons are created by the global root, which installs each
// one here so that code below the root can reach it; null until installed.
template <class T>
class EngineSingleton {
public:
    static T* instance() { return instance_; }
    static void set_instance(T* instance) { instance_ = instance; }

private:
    static inline T* instance_ = nullptr;
};
