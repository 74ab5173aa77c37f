/*
 * Fills one package with test entries, writes it to the content folder and builds the package
 * database from it. SetUp has to run before add, which dereferences the package pointer set there,
 * and entries must be added before build to be written.
 */
#include "support/resource_content.h"

#include <gtest/gtest.h>

#include "core/foundation/memory_stream.h"

void ResourceContentTest::SetUp() {
    ContentFolderTest::SetUp();
    package_ = &writer.package("[pack_#.bin]").mask("x.bin >> x");
}

PackageWriter::Entry& ResourceContentTest::add(const std::string& extension, const std::string& name,
                                               const std::string& bytes, const std::string& mask) {
    // Extension ".as" with mask "m" gives ".as@m"; without a mask it stays ".as".
    const std::string folder = mask.empty() ? extension : extension + "@" + mask;
    return writer.add(*package_, 0, folder, name, bytes);
}

bool ResourceContentTest::build() {
    if (!writer.write(folder())) {
        ADD_FAILURE() << writer.error();
        return false;
    }
    if (!resources.initialize()) {
        ADD_FAILURE() << "the package database was not built";
        return false;
    }
    return true;
}

std::string stream_text(MemoryStream& stream) {
    if (stream.size() <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}
