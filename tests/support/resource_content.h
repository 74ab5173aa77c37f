#pragma once

#include <string>

#include "core/foundation/file_resources.h"
#include "core/foundation/scoped_instance.h"
#include "package_writer/package_writer.h"
#include "support/content_folder.h"

// A content folder with one package whose entries the test adds, and the
// package database built from it installed for the life of the test.
class ResourceContentTest : public ContentFolderTest {
protected:
    void SetUp() override;

    // Adds a file of the package: its folder is the extension, followed by
    // "@" and the mask when there is one.
    PackageWriter::Entry& add(const std::string& extension, const std::string& name, const std::string& bytes,
                              const std::string& mask = std::string());
    // Writes the content and builds the database; false (and a test failure) when either fails.
    bool build();

    PackageWriter writer;
    FileResources resources;

private:
    PackageWriter::Package* package_ = nullptr;
    ScopedInstance<FileResources> installed_{&resources};
};

// The bytes of a memory stream as a text.
class MemoryStream;
std::string stream_text(MemoryStream& stream);
