#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Does nothing when they are all present already. clang with libclang-rt-14-dev (which
# holds libFuzzer and the sanitizer runtimes, only recommended by clang) builds fuzz/.
# duktape-dev is needed for the interpreter's source and configuration it installs in
# /usr/share/duktape, not for its library: the build compiles that source with the
# execution-timeout check turned on (Debian's libduktape has it off), which is what stops
# a script that never returns (see CMakeLists.txt).
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config git
    libsdl2-dev libglew-dev libopenal-dev libcurl4-openssl-dev duktape-dev
    libstb-dev libtinyxml2-dev zlib1g-dev libvorbis-dev libogg-dev
    googletest libgtest-dev
    libbenchmark-dev
    libgl1-mesa-dri mesa-utils xvfb xauth xdotool x11-utils x11-apps
    python3 curl ca-certificates zip
    clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
