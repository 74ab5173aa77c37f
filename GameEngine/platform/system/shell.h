#pragma once

#include <cstdint>
#include <string>

namespace platform {

// What the game asks of the desktop: web pages, the user's special folders,
// file copies and its own process id. All paths are engine paths.

// True for an address starting with "http://" or "https://" (any case).
bool is_web_address(const std::string& address);

// Opens a web page in the user's browser: the opener ("xdg-open") runs as a
// process of its own with the address as its one argument, never through a
// shell, and is not waited for. False (last_error() set) for an address that
// is not a web address or when the opener cannot be started.
bool open_web_page(const std::string& address);

// Runs this program instead of "xdg-open" (tests); "" goes back to it.
void set_web_page_opener(const std::string& program);

// Special folders by their classic ids.
constexpr int32_t kFolderDesktop = 0x00;
constexpr int32_t kFolderDocuments = 0x05;
constexpr int32_t kFolderAppData = 0x1a;
constexpr int32_t kFolderLocalAppData = 0x1c;

// The folder of that id for the current user; false for an id without one.
bool special_folder(int32_t id, std::string& path);

// Copies a file over any file of the destination's name. False (last_error()
// set) when it cannot.
bool copy_file(const std::string& from, const std::string& to);

// The operating system's id of this process.
int32_t current_process_id();

}  // namespace platform
