#!/usr/bin/env bash
# Ends the test's own PulseAudio server, with SIGTERM and with SIGKILL,
# while the built program listens and while it plays: each time the
# program goes on, says so in one message and keeps both boxes' text.
# Then, with the server away, Play says there is no sound; with the server
# back, Play and listening work again without a restart (the recording
# shows the tones). Drives the program as a user would.
# Usage: sound_server_lost_end_to_end.sh path/to/keytalk   (needs DISPLAY,
# xdotool, xclip, pulseaudio, pactl, pacat/parec and python3)
set -euo pipefail
source "$(dirname "$0")/sound_test_support.sh"

keytalk="$1"
WAIT=20  # seconds any one step may take before the test gives up
# Longer than Qt's own attempt to reconnect, three seconds after a loss.
AWAY=5

begin_sound_test xdotool xclip pulseaudio pactl pacat parec python3

# Qt lists no monitor as an input, so the sink's monitor is remapped into
# a source of its own: listening hears what the program plays.
start_server() {
    start_private_pulseaudio "$work" "module-remap-source source_name=keytalk_input master=keytalk_test.monitor"
    pactl set-default-source keytalk_input
}

type_upper() {
    click_at 280 75
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$1"
}
play_upper() {
    click_at 280 75
    xdotool key --clearmodifiers F5
}

# Waits for exactly one message box, closes it, and checks that no second
# one follows and that the program still runs. (X does not show a box's
# text; the window's own tests read the words.)
one_message() {  # the case
    local message
    message=$(wait_for_window '^Keytalk$') || fail "no message $1"
    xdotool windowfocus --sync "$message"
    xdotool key --clearmodifiers Return
    gone_within '^Keytalk$' $((WAIT * 10)) || fail "the message $1 did not close on Return"
    sleep 1.5
    visible_window '^Keytalk$' >/dev/null && fail "a second message came $1"
    kill -0 "$pid" 2>/dev/null || fail "the program died $1"
}

# Both boxes still hold what they held, read through their copy buttons:
# the program answers too.
boxes_kept() {  # upper box, lower box, the case
    local upper lower
    upper=$(copied_text)
    lower=$(copied_morse)
    [[ "$upper" == "$1" ]] || fail "the upper box holds '$upper', not '$1', $3"
    [[ "$lower" == "$2" ]] || fail "the lower box holds '$lower', not '$2', $3"
}

start_server
start_program

heard_sos="...   ---   ...   "
for signal in TERM KILL; do
    # 1. Listening: what it heard stays.
    type_upper sos
    clear_lower_box
    toggle_listening
    play_upper
    sleep 3
    stop_private_pulseaudio "$signal"
    one_message "when the server was ended with SIG$signal while listening"
    boxes_kept sos "$heard_sos" "after the server was ended with SIG$signal while listening"
    start_server

    # 2. Playing: the window keeps its text.
    type_upper "paris paris paris paris"
    play_upper
    sleep 1.5
    stop_private_pulseaudio "$signal"
    one_message "when the server was ended with SIG$signal while playing"
    boxes_kept "paris paris paris paris" "$heard_sos" "after the server was ended with SIG$signal while playing"
    start_server
done

# 3. With the server away, Play and listening say so; once it is back,
#    both work again.
stop_private_pulseaudio TERM
type_upper sos
play_upper
one_message "when Play was tried without a server"
toggle_listening
one_message "when listening was tried without a server"
sleep "$AWAY"
start_server
start_recording "$work/recording"
# A server that has only just started holds a new stream back a moment.
sleep 1
cases="$work/cases"
printf '%s\tsos\t20\t20\t700\t0.8\n' "$(date +%s.%N)" >"$cases"
play_upper
sleep 2.5
printf 'unchecked\t%s\n' "$(date +%s.%N)" >>"$cases"
visible_window '^Keytalk$' >/dev/null && fail "Play said something once the server was back"
kill "$recorder"
wait "$recorder" || true
python3 "$analysis" check "$work/recording" "$cases" || fail "Play did not sound once the server was back"

# Each step waits for the state the next one needs: listening, before the
# sound; all of the sound heard, before listening stops. The last letter is
# decided a second or more after Play's sound has ended, later still under
# load.
clear_lower_box
toggle_listening
caption_becomes ' — Listening' "listening did not start once the server was back"
play_upper
heard=""
for _ in $(seq "$WAIT"); do
    heard=$(copied_morse)
    [[ "$heard" == "...   ---   ..."* ]] && break
    sleep 0.5
done
toggle_listening
caption_becomes ! ' — Listening' "listening did not stop once the server was back"
visible_window '^Keytalk$' >/dev/null && fail "listening said something once the server was back"
heard=$(copied_morse)
[[ "$heard" == "$heard_sos" ]] || fail "listening heard '$heard' once the server was back, not '$heard_sos'"

# 4. The server hangs: Play says so within a few seconds, and Quit ends the
#    program at once.
kill -STOP "$pulse_pid"
play_upper
one_message "when Play was tried while the server hung"
asked=$(date +%s.%N)
quit_ends_program "while the sound server hung"
took=$(awk "BEGIN { print $(date +%s.%N) - $asked }")
awk "BEGIN { exit !($took < 1.5) }" || fail "\"Quit\" took $took s while the sound server hung"
kill -CONT "$pulse_pid"
echo "PASS"
