#pragma once

// The time the executable was built, in the ctime text form
// ("Wed Jun 30 21:49:08 1993") without the line break.
const char* build_time_text();

// The data version numbers the build stamp logs.
constexpr unsigned kDataVersionBase = 0;
constexpr unsigned kDataVersionRuntime = 75;
