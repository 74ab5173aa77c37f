#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/save/save_file.h"
#include "core/foundation/dynamic_array.h"
#include "platform/system/file.h"

// One valid save of the save list.
struct SaveListEntry {
    platform::FileTime write_time;
    // The file's full engine path.
    std::string path;
    // The save's name: the file's base name without extension, in the case
    // it was last saved in.
    std::string name;
    std::u16string date_text;
    std::u16string time_text;
    // Only the sizes, the marker, the value and the display name stay
    // between calls; the pixels are freed after each screenshot import.
    SaveGameHeader header;
};

// The valid saves of the save folder, oldest first, then by name.
class SaveList {
public:
    SaveList() = default;
    ~SaveList();
    SaveList(const SaveList&) = delete;
    SaveList& operator=(const SaveList&) = delete;

    int32_t count() const { return entries_.count(); }
    // None outside 0 .. count - 1.
    SaveListEntry* at(int32_t index) const;
    // Inserts in sorted place; false (the entry deleted) when an entry of the
    // same time and name is there.
    bool insert(std::unique_ptr<SaveListEntry> entry);
    // Frees every entry.
    void clear();

private:
    DynamicArray<SaveListEntry*> entries_;  // owned
};

// Adds the valid ".jpg" saves of the folder (an engine path) to the list;
// broken ones are logged and reported to "game_broken_save_file", files whose
// base name is no save name are logged and left out. Of files whose names
// differ only in case, the newest is the save. False only when the folder
// holds no ".jpg" file at all.
bool list_save_games(SaveList& list, const char* folder);

// Stores the time in the entry and formats its local date ("Monday 7
// December 2026") and time ("14:05") texts; false (logged) when it cannot.
bool format_save_file_time(SaveListEntry& entry, const platform::FileTime& time);

// Imports the entry's screenshot into the texture "procSaveScreenShot<slot>".
bool load_save_header(SaveListEntry& entry, int32_t slot);
