#include "core/foundation/ini_settings.h"

#include <climits>
#include <cstdlib>

#include "core/foundation/ini_file.h"

IniVariable* find_setting(const char* category, const char* key) {
    IniFile* store = IniFile::instance();
    if (!store) return nullptr;
    return &store->get_category(category).get_variable(key, true);
}

void read_setting(const char* category, const char* key, float& target) {
    if (IniVariable* variable = find_setting(category, key)) variable->get_float(target, target);
}

void read_setting(const char* category, const char* key, bool& target) {
    if (IniVariable* variable = find_setting(category, key)) variable->get_bool(target, target);
}

void read_setting(const char* category, const char* key, int32_t& target) {
    IniVariable* variable = find_setting(category, key);
    if (variable && variable->value()) target = parse_int(variable->value());
}

void read_setting(const char* category, const char* key, std::string& target) {
    if (IniVariable* variable = find_setting(category, key))
        variable->get_std_string(target, std::string(target));
}

int32_t parse_int(const char* text) {
    if (!text) return 0;
    long long number = std::strtoll(text, nullptr, 10);
    if (number > INT32_MAX) return INT32_MAX;
    if (number < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(number);
}
