#pragma once

class CurrentTime;

// A scene's physics world, stepped once per simulation piece.
class PhysicsScene {
public:
    virtual ~PhysicsScene() = default;

    virtual void simulate(const CurrentTime& time);
    virtual void fetch_results();
    // The late pass of the scene objects; the end of a loading runs one.
    virtual void simulate_late(const CurrentTime& time);
};
