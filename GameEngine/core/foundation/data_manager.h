#pragma once

#include <cstdint>
#include <string>

class DataStream;

// A named resource database: the extension of its compiled resources, where
// their sources live, its name in messages, how it reads one resource and
// how it initialises and releases itself. Managers are singletons that live
// for the whole run.
class DataManager {
public:
    virtual ~DataManager();

    virtual const char* source_extension() const = 0;
    virtual const char* compiled_extension() const = 0;
    // k of the paths table's derived slot 43 + k.
    virtual int32_t source_folder() const = 0;
    virtual const char* title() const = 0;
    virtual const char* package_mask() const;
    virtual const char* extra_text() const;
    virtual int32_t extra_number() const;
    virtual bool extra_flag() const;
    virtual const char* single_file_extension() const;
    virtual const char* single_file_name() const;
    // Finds or creates the named record and reads it; 0 or negative.
    virtual int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) = 0;
    virtual int32_t export_resource(DataStream& stream, const char* name);
    virtual int32_t read_single_file(DataStream& stream, const char* name, uint32_t flags);
    // Bytes written or negative.
    virtual int32_t write_single_file(DataStream& stream, const char* name);
    virtual bool compile(const char* source_path) = 0;
    // Managers with the generic initialisation call DataManager::initialize:
    // the single file when the manager names one, else every compiled
    // resource of the packages. It goes on past a bad file and answers false
    // at the end.
    virtual bool initialize() = 0;
    virtual void release() = 0;

    bool initialize_from_single_file();
};

// The descriptor values a manager reports; "" is an empty text, null none.
struct DataManagerDescriptor {
    const char* manager;
    const char* source_extension;
    const char* compiled_extension;
    int32_t source_folder;
    const char* title;
    const char* package_mask;
    const char* extra_text;
    int32_t extra_number;
    bool extra_flag;
    const char* single_file_extension;
    const char* single_file_name;
};

// The descriptors of every data manager of the engine, in a fixed order.
extern const DataManagerDescriptor kDataManagerDescriptors[];
extern const int32_t kDataManagerDescriptorCount;

// The row of the manager class of that name; null when there is none.
const DataManagerDescriptor* find_data_manager_descriptor(const char* manager);

// What a compile of a source file makes: the record's name (the file name
// without its extension) and the compiled file beside the source (the
// source path with the compiled extension in place of its own).
struct CompileTarget {
    std::string name;
    std::string destination;
};
CompileTarget compile_target(const char* source_path, const char* compiled_extension);

// A manager whose descriptor slots answer from its row.
class DescribedDataManager : public DataManager {
public:
    explicit DescribedDataManager(const DataManagerDescriptor& descriptor) : descriptor_(descriptor) {}

    const char* source_extension() const override { return descriptor_.source_extension; }
    const char* compiled_extension() const override { return descriptor_.compiled_extension; }
    int32_t source_folder() const override { return descriptor_.source_folder; }
    const char* title() const override { return descriptor_.title; }
    const char* package_mask() const override { return descriptor_.package_mask; }
    const char* extra_text() const override { return descriptor_.extra_text; }
    int32_t extra_number() const override { return descriptor_.extra_number; }
    bool extra_flag() const override { return descriptor_.extra_flag; }
    const char* single_file_extension() const override { return descriptor_.single_file_extension; }
    const char* single_file_name() const override { return descriptor_.single_file_name; }

    const DataManagerDescriptor& descriptor() const { return descriptor_; }

private:
    const DataManagerDescriptor descriptor_;
};
