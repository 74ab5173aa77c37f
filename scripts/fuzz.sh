#!/usr/bin/env bash
# `make fuzz`: builds the libFuzzer targets of tests/fuzz with clang in their
# own build folder, writes each target's seeds and runs it for a few seconds.
# Fails when a target finds a crash, a hang, a leak or a memory blow-up; the
# input that did it is kept in <build>/artifacts.
#   FUZZ_BUILD_DIR  the build folder (build-fuzz)
#   FUZZ_SECONDS    seconds per target (5)
#   FUZZ_TARGETS    names of the targets to run, e.g. "image save_file" (all)
set -euo pipefail

root_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir="${FUZZ_BUILD_DIR:-$root_dir/build-fuzz}"
seconds="${FUZZ_SECONDS:-5}"
jobs="${JOBS:-$(nproc)}"

# clang with its fuzzing runtime, and the symbolizer for readable reports.
bash "$root_dir/scripts/install_deps.sh" clang-14 libclang-rt-14-dev llvm-14
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer

cmake -S "$root_dir" -B "$build_dir" -G Ninja -Wno-dev -DGAME_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build_dir" --target fuzz-targets -j "$jobs"

corpus_root="$build_dir/corpus"
artifacts="$build_dir/artifacts"
logs="$build_dir/logs"
rm -rf "$artifacts" "$logs"
mkdir -p "$artifacts" "$logs"
failed=()
while read -r program; do
    [ -n "$program" ] || continue
    name=$(basename "$program" _fuzz)
    if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then
        continue
    fi
    corpus="$corpus_root/$name"
    rm -rf "$corpus"
    "$program" --make-seeds="$corpus" >/dev/null
    # The readers' own messages to standard error are dropped; the reports
    # of libFuzzer and the sanitizers still come through.
    if "$program" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
        >"$logs/$name.log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log")
        echo "fuzz: $name: ${runs:-?} inputs, no fault"
    else
        echo "fuzz: $name: FAULT (log: $logs/$name.log)"
        grep -E "ERROR|SUMMARY|fuzz fault|Test unit written" "$logs/$name.log" | head -n 8 || true
        failed+=("$name")
    fi
done <"$build_dir/fuzz_targets.txt"

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: faults in ${failed[*]}"
    exit 1
fi
echo "fuzz: every target ran ${seconds} s without a fault"
