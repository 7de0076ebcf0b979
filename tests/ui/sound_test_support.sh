# Sourced by the sound end-to-end tests; not run on its own.
source "$(dirname "${BASH_SOURCE[0]}")/x_test_support.sh"
analysis="$(dirname "${BASH_SOURCE[0]}")/sound_analysis.py"

# begin_sound_test TOOL...: checks for a display and the tools, makes the
# test's folder `work` and stops, newest first, whatever the test adds to
# `pids`, then removes the folder, however the test ends.
begin_sound_test() {
    [[ -n "${DISPLAY:-}" ]] || fail "no DISPLAY; run under xvfb-run"
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
    work=$(mktemp -d)
    pids=()
    trap end_sound_test EXIT
}

end_sound_test() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        end_within "${pids[i]}"
    done
    rm -rf "$work"
}

# end_within PID: asks PID to end, and kills it if it has not within two
# seconds: a client whose server went away may spin without ever reading
# its signals, and the test would wait for ever.
end_within() {
    kill "$1" 2>/dev/null || true
    kill -CONT "$1" 2>/dev/null || true
    local _
    for _ in $(seq 20); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# start_private_pulseaudio DIR [MODULE...]: a PulseAudio server of the
# test's own, reached by nothing else (private runtime and home folders in
# DIR, no session bus to announce itself on), with a null sink
# "keytalk_test" as the default sink, kept running by a stream of silence,
# and any further modules given. Adds what it starts to `pids`, sets
# `pulse_pid` and uses the caller's `WAIT`. Called again after
# stop_private_pulseaudio, it starts the server afresh in the same place.
start_private_pulseaudio() {
    local dir="$1" module extra=()
    shift
    for module in "$@"; do
        extra+=(-L "$module")
    done
    mkdir -p -m 700 "$dir/runtime" "$dir/home"
    export XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config"
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    unset PULSE_SINK PULSE_SOURCE DBUS_SESSION_BUS_ADDRESS
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=file:"$dir/pulse.log" \
        -L "module-native-protocol-unix auth-anonymous=1" \
        -L "module-null-sink sink_name=keytalk_test rate=48000 channels=1" "${extra[@]}" &
    pulse_pid=$!
    pids+=($pulse_pid)
    for _ in $(seq $((WAIT * 20))); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.05
    done
    pactl info >/dev/null 2>&1 || fail "the test's PulseAudio did not start; see $dir/pulse.log"
    pactl set-default-sink keytalk_test
    # An idle null sink drops the start of the next sound; a stream of
    # silence keeps it running, in small blocks.
    pacat --latency-msec=20 --raw --format=s16le --rate=48000 --channels=1 /dev/zero &
    silence_pid=$!
    pids+=("$silence_pid")
}

# stop_private_pulseaudio SIGNAL: ends the test's server with SIGNAL
# (TERM, KILL) and waits until it is gone, then ends its stream of
# silence: pacat can spin on a core once its server is gone, which would
# starve the program under test.
stop_private_pulseaudio() {
    kill -"$1" "$pulse_pid"
    wait "$pulse_pid" 2>/dev/null || true
    end_within "$silence_pid"
}

# start_recording PREFIX: records the test's null sink into PREFIX.raw and
# PREFIX.times (see sound_analysis.py) until it is killed, or the server
# goes; sets `recorder`.
start_recording() {
    python3 "$analysis" record keytalk_test.monitor "$1" &
    pids+=($!)
    recorder=$!
}

# start_program: starts the caller's `keytalk` and waits for its window;
# sets `pid` and `window`.
start_program() {
    "$keytalk" &
    pid=$!
    pids+=("$pid")
    window=$(wait_for_window '^Keytalk v1\.0 by ') || fail "the main window did not appear"
}

# Copies a box with its button, dismisses "Done" and prints the clipboard.
copy_box() {  # x of the button
    click_at "$1" 180
    local done_box
    done_box=$(wait_for_window '^Keytalk$') || fail '"Done" did not appear after copying'
    xdotool windowfocus --sync "$done_box"
    xdotool key --clearmodifiers Return
    gone_within '^Keytalk$' $((WAIT * 10)) || fail '"Done" did not close on Return'
    timeout "$WAIT" xclip -o -selection clipboard
    printf x
}
copied_morse() { local copied; copied=$(copy_box 72); printf '%s' "${copied%x}"; }
copied_text() { local copied; copied=$(copy_box 204); printf '%s' "${copied%x}"; }
clear_lower_box() {
    click_at 280 300
    xdotool key --clearmodifiers ctrl+a Delete
}
# caption_becomes [!] REGEX WHAT: waits until the main window's caption,
# which says while the program plays and while it listens, matches REGEX
# (with "!", until it no longer does); fails naming WHAT after WAIT seconds.
caption_becomes() {
    local negate=0 caption=""
    if [[ "$1" == "!" ]]; then
        negate=1
        shift
    fi
    for _ in $(seq $((WAIT * 10))); do
        caption=$(xdotool getwindowname "$window" 2>/dev/null) || caption=""
        if grep -qE -- "$1" <<<"$caption"; then
            ((negate)) || return 0
        elif ((negate)); then
            return 0
        fi
        sleep 0.1
    done
    fail "$2 (the caption says '$caption')"
}

# The lower box's context menu, from its last entry up: Sound Settings…,
# then Listen for Morse.
toggle_listening() {
    click_at 280 300 3
    sleep 0.5
    xdotool key --clearmodifiers Up Up Return
    sleep 0.5
}
