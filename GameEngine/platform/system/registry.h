#pragma once

#include <string>

namespace platform {

// The machine's registry: the file "registry.ini" in the executable's folder,
// "[key path]" sections holding "name = value" lines. Key paths and value
// names compare without regard to case, as the registry's do.

// The text of a value of a key; false when the file, the key or the value is
// absent.
bool registry_read_string(const std::string& key_path, const std::string& value_name, std::string& out);

// Takes "registry.ini" from this folder (an engine path) instead of the
// executable's; "" goes back to the executable's folder.
void set_registry_folder(const std::string& engine_folder);

}  // namespace platform
