#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/data_manager.h"
#include "core/foundation/singleton.h"
#include "core/scene/light_set.h"

// The light sets of the run, sorted by name (byte-wise). A set is read from
// its compiled ".ls" in the packages on its first request; records are never
// replaced or deleted before release, so the pointers handed out stay valid
// until then.
class LightSetLibrary : public EngineSingleton<LightSetLibrary>, public DescribedDataManager {
public:
    LightSetLibrary();
    ~LightSetLibrary() override;
    LightSetLibrary(const LightSetLibrary&) = delete;
    LightSetLibrary& operator=(const LightSetLibrary&) = delete;

    // The shared record of the name (null means "default"), read from the
    // packages when it is not loaded yet; null, logged, when there is none.
    LightSet* request(const char* requested);

    // Light sets load on request only: refused with -1.
    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    // Compiles the source beside itself as "<name>.ls", the name being the
    // source file's name without its extension.
    bool compile(const char* source_path) override;
    // Builds the record from the text source; saving it is refused, so the
    // result is false.
    bool compile(const char* source_path, const char* destination_path, const char* name);
    // Empties the library, then adds the built-in sets the packages do not hold.
    bool initialize() override;
    // Same as destroy.
    void release() override;
    // Deletes every record.
    void destroy();

    int32_t count() const { return static_cast<int32_t>(records_.size()); }
    // The index-th record in name order; null outside the list.
    const LightSet* record(int32_t index) const;

private:
    // Inserts the record at its sorted place.
    LightSet* insert(std::unique_ptr<LightSet> record);
    // Reads the compiled resource of the record's name over the record.
    bool read_from_packages(LightSet& record);

    std::vector<std::unique_ptr<LightSet>> records_;
};
