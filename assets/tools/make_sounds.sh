#!/usr/bin/env bash
# Makes every clip the sound player uses: effects synthesised with sox, voice cues spoken
# with espeak-ng. Run from anywhere; it writes into assets/sounds/ next to this folder.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/sounds"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

rate=22050
fx() { sox -n -r "$rate" -c 1 -b 16 "$@"; }

# Button tap: a short bright click.
fx "$out/click.ogg" synth 0.06 sine 1800 fade q 0.002 0.06 0.04 gain -6
# Dice: a rattle of noise bursts with a falling tone underneath.
for i in 1 2 3 4 5 6; do
    fx "$tmp/rattle$i.wav" synth 0.045 pinknoise fade q 0.002 0.045 0.03 gain -$((2 + i)) pad 0 0.02
done
sox "$tmp"/rattle{1,2,3,4,5,6}.wav "$tmp/rattle.wav"
fx "$tmp/thud.wav" synth 0.4 sine 220-90 fade q 0.005 0.4 0.3 gain -12
sox -m "$tmp/rattle.wav" "$tmp/thud.wav" -r "$rate" "$out/dice.ogg"
# A hop of a walking token: a soft wooden tick.
fx "$out/move.ogg" synth 0.08 sine 660-440 fade q 0.002 0.08 0.06 gain -4
# Capture: a descending zap.
fx "$out/kill.ogg" synth 0.45 square 900-120 fade q 0.005 0.45 0.3 gain -14
# Another seat's turn: a two-note chime.
fx "$tmp/c1.wav" synth 0.14 sine 784 fade q 0.005 0.14 0.1 gain -8
fx "$tmp/c2.wav" synth 0.24 sine 1046 fade q 0.005 0.24 0.18 gain -8
sox "$tmp/c1.wav" "$tmp/c2.wav" "$out/other_turn.ogg"
# Home: a rising arpeggio.
for n in 523 659 784 1046; do fx "$tmp/h$n.wav" synth 0.12 sine $n fade q 0.005 0.12 0.06 gain -8; done
sox "$tmp"/h523.wav "$tmp"/h659.wav "$tmp"/h784.wav "$tmp"/h1046.wav "$out/home.ogg"
# Clock tick, one second long, looped while the turn runs out.
fx "$tmp/tick.wav" synth 0.03 square 2000 fade q 0.001 0.03 0.02 gain -16 pad 0 0.47
sox "$tmp/tick.wav" "$tmp/tick.wav" "$out/clock.ogg"
# Fortune wheel: clicks speeding down, and a fanfare for the prize.
fx "$tmp/w.wav" synth 0.02 square 1500 gain -18 pad 0 0.08
sox "$tmp/w.wav" "$tmp/w.wav" "$tmp/w.wav" "$tmp/w.wav" "$tmp/w.wav" "$tmp/w.wav" "$tmp/w.wav" "$tmp/w.wav" "$out/spin_wheel.ogg"
for n in 659 784 1046 1318; do fx "$tmp/s$n.wav" synth 0.16 triangle $n fade q 0.005 0.16 0.08 gain -8; done
sox "$tmp"/s659.wav "$tmp"/s784.wav "$tmp"/s1046.wav "$tmp"/s1318.wav "$out/spin_win.ogg"
# Background music: a calm eight-bar loop of two voices.
notes=(262 330 392 330 294 349 440 349 262 330 392 523 294 392 494 392)
for i in "${!notes[@]}"; do
    n=${notes[$i]}
    fx "$tmp/m$i.wav" synth 0.5 triangle "$n" synth 0.5 sine mix $((n / 2)) fade q 0.02 0.5 0.2 gain -16
done
files=(); for i in "${!notes[@]}"; do files+=("$tmp/m$i.wav"); done
sox "${files[@]}" "$out/music.ogg"

# Voice cues.
say() {
    espeak-ng -v en-us -s 150 -p 55 -a 160 -w "$tmp/v.wav" "$2"
    sox "$tmp/v.wav" -r "$rate" -c 1 "$out/$1.ogg" norm -3
}
say your_turn "your turn"
say be_quick "be quick"
say so_good "so good"
say oh_no "oh no"
say you_missed_it "you missed it"
say token_turn "choose a token"
echo "make_sounds: wrote $(ls "$out" | wc -l) clips to assets/sounds"
