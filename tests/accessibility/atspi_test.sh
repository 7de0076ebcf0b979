#!/usr/bin/env bash
# Runs atspi_test.py against the real program on a desktop of its own: an X
# server, a session bus and an accessibility bus, all started here and
# stopped here again, by pid, however the test ends.
# Usage: atspi_test.sh path/to/keytalk
set -euo pipefail

keytalk="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WAIT=10  # seconds any one step may take before the test gives up
launcher=/usr/libexec/at-spi-bus-launcher
python=/usr/bin/python3  # Debian's, which has pyatspi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in Xvfb dbus-daemon dbus-send xdotool "$launcher" "$python"; do
    command -v "$tool" >/dev/null ||
        fail "$tool is missing (Debian packages xvfb, dbus, xdotool, at-spi2-core, python3-pyatspi)"
done
"$python" -c 'import pyatspi' 2>/dev/null || fail "pyatspi is missing (Debian package python3-pyatspi)"

work="$(mktemp -d)"
xvfb_pid='' session_pid='' launcher_pid='' a11y_bus_pid='' registry_pid='' keytalk_pid='' a11y_address=''

# The pid of the process owning a name on a bus, or nothing.
owner_pid() {  # bus-address name
    dbus-send --bus="$1" --reply-timeout=2000 --print-reply=literal --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "string:$2" 2>/dev/null |
        awk '{ print $NF }'
}

running() {  # pid; a zombie has ended
    local state
    state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 1
    [[ -n "$state" && "$state" != Z* ]]
}

stop() {  # pid
    [[ -n "$1" ]] || return 0
    kill "$1" 2>/dev/null || true
    for _ in $(seq $((WAIT * 20))); do
        running "$1" || break
        sleep 0.05
    done
    running "$1" && kill -KILL "$1" 2>/dev/null
    # Reaps it where it is our own child.
    wait "$1" 2>/dev/null || true
}

cleanup() {
    # The registry starts on demand and leaves its parent, so it is looked up.
    if [[ -z "$registry_pid" && -n "$a11y_address" ]]; then
        registry_pid="$(owner_pid "$a11y_address" org.a11y.atspi.Registry)"
    fi
    stop "$keytalk_pid"
    stop "$registry_pid"
    stop "$launcher_pid"
    stop "$a11y_bus_pid"
    stop "$session_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
# Interrupted, the script still ends through cleanup.
trap 'exit 1' INT TERM HUP

# Waits until the command succeeds.
await() {  # what command...
    local what="$1"
    shift
    for _ in $(seq $((WAIT * 20))); do
        "$@" && return 0
        sleep 0.05
    done
    fail "$what: not within $WAIT s"
}

# Nothing of the user's desktop reaches the test, nor the test the desktop.
unset AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The launcher reads its settings through GSettings; in memory, no dconf
# service starts on the test's bus.
export GSETTINGS_BACKEND=memory

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
display=
read -r -t "$WAIT" display <"$work/display" || true
[[ -n "$display" ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$display"

{
    read -r -t "$WAIT" DBUS_SESSION_BUS_ADDRESS
    read -r -t "$WAIT" session_pid
} < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
[[ -n "$session_pid" ]] || fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS

"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
launcher_pid=$!
launcher_owns_bus() { [[ "$(owner_pid "$DBUS_SESSION_BUS_ADDRESS" org.a11y.Bus)" == "$launcher_pid" ]]; }
await "the accessibility bus launcher on the session bus" launcher_owns_bus
a11y_address="$(dbus-send --session --reply-timeout=2000 --print-reply=literal --dest=org.a11y.Bus \
    /org/a11y/bus org.a11y.Bus.GetAddress | sed -e 's/^ *//')"
a11y_bus_pid="$(owner_pid "$a11y_address" org.freedesktop.DBus)"
[[ -n "$a11y_bus_pid" ]] || fail "no accessibility bus at '$a11y_address'"

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$keytalk" >"$work/keytalk.log" 2>&1 &
keytalk_pid=$!
registry_started() {
    registry_pid="$(owner_pid "$a11y_address" org.a11y.atspi.Registry)"
    [[ -n "$registry_pid" ]]
}
await "the accessibility registry starting as the program connects" registry_started

status=0
timeout $((WAIT * 6)) "$python" "$here/atspi_test.py" "$keytalk_pid" || status=$?
if ((status != 0)); then
    echo "--- keytalk's output:" >&2
    cat "$work/keytalk.log" >&2
    fail "atspi_test.py ended with status $status"
fi

# The last check pressed Quit.
program_ended() { ! running "$keytalk_pid"; }
await "the program ending on Quit" program_ended
program_status=0
wait "$keytalk_pid" || program_status=$?
keytalk_pid=
((program_status == 0)) || fail "the program ended with status $program_status: $(cat "$work/keytalk.log")"
echo "PASS"
