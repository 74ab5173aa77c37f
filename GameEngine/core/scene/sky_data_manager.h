#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/foundation/data_manager.h"
#include "core/foundation/singleton.h"
#include "core/foundation/x4_resource_manager.h"

class DataStream;
class MemoryStream;

// One sky colour record: 27 floats. Colours are kept as 0..1.
struct SkyColors {
    enum Field : int32_t {
        kPostProcess = 0,    // three values a, b, c
        kDepthFifth = 3,     // the fifth "depth" value
        kDepth = 4,          // the first four "depth" values
        kBloom = 8,          // three values
        kHorizonColor = 11,  // also the fog colour
        kFogStart = 14,
        kFogEnd = 15,
        kSkyFog = 16,  // the dome's fog density
        kSkyColor = 17,
        kStarsColor = 20,
        kCloudsColor = 23,
        kCloudsSpeed = 26,
        kCount = 27,
    };

    // A new record's values.
    SkyColors();

    float values[kCount];
};
static_assert(sizeof(SkyColors) == 108, "a sky colour record is 108 bytes");

// The sky colour table: one record per time of day (outer) and weather (inner).
class SkyColorTable : public X4ResourceData {
public:
    static constexpr int32_t kTimes = 4;
    static constexpr int32_t kWeathers = 4;
    static constexpr int32_t kRecords = kTimes * kWeathers;
    static constexpr int32_t kFileSize = kRecords * static_cast<int32_t>(sizeof(SkyColors));

    // The record of a time and a weather, both 0..3 (checked by the caller).
    static int32_t index(int32_t time_of_day, int32_t weather) { return time_of_day * kWeathers + weather; }
    // Every record back to a new record's values.
    void reset();

    SkyColors records[kRecords];
};

// Names of the times of day and the weathers, as the text source spells them.
extern const char* const kSkyTimeNames[SkyColorTable::kTimes];
extern const char* const kSkyWeatherNames[SkyColorTable::kWeathers];

class SceneSky;

// A scene's sky colour record (".sky"), named after its scene; the whole
// table is its header. The scene skies drawn with it are listed on it.
class X4SkyDataInstance : public X4ResourceItem {
public:
    explicit X4SkyDataInstance(const char* name);
    ~X4SkyDataInstance() override;

    // The loaded table; null while the header is not loaded.
    const SkyColorTable* table() const;

    // Lists the sky on the record and marks it pushed; refused (logged) when
    // it is pushed already, listed already or the record is invalid.
    bool push_sky(SceneSky& sky);
    // Takes the sky off the list; refused (logged) when it is not there.
    bool pop_sky(SceneSky& sky);
    const std::vector<SceneSky*>& skies() const { return skies_; }

protected:
    int32_t read_header(MemoryStream& stream) override;

private:
    std::vector<SceneSky*> skies_;
};

// Reads the 16 records of a ".sky" into a new table on the record (the old
// one is dropped); the bytes read, or -1 (logged, no table) when the stream
// is short.
int32_t load_sky_data(X4SkyDataInstance& record, const char* name, DataStream& stream);
// Writes the 16 records; the bytes written, or -1.
int32_t write_sky_data(const SkyColorTable& table, DataStream& stream);
// Fills the table from the text source (the developer's form); false when
// the text is empty. Keys that are missing or short keep their defaults.
bool parse_sky_text(SkyColorTable& table, const std::string& text, const char* name);

// The sky colour database.
class SkyDataManager : public EngineSingleton<SkyDataManager>,
                       public X4ResourceManager<X4SkyDataInstance, 17, 17>,
                       public DescribedDataManager {
public:
    SkyDataManager();

    // Sky records load on request only: -1.
    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    // Imports the text source beside itself as "<name>.sky"; saving is
    // refused in this run-time, so the result is false.
    bool compile(const char* source_path) override;
    // True: the records load on request.
    bool initialize() override;
    // Empties the repository.
    void release() override;
};
