#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/animation/anim_ctrl.h"
#include "core/animation/animation_sequence.h"
#include "core/foundation/data_manager.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/x4_resource_manager.h"

class DataStream;
class MemoryStream;

// One rule of a rules map: the animation state it accepts and what it plays.
// (AnimationRule names the scene's model-property rules.)
struct AnimCtrlRule {
    // How well the rule fits the control's state: -1 when an attribute's value
    // is not accepted, else 10 per attribute the mask names alone and 1 per
    // attribute it accepts among others (5 to 50).
    int32_t score(const AnimCtrl& state) const;

    AnimationSequence sequence;
    // Per attribute, in CONTROLLER_ATTRIBUTES order: bit v accepts value v.
    uint32_t masks[kAcAttributeCount] = {};
};

template <>
struct is_byte_movable<AnimCtrlRule> : std::true_type {};

// The rules of one ".adb": a table of rules per control slot.
class AnimationRulesMap : public X4ResourceData {
public:
    static constexpr int32_t kSlotCount = AnimCtrl::kSlotCount;
    // The longest name of a rules map, stored or saved.
    static constexpr int32_t kMaxNameLength = 127;

    explicit AnimationRulesMap(const char* map_name);

    // A new map named after the resource, read from the stream: the bytes read,
    // or negative (logged, `out` left empty).
    static int32_t read(const char* resource_name, DataStream& stream,
                        std::unique_ptr<AnimationRulesMap>& out);
    // Frees the rules, then reads the name and the five tables. Every count and
    // length is checked against what remains (names at most 127 characters);
    // a bad one fails the read (logged, -1).
    int32_t read_body(DataStream& stream);
    // The same layout: bytes, or the first negative result.
    int32_t write(DataStream& stream) const;
    void free_rules();

    Name128 name;
    DynamicArray<AnimCtrlRule> slots[kSlotCount];
};

// The repository item of one rules map; its data is the AnimationRulesMap.
class AnimCtrlRulesData : public X4ResourceItem {
public:
    explicit AnimCtrlRulesData(const char* name, MissingFile missing = MissingFile::kWarn);
    ~AnimCtrlRulesData() override;

    // Null while the header is not loaded.
    AnimationRulesMap* rules() const { return static_cast<AnimationRulesMap*>(entry.data.get()); }

protected:
    int32_t read_header(MemoryStream& stream) override;
};

// The rules maps, found and loaded when a control first needs one. The
// animation core owns the one repository.
class AnimCtrlRulesManager : public X4ResourceManager<AnimCtrlRulesData, 17, 17>,
                             public DescribedDataManager {
public:
    AnimCtrlRulesManager();
    ~AnimCtrlRulesManager() override;

    // Maps load on request only: -1.
    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    // The ".xls" tables are not compiled by the run-time: logged, false.
    bool compile(const char* source_path) override;
    bool compile(const char* source_path, const char* destination_path, const char* name);
    // True: maps load on request.
    bool initialize() override { return true; }
    // Empties the repository.
    void release() override;
};
