#include "app/startup/build_stamp.h"

// Written and compiled at each link of a program that carries the link stamp
// (cmake/LinkStamp.cmake); absent, and so null, in any other program.
extern "C" const char game_link_time[] __attribute__((weak));

const char* build_time_text() {
    return game_link_time;
}
