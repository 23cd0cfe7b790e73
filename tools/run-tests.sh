#!/usr/bin/env bash
# Builds the program and every test, then runs them all with ctest under a
# private Xvfb display. Usage: tools/run-tests.sh [BUILD_DIR] [extra cmake args...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j "$(nproc)"

# A display of our own, so GL tests run the same with or without a desktop.
display=""
for n in $(seq 100 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
# -noreset: each GL test connects and leaves; a server reset between two tests can fail the next one.
Xvfb ":$display" -screen 0 1280x720x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
export ALSOFT_DRIVERS=null
# use_tls=0: the GL driver's dynamic thread-local blocks can hold stale entries that crash the
# leak check's scan of them; nothing of ours keeps a block only in thread-local storage.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0:use_tls=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
