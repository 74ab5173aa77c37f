// The registry file "registry.ini": any bytes are read line by line, and a
// value found is one line of text without its quotes.

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "platform/system/paths.h"
#include "platform/system/registry.h"
#include "support/temp_folder.h"

namespace {

// Writes the input as the registry file in a temporary folder, points the registry at that folder
// and looks up three values: one named by the input itself and two under fixed keys. The folder is
// made once and shared by all runs, while the file is written anew in each, before the lookups.
const std::string& folder() {
    // Removed as the process exits.
    static const ScopedTempFolder made("registry-fuzz");
    if (made.path().empty()) fuzz_fault("no temporary folder");
    return made.path();
}

void write_registry(const std::string& bytes) {
    const std::string path = folder() + "/registry.ini";
    // Binary mode keeps the line breaks as the input has them, and opening for writing drops what
    // the last run left.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) fuzz_fault("the registry file can't be written");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void check_read(const std::string& key, const std::string& name) {
    // A marker: a lookup that finds nothing must leave it as it is.
    std::string value = "kept";
    if (!platform::registry_read_string(key, name, value)) {
        if (value != "kept") fuzz_fault("a value not found changed the output");
        return;
    }
    if (value.find_first_of("\r\n") != std::string::npos) fuzz_fault("a value holds a line break");
}

// The key of the input's first section and the name of the line after it.
void first_key_and_name(const std::string& text, std::string& key, std::string& name) {
    const size_t open = text.find('[');
    const size_t close = open == std::string::npos ? open : text.find(']', open);
    // Without a closed section both outputs stay empty, and the lookup is still made with them.
    if (close == std::string::npos) return;
    // Nothing is trimmed: "[ k ]" gives " k " with its spaces.
    key = text.substr(open + 1, close - open - 1);
    const size_t line = text.find('\n', close);
    const size_t equals = line == std::string::npos ? line : text.find('=', line);
    if (equals != std::string::npos) name = text.substr(line + 1, equals - line - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    platform::set_registry_folder(platform::to_engine_path(folder()));
    write_registry(input.text());
    std::string key;
    std::string name;
    first_key_and_name(input.text(), key, name);
    check_read(key, name);
    check_read("SOFTWARE\\Bellcrane\\Game", "lang");
    check_read("http\\shell\\open\\command", "");
    platform::set_registry_folder("");
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    // The first seed holds both fixed keys, so those lookups have something to find; the others
    // have an unclosed section, padded names and a lone quote.
    return {
        "[SOFTWARE\\Bellcrane\\Game]\r\nlang = \"ru\"\r\n; note\r\n[http\\shell\\open\\command]\r\n= x\r\n",
        "[a]\nb=c\n[", "[ k ]\n  name  =  \"\n"};
}
