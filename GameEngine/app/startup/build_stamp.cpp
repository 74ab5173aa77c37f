#include "app/startup/build_stamp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// 0 = Sunday, for a month 1..12 of the Gregorian calendar.
int weekday(int year, int month, int day) {
    static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

// The compiler's date ("Mmm dd yyyy") and time ("hh:mm:ss"): the time this
// file was compiled stands for the build's.
std::string make_build_time_text(const char* date, const char* time) {
    int month = 1;
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(date, kMonths[i], 3) == 0) month = i + 1;
    }
    int day = std::atoi(date + 4);
    int year = std::atoi(date + 7);
    char text[64];
    std::snprintf(text, sizeof(text), "%.3s %.3s%3d %.8s %d", kWeekdays[weekday(year, month, day)],
                  kMonths[month - 1], day, time, year);
    return text;
}

}  // namespace

const char* build_time_text() {
    static const std::string text = make_build_time_text(__DATE__, __TIME__);
    return text.c_str();
}
