/*
 * Keeps the installed hook as a plain pointer, null until one is set.
 */
#include "core/script/queued_call_hook.h"

namespace {

QueuedCallHook* g_hook = nullptr;

}  // namespace

QueuedCallHook* QueuedCallHook::instance() { return g_hook; }

void QueuedCallHook::set_instance(QueuedCallHook* hook) { g_hook = hook; }
