#!/usr/bin/env bash
# Builds the program and runs the shipped default story. With no display it
# runs under Xvfb for a few seconds, saves a screenshot, quits with Ctrl+Q and
# says where the screenshot is. Usage: tools/run-story.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target pellora

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$build/bin/pellora"
fi

shot="$build/screenshot.png"
python3 "$root/tools/headless_run.py" --exe "$build/bin/pellora" --seconds 4 --screenshot "$shot"
echo "Screenshot saved to $shot"
