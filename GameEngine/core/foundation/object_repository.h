#pragma once

#include "core/foundation/singleton.h"

// The global table that owns every scene object. Objects come with the scene
// code; until then the repository stays empty.
class ObjectRepository : public EngineSingleton<ObjectRepository> {
public:
    static constexpr unsigned kDeadMarker = 0xdeadfdfd;

    ObjectRepository() = default;
    ObjectRepository(const ObjectRepository&) = delete;
    ObjectRepository& operator=(const ObjectRepository&) = delete;

    // Deletes every object left; the repository is empty afterwards.
    void release_all();
};
