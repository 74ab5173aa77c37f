/*
 * Keeps a run's paths in one table of texts, where callers store the lower slots and the rest are
 * composed from them. A fixed list of rows says how each derived slot is built: a row is a series
 * of steps that append slot texts or fixed names to a path, or change its last component. Storing
 * a slot runs the whole list again, so derived texts follow their sources at once. Rows read the
 * live table in list order, so a row must come after the rows whose slots it uses.
 */
#include "core/foundation/game_paths.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/foundation/file_path.h"
#include "core/foundation/logger.h"

namespace {

// One step of a derived slot's composition, applied to a path in order.
struct Step {
    // The kind decides which field is read: kSlot and kGlueSlot use slot, kDropExtension uses
    // neither, and the others use text.
    enum Kind {
        kSlot,           // the components of a slot's text
        kText,           // fixed components
        kExtension,      // replace the last component's extension
        kDropExtension,  // cut the last component's extension
        kSuffix,         // append to the last component
        kGlueSlot,       // a slot's text as part of one glued component
        kGlueText,       // fixed text as part of one glued component
    };
    Kind kind;
    int32_t slot;
    // Kept as a bare pointer and read again on each rebuild, so it must point to text that lives
    // as long as the program, such as a literal.
    const char* text;
};

Step slot(int32_t n) {
    return {Step::kSlot, n, nullptr};
}
Step text(const char* t) {
    return {Step::kText, 0, t};
}
Step ext(const char* e) {
    return {Step::kExtension, 0, e};
}
Step drop_ext() {
    return {Step::kDropExtension, 0, nullptr};
}
// Unlike ext, this leaves a dot in the name alone: "a.b" with the suffix ".jpg" becomes "a.b.jpg"
// instead of losing ".b".
Step suffix(const char* s) {
    return {Step::kSuffix, 0, s};
}
Step glue(int32_t n) {
    return {Step::kGlueSlot, n, nullptr};
}
Step glue(const char* t) {
    return {Step::kGlueText, 0, t};
}

struct Composition {
    int32_t slot;
    std::vector<Step> steps;
};

// The log files of a run come as a main log and one file per channel.
const char* const kLogSuffixes[] = {"_error",  "_script",    "~ Script Log", "_quest",
                                    "_dialog", "_animation", "_system",      "_resource"};

// Every derived slot in ascending order, so that a composition may use any
// lower derived slot.
std::vector<Composition> make_compositions() {
    // Long paths grow through several rows. Slot 63, for example, starts from slot 30, gains
    // ".export" in row 50, "scenes" in row 54 and slot 6 in row 59, then takes slot 11 with the
    // extension ".ms4". A change to row 50 therefore moves all the rows from 54 to 65.
    std::vector<Composition> rows = {
        {43, {slot(1)}},
        {44, {slot(2)}},
        {45, {slot(3), text("Bellcrane"), slot(4)}},
        {46, {slot(43), text("data.txt")}},
        {47, {slot(33), slot(38)}},
        {48, {slot(31), slot(37)}},
        {49, {slot(31), text("data"), slot(36)}},
        {50, {slot(30), text(".export")}},
        {51, {slot(30), text(".particles")}},
        {52, {slot(51), text("source")}},
        {53, {slot(51), text("export")}},
        {54, {slot(50), text("scenes")}},
        {55, {slot(50), text("models")}},
        {56, {slot(50), text("physics")}},
        {57, {slot(50), text("textures")}},
        {58, {slot(50), text("animations")}},
        {59, {slot(54), slot(6)}},
        {60, {slot(55), slot(6)}},
        {61, {slot(57), slot(6)}},
        {62, {slot(58), slot(6)}},
        {63, {slot(59), slot(11), ext(".ms4")}},
        {64, {slot(60), slot(7), ext(".mx4")}},
        {65, {slot(62), slot(10), ext(".ani4")}},
        {66, {slot(30), text(".texture"), text("default")}},
        {67, {slot(30), text(".texture"), text("locales"), slot(22)}},
        {68, {slot(30), text(".texture"), text("platforms"), slot(25)}},
        {69, {slot(30), text(".sound"), text("effect")}},
        {70, {slot(30), text(".sound"), text("ambient")}},
        {71, {slot(30), text(".sound"), text("voice"), slot(23)}},
        {72, {slot(30), text(".sound"), text("music")}},
        {73, {slot(30), text(".movie"), text("default")}},
        {74, {slot(30), text(".movie"), text("locales"), slot(22)}},
        {75, {slot(30), text(".script")}},
        {76, {slot(30), text(".text")}},
        {77, {slot(76), text("globals")}},
        {78, {slot(76), text("locales"), slot(22)}},
        {79, {slot(76), text("locales"), slot(24)}},
        {80, {slot(76), text("quests")}},
        {81, {slot(76), text("dialogs")}},
        {82, {slot(76), text("animation"), text("map")}},
        {83, {slot(76), text("animation"), text("rules")}},
        {84, {slot(30), text(".data")}},
        {85, {slot(84), text("lightset")}},
        {86, {slot(84), text("sky")}},
        {87, {slot(84), text("material")}},
        {88, {slot(84), text("waypoint")}},
        {89, {slot(84), text("actions")}},
        {90, {slot(76), text("setup"), text("rain")}},
        {91, {slot(45), text("setup.ini")}},
        {92, {slot(30), text("game.ini")}},
        {93, {slot(30), text("user.ini")}},
        {94, {slot(30), text("tools.ini")}},
        {95, {slot(30), text("sf_surface.ini")}},
        {96, {slot(30), text("font.ini")}},
        {97, {slot(30), text("console.ini")}},
        {98, {slot(30), text("save")}},
        {99, {slot(98), slot(26), suffix(".jpg")}},
        {100, {slot(45), text("save")}},
        {101, {slot(100), slot(26), suffix(".jpg")}},
        {102, {slot(86), slot(11), ext(".rmap")}},
        {103, {slot(44), slot(0)}},
        {104, {slot(45), slot(0)}},
        {105, {slot(45), text("log"), slot(0), ext(".log")}},
    };

    // Channel logs keep the main log's name with the suffix before ".log".
    int32_t next = 106;
    // With "game.exe" in slot 0 the main log is "game.log", and the first channel, slot 106,
    // becomes "game_error.log". The eight suffixes fill slots 106 to 113, so their order fixes
    // which slot a channel gets.
    for (const char* log_suffix : kLogSuffixes) {
        rows.push_back({next++, {slot(105), drop_ext(), suffix(log_suffix), ext(".log")}});
    }
    // An extension step works on the component that is last when it runs, so the first ".log" goes
    // to slot 0's name and the second to the closing "backup".
    rows.push_back({114,
                    {slot(45), text("log"), slot(0), ext(".log"), text("backup"), slot(42), text("backup"),
                     ext(".log")}});
    // The eight backup channels take 115 to 122. Adding a suffix would run into slot 114 above and
    // slot 123 below, so those numbers would have to move too.
    next = 115;
    for (const char* log_suffix : kLogSuffixes) {
        rows.push_back({next++, {slot(114), drop_ext(), suffix(log_suffix), ext(".log")}});
    }

    // Appended last to keep the ascending order. Rows 129 and 132 build on 128 and 131 just before
    // them.
    std::vector<Composition> tail = {
        {123, {slot(44), slot(12)}},
        {124, {slot(45), text("device.xml")}},
        {125, {slot(45), text("log.pak")}},
        {126, {slot(45), text("video.dat")}},
        {127, {slot(45), text(".log"), text("shader"), slot(13)}},
        {128, {slot(45), text(".log"), text("var"), slot(21)}},
        {129, {slot(128), suffix("__value.xml")}},
        {130, {slot(45), text(".log"), glue(6), glue("_"), glue(7), glue("_"), glue(10), glue(".cam")}},
        {131, {slot(44), text(".shaders")}},
        {132, {slot(131), text(".recompile.txt")}},
        {133, {slot(30), text(".version")}},
        {134, {slot(1), text(".version")}},
    };
    rows.insert(rows.end(), tail.begin(), tail.end());
    return rows;
}

const std::vector<Composition>& compositions() {
    // Built once, on the first call, and shared by later rebuilds.
    static const std::vector<Composition> rows = make_compositions();
    return rows;
}

std::string compose(const GamePaths& paths, const std::vector<Step>& steps) {
    FilePath path;
    std::string glued;
    bool gluing = false;
    for (const Step& step : steps) {
        bool glue_step = step.kind == Step::kGlueSlot || step.kind == Step::kGlueText;
        // The first ordinary step after a glued run closes it: the collected text goes in as one
        // component before that step acts, and the collector is emptied for a later run.
        if (gluing && !glue_step) {
            path.append(glued.c_str());
            glued.clear();
        }
        gluing = glue_step;
        switch (step.kind) {
            case Step::kSlot:
                path.append(paths.get(step.slot));
                break;
            case Step::kText:
                path.append(step.text);
                break;
            case Step::kExtension:
                path.set_extension(step.text);
                break;
            case Step::kDropExtension:
                path.remove_extension();
                break;
            case Step::kSuffix:
                path.append_suffix(step.text);
                break;
            case Step::kGlueSlot:
                // Glued pieces bypass the path so that no separator comes between them. In row
                // 130, slots 6, 7 and 10 holding "a", "b" and "c" give the single component
                // "a_b_c.cam".
                glued += paths.get(step.slot);
                break;
            case Step::kGlueText:
                glued += step.text;
                break;
        }
    }
    // A run that ends the row, as in row 130, has no following step to close it.
    if (gluing) path.append(glued.c_str());
    return path.build();
}

}  // namespace

// Stores two defaults directly, without a rebuild, so the derived slots are first composed by a
// later set or rebuild.
GamePaths::GamePaths() {
    slots_[kDebugLanguage].assign("ru");
    slots_[kExecutableDrive].assign("r:\\");
}

void GamePaths::set(int32_t slot, const char* text) {
    if (slot < 0 || slot >= kSlotCount) {
        log_error("GamePaths: can't set path slot [%i]: no such slot", slot);
        return;
    }
    // Text stored in a derived slot, 43 or above, does not last: the rebuild on the next line
    // composes that slot anew.
    slots_[slot].assign(text);
    rebuild();
}

void GamePaths::set_formatted(int32_t slot, const char* format, ...) {
    // Zeroed so that a null format stores an empty text. Longer output is cut to 2047 characters
    // here, before the slot's own limit applies. Formatting into a local buffer also lets the
    // arguments come from get, since they are read before any slot changes.
    char buffer[2048] = {};
    va_list args;
    va_start(args, format);
    if (format) std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    set(slot, buffer);
}

void GamePaths::set_from_path(int32_t slot, const FilePath& path) {
    set(slot, path.build().c_str());
}

const char* GamePaths::get(int32_t slot) const {
    if (slot < 0 || slot >= kSlotCount) return "";
    return slots_[slot].c_str();
}

void GamePaths::rebuild() {
    // Each text is composed in full before its slot is assigned, and later rows then read the new
    // value. The row's slot number is not checked here; the highest, 134, is the last one that
    // kSlotCount allows.
    for (const Composition& row : compositions()) slots_[row.slot].assign(compose(*this, row.steps));
}
