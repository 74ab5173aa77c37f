#pragma once

#include <string>

#include "core/foundation/ini_file.h"
#include "core/foundation/scoped_instance.h"

// Installs a fresh main configuration store for the life of the object,
// restoring the previous one afterwards.
class MainStore {
public:
    MainStore() = default;
    MainStore(const MainStore&) = delete;
    MainStore& operator=(const MainStore&) = delete;

    IniFile& store() { return store_; }
    // Parses INI text into the store, as "game.ini" (forced) or "setup.ini" is read.
    void parse(const std::string& text, bool forced = true);
    // The key's value; "<absent>" without the key, "<empty>" without a value.
    // Looks without creating anything.
    std::string value(const std::string& category, const std::string& key) const;
    // Null without the key.
    const IniVariable* find(const std::string& category, const std::string& key) const;

private:
    IniFile store_;
    ScopedInstance<IniFile> installed_{&store_};
};
