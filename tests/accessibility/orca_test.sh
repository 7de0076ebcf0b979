#!/usr/bin/env bash
# Runs orca_test.py: the real program and Debian's Orca screen reader on a
# desktop of their own, with a window manager and a speech server that
# makes no sound. Everything is started here and stopped here again, by
# pid, however the test ends.
# Usage: orca_test.sh path/to/keytalk
set -euo pipefail

keytalk="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/private_desktop.sh"
require "orca" orca
require "speech-dispatcher" speech-dispatcher
require "openbox" openbox
require "xdotool" xdotool
require "x11-utils" xprop
start_desktop

# Orca follows the focus from window to window, and giving a new window the
# focus is a window manager's job. Openbox, with no keys of its own.
cat >"$work/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
</openbox_config>
XML
openbox --sm-disable --config-file "$work/openbox.xml" >"$work/openbox.log" 2>&1 &
remember $!
window_manager_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
await "openbox managing the display" window_manager_runs

# speech-dispatcher with an output module of our own that writes what it is
# given to say into a file, one message a line, and sound through libao's
# null driver: nothing is heard, and no sound server is needed or started.
mkdir -p "$work/speechd/modules"
cat >"$work/speechd/speechd.conf" <<'CONF'
AddModule "capture" "sd_generic" "capture.conf"
DefaultModule capture
AudioOutputMethod "libao"
CONF
cat >"$work/speechd/modules/capture.conf" <<CONF
GenericExecuteSynth "printf '%s\\\\n' \\'\$DATA\\' >>$work/spoken.txt"
AddVoice "en" "MALE1" "capture"
GenericLanguage "en" "en"
CONF
printf 'default_driver=null\n' >"$HOME/.libao"
speech-dispatcher --run-single --timeout 0 --config-dir "$work/speechd" --communication-method unix_socket \
    --socket-path "$work/speechd.sock" --log-dir "$work" --pid-file "$work/speechd.pid" >"$work/speechd.out" 2>&1 &
remember $!
await "speech-dispatcher listening" test -S "$work/speechd.sock"
# Orca talks to this server or to none: it starts no other.
export SPEECHD_ADDRESS="unix_socket:$work/speechd.sock" SPEECHD_CMD=/bin/false

"$python" "$here/run_orca.py" "$work/orca.log" "$work/orca-settings" >"$work/orca.out" 2>&1 &
remember $!
orca_ready() { grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$work/orca.log" 2>/dev/null; }
# Orca loads a great deal before it first speaks.
WAIT=$((WAIT * 3)) await "Orca saying it is on" orca_ready

start_keytalk "$keytalk"
status=0
timeout $((WAIT * 9)) "$python" "$here/orca_test.py" "$keytalk_pid" "$work/orca.log" "$work/spoken.txt" ||
    status=$?
if ((status != 0)); then
    echo "--- keytalk's output:" >&2
    cat "$work/keytalk.log" >&2
    echo "--- Orca's output:" >&2
    cat "$work/orca.out" >&2
    echo "--- what Orca spoke:" >&2
    grep -a "SPEECH OUTPUT" "$work/orca.log" >&2 || true
    fail "orca_test.py ended with status $status"
fi

# The last check pressed Quit.
expect_keytalk_ended
echo "PASS"
