/*
 * Keeps the state of named objects for each quest in vectors sorted by name and passes part of
 * that state on to models. Lookups are binary searches, and the getters insert a missing record at
 * its sorted place, so the order survives every insert. Changing or applying an action goes
 * through apply_step, which finds the model by name and switches its action items on or off.
 * Saving writes counts, length-prefixed texts and plain values. Loading reads them back in the
 * same order, checking lengths and counts against the bytes left before it uses them, and touches
 * no model.
 */
#include "game/quest_object_state.h"

#include <algorithm>
#include <cstring>

#include "core/foundation/bounded_reader.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/model/model_action_items.h"
#include "game/game_services.h"

namespace {

// Names that never reach a model.
constexpr const char kActionPrefix[] = "action.";

// The smallest stored table (name length byte, state count) and state (two
// empty texts, three integers, three numbers): counts are bounded by them.
constexpr int32_t kMinTableBytes = 1 + 4;
// Two u16 length prefixes, three int32 values and three floats make 28 bytes. This has to match
// what save_state writes for empty texts: a larger figure would refuse valid saves.
constexpr int32_t kMinStateBytes = 2 + 2 + 3 * 4 + 3 * 4;

// Names are compared as their fields keep them, so a longer name finds the
// record it made.
template <class T>
bool record_name_less(const T& record, const char* name) {
    return record.name.order(name) < 0;
}

// Binary search by name over a name-sorted list.
template <class T>
T* find_by_name(std::vector<T>& records, const char* name) {
    // lower_bound gives the first record not ordered before the name, which may be a different
    // one, hence the holds test. The pointer leads into the vector and lasts only until an insert
    // moves its records.
    auto at = std::lower_bound(records.begin(), records.end(), name, record_name_less<T>);
    return at != records.end() && at->name.holds(name) ? &*at : nullptr;
}

// The model's items match the resource; a name found among them (binary
// search by name) is switched alone, otherwise every item is.
void switch_action_items(Model& model, const char* item_name, bool on) {
    model.sync_action_items();
    DynamicArray<ModelActionItem>& items = model.action_items.items;
    int32_t first = 0;
    int32_t last = items.count();
    // The range starts as the whole list and is narrowed only on an exact match. With items a, c,
    // e, the name "c" ends at low 1 and switches that item alone; "d" ends at low 2, where "e"
    // does not match, so all three are switched.
    if (item_name) {
        int32_t low = 0;
        int32_t high = items.count();
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            if (std::strcmp(items[middle].name.c_str(), item_name) < 0)
                low = middle + 1;
            else
                high = middle;
        }
        if (low < items.count() && items[low].name == item_name) {
            first = low;
            last = low + 1;
        }
    }
    for (int32_t i = first; i < last; ++i) {
        if (on)
            items[i].flags |= ModelActionItem::kEnabled;
        else
            items[i].flags &= ~ModelActionItem::kEnabled;
    }
}

// A u16-prefixed text into a field of N bytes; longer than the field or than
// what remains of the stream is refused (logged). Bytes read or negative.
template <size_t N>
int32_t read_text16_field(DataStream& stream, FixedText<N>& field, const char* what) {
    uint16_t length = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, length))) return total;
    // The stream holds no terminating zero and the read fills just the given number of bytes, so
    // the text's end depends on the field having been cleared first.
    field.clear();
    // One byte is kept for the terminating zero: a 64-byte field takes 63 characters and refuses
    // 64. The test comes before the read, which would otherwise write past the field.
    if (length > N - 1 || length > stream.remaining()) {
        log_error("Can't load quest object tables: %s of %u bytes does not fit its %u-byte field", what,
                  static_cast<unsigned>(length), static_cast<unsigned>(N));
        return -1;
    }
    if (length > 0) {
        const int32_t got = stream.read(field.data(), length);
        if (got != length) return -1;
        total += got;
    }
    return total;
}

template <size_t N>
int32_t write_text16_field(DataStream& stream, const FixedText<N>& field) {
    const uint16_t length = static_cast<uint16_t>(field.length());
    int32_t total = 0;
    if (!add_count(total, write_value(stream, length))) return total;
    // An empty text is stored as its two length bytes alone, and the reader skips its read in the
    // same way.
    if (length > 0 && !add_count(total, stream.write(field.c_str(), length))) return total;
    return total;
}

// A stored count must be 0 or more and its smallest records must fit in
// what remains.
bool count_fits(DataStream& stream, int32_t count, int32_t min_bytes, const char* what) {
    // The product is taken in 64 bits because a large stored count times the record size could
    // overflow 32. With 100 bytes left and 28-byte states, 3 (84 bytes) pass and 4 (112) are
    // refused. Passing is no promise that longer records fit; the reads themselves still have to
    // succeed.
    if (count >= 0 && static_cast<int64_t>(count) * min_bytes <= stream.remaining()) return true;
    log_error("Can't load quest object tables: %i %s do not fit in the %i bytes left", count, what,
              stream.remaining());
    return false;
}

// The field order is the format: load_state reads the same sequence, so a change here needs the
// same change there and in kMinStateBytes.
int32_t save_state(DataStream& stream, const QuestObjectState& state) {
    int32_t total = 0;
    if (!add_count(total, write_text16_field(stream, state.name))) return total;
    if (!add_count(total, write_text16_field(stream, state.mode))) return total;
    if (!add_count(total, write_value(stream, state.state))) return total;
    if (!add_count(total, write_value(stream, state.tag))) return total;
    if (!add_count(total, write_value(stream, state.action))) return total;
    add_count(total, write_floats(stream, state.numbers, 3));
    return total;
}

int32_t load_state(DataStream& stream, QuestObjectState& state) {
    int32_t total = 0;
    if (!add_count(total, read_text16_field(stream, state.name, "an object name"))) return total;
    if (!add_count(total, read_text16_field(stream, state.mode, "a mode"))) return total;
    if (!add_count(total, read_value(stream, state.state))) return total;
    if (!add_count(total, read_value(stream, state.tag))) return total;
    if (!add_count(total, read_value(stream, state.action))) return total;
    add_count(total, read_floats(stream, state.numbers, 3));
    return total;
}

// The quest name has a one-byte length, unlike the u16 of the texts inside a state. A table named
// "intro" without states takes 1 + 5 + 4 = 10 bytes.
int32_t save_table(DataStream& stream, const QuestObjectTable& table) {
    // Every byte counts, the length byte too, so a saved world's total is its size.
    const uint8_t length = static_cast<uint8_t>(table.name.length());
    int32_t total = 0;
    if (!add_count(total, write_value(stream, length))) return total;
    if (length > 0 && !add_count(total, stream.write(table.name.c_str(), length))) return total;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(table.states.size())))) return total;
    for (const QuestObjectState& state : table.states) {
        if (!add_count(total, save_state(stream, state))) return total;
    }
    return total;
}

int32_t load_table(DataStream& stream, QuestObjectTable& table) {
    uint8_t length = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, length))) return total;
    table.name.clear();
    // The length byte can say up to 255 while the field keeps 127 characters, so 128 and above are
    // refused before anything is copied.
    if (length > Name128::kCapacity - 1 || length > stream.remaining()) {
        log_error("Can't load quest object tables: a quest name of %u bytes does not fit its 128-byte field",
                  static_cast<unsigned>(length));
        return -1;
    }
    if (length > 0) {
        const int32_t got = stream.read(table.name.data(), length);
        if (got != length) return -1;
        total += got;
    }
    int32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    if (!count_fits(stream, count, kMinStateBytes, "object states")) return -1;
    table.states.clear();
    table.states.reserve(static_cast<size_t>(claimed_room(stream, count, sizeof(QuestObjectState))));
    for (int32_t i = 0; i < count; ++i) {
        // States are appended in stream order and not sorted here; the order the binary searches
        // need is the one they were saved in. On a failure the half-read state stays in the table,
        // which the caller then drops whole.
        if (!add_count(total, load_state(stream, table.states.emplace_back()))) return total;
    }
    return total;
}

}  // namespace

void QuestObjectState::apply_step(int32_t step) const {
    if (step != 2) return;
    if (std::strncmp(name.c_str(), kActionPrefix, sizeof(kActionPrefix) - 1) == 0) return;
    // "model:item" when the colon follows at least one character.
    Name128 model_name = name;
    const char* item_name = nullptr;
    // The split works on a copy, since cutting at the colon writes a zero into the text and the
    // state's own name is its sort key. "lamp:bulb" becomes model "lamp" and item "bulb", with
    // item_name pointing into the copy.
    char* colon = std::strchr(model_name.data(), ':');
    if (colon && colon != model_name.data()) {
        *colon = '\0';
        item_name = colon + 1;
    }
    const ObjectHandle handle = game_services().find_object(model_name.c_str(), false);
    // Without such an object nothing is switched, but the state stays in its table, so a later
    // apply can still reach the model.
    if (handle.empty()) return;
    // The name may belong to an object that is not a model; the cast then gives null and the step
    // ends.
    Model* model = dynamic_cast<Model*>(object_slot_from_handle(handle));
    if (!model) return;
    switch_action_items(*model, item_name, action >= 0);
}

QuestObjectState* QuestObjectTable::find_object(const char* object_name) {
    return object_name ? find_by_name(states, object_name) : nullptr;
}

QuestObjectState* QuestObjectTable::get_object(const char* object_name) {
    if (!object_name) return nullptr;
    auto at = std::lower_bound(states.begin(), states.end(), object_name, record_name_less<QuestObjectState>);
    if (at != states.end() && at->name.holds(object_name)) return &*at;
    // Inserting at the lower_bound position keeps the list sorted. It may move the other states,
    // so pointers from earlier calls must not be kept across this one.
    at = states.insert(at, QuestObjectState(object_name));
    // A new state has action -1, so applying it switches off the action items of a model with that
    // name. A first lookup can therefore change the scene.
    at->apply();
    return &*at;
}

void QuestObjectTable::apply_object_states(const char* model_name) {
    if (!model_name) return;
    // The model's own state comes first because it switches all items; the item states then
    // override it. With "lamp" at action -1 and "lamp:bulb" at 0, only bulb ends up on.
    if (const QuestObjectState* own = find_object(model_name)) own->apply();
    Name128 prefix;
    prefix.format("%s:", model_name);
    const size_t prefix_length = prefix.length();
    // Names sharing the prefix lie side by side in byte order, so the walk stops at the first that
    // differs. A second search is needed because a name such as "lamp-x" sorts between "lamp" and
    // "lamp:bulb".
    auto at =
        std::lower_bound(states.begin(), states.end(), prefix.c_str(), record_name_less<QuestObjectState>);
    for (; at != states.end() && std::strncmp(at->name.c_str(), prefix.c_str(), prefix_length) == 0; ++at)
        at->apply();
}

// The entries themselves, their modes and their numbers are kept. Action -1 means that applying
// each one switches its items off.
void QuestObjectTable::reset_entries() {
    for (QuestObjectState& state : states) {
        state.state = 0;
        state.tag = 0;
        state.action = -1;
        state.apply();
    }
}

void QuestObjectTable::apply_all() {
    // In byte order "lamp" precedes "lamp:bulb", so an item's state is applied after its model's
    // and has the last word.
    for (const QuestObjectState& state : states) state.apply();
}

QuestObjectTable* find_quest_object_table(QuestObjectTables& tables, const char* quest_name) {
    return quest_name ? find_by_name(tables, quest_name) : nullptr;
}

QuestObjectTable* get_quest_object_table(QuestObjectTables& tables, const char* quest_name) {
    if (!quest_name) return nullptr;
    auto at = std::lower_bound(tables.begin(), tables.end(), quest_name, record_name_less<QuestObjectTable>);
    if (at != tables.end() && at->name.holds(quest_name)) return &*at;
    // The insert can move the other tables, so a table pointer from an earlier call may no longer
    // be valid.
    return &*tables.insert(at, QuestObjectTable(quest_name));
}

void reset_quest_object_tables(QuestObjectTables& tables) {
    for (QuestObjectTable& table : tables) table.reset_entries();
}

QuestObjectState* get_quest_object_state(QuestObjectTables& tables, const char* quest_name,
                                         const char* object_name) {
    // A null quest name makes nothing and gives null. A null object name also gives null, but the
    // quest's table has been made by then.
    QuestObjectTable* table = get_quest_object_table(tables, quest_name);
    return table ? table->get_object(object_name) : nullptr;
}

void set_quest_object_value(QuestObjectTables& tables, const char* quest_name, const char* object_name,
                            int32_t step, int32_t value) {
    // The state is looked up before the step is checked, so a step outside 0 to 2 changes no value
    // yet still makes a missing state.
    QuestObjectState* state = get_quest_object_state(tables, quest_name, object_name);
    if (!state || step < 0 || step > 2) return;
    // The step picks the field by position: step 2 with value 0 stores action 0, and apply_step
    // then switches the items on.
    int32_t* fields[] = {&state->state, &state->tag, &state->action};
    *fields[step] = value;
    state->apply_step(step);
}

void set_quest_object_mode(QuestObjectTables& tables, const char* quest_name, const char* object_name,
                           const char* mode) {
    if (QuestObjectState* state = get_quest_object_state(tables, quest_name, object_name)) state->mode = mode;
}

void set_quest_object_number(QuestObjectTables& tables, const char* quest_name, const char* object_name,
                             int32_t index, float value) {
    // The cast turns a negative index into a large number, -1 into 4294967295, so one comparison
    // covers both ends of the range.
    if (static_cast<uint32_t>(index) > 2) {
        log_script_error("Can't set quest number: Invalid number index [%i] for quest [%s] object [%s]",
                         index, quest_name ? quest_name : "", object_name ? object_name : "");
        return;
    }
    if (QuestObjectState* state = get_quest_object_state(tables, quest_name, object_name))
        state->numbers[index] = value;
}

float get_quest_object_number(QuestObjectTables& tables, const char* quest_name, const char* object_name,
                              int32_t index) {
    if (static_cast<uint32_t>(index) > 2) {
        log_script_error("Can't get quest number: Invalid number index [%i] for quest [%s] object [%s]",
                         index, quest_name ? quest_name : "", object_name ? object_name : "");
        return 0;
    }
    // Reading goes through the making lookup too: asking for a number of an unknown object adds
    // its state with zeros and applies it. Use quest_object_defined to ask without that effect.
    const QuestObjectState* state = get_quest_object_state(tables, quest_name, object_name);
    return state ? state->numbers[index] : 0;
}

bool quest_object_defined(QuestObjectTables& tables, const char* quest_name, const char* object_name) {
    QuestObjectTable* table = find_quest_object_table(tables, quest_name);
    return table && table->find_object(object_name);
}

int32_t save_quest_object_tables(DataStream& stream, const QuestObjectTables& tables) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(tables.size())))) return total;
    for (const QuestObjectTable& table : tables) {
        if (!add_count(total, save_table(stream, table))) return total;
    }
    return total;
}

int32_t load_quest_object_tables(DataStream& stream, QuestObjectTables& tables) {
    // The old tables go before anything is read, so a failure at the count leaves the list empty
    // rather than as it was.
    tables.clear();
    int32_t total = 0;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    if (!count_fits(stream, count, kMinTableBytes, "object tables")) return -1;
    tables.reserve(static_cast<size_t>(claimed_room(stream, count, sizeof(QuestObjectTable))));
    for (int32_t i = 0; i < count; ++i) {
        // The new table is filled in place at the end of the list. If the second of three fails,
        // it is removed, the first stays and the third is not read.
        if (!add_count(total, load_table(stream, tables.emplace_back()))) {
            // What was read whole stays.
            tables.pop_back();
            return total;
        }
    }
    return total;
}
