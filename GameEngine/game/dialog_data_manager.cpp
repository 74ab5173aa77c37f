/*
 * Reads dialog files into label lists held by resource records, and tracks the dialogs pushed on
 * each record. Getting a record by name does not read its labels; find_label() loads the header
 * when needed, and read_header() hands the stream to read(). That builds a separate list and puts
 * it in place only on success, so a failed read leaves the record's former labels alone. Pushing
 * and popping work on two things together: the record's list of dialogs and the kPushed bit in the
 * dialog's state.
 */
#include "game/dialog_data_manager.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/foundation/bounded_reader.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_families.h"
#include "core/foundation/string_utils.h"
#include "game/dialog.h"

namespace {

// The smallest records of the file, by which counts are bounded before
// anything is sized.
constexpr int32_t kSmallestDialogCommand = 4 + 2 + 4 + 2;
// An empty phrase takes 13 bytes: one for the name length, four for the delay and four for each of
// its two command counts.
constexpr int32_t kSmallestPhrase = 1 + 4 + 4 + 4;
// Four bytes of phrase count and one of name length.
constexpr int32_t kSmallestLabel = 4 + 1;

// The label list as the record's loaded data.
class DialogLabelData : public X4ResourceData {
public:
    // The list is emptied before its own destructor runs, which would otherwise log that it was
    // never released.
    ~DialogLabelData() override { list.clear(); }
    void release_header() override { list.clear(); }

    DialogList list;
};

// Reads the file's records field by field; the first failure stops it and
// leaves `total` negative.
class DialogReader : public BoundedReader {
public:
    explicit DialogReader(DataStream& stream) : BoundedReader(stream, "dialog") {}

    bool labels(DynamicArray<DialogLabel>& labels) {
        int32_t count = 0;
        if (!sized_count("label", kSmallestLabel, count)) return false;
        return records(labels, "label", count, [this](DialogLabel& label) { return read_label(label); });
    }

private:
    // In the file a label's phrases come before its name, so these reads cannot change places.
    bool read_label(DialogLabel& label) {
        int32_t count = 0;
        if (!sized_count("phrase", kSmallestPhrase, count) ||
            !records(label.phrases, "phrase", count,
                     [this](DialogPhrase& phrase) { return read_phrase(phrase); }))
            return false;
        uint8_t length = 0;
        return value(length) && name("label", length, label.name);
    }

    bool read_phrase(DialogPhrase& phrase) {
        uint8_t length = 0;
        // The chain of && is the file's field order, and it ends at the first failed read.
        return value(length) && name("phrase", length, phrase.name) && value(phrase.delay) &&
               read_commands(phrase.commands, "command") &&
               read_commands(phrase.skip_commands, "skip command");
    }

    bool read_commands(DynamicArray<DialogCommand>& commands, const char* what) {
        int32_t count = 0;
        if (!sized_count(what, kSmallestDialogCommand, count)) return false;
        return records(commands, what, count,
                       [this](DialogCommand& command) { return read_command(command); });
    }

    bool read_command(DialogCommand& command) {
        uint16_t object_length = 0;
        uint16_t argument_length = 0;
        // The object name sits between its own length and the command type, while the argument
        // length comes last, directly before the argument bytes.
        if (!value(command.delay) || !value(object_length) ||
            !name("object", object_length, command.object) || !value(command.type) ||
            !value(argument_length)) {
            return false;
        }
        command.free_argument();
        if (argument_length == 0) return true;
        const int32_t remaining = stream_.remaining();
        // Checked before allocating: an argument of 300 bytes with 120 left in the stream is
        // refused without taking memory.
        if (argument_length > remaining) {
            log_error("Can't read dialog command argument of %u bytes: %i bytes left", argument_length,
                      remaining);
            return refuse();
        }
        // Null text asks for a zeroed block one byte longer than the argument. The read below
        // fills all but that last byte, which stays as the terminator.
        command.set_argument(nullptr, argument_length);
        if (!command.argument) return refuse();
        return bytes(command.argument, static_cast<int32_t>(argument_length));
    }
};

const DataManagerDescriptor& dialog_descriptor() {
    // Looked up on the first call and kept. The result is dereferenced untested, so a descriptor
    // of this name must be registered before the manager is constructed.
    static const DataManagerDescriptor* descriptor = find_data_manager_descriptor("DialogDataManager");
    return *descriptor;
}

}  // namespace

// ---- X4DialogData

X4DialogData::X4DialogData(const char* name)
    : X4ResourceItem(resource_family(kFamilyDialog).descriptor, name) {}

X4DialogData::~X4DialogData() {
    release_data();
    if (dialogs.empty()) return;
    log_resource_error("Resource %s [%s] has lost references to %s(s):", entry.title, name(),
                       entry.object_kind);
    // The record does not own these dialogs, so they are only named in the log and then dropped
    // from the list. Naming them calls into each one, so listed dialogs must still be alive here.
    for (int32_t i = 0; i < dialogs.count(); ++i)
        log_resource(" [%i]->%s", i, dialogs[i] ? dialogs[i]->get_name() : "NULL");
    dialogs.free();
}

int32_t X4DialogData::read(DataStream& stream, const char* name) {
    auto data = std::make_unique<DialogLabelData>();
    DialogReader reader(stream);
    if (!reader.labels(data->list.labels)) {
        log_error("Can't read dialog DATA");
        // Everything read so far goes with the list.
        data.reset();
        log_error("Can't read dialog [%s]", text_or_empty(name));
        // Callers tell failure by the sign, so -1 stands in should the total not be negative.
        return reader.total < 0 ? reader.total : -1;
    }
    // Label pointers handed out earlier by find_label() die here. The call also clears
    // kResourceHeaderLoaded, which read() itself does not set again.
    release_data();
    entry.data = std::move(data);
    return reader.total;
}

int32_t X4DialogData::read_header(MemoryStream& stream) {
    return read(stream, name());
}

void X4DialogData::release_data() {
    // The cast relies on entry.data holding a DialogLabelData, the type read() stores there.
    if (auto* data = static_cast<DialogLabelData*>(entry.data.get())) data->list.clear();
    entry.data.reset();
    // With the flag cleared, the next find_label() loads the header again.
    entry.flags &= ~kResourceHeaderLoaded;
}

const DialogList* X4DialogData::labels() const {
    const auto* data = static_cast<const DialogLabelData*>(entry.data.get());
    return data ? &data->list : nullptr;
}

Dialog* X4DialogData::create_dialog(Scene* scene, const char* label) {
    if (entry.has(kResourceUnavailable)) {
        entry.report("resource is invalid");
        return nullptr;
    }
    // The label is passed on unchecked, and this function does not list the dialog on the record;
    // that is the work of push_instance().
    return new Dialog(this, scene, label);
}

const DialogLabel* X4DialogData::find_label(const char* label) {
    const char* wanted = text_or_empty(label);
    // The flag keeps loaded data from being read again. The labels are tested as well, because
    // they are dereferenced below. The label found points into the record's list and lasts until
    // release_data().
    if ((!entry.has(kResourceHeaderLoaded) && !load_header()) || !labels()) {
        log_error("Can't find dialog [%s]. Full request name is [%s.%s]", name(), name(), wanted);
        return nullptr;
    }
    const DialogLabel* found = find_by_name_sorted(*labels(), wanted);
    if (!found) log_error("Can't find dialog label [%s] in dialog [%s]", wanted, name());
    return found;
}

bool X4DialogData::push_instance(Dialog& dialog) {
    // Every refusal comes before the first change, so a failed push leaves both the list and the
    // dialog's state as they were.
    if (dialog.state & Dialog::kPushed)
        return entry.report("Can't push %s [%s] twice", entry.object_kind, dialog.get_name());
    if (entry.has(kResourceUnavailable) && !entry.has(kResourceUsableWithoutFiles)) {
        log_resource_error("Can't push %s: resourse [%s] is invalid", entry.title, name());
        return entry.report("Can't push %s [%s] instance to repository", entry.object_kind,
                            dialog.get_name());
    }
    // The list is searched although the mark was clear: a second entry for the same dialog would
    // outlive its pop, which removes just the first match.
    for (const Dialog* listed : dialogs) {
        if (listed != &dialog) continue;
        log_resource_error("Can't push %s [%s] to %s [%s]: Already registered", entry.object_kind,
                           dialog.get_name(), entry.title, name());
        return entry.report("Can't push %s [%s] instance to repository", entry.object_kind,
                            dialog.get_name());
    }
    // A list that cannot grow only loses the reference: the dialog still plays.
    dialogs.append(&dialog);
    dialog.state |= Dialog::kPushed;
    return true;
}

bool X4DialogData::pop_instance(Dialog& dialog) {
    if (!(dialog.state & Dialog::kPushed))
        return entry.report("Can't pop %s [%s]: push first", entry.object_kind, dialog.get_name());
    for (int32_t i = 0; i < dialogs.count(); ++i) {
        if (dialogs[i] != &dialog) continue;
        // The last entry moves into this slot, so going on with the loop would skip it; the
        // function returns at once instead.
        dialogs.remove_at(i);
        dialog.state &= ~Dialog::kPushed;
        return true;
    }
    log_resource_error("Can't delete %s [%s] from %s references list [%s]", entry.object_kind,
                       dialog.get_name(), entry.title, name());
    // A nameless dialog is the one a failed list growth could not take.
    if (std::strcmp(entry.object_kind, "dialog") == 0 && !*dialog.get_name()) {
        dialog.state &= ~Dialog::kPushed;
        return true;
    }
    return entry.report("Can't pop %s [%s] instance from repository", entry.object_kind, dialog.get_name());
}

// ---- DialogDataManager

DialogDataManager::DialogDataManager() : DescribedDataManager(dialog_descriptor()) {}

DialogDataManager::~DialogDataManager() = default;

int32_t DialogDataManager::read_resource(DataStream& /*stream*/, const char* /*name*/, uint32_t /*flags*/) {
    return -1;
}

bool DialogDataManager::compile(const char* source_path) {
    log_error("dialog compilation NOT possible in game");
    // The result of log_error() is returned directly, which logs and fails in one statement.
    return log_error("Fail to compile dialog data from file [%s]", text_or_empty(source_path));
}

bool DialogDataManager::initialize() {
    return true;
}

void DialogDataManager::release() {
    // Records from get_data() and labels from find_label() must not be used after this.
    clear();
}

X4DialogData* DialogDataManager::get_data(const char* name) {
    // Asking is enough to make a record, even for a name that has no file. The name is used in the
    // case given, unlike in find_label(), which lower-cases it first.
    return find_or_create(text_or_empty(name));
}

const DialogLabel* DialogDataManager::find_label(const char* full_name) {
    Name128 resource;
    Name128 label;
    if (!split_dialog_label(full_name, resource, label)) return nullptr;
    X4DialogData* data = get_data(resource.c_str());
    return data ? data->find_label(label.c_str()) : nullptr;
}

bool split_dialog_label(const char* full, Name128& resource, Name128& label) {
    const char* text = full ? full : "";
    const std::string lower = to_lower_ascii(text);
    // The first point decides: "Intro.Meet.Again" gives the resource "intro" and the label
    // "meet.again". A point at either end leaves that part empty and still succeeds. Without a
    // point both outputs stay untouched.
    const size_t point = lower.find('.');
    if (point == std::string::npos)
        return log_error("Invalid dialog label Name: must be [dialog.label], but [%s]", text);
    resource.assign(lower.substr(0, point).c_str());
    label.assign(lower.substr(point + 1).c_str());
    return true;
}
