#pragma once

// A scene's collision model. Its actors come with the physics code.
class PhysicsModel {
public:
    virtual ~PhysicsModel() = default;

    // Creates (visible) or releases the actors of one element, or of all
    // without an element name; false when nothing changed.
    virtual bool set_visible(const char* /*element*/, bool /*visible*/) { return false; }
};
