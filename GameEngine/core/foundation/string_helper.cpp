/*
 * Gathers names from the resource database or the current scene and picks out those that contain a
 * given text. A caller first has a list filled for one group, then passes it to the matcher along
 * with the typed text. Both sources are optional singletons: while one is not installed it adds no
 * names, and listing a known group still succeeds.
 */
#include "core/foundation/string_helper.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"

namespace StringHelper {

namespace {

constexpr int32_t kParticleKind = 0;
constexpr int32_t kModelKind = 1;

void append_name(NameList& list, const char* name) {
    Name128 entry;
    entry.assign(name);
    list.append(entry);
}

// Every resource of an extension over all folders, in database order.
void append_resource_names(const char* extension, NameList& list) {
    FileResources* resources = FileResources::instance();
    if (!resources) return;
    int32_t count = resources->count(extension, "");
    for (int32_t i = 0; i < count; ++i) {
        const char* name = resources->resource_name(resources->handle_at(extension, i, ""));
        if (name) append_name(list, name);
    }
}

void append_object_names(int32_t kind, NameList& list) {
    SceneNames* names = SceneNames::instance();
    if (!names) return;
    int32_t count = names->object_count(kind);
    for (int32_t i = 0; i < count; ++i) append_name(list, names->object_name(kind, i).c_str());
}

bool is_separator(char c) {
    // strchr also finds the terminating zero, so it is excluded first; otherwise a name that ends
    // with the matched text would count as followed by a separator.
    return c != '\0' && std::strchr(" #&+-;_|~", c) != nullptr;
}

// Points into the searched list, which must stay unchanged until the names have been copied out.
struct Match {
    const Name128* name;
    size_t position;
};

}  // namespace

bool list_names(int32_t group, NameList& list) {
    // Emptied before the group is looked at, so an unknown group also leaves an empty list.
    list.free();
    switch (group) {
        case kModelResources:
            append_resource_names(".mh4", list);
            if (SceneNames* names = SceneNames::instance()) names->append_npc_randomization_names(list);
            return true;
        case kEffectResources:
            append_resource_names(".effect", list);
            return true;
        case kAnimationResources:
            append_resource_names(".ani4", list);
            return true;
        case kSceneModels:
            append_object_names(kModelKind, list);
            return true;
        case kSceneParticles:
            append_object_names(kParticleKind, list);
            return true;
        default:
            return log_error("StringHelper: Group NOT supported");
    }
}

bool find_matching_names(const NameList& list, NameList& out, const char* text, int32_t limit) {
    if (!text) {
        out.free();
        return log_error("StringHelper: no text to match");
    }
    size_t text_length = std::strlen(text);
    bool exact = false;
    std::vector<Match> matches;
    for (const Name128& name : list) {
        const char* found = std::strstr(name.c_str(), text);
        if (!found) continue;
        size_t position = static_cast<size_t>(found - name.c_str());
        if (name == text) {
            // The exact name displaces the first later match, so it is offered
            // even when the list is full.
            exact = true;
            auto later = std::find_if(matches.begin(), matches.end(),
                                      [position](const Match& m) { return m.position > position; });
            if (later != matches.end()) *later = {&name, position};
            continue;
        }
        // Looks just past the first occurrence. With the text "wolf" and limit -1, "wolf_old" is
        // skipped while "wolfpack" and "wolf" stay.
        if (limit < 0 && is_separator(found[text_length])) continue;
        if (limit <= 0 || matches.size() < static_cast<size_t>(limit)) matches.push_back({&name, position});
    }
    // Stable, so names matching at the same position keep their list order. The limit was applied
    // before this sort: with limit 2 and matches met at positions 5, 3 and 0, the result holds
    // those at 3 and 5.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Match& a, const Match& b) { return a.position < b.position; });
    // Built aside, so that the list may also be the result.
    NameList result;
    for (const Match& match : matches) result.append(*match.name);
    out = std::move(result);
    return exact;
}

}  // namespace StringHelper
