// content-tool list FOLDER [--lang L] [--platform P]
// content-tool cat FOLDER EXTENSION NAME [MASK] [--lang L] [--platform P]
// content-tool text FOLDER FONT TEXT [--lang L] [--platform P]
// content-tool texture FOLDER NAME [--max N] [--lang L] [--platform P]
// content-tool model FOLDER NAME [--write DIR] [--lang L] [--platform P]
// content-tool model FOLDER NAME --draw D [--scene S] [--lang L] [--platform P]
// content-tool sound FOLDER CHANNEL NAME [--lang L] [--platform P]
// content-tool movie FOLDER NAME
// content-tool dialog FOLDER NAME [--lang L] [--platform P]
// content-tool quest FOLDER NAME [--lang L] [--platform P]
// content-tool actions FOLDER SCENE [--lang L] [--platform P]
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
// "sound" decodes the ".ogg" entry NAME of the package folder CHANNEL
// ("effect", "voice", "ambient", "music") from its mapped bytes, as the sound
// device reads it, and prints its channels, rate, duration in seconds and
// size in bytes of 16-bit PCM. "movie" opens the clip NAME.ogv of the movie
// folder (".movie\default" under the root) and prints its width, height,
// frame rate and duration in seconds. Both print one "key<TAB>value" a line.
// "dialog" reads the dialog file NAME.dlg as the game does and prints it one
// item a line, tab-separated, in stored order: "label" (name, phrase count),
// then for each of its phrases "phrase" (number from 1, name, delay in
// seconds) followed by its "command" and then its "skip" lines (delay, type
// name or "type N" for one without a name, object, argument).
// "quest" reads the quest file NAME.quest as the game does and prints it one
// item a line, tab-separated, in stored order: "quest" (name, event count,
// object count), each event (name, call count) with its "call" lines, then
// each "object" (its names joined by commas, action count) with its
// "action" lines (name, case count), each followed by its "case" lines
// (name, condition-list count, command count) with their "condition" lines
// (list number from 1) and "command" lines. A call prints its function name
// without "quest_" and its three arguments.
// "actions" reads the scene's screen-action file SCENE.as as the game does
// and prints, tab-separated in stored order, "screen" (name, action count)
// and for each of its actions "action" (name, order, help x, help y, red,
// green, blue, flags, the number of set cells).
// "model --draw D" loads the folder's script variables and shader package,
// places one instance of the model at the origin of a debug scene (named S
// and lit by the default light sets "S_default" as the game's debug scene is;
// without --scene "debug" and unlit) with the camera D units away along +z
// looking at it, runs the model's frame passes and one frame of the render
// core on the in-memory device, and prints the frame one item a line,
// tab-separated: "context" (resource, context kind), "entry" (list, element,
// sub-mesh, LOD, squared distance to the sub-mesh's box), then the recorded
// calls in order: "vertex_shader"/"pixel_shader" (name, or "null"),
// "vertex_constant"/"pixel_constant" (the name in the table of the shader
// drawn next, first register, register count, the registers' floats in
// brackets), "declaration" (vertex format), "stream" (stream, stride),
// "indices" ("16-bit" or "32-bit") and "draw" (the call and its arguments).
// Any failure exits with status 1, and so does a "list" of content with a part
// whose directory was refused; the errors the engine logged go to standard
// error either way.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/file_package_db_data.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/foundation/win_file_stream.h"
#include "core/foundation/xml_document.h"
#include "core/model/model.h"
#include "core/model/model_context.h"
#include "core/model/model_passes.h"
#include "core/model/model_update.h"
#include "core/model/x4_model.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/draw_list.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/frame/render_view.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/render/resources/font_text.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/resources/x4_font_data.h"
#include "core/render/shaders/shader_set.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene.h"
#include "core/script/script_variable_store.h"
#include "game/dialog_data_manager.h"
#include "game/quest_data_manager.h"
#include "game/scene_action_data_manager.h"
#include "platform/audio/vorbis_stream.h"
#include "platform/gfx/adapter_description.h"
#include "platform/gfx/call_recorder.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_resources.h"
#include "platform/system/layer_log.h"
#include "platform/system/paths.h"
#include "platform/video/video_clip.h"

namespace {

// The paths-table slots the start-up fills for the content's folders.
constexpr int32_t kPackageBaseSource = 29;
constexpr int32_t kExecutableFolderCopy = 30;

const char* const kUsage =
    "usage: content-tool list FOLDER [--lang L] [--platform P]\n"
    "       content-tool cat FOLDER EXTENSION NAME [MASK] [--lang L] [--platform P]\n"
    "       content-tool text FOLDER FONT TEXT [--lang L] [--platform P]\n"
    "       content-tool texture FOLDER NAME [--max N] [--lang L] [--platform P]\n"
    "       content-tool model FOLDER NAME [--write DIR] [--lang L] [--platform P]\n"
    "       content-tool model FOLDER NAME --draw D [--scene S] [--lang L] [--platform P]\n"
    "       content-tool sound FOLDER CHANNEL NAME [--lang L] [--platform P]\n"
    "       content-tool movie FOLDER NAME\n"
    "       content-tool dialog FOLDER NAME [--lang L] [--platform P]\n"
    "       content-tool quest FOLDER NAME [--lang L] [--platform P]\n"
    "       content-tool actions FOLDER SCENE [--lang L] [--platform P]\n";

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

// ---- model --draw ----

constexpr float kDrawFieldOfView = 1.0471976f;  // 60 degrees
constexpr float kDrawAspect = 4.0f / 3.0f;
constexpr float kDrawNear = 0.1f;
constexpr float kDrawFar = 1000.0f;
constexpr int32_t kDrawWidth = 800;
constexpr int32_t kDrawHeight = 600;

Matrix4 matrix4_of(const Matrix4x3& m) {
    Matrix4 out{};
    for (int32_t r = 0; r < 4; ++r) {
        const Vector3& row = m.row(r);
        out.m[r][0] = row.x;
        out.m[r][1] = row.y;
        out.m[r][2] = row.z;
        out.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    return out;
}

// The debug camera: at `target` + (0, 0, distance), its z axis towards the
// target, with a perspective projection; matrices take row vectors.
RenderView debug_camera_view(const Vector3& target, float distance) {
    RenderView view;
    view.has_camera = true;
    view.camera_mode = kCameraModeObserver;
    view.camera_kind = CAMERA_KIND_HOLD;
    view.pose.x_axis = {-1.0f, 0.0f, 0.0f};
    view.pose.y_axis = {0.0f, 1.0f, 0.0f};
    view.pose.z_axis = {0.0f, 0.0f, -1.0f};
    view.pose.position = {target.x, target.y, target.z + distance};
    view.pose_matrix = matrix4_of(view.pose);
    Matrix4x3 inverse;
    matrix4x3_inverse(view.pose, inverse);
    view.view_matrix = matrix4_of(inverse);
    const float y_scale = 1.0f / std::tan(0.5f * kDrawFieldOfView);
    Matrix4 projection{};
    projection.m[0][0] = y_scale / kDrawAspect;
    projection.m[1][1] = y_scale;
    projection.m[2][2] = kDrawFar / (kDrawFar - kDrawNear);
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -kDrawNear * kDrawFar / (kDrawFar - kDrawNear);
    view.projection_matrix = projection;
    matrix4_multiply(view.view_projection_matrix, projection, view.view_matrix);
    return view;
}

class DebugCameraSource : public RenderCameraSource {
public:
    RenderView current_view() override { return view; }
    RenderView view;
};

// The frame services of the debug scene: its one camera, seeing everything.
class DebugFrameServices : public ModelFrameServices {
public:
    bool camera_position(const Scene& /*scene*/, Vector3& out) override {
        out = position;
        return true;
    }
    Vector3 position{};
};

// The id of a recorded object ("vertex_shader#12"); 0 for null or another text.
uint64_t object_id(const std::string& text) {
    const size_t hash = text.rfind('#');
    return hash == std::string::npos ? 0 : std::strtoull(text.c_str() + hash + 1, nullptr, 10);
}

std::vector<std::string> split_args(const std::string& args) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= args.size()) {
        size_t comma = args.find(", ", start);
        if (comma == std::string::npos) comma = args.size();
        out.push_back(args.substr(start, comma - start));
        start = comma + 2;
    }
    return out;
}

const char* primitive_name(long type) {
    switch (type) {
        case platform::kPrimitivePointList:
            return "POINTLIST";
        case platform::kPrimitiveLineList:
            return "LINELIST";
        case platform::kPrimitiveLineStrip:
            return "LINESTRIP";
        case platform::kPrimitiveTriangleList:
            return "TRIANGLELIST";
        case platform::kPrimitiveTriangleStrip:
            return "TRIANGLESTRIP";
        case platform::kPrimitiveTriangleFan:
            return "TRIANGLEFAN";
        default:
            return "UNKNOWN";
    }
}

// Every loaded shader of the set whose device shader exists, by that shader's id.
struct ShaderNames {
    std::map<uint64_t, const ShaderObject*> vertex;
    std::map<uint64_t, const ShaderObject*> pixel;

    void add(const ShaderObject* shader) {
        if (!shader) return;
        if (shader->vertex_shader()) vertex[shader->vertex_shader()->id()] = shader;
        if (shader->pixel_shader()) pixel[shader->pixel_shader()->id()] = shader;
    }
    void add_family(const MultyShader& family) {
        for (int32_t i = 0; i < family.vertex_pointer_count(); ++i) add(family.vertex_permutation(i));
        for (int32_t i = 0; i < family.pixel_pointer_count(); ++i) add(family.pixel_permutation(i));
    }
    explicit ShaderNames(ShaderSet& set) {
        add_family(set.dynamic20());
        add_family(set.water20());
        add_family(set.water_norm20());
        add_family(set.vertex_debug());
        for (int32_t slot = 0; slot < kVertexShaderSlots; ++slot) add(set.vertex_shader(slot));
        for (int32_t slot = 0; slot < kPixelShaderSlots; ++slot) add(set.pixel_shader(slot));
    }
};

// The float constant of the shader's table whose registers hold `start`.
std::string constant_name(const ShaderObject* shader, long start) {
    const platform::ConstantTable* table = shader ? shader->constant_table() : nullptr;
    if (!table) return "?";
    for (uint32_t i = 0; i < table->constant_count(); ++i) {
        const platform::ConstantDesc* desc = table->constant_desc(table->constant(i));
        if (!desc || desc->register_set != platform::RegisterSet::float4) continue;
        const long first = static_cast<long>(desc->register_index);
        if (start >= first && start < first + static_cast<long>(std::max(desc->register_count, 1u)))
            return desc->name;
    }
    return "?";
}

// The frame's calls from `first` on, as the listing gives them.
void print_frame_calls(RenderCore& core, size_t first) {
    const std::deque<platform::GfxCall>& calls = platform::gfx_environment().recorder().calls();
    std::map<uint64_t, int32_t> index_formats;
    for (const platform::GfxCall& call : calls) {
        if (call.name != "create_index_buffer") continue;
        const std::vector<std::string> args = split_args(call.args);
        if (args.size() == 5) index_formats[object_id(args[4])] = std::atoi(args[2].c_str());
    }
    std::map<uint64_t, int32_t> declarations;
    for (int32_t format = 0; format < kVertexFormatCount; ++format) {
        if (const platform::VertexDeclaration* declaration = core.declarations().declaration(format))
            declarations[declaration->id()] = format;
    }
    const ShaderNames names(*core.shader_set());
    auto shader_of = [&](const platform::GfxCall& call, bool vertex) -> const ShaderObject* {
        const auto& table = vertex ? names.vertex : names.pixel;
        const auto found = table.find(object_id(split_args(call.args)[0]));
        return found == table.end() ? nullptr : found->second;
    };
    // Constants are committed before their shader is set: each belongs to
    // the shaders current at the next draw.
    std::vector<const ShaderObject*> vertex_at(calls.size() + 1, nullptr);
    std::vector<const ShaderObject*> pixel_at(calls.size() + 1, nullptr);
    {
        const ShaderObject* vertex = nullptr;
        const ShaderObject* pixel = nullptr;
        for (size_t i = first; i < calls.size(); ++i) {
            if (calls[i].name == "set_vertex_shader") vertex = shader_of(calls[i], true);
            if (calls[i].name == "set_pixel_shader") pixel = shader_of(calls[i], false);
            vertex_at[i] = vertex;
            pixel_at[i] = pixel;
        }
        vertex_at[calls.size()] = vertex;
        pixel_at[calls.size()] = pixel;
        for (size_t i = calls.size(); i-- > first;) {
            if (calls[i].name.rfind("draw_", 0) == 0) continue;
            vertex_at[i] = vertex_at[i + 1];
            pixel_at[i] = pixel_at[i + 1];
        }
    }

    for (size_t i = first; i < calls.size(); ++i) {
        const platform::GfxCall& call = calls[i];
        const std::vector<std::string> args = split_args(call.args);
        if (call.name == "set_vertex_shader" || call.name == "set_pixel_shader") {
            const bool is_vertex = call.name == "set_vertex_shader";
            const ShaderObject* shader = shader_of(call, is_vertex);
            std::printf("%s\t%s\n", is_vertex ? "vertex_shader" : "pixel_shader",
                        shader ? shader->name().c_str() : (args[0] == "null" ? "null" : "?"));
        } else if (call.name == "set_vertex_shader_constant_f" ||
                   call.name == "set_pixel_shader_constant_f") {
            const bool is_vertex = call.name == "set_vertex_shader_constant_f";
            const long start = std::atol(args.front().c_str());
            std::string values;
            for (size_t k = 1; k + 1 < args.size(); ++k) values += (k > 1 ? " " : "") + args[k];
            std::printf("%s\t%s\t%ld\t%s\t%s\n", is_vertex ? "vertex_constant" : "pixel_constant",
                        constant_name(is_vertex ? vertex_at[i] : pixel_at[i], start).c_str(), start,
                        args.back().c_str(), values.c_str());
        } else if (call.name == "set_vertex_declaration") {
            const auto found = declarations.find(object_id(args[0]));
            if (found == declarations.end()) {
                std::printf("declaration\t%s\n", args[0] == "null" ? "null" : "?");
            } else {
                std::printf("declaration\t%d\n", found->second);
            }
        } else if (call.name == "set_stream_source" && args.size() == 4) {
            std::printf("stream\t%s\t%s\n", args[0].c_str(), args[1] == "null" ? "null" : args[3].c_str());
        } else if (call.name == "set_indices") {
            const auto found = index_formats.find(object_id(args[0]));
            const char* width = "?";
            if (args[0] == "null") width = "null";
            if (found != index_formats.end() && found->second == platform::kFormatIndex16) width = "16-bit";
            if (found != index_formats.end() && found->second == platform::kFormatIndex32) width = "32-bit";
            std::printf("indices\t%s\n", width);
        } else if (call.name == "draw_indexed_primitive" || call.name == "draw_primitive" ||
                   call.name == "draw_primitive_up" || call.name == "draw_indexed_primitive_up") {
            std::string name;
            bool upper = true;
            for (char c : call.name) {
                if (c == '_') {
                    upper = true;
                    continue;
                }
                name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
                upper = false;
            }
            std::string text = name + "(" + primitive_name(std::atol(args[0].c_str()));
            for (size_t k = 1; k < args.size(); ++k) text += ", " + args[k];
            std::printf("draw\t%s)\n", text.c_str());
        }
    }
}

void print_entries(RenderCore& core, X4ModelData& record) {
    const ObjectContext* context = record.link.context();
    std::printf("context\t%s\t%d\n", record.name(), context ? context->type() : -1);
    for (int32_t list : {1, 0}) {
        for (const DrawBucket& bucket : core.registry().list(list).buckets()) {
            for (const DrawEntry& entry : bucket.entries) {
                if (entry.link != &record.link) continue;
                const ModelDrawEntry words = ModelDrawEntry::from(entry);
                std::printf("entry\t%d\t%d\t%d\t%d\t%g\n", list, words.element, words.sub_mesh, words.lod,
                            words.own_distance);
            }
        }
    }
}

// The model at the origin of a debug scene, its frame passes run and one
// frame drawn with the camera `distance` units away. A named scene takes its
// default light sets.
bool draw_model(RenderCore& core, const char* name, float distance, const std::string& scene_name) {
    X4ModelData* record = core.model_data().find_or_create(name);
    if (!record) return false;
    if (!load_model_resource_header(*record)) return log_error("Can't load model [%s]", name);
    Scene scene(scene_name.empty() ? "debug" : scene_name.c_str());
    if (!scene_name.empty()) scene.light_sets().init_default_light_sets();
    std::unique_ptr<Model> model(create_model(*record, scene, name, false));
    if (!model) return log_error("Can't create model [%s]", name);
    Matrix4x3 origin;
    matrix4x3_init_diagonal(origin, 1);
    bool done = model->setup(origin, 0) && model->push();

    DebugFrameServices services;
    services.position = model->world_matrix.position;
    services.position.z += distance;
    DebugCameraSource camera;
    camera.view = debug_camera_view(model->world_matrix.position, distance);
    ModelFrameServices::set_instance(&services);
    RenderCameraSource::set_instance(&camera);

    if (done) {
        const CurrentTime time;
        model->update_frame(time, 0);
        model->simulate(time, 0);
        model->simulate_late(time, 0);
        model->prepare_render(time, 0);
        const platform::CallRecorder& recorder = platform::gfx_environment().recorder();
        const size_t first = recorder.calls().size();
        const size_t dropped = recorder.dropped();
        done = core.render_frame();
        if (!done) log_error("Can't draw the frame of model [%s]", name);
        print_entries(core, *record);
        // Calls the recorder dropped from its front since have moved the frame's first.
        const size_t moved = recorder.dropped() - dropped;
        print_frame_calls(core, first > moved ? first - moved : 0);
    }

    if (model->pushed()) model->pop(false);
    model.reset();
    // The lights and particles the model data brought stay the scene's until it is released.
    scene.release();
    RenderCameraSource::set_instance(nullptr);
    ModelFrameServices::set_instance(nullptr);
    return done;
}

bool draw_model_frame(const char* name, float distance, const std::string& scene_name) {
    platform::AdapterDescription adapter = platform::default_adapter_description("content-tool");
    adapter.display_modes.push_back({static_cast<uint32_t>(kDrawWidth), static_cast<uint32_t>(kDrawHeight),
                                     60, platform::kFormatX8R8G8B8});
    platform::gfx_environment().set_adapters({adapter});
    // The frame's calls are printed from the records.
    platform::gfx_environment().recorder().set_enabled(true);
    ScriptVariableStore variables;
    ScriptVariableStore::set_instance(&variables);
    // The debug scene's lights and particles are kept by their handles.
    ObjectRepository objects;
    ObjectRepository::set_instance(&objects);
    TimeSystem clocks;
    TimeSystem::set_instance(&clocks);
    bool done = variables.globals().initialize();
    if (!done) log_error("Can't initialize game variables");
    LightSetLibrary light_sets;
    LightSetLibrary::set_instance(&light_sets);
    done = done && (light_sets.initialize() || log_error("Can't initialize light settings data"));
    RenderDevice device;
    RenderDevice::set_instance(&device);
    device.set_create_retry_ms(0);
    done = done && device.initialize();
    if (done) {
        VideoSettings& mode = device.current_mode();
        mode.window_mode = true;
        mode.width = kDrawWidth;
        mode.height = kDrawHeight;
    }
    {
        RenderCore core;
        RenderCore::set_instance(&core);
        install_model_data_reader();
        install_model_context_hook();
        install_model_element_drawing();
        done = done && core.initialize();
        if (done && !core.shader_set()->loaded()) done = log_error("Can't load the shader package");
        done = done && draw_model(core, name, distance, scene_name);
        core.model_data().clear();
        core.light_data().clear();
        ModelElementDrawing::set_instance(nullptr);
        ModelContextHook::set_instance(nullptr);
        ModelDataReader::set_instance(nullptr);
        RenderCore::set_instance(nullptr);
    }
    RenderDevice::set_instance(nullptr);
    light_sets.release();
    LightSetLibrary::set_instance(nullptr);
    TimeSystem::set_instance(nullptr);
    objects.release_all();
    ObjectRepository::set_instance(nullptr);
    ScriptVariableStore::set_instance(nullptr);
    return done;
}

// Decodes the sound from its mapped entry, as the sound device does, and
// prints its format and length.
bool show_sound(FilePackageDBData& database, const char* channel_folder, const char* name) {
    const uint32_t handle = database.find(".ogg", name, channel_folder);
    if (!handle) return log_error("Can't find sound [%s.ogg] in folder [%s]", name, channel_folder);
    const DataFileMap* map = database.map_view(handle);
    if (!map) return log_error("Can't map sound [%s.ogg]", name);
    platform::VorbisStream stream;
    const platform::VorbisResult opened = stream.open(map->data(), static_cast<size_t>(map->size()));
    bool shown = false;
    if (opened != platform::VorbisResult::kOk) {
        log_error("Can't decode sound [%s.ogg]: %s", name, platform::vorbis_error_name(opened));
    } else {
        const platform::VorbisInfo info = stream.info();
        const int64_t frames = stream.pcm_total();
        if (info.channels < 1 || info.rate < 1 || frames <= 0) {
            log_error("Can't decode sound [%s.ogg]: no samples (%i channels, %ld Hz, %lld frames)", name,
                      info.channels, info.rate, static_cast<long long>(frames));
        } else {
            std::printf("channels\t%i\nrate\t%ld\nduration\t%.3f\nbytes\t%lld\n", info.channels, info.rate,
                        stream.time_total(), static_cast<long long>(frames) * info.channels * 2);
            shown = true;
        }
    }
    stream.close();
    database.unmap_view(handle);
    return shown;
}

// The video layer's own lines go to the log, so that they are printed with the engine's errors.
void log_layer_line(platform::LayerLogLevel level, const std::string& line) {
    if (level == platform::LayerLogLevel::note) return log_warning("%s", line.c_str());
    log_error("%s", line.c_str());
}

// Opens the clip from the movie folder, as the movie player does, and prints its shape and length.
bool show_movie(const GamePaths& paths, const char* name) {
    const std::string path = std::string(paths.get(GamePaths::kMovieFolder)) + "\\" + name + ".ogv";
    const platform::LayerLogSink previous = platform::set_layer_log_sink(&log_layer_line);
    std::unique_ptr<platform::VideoClip> clip = platform::VideoClip::open(path);
    platform::set_layer_log_sink(previous);
    if (!clip) return false;
    std::printf("width\t%u\nheight\t%u\nframe rate\t%g\nduration\t%.3f\n", clip->width(), clip->height(),
                clip->frame_rate(), clip->duration());
    return true;
}

void print_dialog_commands(const char* kind, const DynamicArray<DialogCommand>& commands) {
    for (const DialogCommand& command : commands) {
        std::string type = dialog_command_name(command.type);
        if (type.empty()) type = "type " + std::to_string(command.type);
        std::printf("%s\t%g\t%s\t%s\t%s\n", kind, command.delay, type.c_str(), command.object.c_str(),
                    command.argument_text());
    }
}

// Reads the dialog file through its resource record, as the game does, and
// prints its labels, phrases and commands.
bool show_dialog(const char* name) {
    Name128 lookup(name);
    lower_ascii_in_place(lookup.data());
    X4DialogData record(lookup.c_str());
    if (record.entry.has(kResourceUnavailable))
        return log_error("Can't find dialog [%s.dlg]", lookup.c_str());
    if (!record.load_header()) return false;
    for (const DialogLabel& label : record.labels()->labels) {
        std::printf("label\t%s\t%i\n", label.name.c_str(), label.phrases.count());
        for (int32_t i = 0; i < label.phrases.count(); ++i) {
            const DialogPhrase& phrase = label.phrases[i];
            std::printf("phrase\t%i\t%s\t%g\n", i + 1, phrase.name.c_str(), phrase.delay);
            print_dialog_commands("command", phrase.commands);
            print_dialog_commands("skip", phrase.skip_commands);
        }
    }
    record.release_data();
    return true;
}

void print_quest_call(const char* kind, const QuestCall& call) {
    std::printf("%s\t%s\t%s\t%s\t%s\n", kind, call.name.c_str(), call.args[0].c_str(), call.args[1].c_str(),
                call.args[2].c_str());
}

// Reads the quest file through its resource record, as the game does, and
// prints its quests, events, objects, actions, cases and calls.
bool show_quest(const char* name) {
    Name128 lookup(name);
    lower_ascii_in_place(lookup.data());
    X4QuestData record(lookup.c_str());
    if (record.entry.has(kResourceUnavailable))
        return log_error("Can't find quest data [%s.quest]", lookup.c_str());
    if (!record.load_header(nullptr)) return false;
    for (const QuestLogicData& quest : record.quests()->records) {
        std::printf("quest\t%s\t%zu\t%zu\n", quest.name.c_str(), quest.events.size(), quest.objects.size());
        for (const QuestEvent& event : quest.events) {
            std::printf("event\t%s\t%zu\n", event.name.c_str(), event.calls.size());
            for (const QuestCall& call : event.calls) print_quest_call("call", call);
        }
        for (const QuestObject& object : quest.objects) {
            std::string names;
            for (const Name128& object_name : object.names)
                names += (names.empty() ? "" : ",") + object_name.str();
            std::printf("object\t%s\t%zu\n", names.c_str(), object.actions.size());
            for (const QuestAction& action : object.actions) {
                std::printf("action\t%s\t%zu\n", action.name.c_str(), action.cases.size());
                for (const QuestCase& one : action.cases) {
                    std::printf("case\t%s\t%zu\t%zu\n", one.name.c_str(), one.conditions.size(),
                                one.commands.size());
                    for (size_t i = 0; i < one.conditions.size(); ++i) {
                        const std::string kind = "condition\t" + std::to_string(i + 1);
                        for (const QuestCall& call : one.conditions[i]) print_quest_call(kind.c_str(), call);
                    }
                    for (const QuestCall& call : one.commands) print_quest_call("command", call);
                }
            }
        }
    }
    return true;
}

// Reads the scene's screen actions through their resource record, as the
// game does, and prints its screens and actions.
bool show_screen_actions(const char* scene) {
    X4SceneActionData record(scene);
    if (record.entry.has(kResourceUnavailable)) return log_error("Can't find screen actions [%s.as]", scene);
    if (!record.load_header()) return false;
    for (const ScreenActionScreen& screen : record.screens()->screens) {
        std::printf("screen\t%s\t%zu\n", screen.name.c_str(), screen.items.size());
        for (const ScreenAction& action : screen.items) {
            int32_t cells = 0;
            for (uint32_t word : action.grid.words) cells += __builtin_popcount(word);
            std::printf("action\t%s\t%i\t%i\t%i\t%g\t%g\t%g\t%i\t%i\n", action.name.c_str(), action.order,
                        action.help_x, action.help_y, action.color[0], action.color[1], action.color[2],
                        action.flags, cells);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    std::string language = "en";
    std::string platform_name = "pc";
    long max_size = 2048;
    std::string write_folder;
    float draw_distance = -1.0f;
    std::string scene_name;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--max" && i + 1 < argc) {
            char* end = nullptr;
            max_size = std::strtol(argv[++i], &end, 10);
            if (!end || *end || max_size < 1 || max_size > 65536) {
                std::fputs(kUsage, stderr);
                return 1;
            }
        } else if (argument == "--draw" && i + 1 < argc) {
            char* end = nullptr;
            draw_distance = std::strtof(argv[++i], &end);
            if (!end || *end || !(draw_distance > 0.0f) || !std::isfinite(draw_distance)) {
                std::fputs(kUsage, stderr);
                return 1;
            }
        } else if (argument == "--scene" && i + 1 < argc) {
            scene_name = argv[++i];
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
    const bool sounding = arguments.size() == 4 && arguments[0] == "sound";
    const bool showing_movie = arguments.size() == 3 && arguments[0] == "movie";
    const bool showing_dialog = arguments.size() == 3 && arguments[0] == "dialog";
    const bool showing_quest = arguments.size() == 3 && arguments[0] == "quest";
    const bool showing_actions = arguments.size() == 3 && arguments[0] == "actions";
    const bool drawing = draw_distance > 0.0f;
    if ((!listing && !catting && !texting && !texturing && !modelling && !sounding && !showing_movie &&
         !showing_dialog && !showing_quest && !showing_actions) ||
        (drawing && (!modelling || !write_folder.empty())) || (!drawing && !scene_name.empty())) {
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

    // A clip is a loose file: the packages are not read for it.
    bool done = showing_movie || resources.initialize();
    if (done && listing) list(resources.database());
    // A listing of content some of whose parts were refused is no success.
    if (done && listing && resources.database().refused_parts() > 0) done = false;
    if (done && catting) done = cat(resources, arguments);
    if (done && texting) done = text(arguments);
    if (done && texturing) done = load_texture(logger, static_cast<uint32_t>(max_size), arguments[2].c_str());
    if (done && modelling && !drawing) done = load_model(arguments[2].c_str(), write_folder);
    if (done && drawing) done = draw_model_frame(arguments[2].c_str(), draw_distance, scene_name);
    if (done && sounding) done = show_sound(resources.database(), arguments[2].c_str(), arguments[3].c_str());
    if (done && showing_movie) done = show_movie(paths, arguments[2].c_str());
    if (done && showing_dialog) done = show_dialog(arguments[2].c_str());
    if (done && showing_quest) done = show_quest(arguments[2].c_str());
    if (done && showing_actions) done = show_screen_actions(arguments[2].c_str());

    print_logged_errors(logger);
    FileResources::set_instance(nullptr);
    GamePaths::set_instance(nullptr);
    Logger::set_instance(nullptr);
    return done ? 0 : 1;
}
