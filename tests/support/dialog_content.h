#pragma once

#include <string>

#include "dialog_package/dialog_package.h"
#include "package_writer/package_writer.h"
#include "support/resource_content.h"

// The package folder ".dlg" entries are filed under.
inline constexpr const char* kDialogFolder = ".dlg";

// Adds the dialog file as the ".dlg" entry NAME of the writer's package (by
// its index), beside whatever else the test packs there (voices, scripts).
PackageWriter::Entry& add_dialog(PackageWriter& writer, int package, const std::string& name,
                                 const DialogFile& file);
// The same with bytes as they are (damaged files).
PackageWriter::Entry& add_dialog_bytes(PackageWriter& writer, int package, const std::string& name,
                                       const std::string& bytes);

// A content folder whose package database holds the dialog files the test
// adds, installed for the life of the test.
class DialogContentTest : public ResourceContentTest {
protected:
    PackageWriter::Entry& add_dialog(const std::string& name, const DialogFile& file) {
        return add(kDialogFolder, name, dialog_file_bytes(file));
    }
    PackageWriter::Entry& add_dialog_bytes(const std::string& name, const std::string& bytes) {
        return add(kDialogFolder, name, bytes);
    }
};
