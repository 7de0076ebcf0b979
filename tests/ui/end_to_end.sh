#!/usr/bin/env bash
# Drives the built program from outside, as a user would: types, clicks,
# reads the clipboard from another process, looks at the screen, quits.
# It also checks that the program reads no settings as it starts.
# Usage: end_to_end.sh path/to/keytalk   (needs DISPLAY, xdotool, xclip,
# xprop and ImageMagick)
set -euo pipefail
source "$(dirname "$0")/x_test_support.sh"

keytalk="$1"
screenshot="$PWD/end_to_end_screen.png"
WAIT=20  # seconds any one step may take before the test gives up

[[ -n "${DISPLAY:-}" ]] || fail "no DISPLAY; run under xvfb-run"
for tool in xdotool xclip xprop import convert; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

pid=
cleanup() { [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true; }
trap cleanup EXIT

# A settings file whose last read lies before its last change, so that any
# read moves its access time on, even under relatime. The test's own
# settings folder (tests/with_own_settings.sh).
settings="${XDG_CONFIG_HOME:?the test needs a settings folder of its own}/Keytalk/Keytalk.conf"
mkdir -p "$(dirname "$settings")"
printf '[Sound]\nspeedWpm=33\n[Window]\nconvertAsYouType=true\n' >"$settings"
age_settings() { touch -a -d '2 days ago' "$settings"; }
age_settings
read_at=$(stat -c %X "$settings")
cat "$settings" >/dev/null
if [[ "$(stat -c %X "$settings")" == "$read_at" ]]; then
    echo "This file system does not record reads; not checking that start-up reads no settings" >&2
    settings_read() { return 1; }
else
    age_settings
    read_at=$(stat -c %X "$settings")
    settings_read() { [[ "$(stat -c %X "$settings")" != "$read_at" ]]; }
fi

"$keytalk" &
pid=$!

window=$(wait_for_window '^Keytalk v1\.0 by ') || fail "the main window did not appear"
xprop -id "$window" _NET_WM_ICON | head -n 2 | grep -q 'Icon (16 x 20)' ||
    fail "the window's icon is not 16 x 20: $(xprop -id "$window" _NET_WM_ICON | head -n 2)"
# The window keeps its size, so the window manager is told to offer no
# maximize button: functions given, without "all" (1) or maximize (0x10);
# decorations given, without maximize (0x40).
hints=$(xprop -id "$window" _MOTIF_WM_HINTS)
read -r flags functions decorations _ < <(sed -e 's/^.* = //' -e 's/,/ /g' <<<"$hints")
((flags & 1 && flags & 2)) || fail "the window gives the window manager no functions and decorations: $hints"
((!(functions & 0x11) && !(decorations & 0x40))) || fail "the window offers a maximize button: $hints"
sleep 0.5
settings_read && fail "the program read its settings as it started"

# 1. "sos" into the upper box, replacing "Normal text".
click_at 280 75
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 sos

# 2. "Text -> Morse", then "Copy Morse to Clipboard", and dismiss "Done".
click_at 348 180
click_at 72 180
done_box=$(wait_for_window '^Keytalk$') || fail '"Done" did not appear after copying'
xdotool windowfocus --sync "$done_box"
xdotool key --clearmodifiers Return
gone_within '^Keytalk$' $((WAIT * 10)) || fail '"Done" did not close on Return'

# 3. The clipboard, read by another program, holds the Morse text as plain text.
clipboard=$(timeout "$WAIT" xclip -o -selection clipboard; printf x)
clipboard=${clipboard%x}
[[ "$clipboard" == "...   ---   ...   " ]] || fail "clipboard holds '$clipboard'"
targets=$(timeout "$WAIT" xclip -o -selection clipboard -t TARGETS)
grep -qi 'html' <<<"$targets" && fail "the clipboard offers rich text: $targets"

# The lower box is pale yellow on screen (a point right of and below its text).
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root "$screenshot"
colour=$(convert "$screenshot" -depth 8 -format "%[pixel:p{$((X + 540)),$((Y + 370))}]" info:-)
[[ "$colour" == "srgb(255,255,192)" ]] || fail "the lower box is $colour, not srgb(255,255,192); see $screenshot"

# 4. "Quit" ends the program at once, with status 0.
quit_ends_program
pid=
echo "PASS"
