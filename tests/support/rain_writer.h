#pragma once

#include <string>

#include "core/scene/rain_map_data.h"
#include "rain_package/rain_package.h"
#include "support/resource_content.h"
#include "support/texture_handler_fixture.h"

// A header of R samples per unit, the rest as a new record has it.
inline RainHeader rain_header(int32_t samples_per_unit) {
    RainHeader header;
    header.samples_per_unit = samples_per_unit;
    return header;
}

// A test package that holds rain maps (and their textures), with a render
// device the test makes when it needs one.
class RainContentTest : public TextureHandlerTest {
protected:
    // The scene's ".rain" and, when a grid is given, its ".raindata".
    void add_rain(const std::string& scene, const RainHeader& header, const RainGrid* grid = nullptr) {
        add(".rain", scene, rain_header_bytes(scene, header));
        if (grid) add(".raindata", scene, rain_data_bytes(*grid));
    }
};
