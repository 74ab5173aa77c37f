/*
 * Feeds INI text to the store from memory and reads it back with a linear search over categories
 * and their variables.
 */
#include "support/main_store.h"

#include "core/foundation/memory_stream.h"

void MainStore::parse(const std::string& text, bool forced) {
    MemoryStream stream;
    stream.wrap(text.data(), static_cast<int32_t>(text.size()));
    store_.parse(stream, forced);
}

const IniVariable* MainStore::find(const std::string& category, const std::string& key) const {
    for (int32_t c = 0; c < store_.category_count(); ++c) {
        const IniCategory& found = store_.category(c);
        // Names match exactly, case included, and the search goes on after a category without the
        // key, so a later one of the same name is still tried.
        if (category != found.name()) continue;
        for (int32_t v = 0; v < found.variable_count(); ++v) {
            if (key == found.variable(v).name()) return &found.variable(v);
        }
    }
    return nullptr;
}

std::string MainStore::value(const std::string& category, const std::string& key) const {
    const IniVariable* variable = find(category, key);
    if (!variable) return "<absent>";
    return variable->value() ? variable->value() : "<empty>";
}
