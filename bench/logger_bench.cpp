// What a log entry costs: the four lines a dialog phrase writes, added to an
// installed logger that keeps them (the game's, before or without its file),
// expanded from their formats or put together from their pieces as the dialog
// does, and the parts of an entry alone (its time, its text's expansion).

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "core/foundation/log_format.h"
#include "core/foundation/logger.h"
#include "platform/system/clock.h"

namespace {

// The log keeps every entry: emptied after each 200 phrases, as the dialog bench does, outside the time.
constexpr int64_t kClearEvery = 200;

// One phrase's lines an iteration, into an installed logger.
template <typename WriteLines>
void phrase_lines(benchmark::State& state, WriteLines write) {
    auto logger = std::make_unique<Logger>();
    Logger* previous = Logger::instance();
    Logger::set_instance(logger.get());
    int32_t phrase = 0;
    for (auto _ : state) {
        write(*logger, phrase);
        if (++phrase % kClearEvery == 0) {
            state.PauseTiming();
            logger->clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 4);
    Logger::set_instance(previous);
}

void BM_PhraseLines(benchmark::State& state) {
    phrase_lines(state, [](Logger&, int32_t phrase) {
        log_dialog("--------- phrase %i -------", phrase);
        log_dialog("%3.1f#%20s >> %20s(%s)\t\t\t>>>  %s:%s[[DLG_CMD]](%i)>", 0.02 * phrase, "", "SCRIPT",
                   "step", "bench", "long", phrase);
        log_dialog("%s (skip event)", "onPhraseStarted");
        log_dialog("%s (skip event)", "onPhraseFinished");
    });
}

// The same four lines as the dialog writes them, from their pieces.
void BM_PhraseLinesBuilt(benchmark::State& state) {
    phrase_lines(state, [](Logger& logger, int32_t phrase) {
        {
            LogEntryText line(logger, kLogDialog, kSeverityInformation);
            line.text().text("--------- phrase ").integer(phrase).text(" -------");
        }
        {
            LogEntryText line(logger, kLogDialog, kSeverityInformation);
            line.text()
                .fixed(0.02 * phrase, 3, 1)
                .text("#")
                .right("", 20)
                .text(" >> ")
                .right("SCRIPT", 20)
                .text("(")
                .text("step")
                .text(")\t\t\t>>>  ")
                .text("bench")
                .text(":")
                .text("long")
                .text("[[DLG_CMD]](")
                .integer(phrase)
                .text(")>");
        }
        for (const char* event : {"onPhraseStarted", "onPhraseFinished"}) {
            LogEntryText line(logger, kLogDialog, kSeverityInformation);
            line.text().text(event).text(" (skip event)");
        }
    });
}

void BM_LocalTime(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::local_time());
}

int expand(bool fast, char* out, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result =
        fast ? format_log_text(out, capacity, format, args) : std::vsnprintf(out, capacity, format, args);
    va_end(args);
    return result;
}

// The command line, the longest of the four.
void expand_command_line(benchmark::State& state, bool fast) {
    char text[Logger::kBufferSize];
    int32_t phrase = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(expand(fast, text, sizeof(text),
                                        "%3.1f#%20s >> %20s(%s)\t\t\t>>>  %s:%s[[DLG_CMD]](%i)>",
                                        0.02 * phrase, "", "SCRIPT", "step", "bench", "long", phrase));
        ++phrase;
    }
}

void BM_FormatLogText(benchmark::State& state) {
    expand_command_line(state, true);
}

void BM_Vsnprintf(benchmark::State& state) {
    expand_command_line(state, false);
}

}  // namespace

BENCHMARK(BM_PhraseLines);
BENCHMARK(BM_PhraseLinesBuilt);
BENCHMARK(BM_LocalTime);
BENCHMARK(BM_FormatLogText);
BENCHMARK(BM_Vsnprintf);
