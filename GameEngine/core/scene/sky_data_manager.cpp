/*
 * Loads, imports and hands out tables of sky colours, one record for each pair of time of day and
 * weather. The binary form is the record array byte for byte, so loading and writing are single
 * block copies. The text form goes through parse_sky_text, which first fills the table with
 * defaults and then overwrites the numbers it finds. A loaded table hangs on its resource item,
 * and scene skies attach to that item through push_sky and pop_sky, which keep the item's list and
 * the sky's pushed flag in step.
 */
#include "core/scene/sky_data_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_families.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/win_file_stream.h"
#include "core/scene/scene_sky.h"

// The position of a name here is the index of its records, so reordering either list would change
// which record a text heading fills. The names must stay lower case, because the parser searches a
// lower-cased copy of the source.
const char* const kSkyTimeNames[SkyColorTable::kTimes] = {"morning", "day", "evening", "nighttime"};
const char* const kSkyWeatherNames[SkyColorTable::kWeathers] = {"clear", "clouds", "rain", "fog"};

namespace {

// The order must match SkyColors::Field, with the fifth depth value ahead of the first four. A
// shorter list would still compile and leave zeros at the end.
constexpr float kNewRecord[SkyColors::kCount] = {
    0.5f,   6.0f,    50.0f,         // post-process a, b, c
    0.8f,                           // depth 5
    0.1f,   -2.0f,   4.0f,   4.0f,  // depth 1-4
    0.4f,   1.0f,    0.9f,          // bloom
    0.85f,  0.85f,   0.85f,         // horizon
    100.0f, 1500.0f, 0.002f,        // fog start, end, dome density
    1.0f,   1.0f,    1.0f,          // sky
    0.0f,   0.0f,    0.0f,          // stars
    1.0f,   1.0f,    1.0f,          // clouds
    0.01f,                          // clouds speed
};

// The values a time of day starts from in the text source.
struct TimeDefaults {
    float horizon[3];
    float fog_start;
    float sky[3];
    float stars[3];
    float clouds[3];
};

// Rows are in the order of kSkyTimeNames. Weather plays no part: the four records of one time
// start out equal.
constexpr TimeDefaults kTimeDefaults[SkyColorTable::kTimes] = {
    {{0.85f, 0.8f, 0.8f}, 80.0f, {0.7f, 0.6f, 0.6f}, {0.4f, 0.4f, 0.4f}, {0.7f, 0.6f, 0.6f}},
    {{0.85f, 0.85f, 0.85f}, 100.0f, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
    {{0.75f, 0.7f, 0.7f}, 100.0f, {0.4f, 0.3f, 0.3f}, {0.6f, 0.6f, 0.7f}, {0.6f, 0.5f, 0.5f}},
    {{0.01f, 0.01f, 0.05f}, 100.0f, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.2f, 0.2f, 0.22f}},
};

// Sets fields 3 to 26. The three post-process values keep what the SkyColors constructor gave
// them, since no text key reaches them either.
void apply_time_defaults(SkyColors& record, int32_t time) {
    const TimeDefaults& d = kTimeDefaults[time];
    const float shared[5] = {0.5f, 0.0f, -0.2f, 4.0f, 5.0f};
    // Five values in a row from kDepthFifth: 0.5 is the fifth depth value, and 0, -0.2, 4 and 5
    // are the first to the fourth.
    std::copy(shared, shared + 5, record.values + SkyColors::kDepthFifth);
    const float bloom[3] = {0.6f, 1.0f, 1.0f};
    std::copy(bloom, bloom + 3, record.values + SkyColors::kBloom);
    std::copy(d.horizon, d.horizon + 3, record.values + SkyColors::kHorizonColor);
    record.values[SkyColors::kFogStart] = d.fog_start;
    record.values[SkyColors::kFogEnd] = 1500.0f;
    record.values[SkyColors::kSkyFog] = 0.003f;
    std::copy(d.sky, d.sky + 3, record.values + SkyColors::kSkyColor);
    std::copy(d.stars, d.stars + 3, record.values + SkyColors::kStarsColor);
    std::copy(d.clouds, d.clouds + 3, record.values + SkyColors::kCloudsColor);
    record.values[SkyColors::kCloudsSpeed] = 0.01f;
}

// A key of the text source: how many numbers it takes, where they go (in
// order) and the divisor that brings them to the record's scale.
struct SkyKey {
    const char* name;
    int32_t count;
    // Only the first count entries mean anything. The rest are zero, which is itself a valid field
    // (kPostProcess), so count must bound each loop over them.
    int32_t fields[5];
    float divisor;
};

// Names must be lower case to match the lower-cased text. Colours are written as 0 to 255, so 51
// is stored as 51 / 255 = 0.2. The numbers of "depth 1, 2, 3, 4, 5" land in fields 4, 5, 6, 7 and
// 3.
constexpr SkyKey kSkyKeys[] = {
    {"skycolor", 3, {SkyColors::kSkyColor, SkyColors::kSkyColor + 1, SkyColors::kSkyColor + 2}, 255.0f},
    {"horizontcolor",
     3,
     {SkyColors::kHorizonColor, SkyColors::kHorizonColor + 1, SkyColors::kHorizonColor + 2},
     255.0f},
    {"cloudscolor",
     3,
     {SkyColors::kCloudsColor, SkyColors::kCloudsColor + 1, SkyColors::kCloudsColor + 2},
     255.0f},
    {"starscolor",
     3,
     {SkyColors::kStarsColor, SkyColors::kStarsColor + 1, SkyColors::kStarsColor + 2},
     255.0f},
    {"cloudsspeed", 1, {SkyColors::kCloudsSpeed}, 1.0f},
    {"skyfog", 1, {SkyColors::kSkyFog}, 1.0f},
    {"fogtime", 2, {SkyColors::kFogStart, SkyColors::kFogEnd}, 1.0f},
    {"depth",
     5,
     {SkyColors::kDepth, SkyColors::kDepth + 1, SkyColors::kDepth + 2, SkyColors::kDepth + 3,
      SkyColors::kDepthFifth},
     1.0f},
    {"bloom", 3, {SkyColors::kBloom, SkyColors::kBloom + 1, SkyColors::kBloom + 2}, 1.0f},
};

bool ends_number(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == ',';
}

// The start of the next number at or after from; npos when there is none.
size_t next_number(const std::string& text, size_t from) {
    for (size_t i = from; i < text.size(); ++i) {
        // A digit or a minus sign starts a number and anything before it is skipped, such as " =
        // ". The cast is needed because isdigit is undefined for negative char values.
        if (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-') return i;
    }
    return std::string::npos;
}

// The message of a missing comma before the second to the fifth number.
const char* const kMissingArgument[] = {
    "Sky [%s]: Expected 2 arg for [%s] (%s:%s)",
    "Sky [%s]: Expected 3 arg for [%s] (%s:%s)",
    "Sky [%s]: Expected 4 arg for [%s] (%s:%s)",
    "Sky [%s]: Expected 5 arg for [%s] (%s:%s)",
};

// Reads the key's numbers after position at into the record.
void read_key(SkyColors& record, const SkyKey& key, const std::string& text, size_t at, const char* name,
              int32_t time, int32_t weather) {
    // For "fogtime 80, 1500" the first pass stores 80 in kFogStart, finds the comma and moves at
    // behind it; the second stores 1500 in kFogEnd and returns without looking for another comma.
    for (int32_t n = 0; n < key.count; ++n) {
        const size_t start = next_number(text, at);
        if (start == std::string::npos) return;
        size_t end = start;
        while (end < text.size() && !ends_number(text[end])) ++end;
        const std::string number = text.substr(start, end - start);
        // strtod stops at the first character that can't belong to the number, so trailing text in
        // the token is dropped.
        record.values[key.fields[n]] = static_cast<float>(std::strtod(number.c_str(), nullptr)) / key.divisor;
        if (n + 1 == key.count) return;
        size_t comma = end;
        while (comma < text.size() && (text[comma] == ' ' || text[comma] == '\t')) ++comma;
        // Numbers stored so far are kept. n counts from 0, so a missing comma after the first
        // number picks the "Expected 2 arg" message; n is at most count - 2, which is 3 for
        // "depth", the last message.
        if (comma >= text.size() || text[comma] != ',') {
            log_error(kMissingArgument[n], name, key.name, kSkyWeatherNames[weather], kSkyTimeNames[time]);
            return;
        }
        at = comma + 1;
    }
}

}  // namespace

SkyColors::SkyColors() {
    std::copy(kNewRecord, kNewRecord + kCount, values);
}

void SkyColorTable::reset() {
    for (SkyColors& record : records) record = SkyColors();
}

X4SkyDataInstance::X4SkyDataInstance(const char* name)
    : X4ResourceItem(resource_family(kFamilySky).descriptor, name) {}

X4SkyDataInstance::~X4SkyDataInstance() = default;

const SkyColorTable* X4SkyDataInstance::table() const {
    // The unchecked cast relies on load_sky_data, which stores a SkyColorTable here.
    return static_cast<const SkyColorTable*>(entry.data.get());
}

int32_t X4SkyDataInstance::read_header(MemoryStream& stream) {
    return load_sky_data(*this, name(), stream);
}

// All checks come before the first change, so a refused push leaves the list and the flag as they
// were. The list holds plain pointers without owning them, so a sky must be popped before it is
// destroyed.
bool X4SkyDataInstance::push_sky(SceneSky& sky) {
    if (sky.sky_flags & SceneSky::kPushed)
        return log_resource_error("Can't push %s [%s] twice", entry.title, sky.instance_name());
    // An unavailable record is still accepted when it is marked usable without files.
    if (entry.has(kResourceUnavailable) && !entry.has(kResourceUsableWithoutFiles)) {
        log_resource_error("Can't push %s: resourse [%s] is invalid", entry.title, name());
        return log_resource_error("Can't push %s [%s] instance to repository", entry.title,
                                  sky.instance_name());
    }
    if (std::find(skies_.begin(), skies_.end(), &sky) != skies_.end()) {
        log_resource_error("Can't push %s [%s] to %s [%s]: Already registered", entry.title,
                           sky.instance_name(), entry.object_kind, name());
        return log_resource_error("Can't push %s [%s] instance to repository", entry.title,
                                  sky.instance_name());
    }
    // The list grows by doubling from one entry.
    if (skies_.size() == skies_.capacity()) skies_.reserve(std::max<size_t>(1, skies_.capacity() * 2));
    skies_.push_back(&sky);
    sky.sky_flags |= SceneSky::kPushed;
    return true;
}

bool X4SkyDataInstance::pop_sky(SceneSky& sky) {
    if ((sky.sky_flags & SceneSky::kPushed) == 0)
        return log_resource_error("Can't pop %s [%s]: push first", entry.title, sky.instance_name());
    auto found = std::find(skies_.begin(), skies_.end(), &sky);
    // The sky carries the flag but is not on this record's list, as when it was pushed on another
    // one. The flag stays set, so it can still be popped there.
    if (found == skies_.end()) {
        log_resource_error("Can't delete %s [%s] from %s references list [%s]", entry.title,
                           sky.instance_name(), entry.object_kind, name());
        return log_resource_error("Can't pop %s [%s] instance from repository", entry.title,
                                  sky.instance_name());
    }
    // The last entry takes the freed place.
    *found = skies_.back();
    // The order of the list is not kept: popping B from A, B, C, D leaves A, D, C.
    skies_.pop_back();
    sky.sky_flags &= ~SceneSky::kPushed;
    return true;
}

int32_t load_sky_data(X4SkyDataInstance& record, const char* name, DataStream& stream) {
    // The old table goes first, so a failed load leaves the record with none rather than with
    // stale colours.
    record.entry.data.reset();
    auto table = std::make_unique<SkyColorTable>();
    const int32_t remaining = stream.size() - stream.tell();
    // Needs 16 * 108 = 1728 bytes from the current position; more may follow and is left unread.
    // The data goes into records, not over the whole object, which also has a base class. The
    // table reaches the record only after a full read.
    if (remaining < SkyColorTable::kFileSize ||
        stream.read(table->records, SkyColorTable::kFileSize) != SkyColorTable::kFileSize) {
        log_resource_error("Can't load sky [%s] data", text_or_empty(name));
        return -1;
    }
    record.entry.data = std::move(table);
    return SkyColorTable::kFileSize;
}

int32_t write_sky_data(const SkyColorTable& table, DataStream& stream) {
    // Same raw layout as load_sky_data reads, so a written table loads back unchanged.
    if (stream.write(table.records, SkyColorTable::kFileSize) != SkyColorTable::kFileSize) return -1;
    return SkyColorTable::kFileSize;
}

bool parse_sky_text(SkyColorTable& table, const std::string& source, const char* name) {
    table.reset();
    // Defaults go in before the empty check, so the table holds usable values even when the result
    // is false.
    for (int32_t time = 0; time < SkyColorTable::kTimes; ++time) {
        for (int32_t weather = 0; weather < SkyColorTable::kWeathers; ++weather)
            apply_time_defaults(table.records[SkyColorTable::index(time, weather)], time);
    }
    if (source.empty()) return false;
    const std::string text = to_lower_ascii(source);
    for (int32_t time = 0; time < SkyColorTable::kTimes; ++time) {
        const size_t time_at = text.find(std::string("[") + kSkyTimeNames[time] + "]");
        // A time without a heading keeps its defaults for all four weathers and is not an error.
        if (time_at == std::string::npos) continue;
        for (int32_t weather = 0; weather < SkyColorTable::kWeathers; ++weather) {
            const size_t weather_at = text.find(std::string("(") + kSkyWeatherNames[weather] + ")", time_at);
            if (weather_at == std::string::npos) continue;
            // Evening (2) with clouds (1) is record 2 * 4 + 1 = 9.
            SkyColors& record = table.records[SkyColorTable::index(time, weather)];
            for (const SkyKey& key : kSkyKeys) {
                const size_t key_at = text.find(key.name, weather_at);
                if (key_at == std::string::npos) continue;
                read_key(record, key, text, key_at + std::strlen(key.name), text_or_empty(name), time,
                         weather);
            }
        }
    }
    return true;
}

namespace {

const DataManagerDescriptor& sky_descriptor() {
    // Looked up once, on the first call. The descriptor must be registered under this name by
    // then, because the result is dereferenced unchecked.
    static const DataManagerDescriptor* descriptor = find_data_manager_descriptor("SkyDataManager");
    return *descriptor;
}

}  // namespace

SkyDataManager::SkyDataManager() : DescribedDataManager(sky_descriptor()) {}

int32_t SkyDataManager::read_resource(DataStream& /*stream*/, const char* /*name*/, uint32_t /*flags*/) {
    return -1;
}

// Goes through reading, parsing and writing to memory even though nothing is saved, so problems in
// the source text still get logged.
bool SkyDataManager::compile(const char* source_path) {
    const std::string source = text_or_empty(source_path);
    std::unique_ptr<WinFileStream> file = WinFileStream::open_read(source_path);
    if (!file) return log_error("Morph: Can't open file [%s]", source.c_str());
    // A negative size counts as empty. The read is skipped for an empty buffer, and the text is
    // then cut to the bytes actually read, so a short read leaves no zero padding for the parser.
    std::string text(static_cast<size_t>(std::max(file->size(), 0)), '\0');
    const int32_t got = text.empty() ? 0 : file->read(&text[0], static_cast<int32_t>(text.size()));
    text.resize(static_cast<size_t>(std::max(got, 0)));

    const CompileTarget target = compile_target(source_path, compiled_extension());
    // References into target, which must therefore outlive the messages below.
    const std::string& name = target.name;
    const std::string& destination = target.destination;

    SkyColorTable table;
    if (!parse_sky_text(table, text, name.c_str()))
        return log_error("Fail to import sky data from file [%s]", source.c_str());
    // The bytes live only in this local stream and are gone when the function returns.
    MemoryStream bytes;
    if (write_sky_data(table, bytes) < 0)
        return log_error("Can't write sky %s data to RAM package", name.c_str());
    // This run-time writes no resources.
    log_error("Stream save not possible in release exe");
    return log_error("Fail to save imported morph data to file [%s]", destination.c_str());
}

bool SkyDataManager::initialize() {
    return true;
}

void SkyDataManager::release() {
    release_all();
}
