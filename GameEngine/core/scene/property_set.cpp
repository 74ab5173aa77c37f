/*
 * Reads, writes and exports the model properties: a texture set, a light rule name per time of day
 * and a list of animation rules, each with its own animations. The stored form starts with a magic
 * word and is read and written in the same field order, so a change to one side needs the same
 * change to the other. Both directions add up bytes through add_count and stop at the first
 * negative result, which they return. The XML export is one-way.
 */
#include "core/scene/property_set.h"

#include "core/foundation/bounded_reader.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/xml_document.h"
#include "core/scene/stored_names.h"

// The position is the bit number: flags 0x41 has bits 0 and 6 set and exports "loop" and
// "restore".
const char* const kRuleAnimFlagNames[8] = {"loop",    "rnd-position", "rnd-dir", "back-dir",
                                           "stopped", "updated",      "restore", "encode"};
// In the order of PropertySet::light_rules, since the export pairs the two arrays by index.
const char* const kLightRuleNames[kLightRuleCount] = {"morning", "day", "evening", "nighttime"};

namespace {

// A stored animation is at least its name length, flags and speed; a rule its
// name length and animation count.
constexpr int32_t kMinAnimationBytes = 1 + 4 + 4;
// The smallest sizes bound a stored count before anything is made for it: with 90 bytes left, at
// most 10 animations of 9 bytes can follow.
constexpr int32_t kMinRuleBytes = 1 + 4;

// Fills one rule and returns its bytes. On a failure total already holds the negative result, so
// returning it passes the error on; the rule then keeps what was read up to there.
int32_t read_rule(AnimationRule& rule, DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, read_name8(stream, rule.name, "animation rule"))) return total;
    int32_t count = 0;
    if (!add_count(total, read_item_count(stream, count, kMinAnimationBytes, "rule animation"))) return total;
    // The list must be empty here, because the loop takes the record just appended to be number i.
    rule.animations.free();
    for (int32_t i = 0; i < count; ++i) {
        if (!append_record(stream, rule.animations, count)) {
            log_error("Can't read animation rule [%s]: no memory for %i animations", rule.name.c_str(),
                      count);
            return -1;
        }
        // Fetched after the append, since growing the array may move its records.
        RuleAnimation& animation = rule.animations[i];
        if (!add_count(total, read_name8(stream, animation.name, "rule animation"))) return total;
        if (!add_count(total, read_value(stream, animation.flags))) return total;
        if (!add_count(total, read_value(stream, animation.speed))) return total;
    }
    return total;
}

// Mirrors read_rule field by field: name, animation count, then name, flags and speed of each
// animation.
int32_t write_rule(const AnimationRule& rule, DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_name8(stream, rule.name))) return total;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(rule.animations.count())))) return total;
    for (const RuleAnimation& animation : rule.animations) {
        if (!add_count(total, write_name8(stream, animation.name))) return total;
        if (!add_count(total, write_value(stream, animation.flags))) return total;
        if (!add_count(total, write_value(stream, animation.speed))) return total;
    }
    return total;
}

}  // namespace

PropertySet::PropertySet() {
    for (int32_t& slot : rule_index) slot = -1;
}

// texture_set and rule_index keep their values.
void PropertySet::clear() {
    rules.free();
    for (Name128& name : light_rules) name.clear();
}

// With three rules slot 0 becomes 2 and the other slots stay -1. The slots do not follow changes
// to the rules by themselves: read and clear leave them alone, so this has to be called
// afterwards.
void PropertySet::rebuild_rule_index() {
    for (int32_t& slot : rule_index) slot = -1;
    if (!rules.empty()) rule_index[0] = rules.count() - 1;
}

// The old rules are gone even when reading fails, and a failure part-way leaves the fields and
// rules read so far.
int32_t PropertySet::read(DataStream& stream) {
    clear();
    int32_t total = 0;
    uint32_t magic = 0;
    if (!add_count(total, read_value(stream, magic))) return total;
    // Tested before any other field is read, so a stream of another kind changes nothing beyond
    // the clearing.
    if (magic != kPropertySetMagic) {
        log_error("Model properties format broken: magic %08X", magic);
        return -1;
    }
    if (!add_count(total, read_value(stream, texture_set))) return total;
    for (Name128& name : light_rules) {
        if (!add_count(total, read_name8(stream, name, "light rule"))) return total;
    }
    int32_t count = 0;
    if (!add_count(total, read_item_count(stream, count, kMinRuleBytes, "animation rule"))) return total;
    for (int32_t i = 0; i < count; ++i) {
        if (!append_record(stream, rules, count)) {
            log_error("Can't read model properties: no memory for %i animation rules", count);
            return -1;
        }
        if (!add_count(total, read_rule(rules[i], stream))) return total;
    }
    return total;
}

int32_t PropertySet::write(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, kPropertySetMagic))) return total;
    if (!add_count(total, write_value(stream, texture_set))) return total;
    for (const Name128& name : light_rules) {
        if (!add_count(total, write_name8(stream, name))) return total;
    }
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(rules.count())))) return total;
    for (const AnimationRule& rule : rules) {
        if (!add_count(total, write_rule(rule, stream))) return total;
    }
    return total;
}

// Children are kept as indices and fetched again with child(), so no reference to a child is held
// across an add_child on its parent. A tag that cannot be added ends the export where it stands,
// except "light-rules", which is only skipped.
void PropertySet::export_tree(XmlTag& parent) const {
    const int32_t at = parent.add_child("property");
    if (at < 0) return;
    XmlTag& tag = parent.child(at);
    // Printed as a signed number: 0xFFFFFFFF comes out as -1.
    tag.add_child_formatted("texture-set", "%i", static_cast<int32_t>(texture_set));

    const int32_t lights_at = tag.add_child("light-rules");
    if (lights_at >= 0) {
        for (int32_t i = 0; i < kLightRuleCount; ++i) {
            XmlTag& lights = tag.child(lights_at);
            lights.add_child_formatted(kLightRuleNames[i], "%s", light_rules[i].c_str());
        }
    }

    const int32_t rules_at = tag.add_child("animation-rules");
    if (rules_at < 0) return;
    tag.child(rules_at).set_attribute("rules-count", "%i", rules.count());
    for (const AnimationRule& rule : rules) {
        XmlTag& rules_tag = tag.child(rules_at);
        const int32_t rule_at = rules_tag.add_child("rule");
        if (rule_at < 0) return;
        rules_tag.child(rule_at).set_attribute("id", "%s", rule.name.c_str());
        rules_tag.child(rule_at).set_attribute("animation-count", "%i", rule.animations.count());
        for (const RuleAnimation& animation : rule.animations) {
            XmlTag& rule_tag = rules_tag.child(rule_at);
            const int32_t animation_at = rule_tag.add_child("animation");
            if (animation_at < 0) return;
            XmlTag& animation_tag = rule_tag.child(animation_at);
            animation_tag.set_attribute("id", "%s", animation.name.c_str());
            animation_tag.set_attribute("speed", "%f", static_cast<double>(animation.speed));
            // Only the eight named bits are exported, one "flag" child for each set bit; higher
            // bits are dropped.
            for (int32_t bit = 0; bit < 8; ++bit) {
                if (animation.flags & (1u << bit))
                    animation_tag.add_child_formatted("flag", "%s", kRuleAnimFlagNames[bit]);
            }
        }
    }
}
