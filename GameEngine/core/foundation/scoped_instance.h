#pragma once

#include <type_traits>

// Installs an object (or null) as T's instance for a scope and puts the one
// installed before back when it ends. T is named, never deduced, so a double
// lands where the engine looks for the class it stands in for.
template <class T>
class ScopedInstance {
public:
    using Installed = std::remove_pointer_t<decltype(T::instance())>;

    explicit ScopedInstance(Installed* object) : previous_(T::instance()) { T::set_instance(object); }
    ~ScopedInstance() { T::set_instance(previous_); }
    ScopedInstance(const ScopedInstance&) = delete;
    ScopedInstance& operator=(const ScopedInstance&) = delete;

private:
    Installed* previous_;
};
