#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"

// Every program of this folder is one reader of outside input behind
// libFuzzer's entry point. Besides the entry point a target gives its seeds,
// made by the project's own writers of the format it reads. Run with
// "--make-seeds=<folder>", a target writes them there and exits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

std::vector<std::string> fuzz_seeds();

// The text of a stream's written bytes.
std::string stream_text(MemoryStream& stream);

// Wraps one input as a memory stream (not owned) and empties the log when the
// input is done. A disabled engine logger is installed for the whole run, so
// every message is formatted but none is written anywhere.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size);
    ~FuzzInput();
    FuzzInput(const FuzzInput&) = delete;
    FuzzInput& operator=(const FuzzInput&) = delete;

    // A fresh stream over the bytes at position 0, for a further reader.
    MemoryStream& stream();
    const uint8_t* data() const { return data_; }
    int32_t size() const { return size_; }
    std::string text() const { return std::string(reinterpret_cast<const char*>(data_), size_); }

private:
    const uint8_t* data_;
    int32_t size_;
    MemoryStream stream_;
};

// Ends the run as a crash does, with the message: a writer and its reader disagree.
[[noreturn]] void fuzz_fault(const char* what);
