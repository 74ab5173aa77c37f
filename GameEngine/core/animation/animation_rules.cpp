/*
 * Scores animation rules against a control's state and moves tables of such rules to and from a
 * binary stream. A load starts in AnimCtrlRulesData::read_header, which has
 * AnimationRulesMap::read build a fresh map and fill it through read_body, and the item takes the
 * map over only when the whole read succeeded. read_body and write walk the same fields in the
 * same order, so a change to one needs the same change in the other. In both, the running byte
 * total also carries the error: it turns negative at the first failure and is returned as it
 * stands.
 */
#include "core/animation/animation_rules.h"

#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_families.h"
#include "core/foundation/string_utils.h"

namespace {

// The smallest stored rule: five masks, the sequence flags and an item count.
constexpr int32_t kRuleMinimumBytes = (kAcAttributeCount + 2) * 4;

// The lookup runs once, on the first call. A descriptor has to exist under this name before the
// first AnimCtrlRulesManager is constructed, because the constructor needs the reference.
const DataManagerDescriptor& rules_descriptor() {
    static const DataManagerDescriptor* descriptor = find_data_manager_descriptor("AnimCtrlRulesManager");
    return *descriptor;
}

}  // namespace

// ---- AnimCtrlRule

int32_t AnimCtrlRule::score(const AnimCtrl& state) const {
    // With five attributes, three masks that name the value alone and two that accept it among
    // others give 3 * 10 + 2 * 1 = 32. A value of 3 is tested as bit 8: a mask of 8 earns 10, a
    // mask of 12 earns 1.
    int32_t total = 0;
    for (int32_t attribute = 0; attribute < kAcAttributeCount; ++attribute) {
        // Values outside the mask's width wrap, as a 32-bit shift does.
        const uint32_t bit = 1u << (static_cast<uint32_t>(state.value(attribute)) & 31u);
        const uint32_t mask = masks[attribute];
        // One refused attribute rejects the rule whatever the others scored. A mask of 0 accepts
        // no value, so a rule left at its default masks matches no state.
        if (!(mask & bit)) return -1;
        total += mask == bit ? 10 : 1;
    }
    return total;
}

// ---- AnimationRulesMap

AnimationRulesMap::AnimationRulesMap(const char* map_name) : name(map_name) {}

int32_t AnimationRulesMap::read(const char* resource_name, DataStream& stream,
                                std::unique_ptr<AnimationRulesMap>& out) {
    out.reset();
    // The resource name serves until read_body has the stored one, so an error in the name field
    // can still say which map failed.
    auto map = std::make_unique<AnimationRulesMap>(text_or_empty(resource_name));
    const int32_t result = map->read_body(stream);
    if (result < 0) {
        log_system_error("Failed read animation rules [%s] data", text_or_empty(resource_name));
        return result;
    }
    // Ownership passes only here; on the failure path the half-read map dies with the local
    // pointer.
    out = std::move(map);
    return result;
}

void AnimationRulesMap::free_rules() {
    for (DynamicArray<AnimCtrlRule>& rules : slots) rules.free();
}

int32_t AnimationRulesMap::read_body(DataStream& stream) {
    free_rules();
    int32_t total = 0;
    std::string stored;
    if (!add_count(total, read_text8(stream, stored, kMaxNameLength))) {
        log_error("Animation rules [%s]: the name is cut short or longer than %i", name.c_str(),
                  kMaxNameLength);
        return total;
    }
    name.assign(stored);

    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        DynamicArray<AnimCtrlRule>& rules = slots[slot];
        int32_t count = 0;
        if (!add_count(total, read_value(stream, count))) return total;
        // Dividing the remaining bytes avoids the overflow that multiplying an untrusted count
        // could cause. With 28 bytes as the smallest rule, 100 remaining bytes allow 3 rules, and
        // a larger count is refused before memory is reserved for it.
        if (count < 0 || count > stream.remaining() / kRuleMinimumBytes) {
            log_error("Animation rules [%s]: %i rules of slot %i don't fit in the data", name.c_str(), count,
                      slot);
            free_rules();
            return -1;
        }
        if (!rules.resize_exact(count)) {
            log_error("Animation rules [%s]: no room for %i rules", name.c_str(), count);
            free_rules();
            return -1;
        }
        for (AnimCtrlRule& rule : rules) {
            for (uint32_t& mask : rule.masks) {
                // The break leaves only the mask loop. The two checks of total below then skip the
                // other reads of this rule, so the first negative result is the one returned.
                if (!add_count(total, read_value(stream, mask))) break;
            }
            if (total >= 0) add_count(total, read_value(stream, rule.sequence.flags));
            if (total >= 0) add_count(total, read_sequence_items(stream, rule.sequence.items));
            if (total < 0) {
                // The rules read so far go too, so a rule cut short leaves no partly filled table
                // behind.
                free_rules();
                return total;
            }
        }
    }
    return total;
}

int32_t AnimationRulesMap::write(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_text8(stream, name.str()))) return total;
    for (const DynamicArray<AnimCtrlRule>& rules : slots) {
        if (!add_count(total, write_value(stream, rules.count()))) return total;
        for (const AnimCtrlRule& rule : rules) {
            for (uint32_t mask : rule.masks) {
                if (!add_count(total, write_value(stream, mask))) return total;
            }
            if (!add_count(total, write_value(stream, rule.sequence.flags))) return total;
            if (!add_count(total, write_sequence_items(stream, rule.sequence.items))) return total;
        }
    }
    return total;
}

// ---- AnimCtrlRulesData

AnimCtrlRulesData::AnimCtrlRulesData(const char* name, MissingFile missing)
    : X4ResourceItem(resource_family(kFamilyAnimRules).descriptor, name, missing) {}

AnimCtrlRulesData::~AnimCtrlRulesData() = default;

int32_t AnimCtrlRulesData::read_header(MemoryStream& stream) {
    std::unique_ptr<AnimationRulesMap> map;
    const int32_t result = AnimationRulesMap::read(name(), stream, map);
    // A failed read leaves entry.data as it was.
    if (result >= 0) entry.data = std::move(map);
    return result;
}

// ---- AnimCtrlRulesManager

AnimCtrlRulesManager::AnimCtrlRulesManager() : DescribedDataManager(rules_descriptor()) {}

AnimCtrlRulesManager::~AnimCtrlRulesManager() {
    release();
}

int32_t AnimCtrlRulesManager::read_resource(DataStream& /*stream*/, const char* /*name*/,
                                            uint32_t /*flags*/) {
    return -1;
}

bool AnimCtrlRulesManager::compile(const char* source_path) {
    // The target is worked out from the source path and passed on, though the overload below uses
    // only the source path, for its message.
    const CompileTarget target = compile_target(source_path, compiled_extension());
    return compile(source_path, target.destination.c_str(), target.name.c_str());
}

bool AnimCtrlRulesManager::compile(const char* source_path, const char* /*destination_path*/,
                                   const char* /*name*/) {
    log_error("animation rules compilation NOT possible in game");
    return log_error("Can't compile animation rules file [%s]", text_or_empty(source_path));
}

void AnimCtrlRulesManager::release() {
    clear();
}
