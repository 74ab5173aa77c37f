#!/usr/bin/env bash
# Runs every test program of a build as one whole process, in file order and
# shuffled, so that a test which leans on what an earlier one left behind
# fails here (ctest runs each test in a process of its own and never sees it).
# Fails naming each program and seed that failed; their output is kept in
# <build>/shuffled-logs. A run that takes over half an hour (an hour and a
# half in a sanitizer build) counts as failed.
# check_shuffled.sh [build folder]   (default: build)
#   SEEDS  the shuffle seeds ("1234 1 7 99 4242"); each program also runs unshuffled
#   JOBS   programs run at once (nproc)
#   PROGRAMS  names of the programs to run, e.g. "demo_tests app_tests" (all)
set -euo pipefail

root_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$root_dir/build}" && pwd)
seeds="${SEEDS:-1234 1 7 99 4242}"
jobs="${JOBS:-$(nproc)}"
logs="$build_dir/shuffled-logs"

mapfile -t programs < <(find "$build_dir/bin" -maxdepth 1 -type f -name '*_tests' -perm -u+x | sort)
if [ -n "${PROGRAMS:-}" ]; then
    chosen=()
    for program in "${programs[@]}"; do
        [[ " $PROGRAMS " == *" $(basename "$program") "* ]] && chosen+=("$program")
    done
    programs=("${chosen[@]}")
fi
if [ ${#programs[@]} -eq 0 ]; then
    echo "check_shuffled: no test programs in $build_dir/bin; build first" >&2
    exit 1
fi

rm -rf "$logs"
mkdir -p "$logs"

# A sanitizer build's programs run with the options ctest gives them, and
# three times as long, as its ctest limits are.
export SHUFFLED_LIMIT=1800
if grep -q '^GAME_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt" 2>/dev/null; then
    SHUFFLED_LIMIT=5400
    export LSAN_OPTIONS="suppressions=$root_dir/tests/sanitizer/lsan.supp:print_suppressions=0:allocator_may_return_null=1"
fi

# One run: the program with "whole" or a seed, in a fresh folder of its own
# that also stands in for the home folder. Prints the run's name on failure.
run_one() {
    local program=$1 seed=$2
    local name
    name="$(basename "$program")-$seed"
    local args=()
    [ "$seed" = whole ] || args=(--gtest_shuffle "--gtest_random_seed=$seed")
    local folder
    folder=$(mktemp -d "${TMPDIR:-/tmp}/game-shuffled-XXXXXX")
    if ! (cd "$folder" && HOME="$folder" XDG_DATA_HOME="$folder/data" XDG_RUNTIME_DIR="$folder" \
          SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$SHUFFLED_LIMIT" "$program" "${args[@]}") >"$SHUFFLED_LOGS/$name.log" 2>&1; then
        echo "$name"
    fi
    rm -rf "$folder"
}
export -f run_one
export SHUFFLED_LOGS="$logs"

failed=$(for program in "${programs[@]}"; do
             for seed in whole $seeds; do printf '%s\0%s\0' "$program" "$seed"; done
         done | xargs -0 -n 2 -P "$jobs" bash -c 'run_one "$0" "$1"' | sort)

runs=$(( ${#programs[@]} * ($(wc -w <<<"$seeds") + 1) ))
if [ -z "$failed" ]; then
    echo "check_shuffled: $runs runs of ${#programs[@]} programs passed (seeds: whole $seeds)"
    exit 0
fi
while read -r name; do echo "failed: $name (log: $logs/$name.log)"; done <<<"$failed"
echo "check_shuffled: $(wc -l <<<"$failed") of $runs runs failed"
exit 1
