#!/usr/bin/env bash
# Plays Morse code through the built program into a PulseAudio server of
# its own (a null sink), records the sink and decodes the recording back
# into text and timing. Drives the program as a user would: types, presses
# the Play shortcut, sets speeds in Sound Settings, quits while it plays.
# Prints the delay from the Play key to the first sound and what playing
# the longest text adds to the program's memory.
# Usage: sound_end_to_end.sh path/to/keytalk   (needs DISPLAY, xdotool,
# xclip, pulseaudio, pacat/parec and python3)
set -euo pipefail
source "$(dirname "$0")/sound_test_support.sh"

keytalk="$1"
WAIT=20  # seconds any one step may take before the test gives up

begin_sound_test xdotool xclip pulseaudio pacat parec pactl python3

start_private_pulseaudio "$work"
start_recording "$work/recording"
start_program


# Sound Settings, opened from the upper box's context menu (its last entry).
set_sound() {  # speed, Farnsworth speed, tone, volume %
    click_at 280 75 3
    sleep 0.3
    xdotool key --clearmodifiers Up Return
    wait_for_window '^Sound Settings$' >/dev/null || fail "Sound Settings did not open"
    for value in "$@"; do
        xdotool key --clearmodifiers ctrl+a
        xdotool type --delay 20 "$value"
        xdotool key --clearmodifiers Tab
    done
    xdotool key --clearmodifiers Return
    gone_within '^Sound Settings$' $((WAIT * 10)) || fail "Sound Settings did not close"
}

cases="$work/cases"
: >"$cases"
play_text() {  # text, speed, Farnsworth speed, tone, volume %
    click_at 280 75
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$1"
    sleep 0.3
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(date +%s.%N)" "$1" "$2" "$3" "$4" "$(awk "BEGIN { print $5 / 100 }")" >>"$cases"
    xdotool key --clearmodifiers F5
}

sleep 1
# 1. Standard timing as the program starts: 20 WPM, 700 Hz, 80 %.
play_text sos 20 20 700 80
sleep 2.5
play_text "hi ok" 20 20 700 80
sleep 3.5
# 2. Farnsworth spacing, another tone and volume, set in the dialog.
set_sound 20 10 600 50
play_text sos 20 10 600 50
sleep 4
play_text "hi ok" 20 10 600 50
sleep 6.5

# 3. The longest text at the slowest speed: memory, then Quit while playing.
set_sound 5 5 700 80
printf '0%.0s' $(seq 32767) | xclip -selection clipboard -i
click_at 280 75
xdotool key --clearmodifiers ctrl+a ctrl+v
sleep 1
before=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")
printf 'unchecked\t%s\n' "$(date +%s.%N)" >>"$cases"
xdotool key --clearmodifiers F5
sleep 10
after=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")
echo "Playing 32,767 zeros at 5 WPM for 10 s: resident memory ${before} KiB -> ${after} KiB," \
    "$(((after - before))) KiB more (goal: at most 5 MiB beyond the 512 KiB Morse copy)"
printf 'quit\t%s\n' "$(date +%s.%N)" >>"$cases"
quit_ends_program "while it played"
sleep 0.5

kill "$recorder"
wait "$recorder" || true
python3 "$analysis" check "$work/recording" "$cases" || fail "the sound did not read back as played"
echo "PASS"
