// INI files: parsed normally and forced into one store, then written. A
// written store reads back to the same values, but for the one exception of
// the format (a value with a tab and no blank is cut at the tab), values too
// long for a line once the name and its padding are in front, and names cut
// to fit the name's 127 characters (a cut name may end in blanks, which the
// reader then drops).

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/ini_file.h"
#include "fuzz_target.h"

namespace {

// Values this long always fit a line after the longest name.
constexpr size_t kLongestCheckedValue = 800;
constexpr size_t kLongestName = Name128::kCapacity - 1;

std::string written(const IniFile& ini) {
    MemoryStream stream;
    if (ini.write_all(stream) < 0) fuzz_fault("a parsed store can't be written");
    return stream_text(stream);
}

const IniVariable* find_variable(const IniFile& ini, const char* category, const char* name) {
    for (int32_t c = 0; c < ini.category_count(); ++c) {
        if (std::strcmp(ini.category(c).name(), category) != 0) continue;
        for (int32_t v = 0; v < ini.category(c).variable_count(); ++v) {
            if (std::strcmp(ini.category(c).variable(v).name(), name) == 0)
                return &ini.category(c).variable(v);
        }
    }
    return nullptr;
}

void check_values_read_back(const IniFile& ini, const IniFile& again) {
    for (int32_t c = 0; c < ini.category_count(); ++c) {
        const IniCategory& category = ini.category(c);
        for (int32_t v = 0; v < category.variable_count(); ++v) {
            const IniVariable& variable = category.variable(v);
            const char* value = variable.value();
            if (variable.locked() || !value || !*value || std::strchr(value, '\t') ||
                std::strlen(value) > kLongestCheckedValue || std::strlen(variable.name()) >= kLongestName)
                continue;
            const IniVariable* read_back = find_variable(again, category.name(), variable.name());
            if (!read_back || !read_back->value() || std::strcmp(read_back->value(), value) != 0)
                fuzz_fault("a written INI value reads back different");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    IniFile forced;
    forced.parse(input.stream(), true);
    forced.parse(input.stream(), false);
    written(forced);

    IniFile ini;
    ini.parse(input.stream(), false);
    const std::string text = written(ini);
    MemoryStream stream;
    stream.wrap(text.data(), static_cast<int32_t>(text.size()));
    IniFile again;
    again.parse(stream, false);
    check_values_read_back(ini, again);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    IniFile ini;
    IniCategory& video = ini.get_category("video");
    video.set_comment("Screen settings\nof the game");
    video.get_variable("width", false).set_string("1024");
    video.get_variable("fullscreen", false).set_bool(true);
    IniVariable& quality = video.get_variable("quality", false);
    const char* const levels[] = {"low", "medium", "high"};
    quality.list_enum_values(levels, 1, 3);
    IniCategory& game = ini.get_category("game");
    game.get_variable("start_quest", false).set_string("intro quest ; with a semicolon");
    game.get_variable("empty", false);
    game.get_variable("locked", true).set_string("never written");
    MemoryStream stream;
    ini.write_all(stream);
    return {stream_text(stream), "[a]\nb=c\n[a]\r\nb = d ; note\n=\n[\nx\n"};
}
