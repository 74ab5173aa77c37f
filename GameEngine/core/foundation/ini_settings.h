#pragma once

#include <cstdint>
#include <string>

class IniVariable;

// Common ends of the settings' ranges: a distance in metres beyond any scene,
// a period in seconds, and a rate of steps a second that a frame can afford.
constexpr float kMaxSettingDistance = 100000.0f;
constexpr float kMaxSettingPeriod = 3600.0f;
constexpr float kMaxSettingFps = 240.0f;

// How the start-up readers take their keys from the main configuration store.
// A key is looked up created locked, so that a key no file mentions never
// reaches "setup.ini". The target holds the reader's default on entry and
// keeps it when the key has no value or no store is installed.

// The key of the main store, created locked when missing; null without a store.
IniVariable* find_setting(const char* category, const char* key);

void read_setting(const char* category, const char* key, float& target);
void read_setting(const char* category, const char* key, bool& target);
// Decimal, as parse_int reads it.
void read_setting(const char* category, const char* key, int32_t& target);
void read_setting(const char* category, const char* key, std::string& target);

// The same for readers whose keys belong in the user settings: a missing key
// is created unlocked holding the reader's default, so "setup.ini" carries it.
void read_setting_kept(const char* category, const char* key, float& target);
void read_setting_kept(const char* category, const char* key, bool& target);
void read_setting_kept(const char* category, const char* key, int32_t& target);
void read_setting_kept(const char* category, const char* key, std::string& target);

// A setting read from outside its range low..high is held at the nearer end
// (a value that is not a number at low), with one log line naming the key;
// false then.
bool clamp_setting(const char* category, const char* key, float& value, float low, float high);
bool clamp_setting(const char* category, const char* key, int32_t& value, int32_t low, int32_t high);

// read_setting, then clamp_setting over low..high: every number a file sets
// stays inside the range the key's users can bear.
void read_setting(const char* category, const char* key, float& target, float low, float high);
void read_setting(const char* category, const char* key, int32_t& target, int32_t low, int32_t high);
void read_setting_kept(const char* category, const char* key, float& target, float low, float high);
void read_setting_kept(const char* category, const char* key, int32_t& target, int32_t low, int32_t high);

// A decimal integer read as the C library reads one: leading blanks, an
// optional sign, then digits up to the first other character. No digits give
// 0; a number beyond 32 bits is held at the nearest limit.
int32_t parse_int(const char* text);

// The variable's value as parse_int reads it; a value without a digit keeps
// the target, with a warning naming the key. No value keeps it silently.
void read_int_value(const IniVariable& variable, int32_t& target);
