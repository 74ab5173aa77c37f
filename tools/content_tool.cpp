// content-tool list FOLDER [--lang L] [--platform P]
// content-tool cat FOLDER EXTENSION NAME [MASK] [--lang L] [--platform P]
// content-tool text FOLDER FONT TEXT [--lang L] [--platform P]
// content-tool texture FOLDER NAME [--max N] [--lang L] [--platform P]
// content-tool model FOLDER NAME [--write DIR] [--lang L] [--platform P]
//
// Reads a content folder through the engine's own package database, the
// folder standing for both the executable's folder and the run-time root.
// "list" prints one line per entry in database order: folder name, entry
// name, the entry's size in its part file, package index and part number,
// separated by tabs. "cat" writes the entry's decoded bytes to standard
// output. "text" lays the text out in FONT (a font name, optionally "." and
// an alignment) at size 1 without width limit and prints the layout, its
// lines and its quads (five significant digits). "texture" loads the texture
// of that name through the texture manager on the in-memory graphics device
// (its largest texture N x N, 2048 by default) and prints the handler's kind,
// the created size, format, level count and pool, and the lines logged while
// loading. "model" loads the model's header and data, allocates it on the
// in-memory graphics device and prints its node tree; with --write it also
// writes NAME.mh4 and NAME.mx4 into DIR through the engine's model writer.
// Any failure exits with status 1; the errors the engine logged go
// to standard error either way.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/foundation/file_package_db_data.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/win_file_stream.h"
#include "core/foundation/xml_document.h"
#include "core/model/x4_model.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/render/resources/font_text.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/resources/x4_font_data.h"
#include "platform/gfx/adapter_description.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_resources.h"
#include "platform/system/paths.h"

namespace {

// The paths-table slots the start-up fills for the content's folders.
constexpr int32_t kPackageBaseSource = 29;
constexpr int32_t kExecutableFolderCopy = 30;

const char* const kUsage =
    "usage: content-tool list FOLDER [--lang L] [--platform P]\n"
    "       content-tool cat FOLDER EXTENSION NAME [MASK] [--lang L] [--platform P]\n"
    "       content-tool text FOLDER FONT TEXT [--lang L] [--platform P]\n"
    "       content-tool texture FOLDER NAME [--max N] [--lang L] [--platform P]\n"
    "       content-tool model FOLDER NAME [--write DIR] [--lang L] [--platform P]\n";

void print_logged_errors(const Logger& logger) {
    for (int32_t i = 0; i < logger.entry_count(); ++i) {
        const LogEntry& entry = logger.entry(i);
        if (entry.severity != kSeveritySystemError && entry.severity != kSeverityError) continue;
        const char* text = entry.text ? entry.text : "";
        const size_t length = std::strlen(text);
        std::fwrite(text, 1, length, stderr);
        if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
    }
}

void set_paths(GamePaths& paths, const std::string& folder, const std::string& language,
               const std::string& platform_name) {
    const std::string engine_folder = platform::to_engine_path(folder);
    paths.set(GamePaths::kExecutableName, "content-tool");
    paths.set(GamePaths::kRuntimeRoot, engine_folder.c_str());
    for (int32_t slot : {static_cast<int32_t>(GamePaths::kExecutableFolder), kPackageBaseSource,
                         kExecutableFolderCopy, static_cast<int32_t>(GamePaths::kPackageFolderBase)}) {
        paths.set(slot, engine_folder.c_str());
    }
    paths.set(GamePaths::kLanguage, language.c_str());
    paths.set(GamePaths::kPackageLanguage, language.c_str());
    paths.set(GamePaths::kVoiceLanguage, language.c_str());
    paths.set(GamePaths::kPlatformName, platform_name.c_str());
}

void list(const FilePackageDBData& database) {
    for (const PackageFolder& folder : database.folders()) {
        for (const PackageEntry& entry : folder.entries) {
            std::printf("%s\t%s\t%i\t%i\t%i\n", folder.name.c_str(), entry.name.c_str(), entry.size,
                        entry.package_index, entry.part_number);
        }
    }
}

bool cat(FileResources& resources, const std::vector<std::string>& arguments) {
    const char* mask = arguments.size() > 4 ? arguments[4].c_str() : "";
    MemoryStream bytes;
    if (!resources.load_by_name(mask, bytes, arguments[2].c_str(), arguments[3].c_str())) return false;
    if (bytes.size() > 0 && std::fwrite(bytes.buffer(), 1, static_cast<size_t>(bytes.size()), stdout) !=
                                static_cast<size_t>(bytes.size())) {
        return log_error("Can't write the resource to standard output");
    }
    return std::fflush(stdout) == 0 || log_error("Can't write the resource to standard output");
}

bool text(const std::vector<std::string>& arguments) {
    FontData repository;
    FontText layout;
    layout.setup(repository, arguments[2].c_str(), 0.0f, 1.0f, nullptr, 1);
    TextElementList quads;
    float height = 0.0f;
    float width = 0.0f;
    const bool done = layout.set_text(arguments[3].c_str(), &height, &width, 0.0f, quads);
    const X4FontData* font = layout.font();
    if (font) {
        std::printf("font: cell %g x %g, line gap %g, %i glyphs, %i ranges, alignment %i\n", font->cell_width,
                    font->cell_height, font->line_gap, static_cast<int>(font->glyphs.size()),
                    static_cast<int>(font->ranges.size()), layout.alignment());
    }
    if (done) {
        std::printf("layout: width %.5g, height %.5g, scale %.5g\n", width, height,
                    layout.horizontal_scale());
        const std::vector<FontText::Line>& lines = layout.lines();
        for (size_t i = 0; i < lines.size(); ++i) {
            std::printf("line %i: %i words, width %.5g\n", static_cast<int>(i), lines[i].word_count,
                        lines[i].width);
        }
        for (size_t i = 0; i < quads.size(); ++i) {
            const StillFrameDataItemTextElement& q = quads[i];
            std::printf("quad %i: %.5g %.5g %.5g %.5g  texture %.5g %.5g %.5g %.5g\n", static_cast<int>(i),
                        q.x0, q.y0, q.x1, q.y1, q.texture[0], q.texture[1], q.texture[2], q.texture[3]);
        }
    }
    // The records release what they loaded before the repository goes.
    repository.release_all();
    return done;
}

const char* handler_kind_name(int32_t kind) {
    switch (kind) {
        case DXTextureHandler::kKindFile:
            return "file";
        case DXTextureHandler::kKindPacked:
            return "packed";
        case DXTextureHandler::kKindCompressedPacked:
            return "compressed packed";
        case DXTextureHandler::kKindMovie:
            return "movie";
        case DXTextureHandler::kKindProcedural:
            return "procedural";
        default:
            return "unknown";
    }
}

// The size of the texture's top level; false for a texture of another kind.
bool top_level_size(const platform::BaseTexture& texture, uint32_t& width, uint32_t& height) {
    platform::SurfaceDesc desc;
    platform::Result result = platform::kErrInvalidCall;
    if (texture.resource_type() == platform::kResourceTexture) {
        result = static_cast<const platform::Texture&>(texture).get_level_desc(0, desc);
    } else if (texture.resource_type() == platform::kResourceCubeTexture) {
        result = static_cast<const platform::CubeTexture&>(texture).get_level_desc(0, desc);
    }
    width = desc.width;
    height = desc.height;
    return result == platform::kOk;
}

// One in-memory adapter whose textures are at most max_size on a side, for
// the graphics system the render device makes when it is constructed.
void set_adapter(uint32_t max_size) {
    platform::AdapterDescription adapter = platform::default_adapter_description("content-tool");
    platform::DeviceCaps& caps = adapter.device_type(platform::kDeviceTypeHal).caps;
    caps.max_texture_width = max_size;
    caps.max_texture_height = max_size;
    platform::gfx_environment().set_adapters({adapter});
}

// Loads the texture through a reference, as the engine's users do, and
// prints what was made and what the load logged.
bool show_texture(Logger& logger, const char* name) {
    const int32_t logged_before = logger.entry_count();
    DXTextureManager manager;
    DXTextureManager::set_instance(&manager);
    manager.allocate_all(true, false);  // references load as they attach
    TextureRef reference;
    reference.set(TextureRef::kKind2D, name, 0, 0, 0);
    bool shown = reference.allocate(1, 0, 0, false);
    // A handler whose load failed stays registered: its kind is still shown.
    Name128 lookup(name);
    lower_ascii_in_place(lookup.data());
    DXTextureHandler* handler = manager.get_handler(lookup.c_str(), DXTextureManager::kKindAnyFile, false);
    if (handler) std::printf("handler\t%s (%d)\n", handler_kind_name(handler->kind()), handler->kind());
    const platform::BaseTexture* texture = handler ? handler->texture() : nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    if (texture && top_level_size(*texture, width, height)) {
        std::printf("size\t%ux%u\n", width, height);
        std::printf("format\t%s\n", format_name(texture->format()));
        std::printf("levels\t%u\n", texture->get_level_count());
        std::printf("pool\t%s\n", pool_name(texture->pool()));
    } else {
        shown = false;
    }
    for (int32_t i = logged_before; i < logger.entry_count(); ++i) {
        const char* text = logger.entry(i).text ? logger.entry(i).text : "";
        const size_t length = std::strlen(text);
        std::printf("log\t%.*s\n",
                    static_cast<int>(length > 0 && text[length - 1] == '\n' ? length - 1 : length), text);
    }
    reference.release(true);
    manager.destroy();
    DXTextureManager::set_instance(nullptr);
    return shown;
}

bool load_texture(Logger& logger, uint32_t max_size, const char* name) {
    set_adapter(max_size);
    RenderDevice device;
    RenderDevice::set_instance(&device);
    device.set_create_retry_ms(0);
    bool done = device.initialize() && device.create_device();
    if (!done) log_error("Can't start the in-memory graphics device");
    done = done && show_texture(logger, name);
    RenderDevice::set_instance(nullptr);
    return done;
}

bool write_bytes(const std::string& folder, const std::string& file, MemoryStream& bytes) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = platform::to_engine_path(folder + "/" + file);
    std::unique_ptr<WinFileStream> out = WinFileStream::open_write(path.c_str());
    if (!out) return log_error("Can't write [%s]", path.c_str());
    if (bytes.size() > 0 && out->write(bytes.buffer(), bytes.size()) != bytes.size())
        return log_error("Can't write [%s]", path.c_str());
    return true;
}

// Writes both forms of the model back as the engine stores them.
bool write_model(X4Model& model, const char* name, const std::string& folder) {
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
    for (int32_t i = 0; i < root.child_count(); ++i) root.child(i).write(tree, 0);
    // The tree's own line ends are CR LF; the listing uses LF.
    std::string lines;
    for (char c : tree) {
        if (c != '\r') lines += c;
    }
    if (!lines.empty() && lines[0] == '\n') lines.erase(0, 1);
    std::printf("%s\n", lines.c_str());
    return write_folder.empty() || write_model(*model, name, write_folder);
}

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
        core.model_data().clear();
        core.light_data().clear();
        ModelDataReader::set_instance(nullptr);
        RenderCore::set_instance(nullptr);
    }
    RenderDevice::set_instance(nullptr);
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    std::string language = "en";
    std::string platform_name = "pc";
    long max_size = 2048;
    std::string write_folder;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--max" && i + 1 < argc) {
            char* end = nullptr;
            max_size = std::strtol(argv[++i], &end, 10);
            if (!end || *end || max_size < 1 || max_size > 65536) {
                std::fputs(kUsage, stderr);
                return 1;
            }
        } else if (argument == "--write" && i + 1 < argc) {
            write_folder = argv[++i];
        } else if ((argument == "--lang" || argument == "--platform") && i + 1 < argc) {
            if (argument == "--lang") {
                language = argv[++i];
            } else {
                platform_name = argv[++i];
            }
        } else if (argument.rfind("--", 0) == 0) {
            std::fputs(kUsage, stderr);
            return 1;
        } else {
            arguments.push_back(argument);
        }
    }
    const bool listing = arguments.size() == 2 && arguments[0] == "list";
    const bool catting = (arguments.size() == 4 || arguments.size() == 5) && arguments[0] == "cat";
    const bool texting = arguments.size() == 4 && arguments[0] == "text";
    const bool texturing = arguments.size() == 3 && arguments[0] == "texture";
    const bool modelling = arguments.size() == 3 && arguments[0] == "model";
    if (!listing && !catting && !texting && !texturing && !modelling) {
        std::fputs(kUsage, stderr);
        return 1;
    }

    Logger logger;
    Logger::set_instance(&logger);
    GamePaths paths;
    GamePaths::set_instance(&paths);
    FileResources resources;
    FileResources::set_instance(&resources);
    set_paths(paths, arguments[1], language, platform_name);

    bool done = resources.initialize();
    if (done && listing) list(resources.database());
    if (done && catting) done = cat(resources, arguments);
    if (done && texting) done = text(arguments);
    if (done && texturing) done = load_texture(logger, static_cast<uint32_t>(max_size), arguments[2].c_str());
    if (done && modelling) done = load_model(arguments[2].c_str(), write_folder);

    print_logged_errors(logger);
    FileResources::set_instance(nullptr);
    GamePaths::set_instance(nullptr);
    Logger::set_instance(nullptr);
    return done ? 0 : 1;
}
