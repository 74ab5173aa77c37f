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

#include "content_tool/content_tool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/file_resources.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "platform/gfx/adapter_description.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/system/paths.h"

namespace content_tool {

void set_adapter(uint32_t max_size) {
    platform::AdapterDescription adapter = platform::default_adapter_description("content-tool");
    platform::DeviceCaps& caps = adapter.device_type(platform::kDeviceTypeHal).caps;
    caps.max_texture_width = max_size;
    caps.max_texture_height = max_size;
    platform::gfx_environment().set_adapters({adapter});
}

}  // namespace content_tool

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

// What a verb is given: the positional arguments (the verb, the folder, then
// its own) and the options.
struct Invocation {
    Logger& logger;
    const GamePaths& paths;
    FileResources& resources;
    const std::vector<std::string>& arguments;
    uint32_t max_size;
    const std::string& write_folder;
    float draw_distance;
    const std::string& scene_name;
};

struct Verb {
    const char* name;
    size_t min_arguments;  // with the verb and the folder
    size_t max_arguments;
    bool reads_packages;  // a clip is a loose file: the packages are not read for it
    bool (*run)(const Invocation& in);
};

const Verb kVerbs[] = {
    {"list", 2, 2, true,
     [](const Invocation& in) {
         content_tool::list(in.resources.database());
         // A listing of content some of whose parts were refused is no success.
         return in.resources.database().refused_parts() == 0;
     }},
    {"cat", 4, 5, true, [](const Invocation& in) { return content_tool::cat(in.resources, in.arguments); }},
    {"text", 4, 4, true, [](const Invocation& in) { return content_tool::text(in.arguments); }},
    {"texture", 3, 3, true,
     [](const Invocation& in) {
         return content_tool::load_texture(in.logger, in.max_size, in.arguments[2].c_str());
     }},
    {"model", 3, 3, true,
     [](const Invocation& in) {
         if (in.draw_distance > 0.0f)
             return content_tool::draw_model_frame(in.arguments[2].c_str(), in.draw_distance, in.scene_name);
         return content_tool::load_model(in.arguments[2].c_str(), in.write_folder);
     }},
    {"sound", 4, 4, true,
     [](const Invocation& in) {
         return content_tool::show_sound(in.resources.database(), in.arguments[2].c_str(),
                                         in.arguments[3].c_str());
     }},
    {"movie", 3, 3, false,
     [](const Invocation& in) { return content_tool::show_movie(in.paths, in.arguments[2].c_str()); }},
    {"dialog", 3, 3, true,
     [](const Invocation& in) { return content_tool::show_dialog(in.arguments[2].c_str()); }},
    {"quest", 3, 3, true,
     [](const Invocation& in) { return content_tool::show_quest(in.arguments[2].c_str()); }},
    {"actions", 3, 3, true,
     [](const Invocation& in) { return content_tool::show_screen_actions(in.arguments[2].c_str()); }},
};

const Verb* find_verb(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return nullptr;
    for (const Verb& verb : kVerbs) {
        if (arguments[0] == verb.name && arguments.size() >= verb.min_arguments &&
            arguments.size() <= verb.max_arguments) {
            return &verb;
        }
    }
    return nullptr;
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
    const Verb* verb = find_verb(arguments);
    const bool drawing = draw_distance > 0.0f;
    if (!verb || (drawing && (std::strcmp(verb->name, "model") != 0 || !write_folder.empty())) ||
        (!drawing && !scene_name.empty())) {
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

    const Invocation invocation{
        logger,       paths,         resources, arguments, static_cast<uint32_t>(max_size),
        write_folder, draw_distance, scene_name};
    const bool done = (!verb->reads_packages || resources.initialize()) && verb->run(invocation);

    print_logged_errors(logger);
    FileResources::set_instance(nullptr);
    GamePaths::set_instance(nullptr);
    Logger::set_instance(nullptr);
    return done ? 0 : 1;
}
