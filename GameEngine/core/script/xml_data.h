#pragma once

#include "core/foundation/singleton.h"

// The guide documents opened by the scripts.
class XmlData : public EngineSingleton<XmlData> {
public:
    // Closes the open document, if any.
    void close();
};
