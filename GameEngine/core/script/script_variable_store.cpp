/*
 * Builds, saves, loads and restores the trees of script variables, and holds a separate list of
 * temporary root nodes. A template merges resources into its tree or lets a single file replace
 * the contents. Saving gathers the marked nodes and writes a count followed by path and value
 * pairs; loading and checking share one reader of that layout and differ in what they do with each
 * value. Loading needs the tree to exist first, since saved values go into nodes already there.
 * The store pairs a globals template with a locales one, tells which of them holds a node, and can
 * reset that node from a freshly initialized template.
 */
#include "core/script/script_variable_store.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/foundation/code_page.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"

namespace {

// Least bytes of one saved entry: the path length and the type.
constexpr int32_t kMinSavedEntrySize = 4 + 4;

// The name must have a descriptor, because the lookup's result is dereferenced at once.
const DataManagerDescriptor& descriptor_of(const char* manager) {
    return *find_data_manager_descriptor(manager);
}

// Borrows the node, so the tree must not change while a list of entries is in use.
struct SavedEntry {
    const ScriptVariable* node;
    std::string path;
};

// Marked nodes below a node, depth first, each with its path from the first
// level below the root. The root has no path and a path too long to be read
// back cannot be loaded: neither is saved, so one of them does not make the
// whole section fail.
void collect_marked(const ScriptVariable& node, const std::string& path, std::vector<SavedEntry>& out) {
    if (node.saved() && !path.empty()) {
        if (path.size() > ScriptVariable::kMaxPathLength)
            log_error("Variable path [%.64s...] is too long to save", path.c_str());
        else
            out.push_back({&node, path});
    }
    // Children are visited even when their parent is unmarked or was skipped.
    for (int32_t i = 0; i < node.child_count(); ++i) {
        const ScriptVariable& child = node.child(i);
        // The root's name stays out of the path: a child "a" with a child "b" gives "a" and "a.b",
        // the form that test and find take when called on the root.
        collect_marked(child, path.empty() ? std::string(child.name()) : path + "." + child.name(), out);
    }
}

ScriptVariable* globals_root(const char* path) {
    ScriptVariableStore* store = ScriptVariableStore::instance();
    ScriptVariable* root = store ? store->globals().tree() : nullptr;
    if (!root) log_error("\n\nCan't find script variable [%s.%s]", "globals", text_or_empty(path));
    return root;
}

// Reads the saved entries' count and paths; read_value reads an entry's value
// by its path and answers its bytes, or nothing to refuse the whole section.
template <typename ReadValue>
int32_t read_saved_entries(const char* title, DataStream& stream, ReadValue read_value_of) {
    int32_t total = 0;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, count))) {
        log_error("Can't read [%s] saved variables", title);
        return total;
    }
    // Keeps a damaged count from driving the loop: with 20 bytes left, 20 / 8 allows at most 2
    // entries.
    if (count < 0 || count > stream.remaining() / kMinSavedEntrySize) {
        log_error("[%s] saved variables claim %i entries", title, count);
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::string path;
        if (!add_count(total, read_text32(stream, path, ScriptVariable::kMaxPathLength))) {
            log_error("[%s] saved variable %i has a damaged path", title, i + 1);
            return -1;
        }
        // The callback must consume the value even when it has no use for it, or the next path
        // would be read from the wrong place.
        const std::optional<int32_t> result = read_value_of(path);
        if (!result) return -1;
        if (!add_count(total, *result)) {
            log_error("[%s] saved variable [%s] has a damaged value", title, path.c_str());
            return total;
        }
    }
    return total;
}

}  // namespace

// ---- Templates

ScriptVariableTemplate::ScriptVariableTemplate(const char* manager)
    : DescribedDataManager(descriptor_of(manager)) {}

ScriptVariableTemplate::~ScriptVariableTemplate() = default;

// Makes the tree on first use. Until then, and again after release(), tree_ is null, which saving,
// loading and writing treat as an error.
ScriptVariable& ScriptVariableTemplate::root() {
    if (!tree_) tree_ = std::make_unique<ScriptVariable>("root");
    return *tree_;
}

int32_t ScriptVariableTemplate::read_resource(DataStream& stream, const char* name, uint32_t flags) {
    int32_t total = 0;
    std::string attach_path;
    ScriptVariable scratch;
    // The path comes before the record in the stream. The record is read into a scratch node, so
    // damaged data is refused before the tree is touched.
    if (!add_count(total, read_text16(stream, attach_path, ScriptVariable::kMaxPathLength)) ||
        !add_count(total, scratch.read_record(stream))) {
        log_error("Can't read script variables data from variable resource [%s]", text_or_empty(name));
        return -1;
    }
    // Only the attach path is lowered; the names inside the record stay as they were read.
    for (char& c : attach_path) c = lower_1251(c);
    // Nonzero flags select update mode, in which values that scripts have marked survive the
    // merge.
    if (!root().merge(attach_path.c_str(), scratch, flags != 0)) {
        log_error("Fail, while attach variable [%s] data", scratch.name());
        return -1;
    }
    return total;
}

int32_t ScriptVariableTemplate::export_resource(DataStream& /*stream*/, const char* /*name*/) {
    return 0;
}

int32_t ScriptVariableTemplate::read_single_file(DataStream& stream, const char* name, uint32_t flags) {
    if (flags != 0) return -1;
    ScriptVariable& tree = root();
    // The old contents go before the read, so a failed read does not bring them back.
    tree.clear();
    const int32_t result = tree.read_record(stream);
    if (result < 0) log_error("Can't read single-file variables [%s] data", text_or_empty(name));
    return result;
}

int32_t ScriptVariableTemplate::write_single_file(DataStream& stream, const char* name) {
    if (!tree_) {
        log_error("Can't write single data package to %s: Create first", text_or_empty(name));
        return -1;
    }
    // An estimate of 64 bytes per node below the root. The product is 64-bit because 33554432
    // nodes would already give 2147483648, one more than INT32_MAX.
    const int64_t room = 64 * static_cast<int64_t>(tree_->count_descendants());
    stream.reserve(room > INT32_MAX ? INT32_MAX : static_cast<int32_t>(room));
    return tree_->write_record(stream);
}

bool ScriptVariableTemplate::compile(const char* /*source_path*/) {
    variable_kind();
    return false;
}

bool ScriptVariableTemplate::initialize() {
    return DataManager::initialize();
}

void ScriptVariableTemplate::release() {
    tree_.reset();
}

int32_t ScriptVariableTemplate::save_variables(DataStream& stream) const {
    if (!tree_) {
        log_error("[%s] data not created", title());
        return -1;
    }
    // Collected before anything is written, because the count comes first and must leave out the
    // nodes that collect_marked skips. With no marked nodes the section is just a count of 0.
    std::vector<SavedEntry> entries;
    collect_marked(*tree_, std::string(), entries);
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(entries.size())))) return total;
    for (const SavedEntry& entry : entries) {
        if (!add_count(total, write_text32(stream, entry.path))) return total;
        if (!add_count(total, entry.node->write_value(stream))) return total;
    }
    return total;
}

int32_t ScriptVariableTemplate::load_variables(DataStream& stream) {
    if (!tree_) {
        log_error("[%s] data not created", title());
        return -1;
    }
    return read_saved_entries(
        title(), stream, [this, &stream](const std::string& path) -> std::optional<int32_t> {
            // Unlike find, test reports nothing, so a variable that has since been removed gets
            // only the message below. Its value is read into a scratch node to move the stream on
            // to the next entry.
            if (!tree_->test(path.c_str())) {
                log_error("Variable format changed: Ignoring deleted variable [%s]", path.c_str());
                ScriptVariable scratch;
                return scratch.read_value(stream);
            }
            ScriptVariable* node = tree_->find(path.c_str());
            if (!node) {
                log_error("Can't find saved variable [%s]. Data format is changed until last save",
                          path.c_str());
                return std::nullopt;
            }
            // The saved value replaces the resource's and stays marked.
            node->set_saved(false);
            // read_value leaves a marked node's value alone, so the mark has to be off during the
            // read. If a path occurs twice, the later value therefore wins.
            const int32_t result = node->read_value(stream);
            node->set_saved(true);
            return result;
        });
}

// Reads through the whole section without touching the tree, so it works before one exists and
// does not notice paths the tree lacks.
int32_t ScriptVariableTemplate::check_variables(DataStream& stream) const {
    return read_saved_entries(title(), stream, [&stream](const std::string&) -> std::optional<int32_t> {
        ScriptVariable scratch;
        return scratch.read_value(stream);
    });
}

bool ScriptVariableTemplate::find_text(const char* category, const char* name, std::string& out) const {
    if (!tree_ || !category || !name) return false;
    const std::string path = std::string(category) + "." + name;
    // Tested first so that a missing text is a quiet false; out changes only on success.
    if (!tree_->test(path.c_str())) return false;
    const ScriptVariable* node = tree_->find(path.c_str());
    if (!node) return false;
    out = node->get_string();
    return true;
}

// ---- Store

ScriptVariableStore::ScriptVariableStore()
    : globals_(std::make_unique<ScriptGlobals>()), locales_(std::make_unique<ScriptLocales>()) {}

ScriptVariableStore::~ScriptVariableStore() {
    free_temp_roots();
}

// The array holds plain pointers, so each root is deleted by hand. Pointers obtained from
// temp_root are dead afterwards.
void ScriptVariableStore::free_temp_roots() {
    for (ScriptVariable* root : temp_roots_) delete root;
    temp_roots_.free();
}

// Numbers are 1-based: with 3 roots, 1 to 3 map to slots 0 to 2, and 0 or 4 gives null.
ScriptVariable* ScriptVariableStore::temp_root(int32_t number) const {
    if (number < 1 || number > temp_roots_.count()) return nullptr;
    return temp_roots_[number - 1];
}

bool ScriptVariableStore::create_temp_roots(int32_t count) {
    // The old roots go before the count is checked, so a refused count also leaves none.
    free_temp_roots();
    if (count < 0 || count > kMaxTempRoots)
        return log_error("Temporary variable count %i is outside 0 .. %i", count, kMaxTempRoots);
    if (!temp_roots_.resize_exact(count)) return log_error("No room for %i temporary variables", count);
    for (int32_t i = 0; i < count; ++i) {
        Name128 name;
        // Names follow the numbers of temp_root: number 1 is "locales_temp1".
        name.format("locales_temp%i", i + 1);
        temp_roots_[i] = new ScriptVariable(name.c_str());
    }
    return true;
}

// find_path appends to what the path holds, so the prefix is put in before each search. Temporary
// roots are not searched; a node below one gives kNone and an empty path.
VariableHome ScriptVariableStore::locate(const ScriptVariable& node, PathText& path, bool with_prefix) const {
    path.assign(with_prefix ? "globals" : "");
    if (globals_->tree() && globals_->tree()->find_path(node, path)) return VariableHome::kGlobals;
    path.assign(with_prefix ? "locales" : "");
    if (locales_->tree() && locales_->tree()->find_path(node, path)) return VariableHome::kLocales;
    path.clear();
    return VariableHome::kNone;
}

bool ScriptVariableStore::restore_from_resource(ScriptVariable& node) {
    PathText path;
    const VariableHome home = locate(node, path, false);
    if (home == VariableHome::kNone) return false;
    const ScriptVariableTemplate& owner =
        home == VariableHome::kGlobals ? static_cast<ScriptVariableTemplate&>(*globals_) : *locales_;

    // A second template of the same kind is built beside the live one, so the node stays untouched
    // until its source is found. It is freed on return, source included.
    std::unique_ptr<ScriptVariableTemplate> fresh;
    if (home == VariableHome::kGlobals)
        fresh = std::make_unique<ScriptGlobals>();
    else
        fresh = std::make_unique<ScriptLocales>();
    if (!fresh->initialize() || !fresh->tree()) return false;

    // The path starts with the root's own name.
    const char* below_root = path.c_str() + std::strlen(owner.tree()->name());
    // For "root.a.b", skipping the 4 characters of "root" leaves ".a.b", and this step makes it
    // "a.b". The root itself leaves an empty text, which selects the fresh root.
    if (*below_root == '.') ++below_root;
    ScriptVariable* source = *below_root ? fresh->tree()->find(below_root) : fresh->tree();
    if (!source) return false;

    // Clearing first makes every child of the source count as missing, so the merge adds them all
    // back. Update mode skips the value of a marked node, hence copy_values. The node keeps its
    // address, but its former children are freed.
    node.clear();
    node.merge(nullptr, *source, true);
    node.copy_values(*source);
    // The value is the resource's again, so it no longer goes into save games.
    node.set_saved(false);
    return true;
}

bool ScriptVariableStore::get_global_string(const char* path, std::string& out) {
    ScriptVariable* root = globals_root(path);
    // A path that is not there gives false without a report, and out keeps its value.
    if (!root || !root->test(path)) return false;
    ScriptVariable* node = root->find(path);
    if (!node) return false;
    out = node->get_string();
    return true;
}

bool ScriptVariableStore::get_global_bool(const char* path, bool& out) {
    ScriptVariable* root = globals_root(path);
    if (!root || !root->test(path)) return false;
    ScriptVariable* node = root->find(path);
    if (!node) return false;
    out = node->get_bool();
    return true;
}

bool ScriptVariableStore::get_global_float(const char* path, int32_t index, float& out) {
    ScriptVariable* root = globals_root(path);
    if (!root) return false;
    // A 0-based index becomes the 1-based one that child_at_path takes: 0 gives 1, 2 gives 3. The
    // sum is made in 64 bits, so INT32_MAX stays INT32_MAX instead of overflowing.
    const int32_t number =
        static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(index) + 1, INT32_MAX));
    // A negative index means the node at the path itself. There is no test beforehand, so a failed
    // lookup is reported here.
    ScriptVariable* node = index >= 0 ? root->child_at_path(path, number) : root->find(path);
    if (!node) return false;
    out = node->get_float();
    return true;
}
