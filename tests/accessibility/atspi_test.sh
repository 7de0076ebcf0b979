#!/usr/bin/env bash
# Runs atspi_test.py against the real program on a desktop of its own: an X
# server, a session bus and an accessibility bus, all started here and
# stopped here again, by pid, however the test ends.
# Usage: atspi_test.sh path/to/keytalk
set -euo pipefail

keytalk="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/private_desktop.sh"
require "xdotool" xdotool
start_desktop

start_keytalk "$keytalk"
registry_started() { [[ -n "$(owner_pid "$a11y_address" org.a11y.atspi.Registry)" ]]; }
await "the accessibility registry starting as the program connects" registry_started

status=0
timeout $((WAIT * 6)) "$python" "$here/atspi_test.py" "$keytalk_pid" || status=$?
if ((status != 0)); then
    echo "--- keytalk's output:" >&2
    cat "$work/keytalk.log" >&2
    fail "atspi_test.py ended with status $status"
fi

# The last check pressed Quit.
expect_keytalk_ended
echo "PASS"
