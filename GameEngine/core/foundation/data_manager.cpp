/*
 * Fills a resource database from one packed file or from the compiled resources that match its
 * extension and mask, and holds the table that describes the managers. The loading steps get their
 * names and masks from virtual calls, so a manager steers them by what it overrides, and they pass
 * the loaded bytes to its read methods. A negative result from those methods means failure. The
 * table lookup and the compile path helper work without a manager.
 */
#include "core/foundation/data_manager.h"

#include <cstring>

#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/text_checks.h"

DataManager::~DataManager() = default;

const char* DataManager::package_mask() const {
    return nullptr;
}

const char* DataManager::extra_text() const {
    return nullptr;
}

int32_t DataManager::extra_number() const {
    return 0;
}

bool DataManager::extra_flag() const {
    return true;
}

// Both this and single_file_name must give text to select the single file; these empty defaults
// lead initialize to the package scan.
const char* DataManager::single_file_extension() const {
    return "";
}

const char* DataManager::single_file_name() const {
    return "";
}

int32_t DataManager::export_resource(DataStream& /*stream*/, const char* /*name*/) {
    return 0;
}

// The default reads nothing and its 0 passes the >= 0 test in initialize_from_single_file, so it
// counts as success.
int32_t DataManager::read_single_file(DataStream& /*stream*/, const char* /*name*/, uint32_t /*flags*/) {
    return 0;
}

int32_t DataManager::write_single_file(DataStream& /*stream*/, const char* /*name*/) {
    return 0;
}

bool DataManager::initialize() {
    if (has_text(single_file_extension()) && has_text(single_file_name())) {
        if (!initialize_from_single_file()) return log_error("Can't initialize %s from single file", title());
        return true;
    }

    FileResources* resources = FileResources::instance();
    // Without a resource system there is nothing to scan, which counts as success here; the single
    // file path above fails in that case.
    if (!resources) return true;
    const char* extension = text_or_empty(compiled_extension());
    const char* mask = text_or_empty(package_mask());
    bool all_read = true;
    MemoryStream stream;
    const int32_t files = resources->count(extension, mask);
    for (int32_t i = 0; i < files; ++i) {
        // The index counts within the same extension and mask that count() was given, so both
        // calls must use the same pair.
        const uint32_t handle = resources->handle_at(extension, i, mask);
        const char* name = text_or_empty(resources->resource_name(handle));
        if (!resources->load(handle, stream)) {
            all_read = log_error("Skip resource [%s]", name);
            continue;
        }
        if (read_resource(stream, name, 0) < 0) all_read = log_error("Can't read resource [%s] data", name);
    }
    return all_read;
}

bool DataManager::initialize_from_single_file() {
    const char* extension = text_or_empty(single_file_extension());
    const char* name = text_or_empty(single_file_name());
    const char* mask = text_or_empty(package_mask());
    FileResources* resources = FileResources::instance();
    MemoryStream stream;
    if (!resources || !resources->load_by_name(mask, stream, extension, name)) {
        return log_error("Expected single file data for package [%s]", title());
    }
    if (read_single_file(stream, name, 0) >= 0) return true;

    // The path is looked up only for the message. It is set to "invalid" again when the lookup
    // fails, so the log does not depend on what a failed call left in it.
    PathText path("invalid");
    const uint32_t handle = resources->database().find(extension, name, mask);
    if (!resources->resource_path(handle, path)) path.assign("invalid");
    return log_error("Can't read single file data from package [%s](file [%s])", title(), path.c_str());
}

// ---- Descriptors

const DataManagerDescriptor kDataManagerDescriptors[] = {
    {"MorphDataManager", ".trk", ".lip", 28, "Leap synchronization DB", "", "", 1, true, "", ""},
    {"AnimCtrlRulesManager", ".xls", ".adb", 40, "Game animation rules DB", "", "", 0, true, "", ""},
    {"AnimationTrackerMapManager", ".xls", ".amap", 39, "Game animation bones map DB", "", "", 0, true, "",
     ""},
    {"ParticleDataManager", ".xls", ".xls-effect", 8, "Particles Database", "", "", 0, true, "", ""},
    {"QuestDataManager", ".xls", ".quest", 37, "Game quests data", "", "", 0, true, "", ""},
    {"DialogDataManager", ".xls", ".dlg", 38, "Game dialogs data", "", "@", 0, true, "", ""},
    {"RainMapDataManager", ".xls", ".rain", 47, "Rain map database", "", "", 0, true, "", ""},
    {"ScriptGlobals", ".xls", ".txt4", 34, "Game global variables data", "var", "", 0, false, ".ptxt4",
     "globals"},
    {"ScriptLocales", ".xls", ".txt4", 35, "Game locales variables data", "loc", "", 0, false, ".ptxt4",
     "locale"},
    {"LightSetLibrary", ".txt", ".ls", 42, "Lightset DB", "", "", 0, true, "", ""},
    {"SkyDataManager", ".txt", ".sky", 43, "Sky colors DB", "", "", 0, true, "", ""},
    {"SurfaceDataManager", ".txt", ".mat", 44, "Physics surfaces DB", "", "", 0, true, "", ""},
    {"WaypointDataManager", ".txt", ".wp", 45, "Game waypoints data", "", "", 0, true, "", ""},
    {"SceneActionDataManager", ".txt", ".as", 46, "Screen actions data", "", "", 0, true, "", ""},
};

// The header declares the table without a bound, so other files can't take its size and need this
// count. It follows the rows by itself, 14 at present.
const int32_t kDataManagerDescriptorCount =
    static_cast<int32_t>(sizeof(kDataManagerDescriptors) / sizeof(kDataManagerDescriptors[0]));

// The match is exact and case-sensitive. The result points into the constant table, so it stays
// valid for the whole run and is not to be freed.
const DataManagerDescriptor* find_data_manager_descriptor(const char* manager) {
    if (!manager) return nullptr;
    for (const DataManagerDescriptor& descriptor : kDataManagerDescriptors) {
        if (std::strcmp(descriptor.manager, manager) == 0) return &descriptor;
    }
    return nullptr;
}

CompileTarget compile_target(const char* source_path, const char* compiled_extension) {
    const std::string source = text_or_empty(source_path);
    const size_t folder_end = source.find_last_of("\\/");
    const size_t name_start = folder_end == std::string::npos ? 0 : folder_end + 1;
    size_t dot = source.rfind('.');
    // A dot before the name belongs to a folder. With ".rain", "maps/hill.xls" has name_start 5
    // and dot 9, giving "hill" and "maps/hill.rain"; "maps.v2/hill" has its only dot at 4, before
    // name_start 8, so dot becomes the length 12 and the result is "hill" and "maps.v2/hill.rain".
    if (dot == std::string::npos || dot < name_start) dot = source.size();
    return CompileTarget{source.substr(name_start, dot - name_start),
                         source.substr(0, dot) + text_or_empty(compiled_extension)};
}
