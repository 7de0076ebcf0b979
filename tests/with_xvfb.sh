#!/usr/bin/env bash
# Runs a command against an X server of its own, so that window tests never
# touch the user's display, mouse or clipboard: starts Xvfb on a free
# display, runs the command with DISPLAY set to it and with settings of its
# own (with_own_settings.sh), stops the server.
# Usage: with_xvfb.sh command [args...]
set -uo pipefail

if ! command -v Xvfb >/dev/null; then
    echo "with_xvfb.sh: Xvfb is not installed (Debian package xvfb); the window's tests need it" >&2
    exit 1
fi

fifo_dir="$(mktemp -d)"
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb_pid=$!
stop() {
    kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$fifo_dir"
}
trap stop EXIT

display=""
read -r -t 20 display <"$fifo_dir/display" || true
if [[ -z "$display" ]]; then
    echo "with_xvfb.sh: Xvfb did not start:" >&2
    cat "$fifo_dir/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$display"
unset WAYLAND_DISPLAY
"$(dirname "$0")/with_own_settings.sh" "$@"
