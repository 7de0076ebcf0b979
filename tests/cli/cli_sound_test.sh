#!/usr/bin/env bash
# keytalk-cli's play and listen against a PulseAudio server of the test's
# own, with no display: what play sends to the null sink is recorded and
# read back; listen hears a saved file played into a source remapped from
# the sink's monitor, and ends on SIGINT or SIGTERM with status 0 after
# writing what it held back; with no server, both say so with status 1.
# Usage: cli_sound_test.sh path/to/keytalk-cli   (needs pulseaudio, pactl,
# pacat, parec and paplay)
set -euo pipefail
source "$(dirname "$0")/../ui/sound_test_support.sh"

cli="$1"
WAIT=20  # seconds any one step may take before the test gives up

for tool in pulseaudio pactl pacat parec paplay; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
work=$(mktemp -d)
pids=()
trap end_sound_test EXIT

# With no sound server at all (the test's own is not started yet).
export PULSE_SERVER="unix:$work/no-server"
for command in "play e" "listen"; do
    status=0
    # shellcheck disable=SC2086 # the command and its words
    timeout "$WAIT" "$cli" $command >"$work/out" 2>"$work/err" || status=$?
    ((status == 1)) || fail "$command without a sound server ended with status $status: $(cat "$work/err")"
    grep -q '^keytalk-cli: Keytalk cannot \(play sound\|listen\): no sound \(output\|input\) device was found' \
        "$work/err" || fail "$command without a sound server said: $(cat "$work/err")"
    (($(wc -l <"$work/err") == 1)) || fail "$command without a sound server said more than its message: $(cat "$work/err")"
done

start_private_pulseaudio "$work" "module-remap-source source_name=keytalk_input master=keytalk_test.monitor"
pactl set-default-source keytalk_input

# Play: the sound reaches the default sink, and play ends by itself once it
# has been heard.
parec --device=keytalk_test.monitor --format=s16le --rate=48000 --channels=1 --raw >"$work/played.raw" &
recorder=$!
pids+=("$recorder")
sleep 0.3
started=$SECONDS
echo "paris" | timeout "$WAIT" "$cli" play --wpm 30 --tone 800 || fail "play ended with status $?"
((SECONDS - started < 10)) || fail "play of one word took $((SECONDS - started)) s"
sleep 0.3
kill "$recorder"
wait "$recorder" 2>/dev/null || true
sox -t raw -r 48000 -e signed -b 16 -c 1 "$work/played.raw" "$work/played.wav"
heard="$("$cli" read "$work/played.wav")" || fail "the recording of play could not be read"
[[ "$heard" == "PARIS" ]] || fail "play sounded '$heard', not PARIS"

# Ctrl+C stops a long sound at once and ends as interrupted.
"$cli" play "$(printf 'paris %.0s' {1..50})" &
player=$!
pids+=("$player")
sleep 1
kill -INT "$player"
status=0
wait "$player" || status=$?
((status == 130)) || fail "an interrupted play ended with status $status, not as interrupted (130)"

# Listen: hears a file played into the sink, and on SIGINT writes what it
# still held back and ends with status 0; --morse writes the Morse code;
# SIGTERM ends it the same way.
"$cli" save "$work/cq.wav" "cq de keytalk" || fail "could not save cq.wav"
expected_morse="-.-.   --.-        -..   .        -.-   .   -.--   -   .-   .-..   -.-   "
for case in "text INT" "morse TERM"; do
    read -r kind signal <<<"$case"
    options=()
    [[ "$kind" == morse ]] && options=(--morse)
    "$cli" listen "${options[@]}" >"$work/heard" 2>"$work/err" &
    listener=$!
    pids+=("$listener")
    sleep 1
    paplay --device=keytalk_test "$work/cq.wav" || fail "paplay could not play the file"
    sleep 0.5
    kill -"$signal" "$listener"
    status=0
    wait "$listener" || status=$?
    ((status == 0)) || fail "listen ended on SIG$signal with status $status: $(cat "$work/err")"
    heard="$(cat "$work/heard")"
    if [[ "$kind" == morse ]]; then
        [[ "$heard" == "$expected_morse" ]] || fail "listen --morse heard '$heard'"
    else
        [[ "$heard" == "CQ DE KEYTALK" ]] || fail "listen heard '$heard', not CQ DE KEYTALK"
    fi
    [[ ! -s "$work/err" ]] || fail "listen said '$(cat "$work/err")' with stderr not a terminal"
done
echo "PASS"
