/*
 * Loads one model through the render core's model records, prints its node tree as text and, when
 * a folder is given, writes the model back as a header file and a data file. load_model puts a
 * render device and a render core in place as the current instances, show_model loads and prints
 * inside that setup, and write_model serialises both forms before write_bytes stores them. A
 * failed step ends the work early, but the teardown at the end of load_model still runs.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "content_tool/content_tool.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/win_file_stream.h"
#include "core/foundation/xml_document.h"
#include "core/model/x4_model.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "platform/system/paths.h"

// "model": a model loaded, its node tree printed and, if asked, written back.

namespace {

// The result of making the folders is dropped, because a folder that can't be made shows up as a
// failed open just below.
bool write_bytes(const std::string& folder, const std::string& file, MemoryStream& bytes) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = platform::to_engine_path(folder + "/" + file);
    std::unique_ptr<WinFileStream> out = WinFileStream::open_write(path.c_str());
    if (!out) return log_error("Can't write [%s]", path.c_str());
    // An empty stream skips the write and counts as success.
    if (bytes.size() > 0 && out->write(bytes.buffer(), bytes.size()) != bytes.size())
        return log_error("Can't write [%s]", path.c_str());
    return true;
}

// Writes both forms of the model back as the engine stores them.
bool write_model(X4Model& model, const char* name, const std::string& folder) {
    // Both forms are serialised before a file is opened, so a model that fails to serialise leaves
    // nothing half written on disk.
    MemoryStream header;
    if (write_model_header(header, name, model) < 0) return log_error("Can't write model [%s] header", name);
    MemoryStream data;
    if (model.write(data, false, name) < 0) return log_error("Can't write model [%s] data", name);
    return write_bytes(folder, std::string(name) + ".mh4", header) &&
           write_bytes(folder, std::string(name) + ".mx4", data);
}

bool show_model(RenderCore& core, const char* name, const std::string& write_folder) {
    X4ModelData* record = core.model_data().find_or_create(name);
    if (!record) return false;
    if (!load_model_resource_header(*record)) return log_error("Can't load model [%s]", name);
    if (!record->allocate()) return log_error("Can't allocate model [%s]", name);
    X4Model* model = model_of(*record);
    if (!model) return log_error("Can't load model [%s]", name);
    XmlTag root("root");
    model->export_tree(root);
    std::string tree;
    // Only the children are written, so the "root" tag that holds them stays out of the listing.
    for (int32_t i = 0; i < root.child_count(); ++i) root.child(i).write(tree, 0);
    // The tree's own line ends are CR LF; the listing uses LF.
    std::string lines;
    for (char c : tree) {
        if (c != '\r') lines += c;
    }
    // This runs after the CR filter, so a tree that begins "\r\n<a>" has become "\n<a>" and now
    // starts at "<a>".
    if (!lines.empty() && lines[0] == '\n') lines.erase(0, 1);
    std::printf("%s\n", lines.c_str());
    return write_folder.empty() || write_model(*model, name, write_folder);
}

}  // namespace

namespace content_tool {

bool load_model(const char* name, const std::string& write_folder) {
    set_adapter(2048);
    RenderDevice device;
    RenderDevice::set_instance(&device);
    device.set_create_retry_ms(0);
    bool done = device.initialize() && device.create_device();
    if (!done) log_error("Can't start the in-memory graphics device");
    {
        // The core brings the texture manager and the light records.
        RenderCore core;
        RenderCore::set_instance(&core);
        install_model_data_reader();
        done = done && show_model(core, name, write_folder);
        // The records are emptied while the core and device instances are still set; the inner
        // block then destroys the core before the device instance is withdrawn.
        core.model_data().clear();
        core.light_data().clear();
        ModelDataReader::set_instance(nullptr);
        RenderCore::set_instance(nullptr);
    }
    RenderDevice::set_instance(nullptr);
    return done;
}

}  // namespace content_tool
