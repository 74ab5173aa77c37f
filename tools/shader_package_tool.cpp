// Writes a complete synthetic shader package into a folder, under both names
// the engine reads ("shaders.0050" with shadows, "shadersNoShadows.0050"
// without), so a content folder renders through the shader path.
#include <cstdio>
#include <string>

#include "shader_package/shader_package.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shader-package-tool <folder>\n");
        return 1;
    }
    const std::string folder = argv[1];
    const std::vector<std::string> keys = complete_shader_package_keys();
    for (const char* name : {"shaders.0050", "shadersNoShadows.0050"}) {
        std::string error;
        if (!write_shader_package(folder + "/" + name, keys, error)) {
            std::fprintf(stderr, "shader-package-tool: %s\n", error.c_str());
            return 1;
        }
    }
    std::printf("shader-package-tool: %zu shaders written to %s\n", keys.size(), folder.c_str());
    return 0;
}
