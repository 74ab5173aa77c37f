/*
 * Parses the package rules text into a PackageRuleList and publishes a chosen rule through the
 * GamePaths slots. Each line goes through read_rule_line, which skips blanks and comments, strips
 * the leading marks, and hands the rest to the package or the mask reader. A mask line joins the
 * last package read, so line order matters. apply_package_rule later takes a rule by index,
 * expands its templates with the languages, platform and part number then in the table, and fills
 * slots 33 to 39.
 */
#include "core/foundation/resource_rules.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/text_checks.h"
#include "core/foundation/text_lines.h"
#include "core/foundation/win_file_stream.h"

namespace {

// The paths-table slots a package rule fills.
constexpr int32_t kRuleBaseFolder = 33;
constexpr int32_t kRuleExtensionBefore = 34;
constexpr int32_t kRuleExtensionAfter = 35;
constexpr int32_t kRuleSource = 36;
constexpr int32_t kRuleTemplate = 37;
constexpr int32_t kRuleFileName = 38;
constexpr int32_t kRuleMask = 39;

constexpr size_t kMaxLine = 1023;
// The longest name kept, one less than the 128 of the Name128 fields.
constexpr size_t kMaxName = 127;

bool is_blank_line(const std::string& line) {
    for (char c : line) {
        if (!is_blank(c)) return false;
    }
    return true;
}

bool syntax_error(const char* format, int32_t index, const std::string& line) {
    return log_error(format, index, line.c_str());
}

bool read_package_definition(const std::string& line, const std::string& kept, int32_t index,
                             PackageRuleList& rules) {
    // Text after the first "]" is ignored. In "[data$.pak]" the bracket is at 10, so the nine
    // characters from 1 on, "data$.pak", become the template.
    size_t close = line.find(']');
    if (close == std::string::npos) {
        return syntax_error("%i: Expected symbol ']' at package definition end: \n--\n%s\n--\n", index, kept);
    }
    PackageRule rule;
    rule.path_template.assign(line.substr(1, close - 1));
    rules.append(std::move(rule));
    return true;
}

// The word in front of the first ".", back to a "+", a blank or the line start;
// only the characters nearest the "." fit the field.
void read_mask(const std::string& line, size_t dot, PackageMaskRule& rule) {
    size_t start = dot;
    while (start > 0 && line[start - 1] != '+' && !is_blank(line[start - 1])) --start;
    size_t length = dot - start;
    if (length > kMaxName) {
        // One message is logged for each character that does not fit: a mask of 130 characters
        // logs three and keeps its last 127.
        for (size_t i = kMaxName; i < length; ++i)
            log_error("Can't add string to start : Out of pre-allocated buffer size");
        start = dot - kMaxName;
        length = kMaxName;
    }
    rule.mask.assign(line.substr(start, length));
    // Counts the unbroken run of "+" right before the mask. For "++tex.dds" the dot is at 5 and
    // the mask starts at 2, so the count is 2.
    size_t plus = start;
    while (plus > 0 && line[plus - 1] == '+') --plus;
    rule.mask_plus_count = static_cast<int32_t>(start - plus);
}

void read_extensions(const std::string& line, size_t dot, PackageMaskRule& rule) {
    // The token ends at the first blank, so an "->" must follow the first extension without a
    // space to be seen.
    size_t end = dot;
    while (end < line.size() && !is_blank(line[end])) ++end;
    std::string token = line.substr(dot, end - dot);
    if (token.size() > kMaxName) token.resize(kMaxName);
    // ".tga->.dds" has its arrow at 4 and splits into ".tga" and ".dds". Without an arrow both
    // fields get the same extension.
    size_t arrow = token.find("->");
    if (arrow == std::string::npos) {
        rule.extension_before.assign(token);
        rule.extension_after.assign(token);
    } else {
        rule.extension_before.assign(token.substr(0, arrow));
        rule.extension_after.assign(token.substr(arrow + 2));
    }
}

// Takes the rest of the line after ">>", trimmed of blanks and line ends. "[++tex]" sets the
// bracket flag, counts two plus signs and stores "tex".
void read_source(const std::string& line, size_t arrows, PackageMaskRule& rule) {
    size_t first = arrows + 2;
    while (first < line.size() && is_blank(line[first])) ++first;
    size_t last = line.size();
    while (last > first && (is_blank(line[last - 1]) || line[last - 1] == '\r' || line[last - 1] == '\n'))
        --last;
    std::string source = line.substr(first, last - first);

    bool count_plus = true;
    if (!source.empty() && source.front() == '[') {
        if (source.size() >= 2 && source.back() == ']') {
            rule.flags |= kMaskRuleBracketed;
            source = source.substr(1, source.size() - 2);
        } else {
            // An opening bracket without its closing one at the end is not a bracketed source: the
            // text is stored as written and the plus count stays 0.
            count_plus = false;
        }
    }
    if (count_plus) {
        size_t plus = 0;
        while (plus < source.size() && source[plus] == '+') ++plus;
        rule.source_plus_count = static_cast<int32_t>(plus);
        // The plus signs are removed after the brackets, so they are counted inside them; what is
        // stored holds neither.
        source.erase(0, plus);
    }
    rule.source.assign(source);
}

bool read_mask_line(const std::string& line, const std::string& kept, int32_t index, int32_t flags,
                    PackageRuleList& rules) {
    // The dot is looked for first, so a line that lacks both the dot and ">>" is reported for the
    // dot. The first dot on the line separates mask and extension.
    size_t dot = line.find('.');
    if (dot == std::string::npos) {
        return syntax_error("%i: Expected symbol '.' at package extension mask definition: \n--\n%s\n--\n",
                            index, kept);
    }
    size_t arrows = line.find(">>");
    if (arrows == std::string::npos) {
        return syntax_error("%i: Expected symbol '>>' at package source definition: \n--\n%s\n--\n", index,
                            kept);
    }
    // A family belongs to the package defined above it.
    if (rules.empty()) {
        return syntax_error(
            "%i: Expected package definition '[' before extension mask definition: \n--\n%s\n--\n", index,
            kept);
    }
    PackageMaskRule rule;
    rule.flags = flags;
    read_mask(line, dot, rule);
    read_extensions(line, dot, rule);
    read_source(line, arrows, rule);
    // The check above guarantees at least one package, so count() - 1 is a valid index.
    rules[rules.count() - 1].masks.append(rule);
    return true;
}

bool read_rule_line(const std::string& kept, int32_t index, PackageRuleList& rules) {
    // An empty line counts as blank, so kept[0] is read only when there is a first character. "#"
    // marks a comment only in the first column.
    if (is_blank_line(kept) || kept[0] == '#') return true;
    std::string line = kept;
    int32_t flags = 0;
    // The marks are taken in this order: "-~" sets both flags (0x6), while after "~" a "-" stays
    // in the text.
    if (!line.empty() && line[0] == '-') {
        flags |= kMaskRuleMinus;
        line.erase(0, 1);
    }
    if (!line.empty() && line[0] == '~') {
        flags |= kMaskRuleTilde;
        line.erase(0, 1);
    }
    // The package reader gets no flags, so marks before a "[" have no effect. The untouched line
    // goes along for the error message.
    if (!line.empty() && line[0] == '[') return read_package_definition(line, kept, index, rules);
    return read_mask_line(line, kept, index, flags, rules);
}

// The text after the last "\" or "/"; the whole text when there is none.
const char* file_name_part(const char* path) {
    // A path that ends in a separator yields an empty name.
    const char* name = path;
    for (const char* c = path; *c; ++c) {
        if (*c == '\\' || *c == '/') name = c + 1;
    }
    return name;
}

}  // namespace

bool read_resource_rules(PackageRuleList& rules) {
    GamePaths* paths = GamePaths::instance();
    const char* path = paths ? paths->get(GamePaths::kRulesFile) : "";
    std::unique_ptr<WinFileStream> file = WinFileStream::open_read(path);
    if (!file) return log_error("Expected game resources rules file at [%s]", path);

    return read_resource_rules(*file, rules);
}

bool read_resource_rules(DataStream& stream, PackageRuleList& rules) {
    TextLines lines;
    lines.read(stream);

    for (int32_t i = 0; i < lines.count(); ++i) {
        std::string kept = lines.line(i);
        // Cut before parsing, so a "." or ">>" past character 1023 counts as missing.
        if (kept.size() > kMaxLine) kept.resize(kMaxLine);
        // Error messages carry this index, which starts at 0.
        if (!read_rule_line(kept, i, rules)) {
            lines.release();
            return false;
        }
    }
    lines.release();
    return true;
}

int32_t apply_package_rule(const PackageRuleList& rules, int32_t index) {
    if (index < 0 || index >= rules.count()) return -100;
    const PackageRule& rule = rules[index];
    // Nothing has been set at this point, so a rule without masks leaves the slots of the previous
    // rule in place.
    if (rule.masks.empty()) return -1;
    GamePaths* paths = GamePaths::instance();
    if (!paths) {
        log_error("Can't apply package rule %i: no paths table", index);
        // A missing paths table gives the same result as a bad index. Both failure values are
        // negative, which keeps them apart from a plus count.
        return -100;
    }
    // Later families of a package only describe its sources.
    const PackageMaskRule& mask = rule.masks[0];

    // A bracketed source switches the base folder from the package folder to the executable's
    // drive.
    paths->set(kRuleBaseFolder,
               paths->get((mask.flags & kMaskRuleBracketed) ? GamePaths::kExecutableDrive
                                                            : GamePaths::kPackageFolderBase));
    // The table is read at each call, so the languages and the part number must be set before the
    // rule is applied; after a change it has to be applied again.
    auto expand = [paths](const char* text) {
        return expand_path_template(
            text, paths->get(GamePaths::kLanguage), paths->get(GamePaths::kVoiceLanguage),
            paths->get(GamePaths::kPlatformName), paths->get(GamePaths::kPackagePart));
    };
    paths->set(kRuleTemplate, expand(rule.path_template.c_str()).c_str());
    paths->set(kRuleFileName, expand(file_name_part(rule.path_template.c_str())).c_str());
    paths->set(kRuleSource, expand(mask.source.c_str()).c_str());
    // The extensions and the mask go in as written: "$", "*", "%" and "#" are not replaced in
    // them.
    paths->set(kRuleExtensionBefore, mask.extension_before.c_str());
    paths->set(kRuleExtensionAfter, mask.extension_after.c_str());
    paths->set(kRuleMask, mask.mask.c_str());
    return mask.mask_plus_count;
}

PathText expand_path_template(const char* path_template, const char* language, const char* second_language,
                              const char* platform_name, const char* part_number) {
    std::string text;
    for (const char* c = text_or_empty(path_template); *c; ++c) {
        const char* replacement = nullptr;
        switch (*c) {
            case '$':
                replacement = language;
                break;
            case '*':
                replacement = second_language;
                break;
            case '%':
                replacement = platform_name;
                break;
            case '#':
                replacement = part_number;
                break;
            default:
                text += *c;
                continue;
        }
        // A null replacement just drops its mark. Inserted text is not scanned again. With
        // language "en" and part "2", "data$_#.pak" becomes "dataen_2.pak".
        if (replacement) text += replacement;
    }
    return PathText(text);
}
