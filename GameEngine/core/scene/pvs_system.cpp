/*
 * Decides which parts of a scene's objects are seen, from the areas those parts lie in.
 * Registering an object gives it a slot in objects; the slot number is the shared key, kept in the
 * object itself, in the areas' excluded and hiding lists and in the portal doors. Placing tests
 * each part's bound against an area's boxes and keeps the part's area list, which a camera walk
 * then turns into visible flags. Areas with portals and object records are stored separately, and
 * the areas must be read first because the records are checked against their number.
 */
#include "core/scene/pvs_system.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/foundation/bounded_reader.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/game_object.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"

namespace {

// The stored volume record of a box.
constexpr int32_t kBoxRecordSize = 112;

// A linear search; the area lists are used as small unordered sets.
bool holds(const std::vector<int32_t>& list, int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Passes on what log_error returns, so that callers can log and fail in one return statement.
bool bad_type(GameObject& object) {
    return log_error("Invalid object type for PVS: [%s(%s)]", game_object_type_name(object.get_type()),
                     object.get_name());
}

// A name as one length byte and its bytes.
int32_t write_pvs_name(DataStream& stream, const Name128& name) {
    return write_text8(stream, name.c_str());
}

// Longer than the field or than what remains is a damaged record.
int32_t read_pvs_name(DataStream& stream, Name128& name) {
    std::string text;
    const int32_t got = read_text8(stream, text, PvsSystem::kMaxNameLength);
    if (got < 0) {
        log_error("PVS name is longer than %i characters or than the record", PvsSystem::kMaxNameLength);
        return got;
    }
    // The name changes only after a good read; on an error it keeps its old text.
    name.assign(text.c_str());
    return got;
}

// An i32 count and the values; the count is bounded by what remains.
int32_t write_list(DataStream& stream, const std::vector<int32_t>& list) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(list.size())))) return total;
    for (int32_t value : list)
        if (!add_count(total, write_value(stream, value))) return total;
    return total;
}

// Replaces the list. The bytes returned include the 4 of the count, so three values give 16.
int32_t read_list(DataStream& stream, std::vector<int32_t>& list) {
    int32_t count = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // Dividing what remains, instead of multiplying the count, cannot overflow. With 40 bytes left
    // at most 10 values are accepted, and the check comes before the list is sized.
    if (count < 0 || count > stream.remaining() / 4) {
        log_error("PVS list of %i values does not fit the data", count);
        return -1;
    }
    list.assign(static_cast<size_t>(count), 0);
    for (int32_t& value : list)
        if (!add_count(total, read_value(stream, value))) return total;
    return total;
}

// Unlike the names of areas and portals, this one is stored as a field of fixed size, so every
// entry takes the same room and read_entries can bound its count by division.
int32_t write_entry(DataStream& stream, const PvsObjectEntry& entry) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, entry.index))) return total;
    // The result of this last add_count needs no test: total is returned either way, as the byte
    // count or as the error. Other functions here end the same way.
    add_count(total, stream.write(entry.name.c_str(), static_cast<int32_t>(Name128::kCapacity)));
    return total;
}

// The stored name field may lack its terminator: at most 127 characters are kept.
int32_t read_entry(DataStream& stream, PvsObjectEntry& entry) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, entry.index))) return total;
    // One byte longer than the field and zeroed, so the text ends even when all bytes of the field
    // are used.
    char text[Name128::kCapacity + 1] = {};
    // A short read is turned into -1, since a part of the field is no valid entry.
    if (stream.read(text, static_cast<int32_t>(Name128::kCapacity)) !=
        static_cast<int32_t>(Name128::kCapacity))
        return -1;
    entry.name.assign(text);
    return total + static_cast<int32_t>(Name128::kCapacity);
}

int32_t write_entries(DataStream& stream, const std::vector<PvsObjectEntry>& list) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(list.size())))) return total;
    for (const PvsObjectEntry& entry : list)
        if (!add_count(total, write_entry(stream, entry))) return total;
    return total;
}

int32_t read_entries(DataStream& stream, std::vector<PvsObjectEntry>& list) {
    int32_t count = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // The bound comes before the resize, so a damaged count cannot ask for more entries than the
    // data can hold.
    if (count < 0 || count > stream.remaining() / PvsObjectEntry::kStoredSize) {
        log_error("PVS object list of %i entries does not fit the data", count);
        return -1;
    }
    list.resize(static_cast<size_t>(count));
    for (PvsObjectEntry& entry : list)
        if (!add_count(total, read_entry(stream, entry))) return total;
    return total;
}

// The order is name, boxes, linked areas, excluded objects, hiding objects; read_area must follow
// it.
int32_t write_area(DataStream& stream, const PvsArea& area) {
    int32_t total = 0;
    if (!add_count(total, write_pvs_name(stream, area.name))) return total;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(area.volumes.size())))) return total;
    for (const IntersectionOBBox& volume : area.volumes)
        if (!add_count(total, volume.save(stream))) return total;
    if (!add_count(total, write_list(stream, area.linked_areas))) return total;
    if (!add_count(total, write_entries(stream, area.excluded_objects))) return total;
    add_count(total, write_entries(stream, area.hiding_objects));
    return total;
}

// Fills the area in place and may leave it half read on an error, which is why read_areas works on
// new areas.
int32_t read_area(DataStream& stream, PvsArea& area) {
    int32_t total = 0;
    if (!add_count(total, read_pvs_name(stream, area.name))) return total;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    if (count < 0 || count > stream.remaining() / kBoxRecordSize) {
        log_error("PVS area [%s]: %i volumes do not fit the data", area.name.c_str(), count);
        return -1;
    }
    area.volumes.resize(static_cast<size_t>(count));
    for (IntersectionOBBox& volume : area.volumes) {
        const int32_t got = volume.load(stream);
        // A box that loads fewer or more bytes than its record is an error too: a count that is
        // not negative but wrong becomes -1.
        if (got != kBoxRecordSize) return got < 0 ? got : -1;
        total += got;
    }
    if (!add_count(total, read_list(stream, area.linked_areas))) return total;
    if (!add_count(total, read_entries(stream, area.excluded_objects))) return total;
    add_count(total, read_entries(stream, area.hiding_objects));
    return total;
}

// The smallest pair is 8 bytes, the value and an empty list's count; the portal minimum in
// read_areas counts on this.
int32_t write_pair(DataStream& stream, const PvsPortalPair& pair) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, pair.value))) return total;
    add_count(total, write_list(stream, pair.values));
    return total;
}

int32_t read_pair(DataStream& stream, PvsPortalPair& pair) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, pair.value))) return total;
    add_count(total, read_list(stream, pair.values));
    return total;
}

// second_list is stored before first_list. read_portal keeps that order, and swapping it on one
// side would exchange the two lists.
int32_t write_portal(DataStream& stream, const PvsPortal& portal) {
    int32_t total = 0;
    if (!add_count(total, write_pvs_name(stream, portal.name))) return total;
    if (!add_count(total, portal.box.save(stream))) return total;
    for (const PvsPortalPair& pair : portal.pairs)
        if (!add_count(total, write_pair(stream, pair))) return total;
    if (!add_count(total, write_entry(stream, portal.door))) return total;
    for (uint32_t value : portal.values)
        if (!add_count(total, write_value(stream, value))) return total;
    if (!add_count(total, write_list(stream, portal.second_list))) return total;
    add_count(total, write_list(stream, portal.first_list));
    return total;
}

int32_t read_portal(DataStream& stream, PvsPortal& portal) {
    int32_t total = 0;
    if (!add_count(total, read_pvs_name(stream, portal.name))) return total;
    const int32_t got = portal.box.load(stream);
    // The same rule as for the boxes of an area: exactly one full record, or an error.
    if (got != kBoxRecordSize) return got < 0 ? got : -1;
    total += got;
    for (PvsPortalPair& pair : portal.pairs)
        if (!add_count(total, read_pair(stream, pair))) return total;
    if (!add_count(total, read_entry(stream, portal.door))) return total;
    for (uint32_t& value : portal.values)
        if (!add_count(total, read_value(stream, value))) return total;
    if (!add_count(total, read_list(stream, portal.second_list))) return total;
    add_count(total, read_list(stream, portal.first_list));
    return total;
}

// True for an empty list; one negative or too large number refuses the whole list.
bool lists_in_range(const std::vector<int32_t>& list, int32_t area_count) {
    for (int32_t area : list)
        if (area < 0 || area >= area_count) return false;
    return true;
}

// The handle must come first, because read_objects takes a leading 0 as an empty slot.
int32_t write_record(DataStream& stream, const PvsObject& record) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(record.handle)))) return total;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(record.parts.size())))) return total;
    for (const PvsPart& part : record.parts) {
        if (!add_count(total, write_list(stream, part.areas))) return total;
        if (!add_count(total, write_value(stream, part.visible))) return total;
    }
    if (!add_count(total, write_list(stream, record.hiding_areas))) return total;
    add_count(total, write_list(stream, record.showing_areas));
    return total;
}

// The handle, the record's first field, is read by the caller.
int32_t read_record(DataStream& stream, int32_t handle, PvsObject& record, int32_t area_count) {
    int32_t total = 0;
    // Only the index bits are kept. A stored value with nothing but higher bits is not 0 and so
    // passes for a used slot in read_objects, yet masks to the empty handle and is refused here.
    record.handle = static_cast<uint32_t>(handle) & ObjectHandle::kIndexMask;
    if (record.handle == 0) {
        log_error("PVS object record with the empty handle %08X", static_cast<uint32_t>(handle));
        return -1;
    }
    int32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // A part takes at least its count and its visible byte.
    if (count < 0 || count > stream.remaining() / 5) {
        log_error("PVS object record of %i parts does not fit the data", count);
        return -1;
    }
    // Parts are made as they are read: one takes far more room than its smallest record.
    record.parts.clear();
    record.parts.reserve(static_cast<size_t>(claimed_room(stream, count, sizeof(PvsPart))));
    for (int32_t i = 0; i < count; ++i) {
        PvsPart& part = record.parts.emplace_back();
        if (!add_count(total, read_list(stream, part.areas))) return total;
        if (!add_count(total, read_value(stream, part.visible))) return total;
    }
    if (!add_count(total, read_list(stream, record.hiding_areas))) return total;
    if (!add_count(total, read_list(stream, record.showing_areas))) return total;
    // Checked once all lists are in. With 8 areas the numbers 0 to 7 pass, and a single 8 or -1 in
    // any list refuses the record.
    bool in_range =
        lists_in_range(record.hiding_areas, area_count) && lists_in_range(record.showing_areas, area_count);
    for (const PvsPart& part : record.parts) in_range = in_range && lists_in_range(part.areas, area_count);
    if (!in_range) {
        log_error("PVS object record names an area outside the %i areas", area_count);
        return -1;
    }
    return total;
}

}  // namespace

// One intersecting box is enough; an area without boxes contains nothing.
bool PvsArea::contains(const Intersection& volume) const {
    for (const IntersectionOBBox& own : volumes)
        if (own.intersects(volume)) return true;
    return false;
}

// Compares slot numbers, not names, so an entry counts only once register_object has bound it to
// the object's slot.
bool PvsArea::excludes(int32_t index) const {
    for (const PvsObjectEntry& entry : excluded_objects)
        if (entry.index == index) return true;
    return false;
}

// Sets the visible flag of every part and tells whether any is seen. The order of the tests is the
// priority: a hiding area that holds the camera beats a showing area, and either beats the areas
// the parts lie in.
bool PvsObject::update_visibility(const PvsWalk& walk) {
    for (int32_t area : hiding_areas) {
        if (holds(walk.camera_areas, area)) {
            for (PvsPart& part : parts) part.visible = 0;
            return false;
        }
    }
    for (int32_t area : showing_areas) {
        if (holds(walk.camera_areas, area)) {
            for (PvsPart& part : parts) part.visible = 1;
            // An object without parts has nothing to show, even from a showing area.
            return !parts.empty();
        }
    }
    const uint8_t* seen = walk.visible_areas.data();
    const size_t seen_count = walk.visible_areas.size();
    const uint8_t outside = walk.outside_areas ? 1 : 0;
    uint8_t any = 0;
    for (PvsPart& part : parts) {
        // A part in no area at all is seen when the walk reaches outside the areas. Otherwise one
        // seen area is enough: for areas 2 and 5, with seen[2] 0 and seen[5] 1, the part is
        // visible, but with a table of only 4 areas number 5 is skipped and it is not. The
        // unsigned comparison also skips negative numbers.
        uint8_t visible = part.areas.empty() ? outside : 0;
        // An area beyond the walk's table counts as unseen.
        for (int32_t area : part.areas)
            if (static_cast<uint32_t>(area) < seen_count) visible |= seen[area];
        // The table's bytes may be any non-zero value; the stored flag is brought to 0 or 1.
        part.visible = visible != 0 ? 1 : 0;
        any |= part.visible;
    }
    return any != 0;
}

// Gives null for -1, the index of an unbound entry, and for a slot emptied by unregister_object,
// so callers need only one test.
PvsObject* PvsSystem::object_record(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(objects.size())) return nullptr;
    return objects[static_cast<size_t>(index)].get();
}

// Makes the object's record in a new slot, binds the entries and doors that carry its name to that
// slot, then places its parts in the areas. An object already registered is refused before
// anything changes.
bool PvsSystem::register_object(GameObject& object) {
    for (const auto& record : objects) {
        // Compares the object behind the handle, not the name, so two objects of the same name can
        // both register.
        if (record && record->handle != 0 && object_from_handle(ObjectHandle(record->handle)) == &object)
            return log_error("Can't register object [%s] in PVS: already exist", object.get_name());
    }
    PvsObjectParts* access = PvsObjectParts::instance();
    int32_t* index_field = access ? access->pvs_index(object) : nullptr;
    const int32_t part_count = access ? access->part_count(object) : -1;
    // Either sign means that this kind of object cannot take part: no index field to write to, or
    // a negative part count. No parts at all is allowed.
    if (!index_field || part_count < 0) return bad_type(object);

    // The new slot is at the end and emptied slots are not used again, so the numbers held by
    // other objects, entries and doors stay right.
    const auto index = static_cast<int32_t>(objects.size());
    auto record = std::make_unique<PvsObject>();
    record->handle = ObjectHandle(&object).index_value();
    record->parts.resize(static_cast<size_t>(part_count));
    // A part lies in at most every area: its list does not grow as it moves.
    for (PvsPart& part : record->parts) part.areas.reserve(areas.size());
    // The areas that hide this object are collected as numbers, so update_visibility compares no
    // names. The break keeps an area from being listed twice when it names the object twice.
    for (size_t a = 0; a < areas.size(); ++a) {
        for (const PvsObjectEntry& entry : areas[a]->hiding_objects) {
            if (entry.name == object.get_name()) {
                record->hiding_areas.push_back(static_cast<int32_t>(a));
                break;
            }
        }
    }
    objects.push_back(std::move(record));
    *index_field = index;

    // Must come before the placing below: excludes compares slot numbers, and an entry not yet
    // bound would let the object into an area that excludes it.
    for (auto& area : areas) {
        for (auto* list : {&area->excluded_objects, &area->hiding_objects}) {
            for (PvsObjectEntry& entry : *list) {
                if (entry.name == object.get_name()) {
                    // Only the first entry of that name in each list is bound, and
                    // unregister_object likewise releases one per list.
                    entry.index = index;
                    break;
                }
            }
        }
    }
    for (auto& portal : portals)
        if (portal->door.name == object.get_name()) portal->door.index = index;

    // An excluding area is never tested, so its number does not get into the parts' lists and
    // seeing that area does not show the object.
    PvsObject& placed = *objects.back();
    for (size_t a = 0; a < areas.size(); ++a)
        if (!areas[a]->excludes(index)) place(placed, static_cast<int32_t>(a));
    return true;
}

// Brings the parts' area lists up to date for one area and tells whether any part lies in it. The
// area number must be valid, as it is not checked here.
bool PvsSystem::place(PvsObject& record, int32_t area_index) {
    GameObject* object = object_from_handle(ObjectHandle(record.handle));
    // The record can outlive its object; a handle that no longer resolves leaves the lists as they
    // are, without a log line.
    if (!object) return false;
    PvsObjectParts* access = PvsObjectParts::instance();
    if (!access || access->part_count(*object) < 0)
        return log_error("Can't update PVS areas for object [%s(%s)]",
                         game_object_type_name(object->get_type()), object->get_name());
    const PvsArea& area = *areas[static_cast<size_t>(area_index)];
    bool any = false;
    for (size_t p = 0; p < record.parts.size(); ++p) {
        std::vector<int32_t>& in = record.parts[p].areas;
        const Intersection* bound = access->part_bound(*object, static_cast<int32_t>(p));
        // A miss removes the area and a hit puts it back and ends the search. For area 3 with two
        // boxes, a part already listed there that misses the first and hits the second loses the 3
        // and gets it again; one that misses both ends without it. A part without a bound misses
        // every box.
        for (const IntersectionOBBox& volume : area.volumes) {
            if (bound && volume.intersects(*bound)) {
                if (!holds(in, area_index)) in.push_back(area_index);
                break;
            }
            in.erase(std::remove(in.begin(), in.end(), area_index), in.end());
        }
        any = any || holds(in, area_index);
    }
    return any;
}

// Call it after the object has moved. Without the camera test, true only means that the record
// exists; with it, the result is whether any part is seen, and false while there is no camera
// walk.
bool PvsSystem::refresh_object(int32_t index, bool camera_test) {
    PvsObject* record = object_record(index);
    if (!record) return false;
    for (size_t a = 0; a < areas.size(); ++a)
        if (!areas[a]->excludes(index)) place(*record, static_cast<int32_t>(a));
    if (!camera_test) return true;
    return camera_walk ? record->update_visibility(*camera_walk) : false;
}

// Undoes the binding of register_object: the object's index field, the list entries and the doors
// go back to -1 and the slot is emptied.
bool PvsSystem::unregister_object(GameObject& object) {
    PvsObjectParts* access = PvsObjectParts::instance();
    int32_t* index_field = access ? access->pvs_index(object) : nullptr;
    if (!index_field) return bad_type(object);
    // Copied before the field is reset, since the entries and doors below are found by this
    // number.
    const int32_t index = *index_field;
    if (index == -1) return false;
    *index_field = -1;
    for (auto& area : areas) {
        for (auto* list : {&area->excluded_objects, &area->hiding_objects}) {
            for (PvsObjectEntry& entry : *list) {
                if (entry.index == index) {
                    // The entry keeps its name, so an object registered later under that name is
                    // bound to it again.
                    entry.index = -1;
                    break;
                }
            }
        }
    }
    for (auto& portal : portals)
        if (portal->door.index == index) portal->door.index = -1;
    // The slot is emptied, not erased: erasing would shift the later records away from the numbers
    // stored for them. With five records, removing number 2 leaves 3 and 4 valid, and the next
    // object gets 5.
    if (index >= 0 && index < static_cast<int32_t>(objects.size()))
        objects[static_cast<size_t>(index)].reset();
    return false;
}

// A portal number out of range counts as closed. A portal whose door has no record, no living
// object or an object that is not a model counts as open; a model door is open only while it is
// playing.
bool PvsSystem::is_portal_open(int32_t portal) const {
    if (portal < 0 || portal >= static_cast<int32_t>(portals.size())) return false;
    const PvsObject* door = object_record(portals[static_cast<size_t>(portal)]->door.index);
    if (!door) return true;
    GameObject* object = object_from_handle(ObjectHandle(door->handle));
    if (!object || object->get_type() != kObjectModel) return true;
    PvsObjectParts* access = PvsObjectParts::instance();
    return access && access->is_playing(*object);
}

// Copies areas and portals but no object records; this system keeps its own. The copies are built
// aside with this system as their owner and replace the old ones at the end, which deletes those.
bool PvsSystem::copy_from(const PvsSystem& source) {
    if (&source == this) return true;
    std::vector<std::unique_ptr<PvsArea>> new_areas;
    std::vector<std::unique_ptr<PvsPortal>> new_portals;
    for (const auto& from : source.areas) {
        auto area = std::make_unique<PvsArea>(this);
        area->name = from->name;
        area->volumes.resize(from->volumes.size());
        for (size_t v = 0; v < from->volumes.size(); ++v)
            area->volumes[v].set(from->volumes[v].pose, from->volumes[v].half_sizes);
        area->linked_areas = from->linked_areas;
        // The entries are copied whole, names and slot numbers alike, as is the portal's door
        // below.
        area->excluded_objects = from->excluded_objects;
        area->hiding_objects = from->hiding_objects;
        new_areas.push_back(std::move(area));
    }
    for (const auto& from : source.portals) {
        auto portal = std::make_unique<PvsPortal>(this);
        portal->name = from->name;
        portal->box.set(from->box.pose, from->box.half_sizes);
        portal->door = from->door;
        for (int i = 0; i < 2; ++i) portal->pairs[i] = from->pairs[i];
        std::memcpy(portal->values, from->values, sizeof(portal->values));
        portal->first_list = from->first_list;
        portal->second_list = from->second_list;
        new_portals.push_back(std::move(portal));
    }
    areas = std::move(new_areas);
    portals = std::move(new_portals);
    return true;
}

// The areas come first, then the portals, each list behind its count, as read_areas expects.
int32_t PvsSystem::write_areas(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(areas.size())))) return total;
    for (const auto& area : areas)
        if (!add_count(total, write_area(stream, *area))) return total;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(portals.size())))) return total;
    for (const auto& portal : portals)
        if (!add_count(total, write_portal(stream, *portal))) return total;
    return total;
}

// Builds everything aside, so on any error the current areas and portals stay untouched.
int32_t PvsSystem::read_areas(DataStream& stream) {
    std::vector<std::unique_ptr<PvsArea>> new_areas;
    std::vector<std::unique_ptr<PvsPortal>> new_portals;
    int32_t total = 0;
    int32_t count = 0;
    // The four counts are those of the boxes, the linked areas, the excluded and the hiding
    // objects: 1 + 4 * 4 = 17, so 1700 remaining bytes allow at most 100 areas.
    if (!add_count(total, read_value(stream, count))) return total;
    // An area takes at least its name byte and four counts.
    if (count < 0 || count > stream.remaining() / 17) {
        log_error("PVS: %i areas do not fit the data", count);
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        new_areas.push_back(std::make_unique<PvsArea>(this));
        if (!add_count(total, read_area(stream, *new_areas.back()))) return total;
    }
    if (!add_count(total, read_value(stream, count))) return total;
    // A portal takes at least its name byte, box, pairs, door, values and lists.
    constexpr int32_t kPortalMinimum = 1 + kBoxRecordSize + 16 + PvsObjectEntry::kStoredSize + 12 + 8;
    // In the minimum, 16 stands for two pairs, each a 4-byte value and a 4-byte count, and 8 for
    // the counts of the two lists.
    if (count < 0 || count > stream.remaining() / kPortalMinimum) {
        log_error("PVS: %i portals do not fit the data", count);
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        new_portals.push_back(std::make_unique<PvsPortal>(this));
        if (!add_count(total, read_portal(stream, *new_portals.back()))) return total;
    }
    // Reached only when all of it was read; the old areas and portals are deleted here, so no
    // pointer to them may be kept across this call.
    areas = std::move(new_areas);
    portals = std::move(new_portals);
    return total;
}

// An empty slot is written as a single 0 instead of being left out, so every record keeps its
// number when read back.
int32_t PvsSystem::write_objects(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(objects.size())))) return total;
    for (const auto& record : objects) {
        if (!add_count(total, record ? write_record(stream, *record) : write_value(stream, int32_t{0})))
            return total;
    }
    return total;
}

// Needs the areas in place, since the area numbers in the records are checked against how many
// there are now. An error leaves the current records as they were.
int32_t PvsSystem::read_objects(DataStream& stream) {
    std::vector<std::unique_ptr<PvsObject>> records;
    int32_t total = 0;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // An empty slot is the smallest item, 4 bytes.
    if (count < 0 || count > stream.remaining() / 4) {
        log_error("PVS: %i object records do not fit the data", count);
        return -1;
    }
    const auto area_count = static_cast<int32_t>(areas.size());
    for (int32_t i = 0; i < count; ++i) {
        // The slot's first i32: 0 for an empty slot, else the record's handle.
        int32_t first = 0;
        if (!add_count(total, read_value(stream, first))) return total;
        if (first == 0) {
            // Adds a null record, which holds the place of the empty slot.
            records.emplace_back();
            continue;
        }
        records.push_back(std::make_unique<PvsObject>());
        if (!add_count(total, read_record(stream, first, *records.back(), area_count))) return total;
    }
    objects = std::move(records);
    return total;
}

// Deletes the areas, portals and records, so pointers from object_record end here.
void PvsSystem::destroy() {
    areas.clear();
    portals.clear();
    objects.clear();
}
