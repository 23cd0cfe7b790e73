#!/usr/bin/env bash
# Builds the program and runs the shipped default story, or a story of your own. With no
# display it runs under Xvfb for a few seconds, saves a screenshot, quits with Ctrl+Q and
# says where the screenshot is.
#
# Usage: tools/run-story.sh [BUILD_DIR] [STORY]
#   BUILD_DIR  the build folder (default: build)
#   STORY      a story text (.yonde) or a zip of a story (main.yonde at its top, with its
#              pictures and sounds); it is staged as currentMod.yonde beside the program
#              and runs in place of the shipped story. A file given alone is taken as STORY.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
story=""
if [ $# -ge 1 ] && [ -f "$1" ] && [ $# -eq 1 ]; then
    story="$1"
else
    build="${1:-$build}"
    story="${2:-}"
fi
if [ -n "$story" ]; then
    if [ ! -f "$story" ]; then
        echo "No story file $story" >&2
        exit 1
    fi
    story="$(cd "$(dirname "$story")" && pwd)/$(basename "$story")"
fi

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target pellora

mod="$build/bin/currentMod.yonde"
if [ -n "$story" ]; then
    cp "$story" "$mod"
    echo "Staged $story as $mod"
elif [ -e "$mod" ]; then
    echo "Running the story in $mod (remove it to see the shipped story)"
fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$build/bin/pellora"
fi

shot="$build/screenshot.png"
python3 "$root/tools/headless_run.py" --exe "$build/bin/pellora" --seconds 4 --screenshot "$shot"
echo "Screenshot saved to $shot"
