#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer, UBSan) and runs one
# target, or each (as many at once as there are cores), for SECONDS from its committed seed
# corpus fuzz/corpus/NAME/.
# Usage: tools/fuzz.sh NAME|fuzz_NAME|all SECONDS [libFuzzer options...]
# New inputs go to BUILD/corpus/NAME (the committed seeds are only read), crashing ones
# to BUILD/artifacts/; the log of each run is BUILD/logs/NAME.log. Any crash, leak or
# input slower than the time limit ends with a non-zero status.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:?usage: tools/fuzz.sh NAME|all SECONDS [libFuzzer options...]}"
seconds="${2:?usage: tools/fuzz.sh NAME|all SECONDS [libFuzzer options...]}"
shift 2
build="${PELLORA_FUZZ_BUILD:-$root/build-fuzz}"

"$root/tools/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DPELLORA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi

names=()
if [ "$target" = all ]; then
    for src in "$root"/fuzz/fuzz_*.cpp; do
        [ -e "$src" ] || continue
        name="$(basename "$src" .cpp)"
        names+=("${name#fuzz_}")
    done
    cmake --build "$build" --target fuzz_all -j "$(nproc)"
else
    names+=("${target#fuzz_}")
    cmake --build "$build" --target "fuzz_${target#fuzz_}" -j "$(nproc)"
fi

export ASAN_OPTIONS="detect_leaks=1:detect_odr_violation=0${ASAN_OPTIONS_EXTRA:+:$ASAN_OPTIONS_EXTRA}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
# One target's run; its outcome is left in BUILD/logs/NAME.status.
run_target() {
    local name="$1" seeds="$root/fuzz/corpus/$1" work="$build/corpus/$1" log="$build/logs/$1.log"
    mkdir -p "$work" "$seeds"
    # stdout closed: every refused input prints its message there.
    if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -close_fd_mask=1 \
           -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" "${options[@]}" \
           "$work" "$seeds" >"$log" 2>&1; then
        echo ok >"$build/logs/$name.status"
    else
        echo failed >"$build/logs/$name.status"
    fi
}

options=("$@")
mkdir -p "$build/artifacts" "$build/logs"
for name in "${names[@]}"; do
    rm -f "$build/logs/$name.status"
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
    run_target "$name" &
done
wait

failed=()
for name in "${names[@]}"; do
    log="$build/logs/$name.log"
    echo "fuzz_$name: ${seconds}s from $root/fuzz/corpus/$name"
    if [ "$(cat "$build/logs/$name.status" 2>/dev/null)" = ok ]; then
        grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)" "$log" || true
    else
        echo "fuzz_$name FAILED, see $log:"
        grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$log" | head -20 || true
        failed+=("$name")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzz targets that failed: ${failed[*]}"
    exit 1
fi
