/*
 * Encodes a dialog into bytes and files them through the byte overload, so intact and deliberately
 * damaged dialogs reach the writer by the same path.
 */
#include "support/dialog_content.h"

PackageWriter::Entry& add_dialog(PackageWriter& writer, int package, const std::string& name,
                                 const DialogFile& file) {
    return add_dialog_bytes(writer, package, name, dialog_file_bytes(file));
}

PackageWriter::Entry& add_dialog_bytes(PackageWriter& writer, int package, const std::string& name,
                                       const std::string& bytes) {
    return writer.add(package, 0, kDialogFolder, name, bytes);
}
