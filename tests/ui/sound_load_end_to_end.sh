#!/usr/bin/env bash
# Plays a long text through the built program while every core this test
# may use is kept busy, and lays out a large text in the lower box half-way
# through, so that the window's thread stalls; records the test's own
# PulseAudio null sink and checks every tone and gap to within 5 ms.
# Prints how long the window took to come back from the large text.
# Usage: sound_load_end_to_end.sh path/to/keytalk   (needs DISPLAY, xdotool,
# xclip, pulseaudio, pacat/parec, pactl and python3)
set -euo pipefail
source "$(dirname "$0")/sound_test_support.sh"

keytalk="$1"
WAIT=20  # seconds any one step may take before the test gives up
TOLERANCE_MS=5
text="paris paris paris paris paris paris paris"

begin_sound_test xdotool xclip pulseaudio pacat parec pactl python3

start_private_pulseaudio "$work"
start_recording "$work/recording"
start_program

# About 2 MB of Morse text in lines of about 300 characters.
python3 -c '
import sys
line = "...   ---   ...   .-.   " * 12
sys.stdout.write((line + "\n") * (2_000_000 // (len(line) + 1)))' >"$work/large.txt"

click_at 280 75
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$text"
sleep 0.5

# One busy process for each core the test may run on, stopped by pid.
for _ in $(seq "$(nproc)"); do
    bash -c 'while :; do :; done' &
    pids+=($!)
done
sleep 1

cases="$work/cases"
printf '%s\t%s\t20\t20\t700\t0.8\n' "$(date +%s.%N)" "$text" >"$cases"
xdotool key --clearmodifiers F5
sleep 6

# The large text replaces the lower box, pasted; "Done" after copying it
# shows when the window has laid it out and answers again.
xclip -selection clipboard -i "$work/large.txt"
click_at 280 300
xdotool key --clearmodifiers ctrl+a
pasted=$(date +%s.%N)
xdotool key --clearmodifiers ctrl+v
click_at 72 180
done_box=$(wait_for_window '^Keytalk$') || fail '"Done" did not appear after copying the large text'
answered=$(date +%s.%N)
echo "The window answered $(awk "BEGIN { printf \"%.2f\", $answered - $pasted }") s after the large text was pasted"
xdotool windowfocus --sync "$done_box"
xdotool key --clearmodifiers Return
gone_within '^Keytalk$' $((WAIT * 10)) || fail '"Done" did not close on Return'

sleep 17
kill -0 "$pid" 2>/dev/null || fail "the program died under load"
quit_ends_program "under load"
kill "$recorder"
wait "$recorder" || true
python3 "$analysis" check "$work/recording" "$cases" "$TOLERANCE_MS" ||
    fail "the sound did not keep its timing under load"
echo "PASS"
