#pragma once

namespace platform {

// The error code of the last failed call of this layer on this thread.
int last_error();

// Records an error code as the last one; returns false so that a failing call
// can record and return in one statement.
bool record_last_error(int code);

}  // namespace platform
