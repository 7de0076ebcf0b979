#!/usr/bin/env bash
# Saves Morse sound through the built program's own file dialog, reads it
# back through the open dialog, and listens to it played into a PulseAudio
# server of the test's own, whose null sink's monitor is the default input.
# Drives the program as a user would: types, presses shortcuts, uses the
# context menu, copies the boxes to the clipboard, quits while listening.
# Usage: listen_end_to_end.sh path/to/keytalk   (needs DISPLAY, xdotool,
# xclip, pulseaudio, pactl, pacat and paplay)
set -euo pipefail
source "$(dirname "$0")/sound_test_support.sh"

keytalk="$1"
WAIT=20  # seconds any one step may take before the test gives up

# What TextToMorse makes of the text typed below: each group and three
# spaces, a word break as two spaces and three.
text="cq de keytalk"
expected_morse="-.-.   --.-        -..   .        -.-   .   -.--   -   .-   .-..   -.-   "
expected_text="CQ DE KEYTALK"

begin_sound_test xdotool xclip pulseaudio pactl pacat paplay

# Qt lists no monitor as an input, so the sink's monitor is remapped into
# a source of its own.
start_private_pulseaudio "$work" "module-remap-source source_name=keytalk_input master=keytalk_test.monitor"
pactl set-default-source keytalk_input
mkdir -m 700 "$work/files"
start_program

# Types a path into Qt's file dialog and accepts it. A first Return may only
# close the name completer's list.
answer_file_dialog() {  # title, path
    local dialog
    dialog=$(wait_for_window "^$1\$") || fail "the dialog '$1' did not open"
    xdotool windowfocus --sync "$dialog"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 10 "$2"
    sleep 0.3
    for _ in 1 2 3; do
        xdotool key --clearmodifiers Return
        gone_within "^$1\$" 20 && return 0
    done
    fail "the dialog '$1' did not take $2"
}
# Listening is turned on and off from the lower box's menu again and again,
# which also checks that turning it off from the menu leaves the next menu
# working.

# 1. Save the upper box's sound with Save Morse Sound As (Ctrl+Shift+S),
#    typing a name without an extension: WAV is the default.
click_at 280 75
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$text"
xdotool key --clearmodifiers ctrl+shift+s
answer_file_dialog 'Save Morse Sound As' "$work/files/cq"
# A finished save says so, as a copy does.
saved_box=$(wait_for_window '^Keytalk$') || fail "the finished save said nothing"
xdotool windowfocus --sync "$saved_box"
xdotool key --clearmodifiers Return
gone_within '^Keytalk$' $((WAIT * 10)) || fail "the message of the save did not close on Return"
[[ -s "$work/files/cq.wav" ]] || fail "no cq.wav was saved: $(ls -A "$work/files")"
[[ "$(ls -A "$work/files")" == "cq.wav" ]] || fail "the save left other files: $(ls -A "$work/files")"

# 2. Read it back through the open dialog (Ctrl+O) into the lower box.
clear_lower_box
xdotool key --clearmodifiers ctrl+o
answer_file_dialog 'Read Morse from Sound File' "$work/files/cq.wav"
# The text replaces the emptied box in one go once the file is read.
for _ in $(seq "$WAIT"); do
    read_back=$(copied_morse)
    [[ -n "$read_back" ]] && break
    sleep 1
done
[[ "$read_back" == "$expected_morse" ]] || fail "reading the file gave '$read_back', not '$expected_morse'"

# 3. Listen while the file plays into the sink, then stop listening.
clear_lower_box
toggle_listening
sleep 0.5
paplay --device=keytalk_test "$work/files/cq.wav" || fail "paplay could not play the recording"
sleep 1.5
toggle_listening
heard=$(copied_morse)
[[ "$heard" == "$expected_morse" ]] || fail "listening heard '$heard', not '$expected_morse'"
click_at 444 180
converted=$(copied_text)
[[ "$converted" == "$expected_text" ]] || fail "\"Text <- Morse\" gave '$converted', not '$expected_text'"

# 4. The input device goes away while listening: listening stops with a
#    message, and starts again once there is a device.
toggle_listening
input_module=$(pactl list short modules | awk '$2 == "module-remap-source" { print $1 }')
[[ -n "$input_module" ]] || fail "the test's input source is missing"
pactl unload-module "$input_module"
message=$(wait_for_window '^Keytalk$') || fail "no message when the input device went away"
xdotool windowfocus --sync "$message"
xdotool key --clearmodifiers Return
gone_within '^Keytalk$' $((WAIT * 10)) || fail "the message did not close on Return"
kill -0 "$pid" 2>/dev/null || fail "the program died when the input device went away"
pactl load-module module-remap-source source_name=keytalk_input master=keytalk_test.monitor >/dev/null
pactl set-default-source keytalk_input
sleep 0.5

# 5. Quit while listening: the program ends at once, with status 0.
toggle_listening
sleep 0.5
quit_ends_program "while it listened"

# 6. Past the user's file size limit a save says it failed, leaves nothing
#    behind, and the program goes on.
(
    ulimit -f 64
    exec "$keytalk"
) &
pid=$!
pids+=("$pid")
window=$(wait_for_window '^Keytalk v1\.0 by ') ||
    fail "the main window did not appear under a file size limit"
click_at 280 75
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "paris paris"
xdotool key --clearmodifiers ctrl+shift+s
answer_file_dialog 'Save Morse Sound As' "$work/files/big.wav"
message=$(wait_for_window '^Keytalk$') || fail "no message when the save reached the file size limit"
kill -0 "$pid" 2>/dev/null || fail "the program died at the file size limit"
xdotool windowfocus --sync "$message"
xdotool key --clearmodifiers Return
gone_within '^Keytalk$' $((WAIT * 10)) || fail "the message did not close on Return"
[[ "$(ls -A "$work/files")" == "cq.wav" ]] || fail "the failed save left files behind: $(ls -A "$work/files")"
quit_ends_program
echo "PASS"
