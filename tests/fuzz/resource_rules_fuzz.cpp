// The rules file "data.txt": package definitions and their resource families,
// then each rule applied to the paths table as the database build does.

#include <string>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/foundation/resource_rules.h"
#include "fuzz_target.h"
#include "package_writer/package_writer.h"

namespace {

constexpr int32_t kRulesApplied = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GamePaths paths;
    GamePaths::set_instance(&paths);
    FuzzInput input(data, size);
    PackageRuleList rules;
    read_resource_rules(input.stream(), rules);
    paths.set_formatted(GamePaths::kPackagePart, "%03i", 7);
    // Each application recomposes the paths table: a few rules show it all.
    for (int32_t i = 0; i < kRulesApplied && apply_package_rule(rules, i) != -100; ++i) {
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    PackageWriter writer;
    writer.line("# the game's packages");
    writer.package("[data_$_#.bin]").mask("+.lua >> +scripts").mask("-~sky.dds->.tga >> [textures]");
    writer.package("[%\\voice_*_#.bin]").mask("++mask.ogg >> sounds\\voice");
    writer.line("");
    writer.package("[broken.bin]");
    PackageWriter unfinished;
    unfinished.package("[a.bin]").mask(".x");
    return {writer.rules_text(), unfinished.rules_text(), "[pack_#.bin]\r\n.lua->.luac >> scripts\r\n"};
}
