#!/usr/bin/env bash
# Makes the default story's sounds from nothing but sox's synthesiser, then encodes them with
# oggenc (Debian's sox and vorbis-tools; the build and the tests never run it).
# Usage: assets/sound/make_sounds.sh (writes theme.ogg and choice.ogg beside itself).
# Everything is made at 44,100 frames a second in stereo: the mixer never resamples, and a
# mono file would play on the left only.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rate=44100

# One soft note: a sine with a quieter triangle an octave up, slow attack and release.
note() {   # file seconds frequency gain-dB pan(-1 left .. 1 right)
    local out=$1 seconds=$2 freq=$3 gain=$4 pan=$5
    local left right
    left=$(awk -v p="$pan" 'BEGIN { printf "%.3f", (1 - p) / 2 }')
    right=$(awk -v p="$pan" 'BEGIN { printf "%.3f", (1 + p) / 2 }')
    sox -n -r $rate -c 1 "$work/s.wav" synth "$seconds" sine "$freq"
    sox -n -r $rate -c 1 "$work/t.wav" synth "$seconds" triangle "$(awk -v f="$freq" 'BEGIN { print f * 2 }')" gain -14
    sox -m "$work/s.wav" "$work/t.wav" -c 2 "$out" remix "1v$left" "1v$right" \
        fade q 2.2 "$seconds" 2.8 gain "$gain"
}

# The theme: four slow chords (A minor, F, C, G) of seven seconds over the sound of the sea.
chords=("110 164.81 220 261.63" "87.31 130.81 174.61 220" "130.81 196 261.63 329.63" "98 146.83 196 246.94")
parts=()
for c in 0 1 2 3; do
    notes=()
    i=0
    for f in ${chords[$c]}; do
        pan=$(awk -v i="$i" 'BEGIN { printf "%.2f", (i % 2 ? 0.35 : -0.35) }')
        note "$work/n$c$i.wav" 7 "$f" -17 "$pan"
        notes+=("$work/n$c$i.wav")
        i=$((i + 1))
    done
    sox -m "${notes[@]}" "$work/chord$c.wav"
    parts+=("$work/chord$c.wav")
done
sox "${parts[@]}" "$work/chords.wav"
sox -n -r $rate -c 2 "$work/sea.wav" synth 28 brownnoise lowpass 500 tremolo 0.07 70 fade q 3 28 3 gain -9
sox -m "$work/chords.wav" "$work/sea.wav" -b 16 "$work/theme.wav" norm -9
oggenc -Q -q 0 -o "$here/theme.ogg" "$work/theme.wav"

# The choice: a short plucked pair of notes, a fifth apart, fading within a third of a second.
sox -n -r $rate -c 1 "$work/p1.wav" synth 0.3 pluck 659.26 fade q 0 0.3 0.25
sox -n -r $rate -c 1 "$work/p2.wav" synth 0.3 pluck 987.77 fade q 0 0.3 0.25 gain -5
sox -m "$work/p1.wav" "$work/p2.wav" -c 2 -b 16 "$work/choice.wav" remix 1 1 norm -12
oggenc -Q -q 2 -o "$here/choice.ogg" "$work/choice.wav"
