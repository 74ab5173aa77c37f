// Writes the demo's shader programs, two complete packages, into a folder
// under the names the engine reads: "shaders.0050" with the receivers'
// shadow code, "shadersNoShadows.0050" without any, so a content folder
// renders through the shader path and a frame without shadows pays none. With
// "disasm KEY PACKAGE" it prints one program of a package as assembly text.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/foundation/data_container.h"
#include "core/foundation/memory_stream.h"
#include "shader_asm/shader_asm.h"
#include "shader_package/shader_package.h"

namespace {

int disassemble(const std::string& key, const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "shader-package-tool: cannot open %s\n", path.c_str());
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    DataContainer package(0, path.c_str());
    if (bytes.size() > 0x7FFFFFFF || package.read(stream) < 0) {
        std::fprintf(stderr, "shader-package-tool: %s is not a shader package\n", path.c_str());
        return 1;
    }
    MemoryStream* item = package.find_item(key.c_str());
    if (!item) {
        std::fprintf(stderr, "shader-package-tool: %s holds no program %s\n", path.c_str(), key.c_str());
        return 1;
    }
    std::string text;
    std::string error;
    if (!disassemble_shader(item->buffer(), static_cast<size_t>(item->size()), text, error)) {
        std::fprintf(stderr, "shader-package-tool: %s: %s\n", key.c_str(), error.c_str());
        return 1;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "disasm") return disassemble(argv[2], argv[3]);
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: shader-package-tool <folder>\n"
                     "       shader-package-tool disasm <key> <package>\n");
        return 1;
    }
    const std::string folder = argv[1];
    const std::vector<std::string> keys = complete_shader_package_keys();
    const struct {
        const char* name;
        bool shadows;
    } packages[] = {{"shaders.0050", true}, {"shadersNoShadows.0050", false}};
    for (const auto& package : packages) {
        std::string error;
        if (!write_shader_package(folder + "/" + package.name, keys, error, package.shadows)) {
            std::fprintf(stderr, "shader-package-tool: %s\n", error.c_str());
            return 1;
        }
    }
    std::printf("shader-package-tool: %zu shaders written to %s\n", keys.size(), folder.c_str());
    return 0;
}
