/*
 * Reads single settings from the shared IniFile store into variables that already hold their
 * defaults. The overloads look up the key, creating it when missing, and use the target as its own
 * fallback, so a missing value leaves it alone. The plain versions create keys locked, which keeps
 * them out of written files; the kept versions create them unlocked and store the default, so that
 * a later save includes it. An existing key keeps its lock state whichever version asks, and the
 * overloads with limits clamp last.
 */
#include "core/foundation/ini_settings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/foundation/ini_file.h"
#include "core/foundation/logger.h"

IniVariable* find_setting(const char* category, const char* key) {
    IniFile* store = IniFile::instance();
    if (!store) return nullptr;
    // A key created here is skipped by later normal reads because of its lock, so the user
    // settings have to be read before the first lookup to have an effect.
    return &store->get_category(category).get_variable(key, true);
}

void read_setting(const char* category, const char* key, float& target) {
    // The default is passed by value, so target can serve as both arguments.
    if (IniVariable* variable = find_setting(category, key)) variable->get_float(target, target);
}

bool clamp_setting(const char* category, const char* key, float& value, float low, float high) {
    if (value >= low && value <= high) return true;
    // A NaN fails both comparisons above and the one here, so it becomes low. Only the caller's
    // variable changes; the stored text stays as it was.
    const float used = value > high ? high : low;
    log_warning("Setting [%s] %s = %g is outside its range %g..%g: %g is used", category, key,
                static_cast<double>(value), static_cast<double>(low), static_cast<double>(high),
                static_cast<double>(used));
    value = used;
    return false;
}

bool clamp_setting(const char* category, const char* key, int32_t& value, int32_t low, int32_t high) {
    if (value >= low && value <= high) return true;
    const int32_t used = value > high ? high : low;
    log_warning("Setting [%s] %s = %i is outside its range %i..%i: %i is used", category, key, value, low,
                high, used);
    value = used;
    return false;
}

void read_setting(const char* category, const char* key, bool& target) {
    // Unlike the number versions, an unknown word does not keep the target: it sets false.
    if (IniVariable* variable = find_setting(category, key)) variable->get_bool(target, target);
}

void read_setting(const char* category, const char* key, int32_t& target) {
    if (IniVariable* variable = find_setting(category, key)) read_int_value(*variable, target);
}

void read_setting(const char* category, const char* key, std::string& target) {
    if (IniVariable* variable = find_setting(category, key))
        variable->get_std_string(target, std::string(target));
}

namespace {

// The key, created unlocked; a key without a value first takes the default.
IniVariable* find_kept_setting(const char* category, const char* key, const std::string& default_text) {
    IniFile* store = IniFile::instance();
    if (!store) return nullptr;
    IniVariable& variable = store->get_category(category).get_variable(key, false);
    // Has no effect on a locked variable; without a value the target then simply stays as it is.
    if (!variable.value()) variable.set_string(default_text.c_str());
    return &variable;
}

std::string number_text(double value) {
    char text[64];
    // Six significant digits: 0.1234567 gives "0.123457". The kept float version reads this text
    // back, so the target can take the rounded value.
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

}  // namespace

void read_setting_kept(const char* category, const char* key, float& target) {
    if (IniVariable* variable = find_kept_setting(category, key, number_text(target))) {
        variable->get_float(target, target);
    }
}

void read_setting_kept(const char* category, const char* key, bool& target) {
    if (IniVariable* variable = find_kept_setting(category, key, target ? "YES" : "NO")) {
        variable->get_bool(target, target);
    }
}

void read_setting_kept(const char* category, const char* key, int32_t& target) {
    IniVariable* variable = find_kept_setting(category, key, std::to_string(target));
    if (variable) read_int_value(*variable, target);
}

void read_setting_kept(const char* category, const char* key, std::string& target) {
    if (IniVariable* variable = find_kept_setting(category, key, target)) {
        variable->get_std_string(target, std::string(target));
    }
}

void read_setting(const char* category, const char* key, float& target, float low, float high) {
    read_setting(category, key, target);
    // Runs even when no value was found, so a default outside the limits is clamped too.
    clamp_setting(category, key, target, low, high);
}

void read_setting(const char* category, const char* key, int32_t& target, int32_t low, int32_t high) {
    read_setting(category, key, target);
    clamp_setting(category, key, target, low, high);
}

void read_setting_kept(const char* category, const char* key, float& target, float low, float high) {
    read_setting_kept(category, key, target);
    clamp_setting(category, key, target, low, high);
}

void read_setting_kept(const char* category, const char* key, int32_t& target, int32_t low, int32_t high) {
    read_setting_kept(category, key, target);
    clamp_setting(category, key, target, low, high);
}

int32_t parse_int(const char* text) {
    if (!text) return 0;
    // Stops at the first character that is no digit: "12.7" gives 12. Numbers past 64 bits come
    // back as the nearest limit, so the two checks below cover them as well.
    long long number = std::strtoll(text, nullptr, 10);
    if (number > INT32_MAX) return INT32_MAX;
    if (number < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(number);
}

void read_int_value(const IniVariable& variable, int32_t& target) {
    const char* text = variable.value();
    if (!text) return;
    // Looks past blanks and one sign for a digit, because parse_int returns 0 for a text without
    // digits and could not tell it from a real 0. " -12abc" gives -12; "abc" and "-" keep the
    // target.
    const char* digit = text;
    while (*digit == ' ' || *digit == '\t') ++digit;
    if (*digit == '-' || *digit == '+') ++digit;
    if (*digit >= '0' && *digit <= '9') {
        // Gets the whole text, not the position found, since the sign would be lost otherwise.
        target = parse_int(text);
        return;
    }
    log_warning("INI variable [%s] = %s is not a number: %i is kept", variable.name(), text, target);
}
