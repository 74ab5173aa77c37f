#include "core/foundation/object_repository.h"

void ObjectRepository::release_all() {}
