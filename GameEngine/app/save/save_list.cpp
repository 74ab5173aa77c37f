/*
 * Builds a time-ordered list of saves from a folder and later loads one entry's header and
 * picture. list_save_games scans the folder once to choose one file for each save name, then opens
 * each chosen file, checks it and inserts an entry with its date texts. load_save_header works on
 * an entry already made: it reads the file again by the stored path and passes the screenshot into
 * a texture numbered by slot. Both the choice between files and the order of the list rest on
 * compare_times.
 */
#include "app/save/save_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/save/save_name.h"
#include "core/foundation/code_page.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/stream_block.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/win_file_stream.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/texture_ref.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"

SaveList::~SaveList() {
    clear();
}

SaveListEntry* SaveList::at(int32_t index) const {
    if (index < 0 || index >= entries_.count()) return nullptr;
    return entries_[index];
}

void SaveList::clear() {
    // The array holds plain pointers, so the entries are deleted before its storage goes. Pointers
    // handed out by at() dangle from here on.
    for (SaveListEntry* entry : entries_) delete entry;
    entries_.free();
}

namespace {

// Older first: the high word compared as signed, then the low word.
int compare_times(const platform::FileTime& a, const platform::FileTime& b) {
    // A high word of 0x80000000 turns negative here and so sorts before 0.
    const int32_t high_a = static_cast<int32_t>(a.high);
    const int32_t high_b = static_cast<int32_t>(b.high);
    if (high_a != high_b) return high_a < high_b ? -1 : 1;
    if (a.low != b.low) return a.low < b.low ? -1 : 1;
    return 0;
}

int compare_entries(const SaveListEntry& a, const SaveListEntry& b) {
    const int order = compare_times(a.write_time, b.write_time);
    return order != 0 ? order : std::strcmp(a.name.c_str(), b.name.c_str());
}

}  // namespace

bool SaveList::insert(std::unique_ptr<SaveListEntry> entry) {
    // A linear walk stops at the first entry that sorts after the new one, which keeps the list
    // ordered. An equal time and name ends it with false, and the unique_ptr then deletes the new
    // entry.
    int32_t place = 0;
    while (place < entries_.count()) {
        const int order = compare_entries(*entry, *entries_[place]);
        if (order == 0) return false;
        if (order < 0) break;
        ++place;
    }
    if (!entries_.insert_at(place, entry.get())) return false;
    // Ownership passes to the array only after insert_at has succeeded; releasing earlier would
    // leak the entry on failure.
    entry.release();
    return true;
}

namespace {

const char* const kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
constexpr int32_t kScreenshotTextureSize = 512;

// "name.jpg" in any case gives "name"; anything else gives "".
std::string jpeg_base_name(const std::string& file_name) {
    // The size test refuses a bare ".jpg", whose base name would be empty. "Slot1.JPG" has 9
    // characters, so the first 5 are kept: "Slot1".
    if (file_name.size() <= 4 || !ends_with_ignoring_case(file_name, ".jpg")) return std::string();
    return file_name.substr(0, file_name.size() - 4);
}

// A save file found in the folder.
struct SaveFileMatch {
    std::string file_name;
    platform::FileTime write_time;
};

// Of two files of one save, the newer; of equal times, the first by name.
bool newer(const SaveFileMatch& a, const SaveFileMatch& b) {
    const int order = compare_times(a.write_time, b.write_time);
    return order != 0 ? order > 0 : a.file_name < b.file_name;
}

void report_broken_save(const std::string& path) {
    log_system_error("Ignore broken save file [%s]", path.c_str());
    if (ScriptSystem* scripts = ScriptSystem::instance())
        scripts->engine().run_function("game_broken_save_file", path.c_str());
}

}  // namespace

bool list_save_games(SaveList& list, const char* folder) {
    const std::string base = text_or_empty(folder);
    // Files whose names differ only in case are one save: the newest of them
    // stands for it, under its own name.
    std::vector<SaveFileMatch> matches;
    bool any_picture = false;
    for (const std::string& file_name : platform::list_directory(base)) {
        const std::string name = jpeg_base_name(file_name);
        if (name.empty()) continue;
        // Set before the other checks, so a folder whose only .jpg names are refused or broken
        // still returns true with nothing added.
        any_picture = true;
        const std::string path = base + "\\" + file_name;
        if (platform::directory_exists(path)) continue;
        const std::string error = save_name_error(name.c_str());
        if (!error.empty()) {
            log_system_error("Ignore save file [%s]: %s", path.c_str(), error.c_str());
            continue;
        }
        SaveFileMatch match{file_name, {}};
        if (!platform::file_write_time(path, match.write_time)) continue;
        // matches holds at most one file per save name, so one search is enough: with "slot.jpg"
        // stored, a newer "SLOT.jpg" takes its place and an older one is dropped.
        auto same = std::find_if(matches.begin(), matches.end(), [&name](const SaveFileMatch& other) {
            return same_save_name(jpeg_base_name(other.file_name), name);
        });
        if (same == matches.end()) {
            matches.push_back(match);
        } else if (newer(match, *same)) {
            *same = match;
        }
    }
    if (!any_picture) return false;

    for (const SaveFileMatch& match : matches) {
        const std::string name = jpeg_base_name(match.file_name);
        const std::string path = base + "\\" + match.file_name;
        std::u16string display_name = to_wide(name);
        std::unique_ptr<WinFileStream> file = WinFileStream::open_read(path.c_str());
        if (!file) continue;
        if (!check_save_file(*file, display_name)) {
            // The file is closed before the script function runs, so the script does not meet it
            // held open by this loop.
            file.reset();
            report_broken_save(path);
            continue;
        }
        auto entry = std::make_unique<SaveListEntry>();
        entry->path = path;
        entry->name = name;
        // Has to come before insert, which sorts by write_time. The result is not tested: the time
        // is stored first, so an entry whose texts could not be made is still listed.
        format_save_file_time(*entry, match.write_time);
        entry->header.display_name = display_name;
        // The list is not emptied first, so entries from an earlier call stay; one with the same
        // time and name makes insert refuse the new copy.
        list.insert(std::move(entry));
    }
    return true;
}

bool format_save_file_time(SaveListEntry& entry, const platform::FileTime& time) {
    entry.write_time = time;
    platform::LocalTime local;
    if (!platform::file_time_to_local(time, local))
        return log_error("Can't convert file time to system time");
    // These fields index the name tables: month 12 reads element 11, and month 0 would read before
    // the array.
    if (local.day_of_week > 6 || local.month < 1 || local.month > 12) {
        entry.date_text.clear();
        entry.time_text.clear();
        return log_error("Can't get save file date and time");
    }
    char date[64];
    std::snprintf(date, sizeof(date), "%s %u %s %u", kDayNames[local.day_of_week], local.day,
                  kMonthNames[local.month - 1], local.year);
    char clock[16];
    std::snprintf(clock, sizeof(clock), "%02u:%02u", local.hour, local.minute);
    entry.date_text = to_wide(date);
    entry.time_text = to_wide(clock);
    return true;
}

bool load_save_header(SaveListEntry& entry, int32_t slot) {
    std::unique_ptr<WinFileStream> file = WinFileStream::open_read(entry.path.c_str());
    if (!file) return log_error("Can't open save file [%s]", entry.path.c_str());
    MemoryStream bytes;
    const int32_t got = read_stream_block(false, file->size(), *file, bytes);
    file.reset();
    if (got <= 0) return log_error("Fail to load file [%s]", entry.path.c_str());
    if (read_save_header(entry.header, bytes) < 0)
        return log_error("Can't read save file header [%s]", entry.path.c_str());

    TextureRef texture;
    char texture_name[64];
    std::snprintf(texture_name, sizeof(texture_name), "procSaveScreenShot%i", slot);
    texture.set(TextureRef::kKind2D, texture_name, 0, 0, 0);
    // Stays false unless import_image succeeds; the failure branches only log, so the two releases
    // below run in every case.
    bool imported = false;
    if (!texture.allocate_default(kScreenshotTextureSize)) {
        log_error("Can't initialize save image texture %i", slot);
    } else if (DXTextureHandler* handler = texture.current_handler()) {
        imported = handler->import_image(entry.header.screenshot);
        if (!imported) log_error("Can't import texture [%s] for save image in slot %i", texture_name, slot);
    } else {
        log_error("Can't get ProcSaveScreenShot handle for slot %i", slot);
    }
    texture.release(false);
    entry.header.screenshot.release();
    return imported;
}
