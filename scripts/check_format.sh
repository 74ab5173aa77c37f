#!/usr/bin/env bash
# Fails when a C++ source of the engine, the tests, the tools or the benchmarks
# differs from the root .clang-format, naming file and line. Rewrites nothing:
# `clang-format -i --style=file <file>` formats a file.
# check_format.sh [file...]   (default: every .h and .cpp of those folders)
set -euo pipefail

root_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "$root_dir"

if ! command -v clang-format >/dev/null 2>&1; then
    echo "check_format: clang-format not found; run scripts/install_deps.sh" >&2
    exit 1
fi

# The sources are formatted by clang-format 14 (Debian 12's); others break some lines otherwise.
if ! clang-format --version | grep -q 'version 14\.'; then
    echo "check_format: $(clang-format --version) is not version 14: differences may be the version's" >&2
fi

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -d '' files < <(find GameEngine tests tools bench -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
                            sort -z)
fi

# One process after another, so the reports of two files never interleave; a
# few differences per file are enough to find it.
status=0
report=$(printf '%s\0' "${files[@]}" |
         xargs -0 clang-format --dry-run --Werror --ferror-limit=3 --style="file:$root_dir/.clang-format" 2>&1) ||
    status=$?
if [ "$status" -eq 0 ]; then
    exit 0
fi
printf '%s\n' "$report"
differing=$(printf '%s\n' "$report" | grep -oE '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u | wc -l)
echo "check_format: $differing of ${#files[@]} files differ from .clang-format"
exit 1
