#!/usr/bin/env bash
# The benchmark suite: builds the program and bench/ (release with debug info), then prints
# the table of ratios to the bare floor program measured in the same run.
# Usage: tools/bench.sh [BUILD_DIR] [--quick]   (--quick: one short pass, as CI runs it)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
quick=()
for arg in "$@"; do
    case "$arg" in
        --quick) quick=(--quick) ;;
        *) build="$arg" ;;
    esac
done

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target pellora bench_floor bench_swapwatch bench_inproc bench_script_floor >/dev/null
python3 "$root/bench/run.py" --build "$build" --source "$root" "${quick[@]}"
