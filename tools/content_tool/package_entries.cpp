/*
 * Prints the package database's entries as tab-separated lines, or copies one resource's bytes
 * unchanged to standard output. The resource is loaded whole into memory first, so a failed load
 * prints none of it.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "content_tool/content_tool.h"
#include "core/foundation/file_package_db_data.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"

// "list" and "cat": the package database's entries, and one entry's bytes.

namespace content_tool {

void list(const FilePackageDBData& database) {
    for (const PackageFolder& folder : database.folders()) {
        for (const PackageEntry& entry : folder.entries) {
            std::printf("%s\t%s\t%i\t%i\t%i\n", folder.name.c_str(), entry.name.c_str(), entry.size,
                        entry.package_index, entry.part_number);
        }
    }
}

bool cat(FileResources& resources, const std::vector<std::string>& arguments) {
    // The mask is optional, but arguments 2 and 3 are read without a size test, so the caller must
    // pass at least four.
    const char* mask = arguments.size() > 4 ? arguments[4].c_str() : "";
    MemoryStream bytes;
    if (!resources.load_by_name(mask, bytes, arguments[2].c_str(), arguments[3].c_str())) return false;
    if (bytes.size() > 0 && std::fwrite(bytes.buffer(), 1, static_cast<size_t>(bytes.size()), stdout) !=
                                static_cast<size_t>(bytes.size())) {
        return log_error("Can't write the resource to standard output");
    }
    // Output is buffered, so a write error may only surface at this flush.
    return std::fflush(stdout) == 0 || log_error("Can't write the resource to standard output");
}

}  // namespace content_tool
