/*
 * Keeps a bounded log of calls: new ones join at the back, the oldest leave at the front, and the
 * queries scan what is left in order.
 */
#include "platform/gfx/call_recorder.h"

namespace platform {

void CallRecorder::record(const char* name, std::string args, Result result) {
    // While disabled, calls leave no trace, not even in dropped_.
    if (!enabled_) return;
    calls_.push_back(GfxCall{name, std::move(args), result});
    while (calls_.size() > limit_) {
        calls_.pop_front();
        ++dropped_;
    }
}

std::vector<std::string> CallRecorder::texts() const {
    std::vector<std::string> out;
    out.reserve(calls_.size());
    for (const GfxCall& call : calls_) out.push_back(call.text());
    return out;
}

std::vector<std::string> CallRecorder::texts(const std::string& name) const {
    std::vector<std::string> out;
    for (const GfxCall& call : calls_) {
        if (call.name == name) out.push_back(call.text());
    }
    return out;
}

size_t CallRecorder::count(const std::string& name) const {
    size_t n = 0;
    for (const GfxCall& call : calls_) {
        if (call.name == name) ++n;
    }
    return n;
}

void CallRecorder::clear() {
    calls_.clear();
    dropped_ = 0;
}

void CallRecorder::set_limit(size_t limit) {
    limit_ = limit;
    // A lower limit takes effect at once: with 5 calls and a limit of 3, the two oldest go and
    // dropped_ grows by 2.
    while (calls_.size() > limit_) {
        calls_.pop_front();
        ++dropped_;
    }
}

}  // namespace platform
