/*
 * Holds light sets as a list sorted by name and hands them out on request, reading a set from the
 * packages the first time it is asked for. A request searches the list, and on a miss loads the
 * compiled record and inserts it at its sorted place, so the next request for that name ends at
 * the search. Initialisation empties the list and fills in built-in sets for the standard names
 * the packages lack. A second path turns a source text into the compiled record in memory.
 */
#include "core/scene/light_set_library.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/stream_block.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/win_file_stream.h"

namespace {

// Looked up once, on the first call. The name must have a descriptor, since the result is
// dereferenced.
const DataManagerDescriptor& light_set_descriptor() {
    static const DataManagerDescriptor* descriptor = find_data_manager_descriptor("LightSetLibrary");
    return *descriptor;
}

// The order of records_: byte by byte and case-sensitive. Searching and inserting must both use
// it, or the binary search misses records.
bool name_before(const std::unique_ptr<LightSet>& record, const char* name) {
    return std::strcmp(record->name.c_str(), name) < 0;
}

// The built-in set for sprites: lit by its global and ambient colours only.
void make_sprite_block(LightSetBlock& block) {
    block.global = {1.0f, 1.0f, 1.0f};
    block.main = {0.0f, 0.0f, 0.0f};
    block.ambient = {1.0f, 1.0f, 1.0f};
    block.diffuse = {0.0f, 0.0f, 0.0f};
    block.specular = {0.0f, 0.0f, 0.0f};
    block.env = {1.0f, 1.0f, 1.0f};
}

}  // namespace

LightSetLibrary::LightSetLibrary() : DescribedDataManager(light_set_descriptor()) {}

LightSetLibrary::~LightSetLibrary() = default;

// Null asks for "default", while an empty name is an error. A name the packages lack is not
// remembered, so each later request for it looks there again.
LightSet* LightSetLibrary::request(const char* requested) {
    if (!requested) requested = "default";
    if (!*requested) {
        log_script_error("Can't request lightset with empty NAME!! []");
        return nullptr;
    }
    // Looked up as the record holds it, so a long name finds its record again.
    const Name128 key(requested);
    const char* name = key.c_str();
    const auto found = std::lower_bound(records_.begin(), records_.end(), name, name_before);
    // lower_bound gives the first record not before the name, which may be a different one, so the
    // names are compared as well.
    if (found != records_.end() && (*found)->name == name) return found->get();

    auto record = std::make_unique<LightSet>(name);
    if (!read_from_packages(*record)) {
        log_warning("Can't find lightset [%s] in the packages", name);
        return nullptr;
    }
    // The list owns the record through a pointer, so the address returned stays good when later
    // inserts shift the list, until destroy.
    return insert(std::move(record));
}

bool LightSetLibrary::read_from_packages(LightSet& record) {
    FileResources* resources = FileResources::instance();
    MemoryStream packed;
    if (!resources ||
        !resources->load_by_name(package_mask(), packed, compiled_extension(), record.name.c_str()))
        return false;
    // Unpacking reads from the current position, so the stream is put back to its start.
    packed.set_position(0);
    return read_compiled_light_set(packed, record);
}

LightSet* LightSetLibrary::insert(std::unique_ptr<LightSet> record) {
    // The place is found while the record still holds its name; the move in the next statement
    // empties the pointer. Equal names are not looked for here: request inserts only after a
    // failed search.
    const auto place = std::lower_bound(records_.begin(), records_.end(), record->name.c_str(), name_before);
    return records_.insert(place, std::move(record))->get();
}

const LightSet* LightSetLibrary::record(int32_t index) const {
    if (index < 0 || index >= count()) return nullptr;
    return records_[static_cast<size_t>(index)].get();
}

// Light sets come in by name through request, so reading one from a stream given by the caller is
// refused.
int32_t LightSetLibrary::read_resource(DataStream& /*stream*/, const char* /*name*/, uint32_t /*flags*/) {
    log_error("This resource (LSL) loaded at request base only");
    return -1;
}

bool LightSetLibrary::compile(const char* source_path) {
    const CompileTarget target = compile_target(source_path, compiled_extension());
    return compile(source_path, target.destination.c_str(), target.name.c_str());
}

bool LightSetLibrary::compile(const char* source_path, const char* destination_path, const char* name) {
    std::unique_ptr<WinFileStream> file = WinFileStream::open_read(source_path);
    if (!file) return log_error("Cannot open lightset source file [%s]", text_or_empty(source_path));
    std::string text(static_cast<size_t>(std::max(file->size(), 0)), '\0');
    const int32_t got = text.empty() ? 0 : file->read(&text[0], static_cast<int32_t>(text.size()));
    // Cuts the text to the bytes really read; a failed read leaves it empty.
    text.resize(static_cast<size_t>(std::max(got, 0)));

    LightSet record(name);
    record.read_source(std::move(text));
    MemoryStream bytes;
    MemoryStream compiled;
    // Anything but the full 304 bytes, a stream error included, stops the compilation.
    if (record.write(bytes) != LightSet::kRecordSize) return log_error("Invalid data format in [%s]", name);
    write_stream_block(false, 0, bytes, compiled);
    // This run-time writes no resources.
    log_error("Stream save not possible in release exe");
    return log_error("Failed while write to file [%s]", text_or_empty(destination_path));
}

bool LightSetLibrary::initialize() {
    // Starting from an empty list keeps a second initialisation from inserting the built-in names
    // twice.
    destroy();
    FileResources* resources = FileResources::instance();
    for (const char* name : {"selection_default", "default", "lsdefaultsprite"}) {
        // A set found in the packages is left for request to load. Otherwise, or without file
        // resources, the built-in one goes into the list, where request finds it before it tries
        // the packages.
        if (resources && resources->database().find(compiled_extension(), name, package_mask()) != 0)
            continue;
        auto record = std::make_unique<LightSet>(name);
        if (std::strcmp(name, "lsdefaultsprite") == 0) {
            make_sprite_block(record->exterior);
            make_sprite_block(record->interior);
        }
        insert(std::move(record));
    }
    return true;
}

void LightSetLibrary::release() {
    destroy();
}

// Deletes the records, so every pointer that request returned ends here.
void LightSetLibrary::destroy() {
    records_.clear();
}
