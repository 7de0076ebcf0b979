# Sourced by the end-to-end tests that drive the program under X; not run
# on its own. The callers set `WAIT`, the seconds any one step may take,
# and `window`, the main window's id, once it is known.

# Says what failed and which windows were showing then, so that a message
# or dialog that got in the way is named.
fail() {
    echo "FAIL: $*" >&2
    if [[ -n "${DISPLAY:-}" ]] && command -v xdotool >/dev/null; then
        local shown name
        for shown in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
            name=$(xdotool getwindowname "$shown" 2>/dev/null) || continue
            echo "  showing: $name" >&2
        done
    fi
    exit 1
}

# visible_window TITLE_REGEX: prints the first visible window whose title
# matches; status 1 when there is none, 2 when X would not say. xdotool
# dies of an X error when a window closes while it looks at it, which says
# nothing either way, so such a search is tried again.
visible_window() {
    local found
    for _ in $(seq 20); do
        found=$(xdotool search --onlyvisible --name "$1" 2>&1) || true
        if ! grep -q 'X Error' <<<"$found"; then
            found=$(grep -E '^[0-9]+$' <<<"$found" | head -n 1) || true
            [[ -n "$found" ]] || return 1
            echo "$found"
            return 0
        fi
        sleep 0.05
    done
    return 2
}

wait_for_window() {  # title regex -> window id
    for _ in $(seq $((WAIT * 20))); do
        visible_window "$1" && return 0
        sleep 0.05
    done
    return 1
}

gone_within() {  # title regex, tenths of a second
    local status
    for _ in $(seq "$2"); do
        status=0
        visible_window "$1" >/dev/null || status=$?
        ((status == 1)) && return 0
        sleep 0.1
    done
    return 1
}

click_at() {  # a point of the main window's client area; button 1 unless told
    # Not --sync: that waits for the pointer to move, forever when it is
    # already there.
    xdotool mousemove --window "$window" "$1" "$2" click "${3:-1}"
}

# Clicks "Quit" and checks that the program `pid` ends within `WAIT`
# seconds, with status 0.
quit_ends_program() {  # what the program was doing, for the message
    local status=0
    click_at 532 180
    timeout "$WAIT" tail --pid="$pid" -s 0.1 -f /dev/null || fail "\"Quit\" did not end the program${1:+ $1}"
    wait "$pid" || status=$?
    ((status == 0)) || fail "the program ended with status $status"
}
