#pragma once

#include <cstdint>
#include <type_traits>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

class DataStream;

// Flag bits of a mask rule, left by the marks and brackets of its line.
enum PackageMaskFlag : int32_t {
    kMaskRuleMinus = 0x2,      // the line began with "-"
    kMaskRuleTilde = 0x4,      // the line began with "~"
    kMaskRuleBracketed = 0x8,  // the source was written in square brackets
};

// One resource family of a package: "+mask.ext->.ext >> source".
struct PackageMaskRule {
    int32_t flags = 0;
    Name128 mask;
    Name128 extension_before;
    Name128 extension_after;
    int32_t mask_plus_count = 0;
    PathText source;
    int32_t source_plus_count = 0;
};

// One package: the template of its part file paths and its families.
struct PackageRule {
    Name128 path_template;
    DynamicArray<PackageMaskRule> masks;
};

template <>
struct is_byte_movable<PackageRule> : std::true_type {};

// The rules in file order; a rule's index is the package index of its entries.
using PackageRuleList = DynamicArray<PackageRule>;

// Reads the rules file (paths slot 46) into the list. A syntax error is logged
// with the kept line's index and ends the read with false; the rules read
// before it stay in the list.
bool read_resource_rules(PackageRuleList& rules);
// The same over the rules text the stream holds.
bool read_resource_rules(DataStream& stream, PackageRuleList& rules);

// Sets the package path slots (33 to 39) for the rule and returns its first mask
// plus count; -100 when the index is past the rules, -1 when the rule has no
// mask line.
int32_t apply_package_rule(const PackageRuleList& rules, int32_t index);

// The template with "$", "*", "%" and "#" replaced by the language, the second
// language, the platform and the part number; nothing else is special.
PathText expand_path_template(const char* path_template, const char* language, const char* second_language,
                              const char* platform_name, const char* part_number);
