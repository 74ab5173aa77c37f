/*
 * Checks the table that ties shader variable names to their indices, in both directions, along
 * with the log lines that its gaps cause.
 */
#include "core/render/shaders/shader_variables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

TEST(ShaderVariablesMapper, NamesAreFoundLowerCasedAndTheTwoGapsAreReported) {
    // The capture must stand before the mapper, whose constructor does the reporting.
    LogCapture log;
    ShaderVariablesMapper mapper;
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{" Shader Variables Mapper: found unmapped variable at index 50",
                                        " Shader Variables Mapper: found unmapped variable at index 51"}));
    struct Case {
        const char* name;
        int32_t index;
    };
    const Case cases[] = {
        {"sdiffusemap", kVarDiffuseMap},
        {"vcolorfog", kVarColorFog},
        {"hdr_exposurelevel", kVarHdrExposureLevel},
        {"vheightmapdimension", kVarHeightMapDimension},
        {"vColorFog", -1},
        {"", -1},
        {"vwave1powerfreqampscale", kVarWave1PowerFreqAmpScale},
        {"vfalloff", kVarFalloff},
    };
    // find matches exact lower case, so "vColorFog" gives -1, and so does "", although index 50
    // answers with an empty name.
    for (const Case& c : cases) EXPECT_EQ(mapper.find(c.name), c.index) << c.name;
    EXPECT_STREQ(mapper.name(kVarWorldViewProjection), "mworldviewprojection");
    EXPECT_STREQ(mapper.name(50), "");
    EXPECT_STREQ(mapper.name(kShaderVariableCount), "");
}

}  // namespace
