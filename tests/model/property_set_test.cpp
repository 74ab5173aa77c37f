/*
 * Checks how a PropertySet is read from bytes, written back and exported as an XML tree. Most
 * tests describe the wanted content in a ModelFileProperties, let model_properties_bytes turn it
 * into a record, and pass that through read_bytes into the set under test. What comes out is then
 * compared field by field, as bytes or as tags. Damaged records are good ones that have been
 * patched, cut short or given names that are too long, and reading them must give a negative
 * result.
 */
#include "core/scene/property_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/xml_document.h"
#include "model_package/model_package.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/process_memory.h"
#include "support/stream_bytes.h"

namespace property_set_test {

namespace {

// Mixes filled and empty parts: light rules 0 and 3 are set while 1 and 2 stay empty, and one rule
// has two animations while the other has none. Several tests depend on these exact values.
ModelFileProperties two_rules() {
    ModelFileProperties properties;
    properties.texture_set = 2;
    properties.light_rules[0] = "dawn";
    properties.light_rules[3] = "moon";
    // The flags of walk_b come to 0x185, which has four bits set. The export test expects only
    // three flag tags for it, so a set bit does not always produce a tag of its own.
    properties.rules.push_back({"walk", {{"walk_a", 0x1, 1.5f}, {"walk_b", 0x85 | 0x100, -0.5f}}});
    properties.rules.push_back({"empty", {}});
    return properties;
}

// Passes on the result of read unchanged. The tests take the full record size as success and a
// negative value as a refusal.
int32_t read_bytes(PropertySet& set, const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return set.read(stream);
}

// Looks at direct children only and returns the first match, or null. The pointer leads into the
// tree, so it is valid only as long as the tag is.
const XmlTag* find_child(const XmlTag& tag, const char* name) {
    for (int32_t i = 0; i < tag.child_count(); ++i) {
        if (tag.child(i).name() == name) return &tag.child(i);
    }
    return nullptr;
}

std::string attribute(const XmlTag& tag, const char* name) {
    for (int32_t i = 0; i < tag.attribute_count(); ++i) {
        if (tag.attribute(i).name == name) return tag.attribute(i).value.c_str();
    }
    // A marker instead of an empty string, so a missing attribute cannot pass for one that is
    // present but empty.
    return "(none)";
}

TEST(PropertySet, ReadsEveryFieldAndWritesTheSameBytes) {
    const std::string bytes = model_properties_bytes(two_rules());
    PropertySet set;
    // Comparing with the whole size also proves that no trailing byte was left unread.
    ASSERT_EQ(read_bytes(set, bytes), static_cast<int32_t>(bytes.size()));

    EXPECT_EQ(set.texture_set, 2u);
    EXPECT_EQ(set.light_rules[0], "dawn");
    EXPECT_TRUE(set.light_rules[1].empty());
    EXPECT_EQ(set.light_rules[3], "moon");
    ASSERT_EQ(set.rules.count(), 2);
    EXPECT_EQ(set.rules[0].name, "walk");
    ASSERT_EQ(set.rules[0].animations.count(), 2);
    EXPECT_EQ(set.rules[0].animations[1].name, "walk_b");
    EXPECT_EQ(set.rules[0].animations[1].flags, 0x185u);
    EXPECT_FLOAT_EQ(set.rules[0].animations[1].speed, -0.5f);
    EXPECT_EQ(set.rules[1].animations.count(), 0);

    MemoryStream written;
    EXPECT_EQ(set.write(written), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(bytes_of(written), bytes);
}

TEST(PropertySet, ReadingReplacesWhatTheSetHeld) {
    PropertySet set;
    ASSERT_GT(read_bytes(set, model_properties_bytes(two_rules())), 0);
    // This record sets no light rules and has one rule with one animation. Anything left over from
    // the first read would show as "dawn" in slot 0, a second rule or a second animation.
    ModelFileProperties smaller;
    smaller.rules.push_back({"only", {{"one", 0, 1.0f}}});
    ASSERT_GT(read_bytes(set, model_properties_bytes(smaller)), 0);

    EXPECT_TRUE(set.light_rules[0].empty());
    ASSERT_EQ(set.rules.count(), 1);
    EXPECT_EQ(set.rules[0].name, "only");
    EXPECT_EQ(set.rules[0].animations.count(), 1);
}

TEST(PropertySet, RuleIndexNamesTheLastRuleInSlotZero) {
    struct Case {
        int32_t rules;
        int32_t slot0;
    };
    for (const Case& c : {Case{0, -1}, Case{1, 0}, Case{3, 2}}) {
        PropertySet set;
        // A stale entry outside slot 0, which the rebuild has to reset to -1.
        set.rule_index[5] = 7;
        ASSERT_TRUE(set.rules.resize_exact(c.rules));
        set.rebuild_rule_index();
        EXPECT_EQ(set.rule_index[0], c.slot0) << c.rules;
        for (int32_t slot = 1; slot < kRuleIndexSlots; ++slot) EXPECT_EQ(set.rule_index[slot], -1) << slot;
    }
}

TEST(PropertySet, RefusesDamagedRecordsWithALoggedError) {
    const std::string good = model_properties_bytes(two_rules());
    ModelFileProperties long_name;
    // One byte more than the 127 that the last test's error message gives as the limit for a rule
    // name.
    long_name.light_rules[2] = std::string(128, 'n');
    ModelFileProperties long_animation = two_rules();
    long_animation.rules[0].animations[0].name = std::string(200, 'a');
    // With no rules, the rule count is the last four bytes of the record. They are stored low byte
    // first, so ff ff ff 7f reads as 0x7fffffff, the largest positive int32_t.
    std::string huge_rules = model_properties_bytes(ModelFileProperties());
    huge_rules.replace(huge_rules.size() - 4, 4, std::string("\xff\xff\xff\x7f", 4));
    std::string negative_rules = huge_rules;
    // Changing the top byte from 7f to ff makes all four bytes ff, which is -1 as a signed count.
    negative_rules[negative_rules.size() - 1] = '\xff';
    ModelFileProperties one_rule;
    one_rule.rules.push_back({"r", {}});
    std::string huge_animations = model_properties_bytes(one_rule);
    // The bytes 00 00 01 00 give a count of 65536 with no data behind it. The explicit length 4 is
    // needed because the literal starts with a zero byte, where a plain conversion to std::string
    // would stop.
    huge_animations.replace(huge_animations.size() - 4, 4, std::string("\x00\x00\x01\x00", 4));

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"bad magic", std::string("\x06\xfa\x3f\x98", 4) + good.substr(4)},
        {"name of 128 bytes", model_properties_bytes(long_name)},
        {"animation name of 200 bytes", model_properties_bytes(long_animation)},
        {"rule count beyond the data", huge_rules},
        {"rule count negative", negative_rules},
        {"animation count beyond the data", huge_animations},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so an error logged by an earlier case cannot satisfy this
        // one.
        LogCapture log;
        PropertySet set;
        EXPECT_LT(read_bytes(set, c.bytes), 0) << c.what;
        EXPECT_FALSE(log.texts().empty()) << c.what;
    }
    // The cuts leave nothing, part of the four-byte magic, the first light rule's length byte
    // without its name, half the record, and all but the last byte. Only the result is checked
    // here, not the log.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{9}, good.size() / 2, good.size() - 1}) {
        PropertySet set;
        EXPECT_LT(read_bytes(set, good.substr(0, cut)), 0) << cut;
    }
}

TEST(PropertySet, ExportsLightRulesAndAnimationRulesWithNamedFlags) {
    PropertySet set;
    ASSERT_GT(read_bytes(set, model_properties_bytes(two_rules())), 0);
    XmlTag root("model");
    set.export_tree(root);

    const XmlTag* property = find_child(root, "property");
    ASSERT_NE(property, nullptr);
    ASSERT_NE(find_child(*property, "texture-set"), nullptr);
    EXPECT_STREQ(find_child(*property, "texture-set")->value(), "2");

    const XmlTag* lights = find_child(*property, "light-rules");
    ASSERT_NE(lights, nullptr);
    ASSERT_EQ(lights->child_count(), 4);
    // Light rules are exported in slot order under these four names, and an unset slot still gets
    // its tag, with an empty value.
    const char* expected_lights[4][2] = {
        {"morning", "dawn"}, {"day", ""}, {"evening", ""}, {"nighttime", "moon"}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lights->child(i).name(), expected_lights[i][0]);
        EXPECT_STREQ(lights->child(i).value(), expected_lights[i][1]);
    }

    const XmlTag* rules = find_child(*property, "animation-rules");
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(attribute(*rules, "rules-count"), "2");
    ASSERT_EQ(rules->child_count(), 2);
    const XmlTag& walk = rules->child(0);
    EXPECT_EQ(walk.name(), "rule");
    EXPECT_EQ(attribute(walk, "id"), "walk");
    EXPECT_EQ(attribute(walk, "animation-count"), "2");
    ASSERT_EQ(walk.child_count(), 2);
    const XmlTag& second = walk.child(1);
    EXPECT_EQ(attribute(second, "id"), "walk_b");
    EXPECT_EQ(attribute(second, "speed"), "-0.500000");
    std::vector<std::string> flags;
    for (int32_t i = 0; i < second.child_count(); ++i) {
        EXPECT_EQ(second.child(i).name(), "flag");
        flags.push_back(second.child(i).value());
    }
    EXPECT_EQ(flags, (std::vector<std::string>{"loop", "rnd-dir", "encode"}));
}

}  // namespace

// A rule count is bounded by the smallest rule record, 5 bytes, while a rule
// takes far more in memory: rules are made as they are read.
TEST(PropertySet, RulesClaimedByDamagedPropertiesCostLittleBeforeTheyAreRefused) {
    constexpr int32_t kFiller = 8 << 20;
    // The claimed count is 8388608 / 5 = 1677721 rules. At 5 bytes each they need 8388605 bytes,
    // which fits in the filler, so the count alone is no reason to refuse. The first filler byte
    // then reads as a name length of 255, which is over the limit.
    const std::string bytes = ByteWriter()
                                  .u32(kPropertySetMagic)
                                  .u32(0)
                                  .u8(0)
                                  .u8(0)
                                  .u8(0)
                                  .u8(0)
                                  .u32(kFiller / 5)
                                  .bytes(std::string(kFiller, '\xFF'))
                                  .str();
    // Making all 1677721 rules up front would pass 48 MiB as soon as a rule took more than about
    // 30 bytes in memory.
    EXPECT_TRUE(
        refused_within_address_space(int64_t{48} << 20,
                                     [&bytes]() {
                                         PropertySet set;
                                         return read_bytes(set, bytes) >= 0;
                                     },
                                     {"Stored data broken: animation rule name of 255 bytes (at most 127)"}));
}

}  // namespace property_set_test
