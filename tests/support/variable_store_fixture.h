#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "support/log_capture.h"
#include "support/resource_content.h"
#include "support/variable_records.h"

// Header only: the support library does not link the script engine.

// A node read from a record's bytes; the read must take them all.
inline std::unique_ptr<ScriptVariable> variable_tree(const VariableRecord& record) {
    const std::string bytes = variable_record_bytes(record);
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    auto node = std::make_unique<ScriptVariable>();
    EXPECT_EQ(node->read_record(stream), static_cast<int32_t>(bytes.size()));
    return node;
}

// A content folder whose package carries the variable files, with a variable
// store and a log capture installed for the life of the test.
class VariableStoreTest : public ResourceContentTest {
protected:
    // The single files "globals" and "locale" of the package.
    void add_variable_files(const VariableRecord& globals, const VariableRecord& locales) {
        add(".ptxt4", "globals", variable_record_bytes(globals), "var");
        add(".ptxt4", "locale", variable_record_bytes(locales), "loc");
    }
    // Packs the content, builds the database and initialises both templates.
    bool initialize_variables() {
        if (!build()) return false;
        const bool globals = store.globals().initialize();
        const bool locales = store.locales().initialize();
        return globals && locales;
    }

    LogCapture log;
    ScriptVariableStore store;

private:
    ScopedInstance<ScriptVariableStore> installed_{&store};
};
