#pragma once

#include <string>

namespace platform {

// The value of an environment variable; "" and found false when it is not set.
std::string environment_variable(const std::string& name, bool* found = nullptr);

// The engine path of the running executable.
std::string executable_path();

// The per-user application-data folder: $XDG_DATA_HOME, else ~/.local/share.
std::string user_data_folder();

// The folder for run-time files such as the instance lock: $XDG_RUNTIME_DIR or the temporary folder.
std::string runtime_folder();
// True when runtime_folder() is the user's own ($XDG_RUNTIME_DIR), false when
// it is the temporary folder that every user shares.
bool runtime_folder_is_private();

// The debugger's output: standard error here.
void debug_output(const char* text);

}  // namespace platform
