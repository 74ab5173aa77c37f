#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

class DataStream;
class XmlTag;

// The first word of a stored property set.
constexpr uint32_t kPropertySetMagic = 0x983ffa05u;

// Bits of RuleAnimation::flags that have a name; bits 8-31 have none.
constexpr uint32_t kRuleAnimLoop = 0x01;
constexpr uint32_t kRuleAnimRandomPosition = 0x02;
constexpr uint32_t kRuleAnimRandomDirection = 0x04;
constexpr uint32_t kRuleAnimBackDirection = 0x08;
constexpr uint32_t kRuleAnimStopped = 0x10;
constexpr uint32_t kRuleAnimUpdated = 0x20;
constexpr uint32_t kRuleAnimRestore = 0x40;
constexpr uint32_t kRuleAnimEncode = 0x80;
// The export names of bits 0 to 7.
extern const char* const kRuleAnimFlagNames[8];

// The times of day a light rule is chosen for, in stored order.
constexpr int32_t kLightRuleCount = 4;
extern const char* const kLightRuleNames[kLightRuleCount];

constexpr int32_t kRuleIndexSlots = 16;

struct RuleAnimation {
    Name128 name;
    uint32_t flags = 0;
    float speed = 0.0f;
};

struct AnimationRule {
    Name128 name;
    DynamicArray<RuleAnimation> animations;
};
template <>
struct is_byte_movable<AnimationRule> : std::true_type {};

// The model properties: the default texture set, the light set per time of
// day and the animation rules. Held by the model data, the model object and
// the scene's data records.
class PropertySet {
public:
    // Empty: no rules, empty light-rule names, every rule index slot -1.
    PropertySet();

    // Clears the set first. Bytes read, or the first negative result (-1 for
    // a wrong magic, a count beyond what remains or a name above 127 bytes).
    int32_t read(DataStream& stream);
    // Bytes written, or the first negative result.
    int32_t write(DataStream& stream) const;
    // Adds the "property" tag to the parent.
    void export_tree(XmlTag& parent) const;
    // Every slot -1; with rules, slot 0 names the last rule.
    void rebuild_rule_index();
    // Frees the rules and empties the light-rule names.
    void clear();

    uint32_t texture_set = 0;
    Name128 light_rules[kLightRuleCount];
    DynamicArray<AnimationRule> rules;
    int32_t rule_index[kRuleIndexSlots];
};
template <>
struct is_byte_movable<PropertySet> : std::true_type {};
