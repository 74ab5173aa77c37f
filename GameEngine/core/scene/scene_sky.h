#pragma once

#include <cstdint>

class CurrentTime;
class X4SkyData;

// The sky a scene is drawn under, made on its sky record. It registers its
// draw entry while the scene is on stack; the drawing comes with the sky code.
class SceneSky {
public:
    // Made on a valid record; none (logged) on an invalid one.
    static SceneSky* create(X4SkyData* record);

    explicit SceneSky(X4SkyData* record) : record_(record) {}
    virtual ~SceneSky() = default;
    SceneSky(const SceneSky&) = delete;
    SceneSky& operator=(const SceneSky&) = delete;

    // Registers the sky with its record while the scene is on stack.
    virtual bool register_sky();
    virtual bool unregister_sky();
    virtual void update(const CurrentTime& time);
    // Draws the sky when its entry is reached.
    virtual void draw() {}

    X4SkyData* record() const { return record_; }
    bool registered() const { return registered_; }

private:
    X4SkyData* record_;
    bool registered_ = false;
};
