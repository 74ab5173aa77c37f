// A dialog playing a 200-phrase label whose phrases each post one "dlg_"
// script call, with the queued calls drained into Lua, against a bare loop
// that posts and drains the same 200 four-text events. The "ratio" counter
// divides the dialog's time per call by the bare loop's, run between its
// passes: what the playback (the phrase player, the command copies, its log
// lines) adds to a call.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_content.h"
#include "bench_ratio.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/script/script_engine.h"
#include "core/script/script_event.h"
#include "core/script/script_system.h"
#include "dialog_package/dialog_package.h"
#include "game/dialog.h"
#include "game/dialog_data_manager.h"
#include "package_writer/package_writer.h"

namespace {

constexpr int32_t kPhrases = 200;

const char* const kMainLua =
    "calls = 0\n"
    "function dlg_step(dialog, data, rest) calls = calls + 1 end\n"
    "function system_script_precompilation() end\n"
    "function system_reset() end\n";

DialogFile long_label() {
    std::vector<DialogFilePhrase> phrases;
    for (int32_t i = 0; i < kPhrases; ++i)
        phrases.push_back(
            dialog_phrase("bench\\line" + std::to_string(i), 0.0f, {dialog_command(8, 0.0f, "", "step")}));
    return dialog_file({dialog_label("long", phrases)});
}

class Host {
public:
    Host() { ready_ = write_content() && open(); }
    ~Host() {
        if (dialog_) dialog_->release();
        dialog_.reset();
        data_.reset();
        system_.reset();
        ScriptSystem::set_instance(nullptr);
        TimeSystem::set_instance(nullptr);
        ObjectRepository::set_instance(nullptr);
    }

    bool ready() const { return ready_; }
    ScriptEngine& engine() { return system_->engine(); }
    Dialog& dialog() { return *dialog_; }
    Logger& logger() { return *content_.logger(); }
    // Runs the queued calls until none is left.
    void drain() {
        while (engine().queue().count() > 0) engine().process_events();
    }

private:
    bool write_content() {
        PackageWriter writer;
        PackageWriter::Package& scripts = writer.package("[scripts_#.bin]").mask(".lua >> scripts");
        writer.add(scripts, 0, ".lua", "main", kMainLua);
        PackageWriter::Package& dialogs = writer.package("[dialogs_#.bin]").mask("x.bin >> x");
        writer.add(dialogs, 0, ".dlg", "bench", dialog_file_bytes(long_label()));
        if (writer.write(content_.path())) return true;
        std::fprintf(stderr, "dialog_play_bench: %s\n", writer.error().c_str());
        return false;
    }

    bool open() {
        if (!content_.open()) return false;
        ObjectRepository::set_instance(&repository_);
        TimeSystem::set_instance(&clocks_);
        system_ = std::make_unique<ScriptSystem>();
        ScriptSystem::set_instance(system_.get());
        if (!system_->engine().initialize()) {
            std::fprintf(stderr, "dialog_play_bench: the script engine does not start\n");
            return false;
        }
        data_ = std::make_unique<X4DialogData>("bench");
        dialog_.reset(data_->create_dialog(nullptr, "long"));
        if (!dialog_) {
            std::fprintf(stderr, "dialog_play_bench: no dialog\n");
            return false;
        }
        content_.logger()->clear();
        return true;
    }

    BenchContentFolder content_{"dialog_play_bench"};
    ObjectRepository repository_;
    TimeSystem clocks_;
    bool ready_ = false;
    std::unique_ptr<ScriptSystem> system_;
    std::unique_ptr<X4DialogData> data_;
    std::unique_ptr<Dialog> dialog_;
};

Host& host() {
    static Host instance;
    return instance;
}

// The log keeps every entry: it is emptied between passes, outside the time.
void clear_log(benchmark::State& state, Logger& logger) {
    state.PauseTiming();
    logger.clear();
    state.ResumeTiming();
}

// 200 events posted and drained as the dialog's calls are; its seconds.
double bare_pass(Host& bench) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kPhrases; ++i) {
        ScriptEvent event;
        event.init3("dlg_step", "bench.long", "bench");
        event.add_text("nul");
        post_script_event("dialog call", event);
        event.release();
    }
    bench.drain();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BarePostAndDrain(benchmark::State& state) {
    Host& bench = host();
    if (!bench.ready()) return state.SkipWithError("no dialog host");
    double seconds = 0;
    for (auto _ : state) {
        seconds += bare_pass(bench);
        clear_log(state, bench.logger());
    }
    const int64_t calls = state.iterations() * kPhrases;
    state.SetItemsProcessed(calls);
    report_per_call(state, seconds, calls, 0);
}

// The label played to its end, the calls drained as they come. Unlogged, no
// logger is installed while it plays: what remains is the playback alone
// (four log lines a phrase are most of the logged figure). Each pass is
// paired with a bare pass, untimed, for the ratio: both see the machine at
// the same speed.
void play_label(benchmark::State& state, bool logged) {
    Host& bench = host();
    if (!bench.ready()) return state.SkipWithError("no dialog host");
    Dialog& dialog = bench.dialog();
    CurrentTime time(0.0);
    double seconds = 0;
    double bare_seconds = 0;
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        bare_seconds += bare_pass(bench);
        bench.logger().clear();
        if (!logged) Logger::set_instance(nullptr);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        dialog.play(1);
        int32_t updates = 0;
        while (dialog.is_playing() && updates < 4 * kPhrases) {
            time.game.time += 0.02;
            dialog.update(time);
            bench.drain();
            ++updates;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        failed = failed || dialog.is_playing();
        Logger::set_instance(&bench.logger());
        clear_log(state, bench.logger());
    }
    if (failed) return state.SkipWithError("the dialog did not finish");
    const int64_t calls = state.iterations() * kPhrases;
    state.SetItemsProcessed(calls);
    report_per_call(state, seconds, calls, bare_seconds / static_cast<double>(calls));
}

void BM_DialogPlay(benchmark::State& state) {
    play_label(state, true);
}

void BM_DialogPlayUnlogged(benchmark::State& state) {
    play_label(state, false);
}

}  // namespace

BENCHMARK(BM_BarePostAndDrain);
BENCHMARK(BM_DialogPlay);
BENCHMARK(BM_DialogPlayUnlogged);
