#!/usr/bin/env bash
# Bakes the fonts the story runtime ships into assets/fonts.
#   tools/fontbake/bake-fonts.sh <fontbake binary> <Nunito Sans Light .ttf>
# Open Sans comes from Debian's fonts-open-sans; Nunito Sans Light from the npm
# package @expo-google-fonts/nunito-sans (npm pack, then 300Light/NunitoSans_300Light.ttf).
set -euo pipefail
bake="$1"
nunito="$2"
opensans=/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf
out="$(cd "$(dirname "$0")/../.." && pwd)/assets/fonts"
mkdir -p "$out"
for size in 22 26 30; do
    "$bake" "$nunito" "$size" "Nunito Sans Light" "$out" "NunitoSans-Light_$size"
done
"$bake" "$opensans" 40 "Open Sans" "$out" "OpenSans-Regular_40"
