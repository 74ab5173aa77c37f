#include "app/main_window.h"

// The window itself comes with the window layer; until then there is no
// window and no message.
AppMainWindow::AppMainWindow() = default;

AppMainWindow::~AppMainWindow() = default;

bool AppMainWindow::create() { return true; }

void AppMainWindow::destroy() {}

bool AppMainWindow::exists() const { return false; }

bool AppMainWindow::pump_message() { return false; }

void AppMainWindow::wait_message(int32_t /*timeout_ms*/) {}

void AppMainWindow::confine_cursor(bool /*confine*/) {}
