#pragma once

#include <string>

namespace platform {

// The engine writes paths with "\" and names absolute paths by a drive; this
// system has a single root, which the engine sees as the drive "Z:".
extern const char* const kRootDrive;

// "Z:\a\b" -> "/a/b"; relative "a\b" -> "a/b".
std::string to_os_path(const std::string& engine_path);

// "/a/b" -> "Z:\a\b"; a relative path is made absolute from the working folder first.
std::string to_engine_path(const std::string& os_path);

// The OS path of an engine path that names an existing file or folder. When the
// exact name is missing, each component is looked up case-insensitively; when
// nothing matches, the plain mapping is returned.
std::string resolve_os_path(const std::string& engine_path);

}  // namespace platform
