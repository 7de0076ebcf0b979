# Sourced by the screen-reader tests: a desktop of the test's own, with an X
# server, a session bus and an accessibility bus, a home and settings folders
# of its own, and helpers to wait for things. Every process started through
# `remember` is stopped again, by pid and in reverse order, however the test
# ends. Nothing of the user's desktop reaches the test, nor the test the
# desktop.
#
#   source private_desktop.sh; start_desktop
#
# sets DISPLAY, DBUS_SESSION_BUS_ADDRESS, HOME and the XDG folders, `work`
# (a folder for the test, removed at the end) and `a11y_address`.

WAIT=${WAIT:-10}  # seconds any one step may take before the test gives up
launcher=/usr/libexec/at-spi-bus-launcher
python=/usr/bin/python3  # Debian's, which has pyatspi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Stops unless each command is installed: require "package list" command...
require() {
    local packages="$1" tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is missing (Debian packages $packages)"
    done
}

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

started_pids=()
remember() {  # pid
    started_pids+=("$1")
}

# Forgets a process that the test has seen end and reaped itself.
forget() {  # pid
    local i
    for i in "${!started_pids[@]}"; do
        [[ "${started_pids[i]}" == "$1" ]] && unset 'started_pids[i]'
    done
}

a11y_address=''
work="$(mktemp -d)"
stop_desktop() {
    # Whatever fails here, the rest is still stopped.
    set +e
    local pids=("${started_pids[@]}") i
    # The registry starts on demand and leaves its parent, so it is looked up.
    if [[ -n "$a11y_address" ]]; then
        pids+=("$(owner_pid "$a11y_address" org.a11y.atspi.Registry)")
    fi
    # Last started first: the programs before the buses they talk on.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        stop "${pids[i]}"
    done
    rm -rf "$work"
}
trap stop_desktop EXIT
# Interrupted, the script still ends through stop_desktop.
trap 'exit 1' INT TERM HUP

start_desktop() {
    require "xvfb, dbus, at-spi2-core, python3-pyatspi" Xvfb dbus-daemon dbus-send "$launcher" "$python"
    "$python" -c 'import pyatspi' 2>/dev/null || fail "pyatspi is missing (Debian package python3-pyatspi)"

    unset AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
    export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    # Settings through GSettings live in memory; no dconf service starts on
    # the test's bus.
    export GSETTINGS_BACKEND=memory

    mkfifo "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    remember $!
    local display=
    read -r -t "$WAIT" display <"$work/display" || true
    [[ -n "$display" ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$display"

    local session_pid=
    {
        read -r -t "$WAIT" DBUS_SESSION_BUS_ADDRESS
        read -r -t "$WAIT" session_pid
    } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    [[ -n "$session_pid" ]] || fail "the session bus did not start"
    remember "$session_pid"
    export DBUS_SESSION_BUS_ADDRESS

    "$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
    local launcher_pid=$!
    remember "$launcher_pid"
    launcher_owns_bus() { [[ "$(owner_pid "$DBUS_SESSION_BUS_ADDRESS" org.a11y.Bus)" == "$launcher_pid" ]]; }
    await "the accessibility bus launcher on the session bus" launcher_owns_bus
    a11y_address="$(dbus-send --session --reply-timeout=2000 --print-reply=literal --dest=org.a11y.Bus \
        /org/a11y/bus org.a11y.Bus.GetAddress | sed -e 's/^ *//')"
    local a11y_bus_pid
    a11y_bus_pid="$(owner_pid "$a11y_address" org.freedesktop.DBus)"
    [[ -n "$a11y_bus_pid" ]] || fail "no accessibility bus at '$a11y_address'"
    remember "$a11y_bus_pid"
}

# Starts the program as a screen reader meets it; sets keytalk_pid.
keytalk_pid=''
start_keytalk() {  # path/to/keytalk
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$1" >"$work/keytalk.log" 2>&1 &
    keytalk_pid=$!
    remember "$keytalk_pid"
}

# Expects the program to end by itself with status 0.
expect_keytalk_ended() {
    program_ended() { ! running "$keytalk_pid"; }
    await "the program ending on Quit" program_ended
    local status=0
    wait "$keytalk_pid" || status=$?
    forget "$keytalk_pid"
    ((status == 0)) || fail "the program ended with status $status: $(cat "$work/keytalk.log")"
}
