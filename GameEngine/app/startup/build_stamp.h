#pragma once

// The time the program was linked, in the ctime text form
// ("Wed Jun 30 21:49:08 1993") without the line break; null in a program
// linked without the link stamp.
const char* build_time_text();

// The data version numbers the build stamp logs.
constexpr unsigned kDataVersionBase = 0;
constexpr unsigned kDataVersionRuntime = 75;
