/*
 * Builds a small rendering world around one model, draws a single frame through a recording
 * graphics layer and prints that frame as tab-separated lines. draw_model_frame installs local
 * objects as the global instances the renderer works through, runs draw_model and uninstalls them
 * whether or not it succeeded. draw_model puts the model in a scene, runs its frame passes,
 * renders, and hands over to print_entries for the draw lists and print_frame_calls for the
 * recorded calls. The call recorder must be enabled before the device is created, because index
 * formats are recovered from creation calls.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content_tool/content_tool.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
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
#include "core/render/shaders/shader_set.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene.h"
#include "core/script/script_variable_store.h"
#include "platform/gfx/adapter_description.h"
#include "platform/gfx/call_recorder.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_resources.h"

// "model --draw": one frame of a model in a debug scene, as recorded calls.

namespace {

constexpr float kDrawFieldOfView = 1.0471976f;  // 60 degrees
// Must agree with kDrawWidth / kDrawHeight (800 / 600 = 4 / 3), or shapes in the frame come out
// stretched.
constexpr float kDrawAspect = 4.0f / 3.0f;
constexpr float kDrawNear = 0.1f;
constexpr float kDrawFar = 1000.0f;
constexpr int32_t kDrawWidth = 800;
constexpr int32_t kDrawHeight = 600;

// The debug camera: at `target` + (0, 0, distance), its z axis towards the
// target, with a perspective projection; matrices take row vectors.
RenderView debug_camera_view(const Vector3& target, float distance) {
    RenderView view;
    view.has_camera = true;
    view.camera_mode = kCameraModeObserver;
    view.camera_kind = CAMERA_KIND_HOLD;
    // Negating x and z together is a half turn about y, so the axes remain a proper rotation (x
    // cross y still gives z) with no mirroring.
    view.pose.x_axis = {-1.0f, 0.0f, 0.0f};
    view.pose.y_axis = {0.0f, 1.0f, 0.0f};
    view.pose.z_axis = {0.0f, 0.0f, -1.0f};
    view.pose.position = {target.x, target.y, target.z + distance};
    matrix4_from_4x3(view.pose_matrix, view.pose);
    // The view matrix is the inverse of the camera's pose. It takes world points into camera
    // space, where the target lies at (0, 0, distance).
    Matrix4x3 inverse;
    matrix4x3_inverse(view.pose, inverse);
    matrix4_from_4x3(view.view_matrix, inverse);
    // Half of 60 degrees gives 1 / tan(30) = 1.732 for y; dividing by the aspect gives 1.299 for
    // x.
    const float y_scale = 1.0f / std::tan(0.5f * kDrawFieldOfView);
    Matrix4 projection{};
    projection.m[0][0] = y_scale / kDrawAspect;
    projection.m[1][1] = y_scale;
    // Depth runs from 0 at the near plane to 1 at the far plane after the divide by w, which
    // m[2][3] sets to camera-space z. At z = 0.1 the sum 0.1 * 1.0001 - 0.10001 is 0; at z = 1000
    // it is 1000, and divided by 1000 gives 1.
    projection.m[2][2] = kDrawFar / (kDrawFar - kDrawNear);
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -kDrawNear * kDrawFar / (kDrawFar - kDrawNear);
    view.projection_matrix = projection;
    matrix4_multiply(view.view_projection_matrix, projection, view.view_matrix);
    return view;
}

// Answers each request with the same stored view, which draw_model fills before it installs the
// source.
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
    // Must match the position inside the DebugCameraSource view, so that the model's passes and
    // the renderer measure from the same point.
    Vector3 position{};
};

// The id of a recorded object ("vertex_shader#12"); 0 for null or another text.
uint64_t object_id(const std::string& text) {
    // Searches from the end, so the digits after the last '#' count: "vertex_shader#12" gives 12,
    // while "null" has no '#' and gives 0.
    const size_t hash = text.rfind('#');
    return hash == std::string::npos ? 0 : std::strtoull(text.c_str() + hash + 1, nullptr, 10);
}

// Splits a recorded argument text at each ", ". The result holds at least one element, since an
// empty text gives one empty string; callers rely on this when they read args[0] without a size
// check.
std::vector<std::string> split_args(const std::string& args) {
    std::vector<std::string> out;
    size_t start = 0;
    // The comparison is <= so that an empty text, or one ending in ", ", still yields its last
    // empty piece. After the final piece start is size + 2, which ends the loop.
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
    // The pointers are borrowed from the ShaderSet, so they must not be used after it is gone. An
    // object with both a vertex and a pixel shader is entered in both maps.
    std::map<uint64_t, const ShaderObject*> vertex;
    std::map<uint64_t, const ShaderObject*> pixel;

    void add(const ShaderObject* shader) {
        // Empty permutations and slots arrive here as null and are passed over, so the loops below
        // need no checks of their own.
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
    // Gives "?" when there is no shader, no table or no matching constant, so the listing still
    // shows the register number beside it.
    const platform::ConstantTable* table = shader ? shader->constant_table() : nullptr;
    if (!table) return "?";
    for (uint32_t i = 0; i < table->constant_count(); ++i) {
        const platform::ConstantDesc* desc = table->constant_desc(table->constant(i));
        if (!desc || desc->register_set != platform::RegisterSet::float4) continue;
        const long first = static_cast<long>(desc->register_index);
        // A start inside an array or matrix also finds its name: with first register 4 and count
        // 3, starts 4, 5 and 6 match and 7 does not. A count of 0 is treated as 1.
        if (start >= first && start < first + static_cast<long>(std::max(desc->register_count, 1u)))
            return desc->name;
    }
    return "?";
}

// The frame's calls from `first` on, as the listing gives them.
void print_frame_calls(RenderCore& core, size_t first) {
    const std::deque<platform::GfxCall>& calls = platform::gfx_environment().recorder().calls();
    std::map<uint64_t, int32_t> index_formats;
    // Scans the whole log rather than starting at `first`, because an index buffer may have been
    // created well before the frame. Argument 2 is the format and argument 4 the created object.
    for (const platform::GfxCall& call : calls) {
        if (call.name != "create_index_buffer") continue;
        const std::vector<std::string> args = split_args(call.args);
        if (args.size() == 5) index_formats[object_id(args[4])] = std::atoi(args[2].c_str());
    }
    // Inverts the format-to-declaration lookup, so that a recorded declaration id can be printed
    // as its vertex format number.
    std::map<uint64_t, int32_t> declarations;
    for (int32_t format = 0; format < kVertexFormatCount; ++format) {
        if (const platform::VertexDeclaration* declaration = core.declarations().declaration(format))
            declarations[declaration->id()] = format;
    }
    // Built after the frame has been drawn, so shaders loaded during drawing are found as well.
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
        // Forward pass: notes the shader in force after each call. The extra slot at calls.size()
        // holds the final shader and starts off the backward pass.
        for (size_t i = first; i < calls.size(); ++i) {
            if (calls[i].name == "set_vertex_shader") vertex = shader_of(calls[i], true);
            if (calls[i].name == "set_pixel_shader") pixel = shader_of(calls[i], false);
            vertex_at[i] = vertex;
            pixel_at[i] = pixel;
        }
        vertex_at[calls.size()] = vertex;
        pixel_at[calls.size()] = pixel;
        // Backward pass: a draw keeps its own shader and every other call takes that of the call
        // after it. For a constant, a switch from shader A to B and a draw, the forward pass gives
        // A, B, B and this pass makes it B, B, B. The test decrements after comparing, so the
        // unsigned index stops correctly even when first is 0.
        for (size_t i = calls.size(); i-- > first;) {
            if (calls[i].name.rfind("draw_", 0) == 0) continue;
            vertex_at[i] = vertex_at[i + 1];
            pixel_at[i] = pixel_at[i + 1];
        }
    }

    // Prints in recorded order. Calls with names not handled below produce no line.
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
            // The first argument is the start register and the last is printed ahead of the
            // values; those between are the values. "4, 1, 0, 0, 0, 1" prints 4, then 1, then "1 0
            // 0 0".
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
            // The width stays "?" when the buffer's creation call is no longer in the log or its
            // format is neither of the two index formats.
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
            // Turns the recorded name into capitalised words: "draw_indexed_primitive" becomes
            // "DrawIndexedPrimitive". The first argument is then shown as a primitive name and the
            // rest are copied as recorded.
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

// Lists the draw entries that belong to this record, recognised by the address of its link, so
// entries from anything else in the scene are left out. List 1 is printed before list 0, and a
// record without a context shows -1.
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
    // push() runs only if setup() succeeded. On failure the frame is skipped, but control still
    // reaches the teardown below.
    bool done = model->setup(origin, 0) && model->push();

    DebugFrameServices services;
    services.position = model->world_matrix.position;
    services.position.z += distance;
    DebugCameraSource camera;
    camera.view = debug_camera_view(model->world_matrix.position, distance);
    // Both instances point at locals of this function, so they are cleared before it returns. The
    // earlier returns happen before anything is installed.
    ModelFrameServices::set_instance(&services);
    RenderCameraSource::set_instance(&camera);

    if (done) {
        // One time value serves all the passes, which run in frame order: update, simulate, late
        // simulate, prepare, and then the render.
        const CurrentTime time;
        model->update_frame(time, 0);
        model->simulate(time, 0);
        model->simulate_late(time, 0);
        model->prepare_render(time, 0);
        const platform::CallRecorder& recorder = platform::gfx_environment().recorder();
        // Taken just before rendering, so that set-up calls are left out of the listing. The
        // dropped count is saved with it because the index shifts when the recorder discards old
        // calls.
        const size_t first = recorder.calls().size();
        const size_t dropped = recorder.dropped();
        done = core.render_frame();
        if (!done) log_error("Can't draw the frame of model [%s]", name);
        print_entries(core, *record);
        // Calls the recorder dropped from its front since have moved the frame's first.
        const size_t moved = recorder.dropped() - dropped;
        // With first at 500 and 120 calls dropped during the frame, printing starts at 380. If 600
        // were dropped, the frame's own beginning is gone and printing starts at 0.
        print_frame_calls(core, first > moved ? first - moved : 0);
    }

    // The model may never have been pushed, so this is checked. It is popped and destroyed while
    // its scene still exists.
    if (model->pushed()) model->pop(false);
    model.reset();
    // The lights and particles the model data brought stay the scene's until it is released.
    scene.release();
    RenderCameraSource::set_instance(nullptr);
    ModelFrameServices::set_instance(nullptr);
    return done;
}

}  // namespace

namespace content_tool {

// Each step runs only while `done` holds, and a failure falls through to the shared teardown
// instead of returning. That matters because the global instances point at locals, which must be
// uninstalled before they are destroyed.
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
        // current_mode() is a reference, so these writes change the device's own settings. They
        // come before core.initialize() and match the display mode offered by the adapter.
        VideoSettings& mode = device.current_mode();
        mode.window_mode = true;
        mode.width = kDrawWidth;
        mode.height = kDrawHeight;
    }
    {
        // The inner scope destroys the core while the device is still installed.
        RenderCore core;
        RenderCore::set_instance(&core);
        install_model_data_reader();
        install_model_context_hook();
        install_model_element_drawing();
        done = done && core.initialize();
        // The core can initialize without its shader package, so that is checked separately before
        // any drawing.
        if (done && !core.shader_set()->loaded()) done = log_error("Can't load the shader package");
        done = done && draw_model(core, name, distance, scene_name);
        // Model and light data are cleared while the reader, hook and drawing instances are still
        // installed. This also covers a record left behind when draw_model returned early.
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
    // Runs after the light sets are released and while the repository is still the installed
    // instance.
    objects.release_all();
    ObjectRepository::set_instance(nullptr);
    ScriptVariableStore::set_instance(nullptr);
    return done;
}

}  // namespace content_tool
