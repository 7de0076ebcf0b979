#!/usr/bin/env bash
# Runs the built keytalk-cli as a shell would, without a display or a sound
# server: the conversions from arguments and standard input, the exit
# status of each kind of failure, help and version, sound files saved and
# read back, a failed or interrupted save that keeps the old file whole,
# progress only on a terminal, and the saved settings as defaults.
# Usage: cli_test.sh path/to/keytalk-cli
set -uo pipefail

cli="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
failures=0
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}

# run ARGS...: runs keytalk-cli with standard input from `$input` (none
# when unset), leaving `out`, `err` and `status`.
run() {
    if [[ -v input ]]; then
        printf '%s' "$input" | "$cli" "$@" >"$work/out" 2>"$work/err"
    else
        "$cli" "$@" </dev/null >"$work/out" 2>"$work/err"
    fi
    status=$?
    out="$(cat "$work/out"; printf x)" && out="${out%x}"
    err="$(cat "$work/err")"
}

# expect NAME STATUS OUT ERR_PATTERN ARGS...: OUT exactly, stderr matching
# the extended regex ERR_PATTERN (empty: nothing on stderr).
expect() {
    local name="$1" want_status="$2" want_out="$3" want_err="$4"
    shift 4
    run "$@"
    ((status == want_status)) || fail "$name: status $status, expected $want_status (stderr: $err)"
    [[ "$out" == "$want_out" ]] || fail "$name: wrote $(printf '%q' "$out"), expected $(printf '%q' "$want_out")"
    if [[ -z "$want_err" ]]; then
        [[ -z "$err" ]] || fail "$name: said '$err' on stderr"
    else
        grep -Eq -- "$want_err" <<<"$err" || fail "$name: stderr '$err' does not match '$want_err'"
    fi
}

sos=$'...   ---   ...   '

# -- Conversions, as the window makes them.
unset input
expect "to-morse of words" 0 $'.-        -...   \n' "" to-morse a b
expect "to-morse of a character without a group" 0 $'....   ..            \n' "" to-morse 'Hi!'
expect "to-text of words" 0 $'SOS\n' "" to-text ... --- ...
expect "to-text of Morse that looks like options" 0 $'CQ\n' "" to-text -.-. --.-
expect "to-text after --" 0 $'TM\n' "" to-text -- - --
expect "to-text of one argument with spaces" 0 $'A B\n' "" to-text '.-    -...'
expect "to-text of an unknown group" 0 $'\n' "" to-text '...---...'
input=$'sos\n'
expect "to-morse of echo's line" 0 "$sos"$'\n' "" to-morse
input="$sos"$'\n'
expect "to-text of to-morse's line" 0 $'SOS\n' "" to-text
input=$'cq de\r\nkeytalk\n\n(a)'
expect "to-morse a line at a time, CRLF and a last line without one" 0 \
    $'-.-.   --.-        -..   .   \n-.-   .   -.--   -   .-   .-..   -.-   \n\n-.--.-   .-   -.--.-   \n' "" to-morse
input=""
expect "to-morse of no input" 0 "" "" to-morse
input=$'.- -...\n\n.-.-.-\n'
expect "to-text a line at a time" 0 $'AB\n\n.\n' "" to-text
unset input

# The pipeline of the README, and a longer text through both filters.
got="$(echo "sos" | "$cli" to-morse | "$cli" to-text)"
[[ "$got" == "SOS" ]] || fail "echo sos | to-morse | to-text gave '$got'"
python3 -c 'import sys; [print("the quick brown fox jumps over the lazy dog 0123456789 =,.:?@()") for _ in range(3000)]' \
    >"$work/long.txt"
"$cli" to-morse <"$work/long.txt" | "$cli" to-text >"$work/back.txt"
((${PIPESTATUS[0]} == 0 && ${PIPESTATUS[1]} == 0)) || fail "the long round trip failed"
tr '[:lower:]' '[:upper:]' <"$work/long.txt" | sed 's/(/)/g' | cmp -s - "$work/back.txt" ||
    fail "3,000 lines through to-morse and to-text did not come back in upper case"

# -- Limits: a line of 32,767 characters converts; one more is refused with
#    the window's message, status 1, after the lines before it.
printf -v at_limit '%*s' 32767 ''
input="${at_limit// /e}"$'\n'
run to-morse
((status == 0)) || fail "a line of 32,767 characters was refused: $err"
[[ "${#out}" == $((32767 * 4 + 1)) ]] || fail "a line of 32,767 characters gave ${#out} characters of Morse code"
input=$'sos\n'"${at_limit// /e}e"$'\nsos\n'
expect "a line of 32,768 characters" 1 "$sos"$'\n' \
    '^keytalk-cli: Line 2: The text is 32,768 characters long; at most 32,767 characters can be converted' to-morse
input="${at_limit}"
expect "Morse code of 32,768 groups" 0 $'\n' "" to-text
input="${at_limit} "
expect "Morse code of 32,769 groups" 1 "" \
    '^keytalk-cli: Line 1: This Morse code is too long to convert at once: .* This one has 32,769 groups\. ' to-text
unset input
printf -v too_long '%*s' 32768 ''
expect "words of 32,768 characters" 1 "" '^keytalk-cli: The text is 32,768 characters long' to-morse "${too_long// /e}"

# -- Usage errors have status 2 and say how to get help.
usage='Run “keytalk-cli --help” to see how it is used\.'
while IFS='|' read -r name message args; do
    read -ra words <<<"$args"
    expect "usage: $name" 2 "" "$message" "${words[@]}"
    [[ "$(tail -n 1 <<<"$err")" =~ ^$usage$ ]] || fail "usage: $name: does not end by saying how to get help: $err"
done <<'EOF'
no command|^keytalk-cli: No command given\.|
an unknown command|Unknown command “frob”|frob
an unknown option|Unknown option 'frob'|to-morse --frob x
an option the command does not take|The command to-text takes no --wpm|to-text --wpm 20 ...
a speed out of range|--wpm takes a speed from 5 to 60 WPM, not “61”|play --wpm 61 e
a speed that is no number|--wpm takes a speed from 5 to 60 WPM, not “fast”|play --wpm fast e
a tone out of range|--tone takes a pitch from 300 to 1200 Hz, not “200”|save x.wav --tone 200 e
a volume out of range|--volume takes a volume from 0 to 100 %, not “101”|save x.wav --volume 101 e
a Farnsworth speed above the speed|--farnsworth takes a speed from 5 WPM up to the speed \(20 WPM\), not 25|save x.wav --farnsworth 25 e
a listening tone out of range|--listen-at takes “auto” or a pitch from 300 to 1200 Hz|listen --listen-at 50
save without a file|The command save needs the name of a file|save
read without a file|The command read needs the name of a file|read
read with text|The command read takes no text|read x.wav hello
an extension that names no format|The name “x.txt” does not say which kind of sound file to save|save x.txt hello
EOF
[[ ! -e x.wav && ! -e x.txt ]] || fail "a usage error wrote a file"

# -- Help and version, on standard output with status 0.
run --version
[[ "$status" == 0 && "$out" == $'keytalk-cli 1.0\n' ]] || fail "--version gave '$out' (status $status)"
run --help
((status == 0)) || fail "--help ended with status $status"
for word in to-morse to-text save play read listen --wpm --farnsworth --tone --volume --listen-at --morse \
    'a line at a time' '32,767' 'Exit status'; do
    grep -qF -- "$word" <<<"$out" || fail "--help does not mention $word"
done
run save --help
((status == 0)) || fail "save --help ended with status $status"
grep -q 'save FILE \[TEXT…\]' <<<"$out" || fail "save --help does not show how save is used: $out"
grep -q -- '--listen-at' <<<"$out" && fail "save --help offers --listen-at, which save does not take"

# -- Sound files: saved and read back in every format, as text and as Morse.
for file in cq.wav cq.flac cq.ogg cq.mp3 CQ.FLAC; do
    expect "save $file" 0 "" "" save "$work/$file" "cq de keytalk"
    expect "read $file" 0 $'CQ DE KEYTALK\n' "" read "$work/$file"
done
expect "read --morse" 0 $'-.-.   --.-        -..   .        -.-   .   -.--   -   .-   .-..   -.-   \n' "" \
    read --morse "$work/cq.flac"
input=$'-.-. --.-\n-.. .\n'
expect "save --morse from standard input, a line break a word gap" 0 "" "" save --morse "$work/lines.wav"
expect "read back what --morse saved" 0 $'CQ DE\n' "" read "$work/lines.wav"
input=$'paris\nparis\n'
expect "save text from standard input" 0 "" "" save --wpm 25 --farnsworth 10 --tone 500 "$work/paris.ogg"
expect "read back text from standard input" 0 $'PARIS PARIS\n' "" read "$work/paris.ogg"
unset input

# -- Two stations in one file, 100 Hz apart: --listen-at reads each alone. A
#    tone far from the only station finds nothing, even in clean sound.
"$cli" save --wpm 20 --tone 600 "$work/low.wav" "cq de keytalk" || fail "could not save low.wav"
"$cli" save --wpm 24 --tone 700 "$work/high.wav" "test de w1aw w1aw" || fail "could not save high.wav"
sox -m "$work/low.wav" "$work/high.wav" "$work/two.wav" 2>/dev/null || fail "sox could not mix two stations"
while IFS='|' read -r tone text; do
    expect "read two stations at $tone Hz" 0 "$text"$'\n' "" read --listen-at "$tone" "$work/two.wav"
done <<'TONES'
600|CQ DE KEYTALK
610|CQ DE KEYTALK
700|TEST DE W1AW W1AW
690|TEST DE W1AW W1AW
TONES
for tone in 500 800 1000; do
    expect "read a station at 600 Hz listening at $tone Hz" 1 "" \
        "^keytalk-cli: No Morse code was found in “$work/low.wav”\\.$" read --listen-at "$tone" "$work/low.wav"
done
expect "read --listen-at auto" 0 $'CQ DE KEYTALK\n' "" read --listen-at auto "$work/low.wav"

# -- Files that cannot be read, or hold no Morse code: status 1, the window's words.
head -c 2000 /dev/urandom >"$work/noise.wav"
expect "read a file that is no sound" 1 "" "^keytalk-cli: Could not read “$work/noise.wav”: " read "$work/noise.wav"
expect "read a file that is not there" 1 "" "^keytalk-cli: Could not read “$work/gone.wav”: " read "$work/gone.wav"
sox -n -r 8000 -c 1 "$work/silence.wav" trim 0 1 2>/dev/null || fail "sox could not make a silent file"
expect "read a file without Morse code" 1 "" "^keytalk-cli: No Morse code was found in “$work/silence.wav”\.$" \
    read "$work/silence.wav"
# A file cut short still gives what was read, then says that it ended early.
"$cli" save --wpm 30 "$work/cut.wav" "paris paris paris paris paris paris" || fail "could not save cut.wav"
truncate -s "$(($(stat -c %s "$work/cut.wav") / 2))" "$work/cut.wav"
run read "$work/cut.wav"
((status == 1)) || fail "read a file cut short: status $status, expected 1"
[[ "$out" == PARIS\ PARIS* ]] || fail "read a file cut short: wrote $(printf '%q' "$out"), expected what was read"
grep -Eq "^keytalk-cli: “$work/cut.wav” ended early: only .+ of its .+ could be read\.$" <<<"$err" ||
    fail "read a file cut short: stderr '$err' does not say it ended early"
expect "save text without a dot or dash" 1 "" '^keytalk-cli: There is no Morse code to play\.$' save "$work/no.wav" '!-'
expect "save into a folder that is not there" 1 "" \
    "^keytalk-cli: Could not save “$work/none/x.wav”: No such file or directory\.$" save "$work/none/x.wav" e
[[ ! -e "$work/no.wav" ]] || fail "saving nothing to sound wrote a file"

# -- A failed save keeps the old file byte for byte and leaves nothing else:
#    past the file size limit, and when interrupted.
mkdir "$work/keep"
"$cli" save "$work/keep/old.wav" "old" || fail "could not save old.wav"
cp "$work/keep/old.wav" "$work/old.copy"
long_text="$(python3 -c 'print("paris " * 300)')"
(
    ulimit -f 256
    exec "$cli" save --wpm 10 "$work/keep/old.wav" "$long_text"
) >/dev/null 2>"$work/err"
status=$?
((status == 1)) || fail "a save past the file size limit ended with status $status"
grep -q "^keytalk-cli: Could not save “$work/keep/old.wav”: File too large\.$" "$work/err" ||
    fail "a save past the file size limit said: $(cat "$work/err")"
very_long_text="$long_text $long_text $long_text $long_text"
# on_terminal_until_progress WHAT ARGS...: runs keytalk-cli under a terminal
# of its own until its progress shows WHAT and a percentage, so that it is
# surely at work however fast the machine, then interrupts it as Ctrl+C
# would. Sets shown (whether it showed) and status (how it ended).
on_terminal_until_progress() {
    local what="$1" pid
    shift
    shown=0
    rm -f "$work/cli.pid"
    script -qfec "echo \$\$ >$(printf '%q' "$work/cli.pid"); exec $(printf '%q ' "$cli" "$@") >/dev/null" \
        /dev/null >"$work/tty" 2>&1 &
    pid=$!
    for _ in $(seq 300); do
        grep -aq "$what [0-9]*%" "$work/tty" && shown=1 && break
        sleep 0.1
    done
    [[ -s "$work/cli.pid" ]] && kill -INT "$(cat "$work/cli.pid")" 2>/dev/null
    wait "$pid"
    status=$?
}
on_terminal_until_progress "Saving “$work/keep/old.wav”…" save --wpm 5 "$work/keep/old.wav" "$very_long_text"
((shown)) || fail "the save to interrupt showed no progress: $(tr '\r' '\n' <"$work/tty" | tail -n 3)"
((status == 130)) || fail "an interrupted save ended with status $status, not as interrupted (130)"
cmp -s "$work/keep/old.wav" "$work/old.copy" || fail "a failed or interrupted save changed the old file"
[[ "$(ls -A "$work/keep")" == "old.wav" ]] || fail "a failed save left files behind: $(ls -A "$work/keep")"

# -- Progress on standard error only when it is a terminal. Each long save or
#    read is ended once it has had time to show it.
sox $(printf "$work/cq.wav %.0s" {1..200}) "$work/long.wav" || fail "sox could not join the long recording"
progress_on_terminal() {  # WHAT ARGS...
    on_terminal_until_progress "$@"
    ((shown)) || fail "no progress '$1' on a terminal: $(tr '\r' '\n' <"$work/tty" | tail -n 3)"
}
progress_on_terminal "Reading Morse code from “$work/long.wav”…" read "$work/long.wav"
progress_on_terminal "Saving “$work/slow.wav”…" save --wpm 5 "$work/slow.wav" "$very_long_text"
# quiet_off_terminal ARGS...: keytalk-cli with standard error to a file says
# nothing in its first second, twice as long as a terminal waits for
# progress.
quiet_off_terminal() {
    local pid
    "$cli" "$@" >/dev/null 2>"$work/err" &
    pid=$!
    sleep 1
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    [[ ! -s "$work/err" ]] || fail "$1 said '$(cat "$work/err")' with stderr not a terminal"
}
quiet_off_terminal read "$work/long.wav"
quiet_off_terminal save --wpm 5 "$work/slow.wav" "$very_long_text"
[[ ! -e "$work/slow.wav" ]] || fail "an interrupted save left slow.wav"

# -- Standard output that cannot take the output.
if [[ -w /dev/full ]]; then
    "$cli" to-morse "sos" >/dev/full 2>"$work/err"
    status=$?
    ((status == 1)) || fail "writing to a full device ended with status $status"
    grep -q 'Could not write to standard output' "$work/err" || fail "writing to a full device said: $(cat "$work/err")"
fi

# -- The sound options default to the saved settings; a damaged settings file
#    gives the defaults; keytalk-cli writes no settings.
"$cli" save "$work/default.wav" "e e" || fail "saving at the defaults failed"
[[ ! -e "$XDG_CONFIG_HOME" ]] || fail "keytalk-cli wrote settings: $(find "$XDG_CONFIG_HOME")"
"$cli" save --wpm 10 --farnsworth 7 --tone 500 --volume 50 "$work/asked.wav" "e e" || fail "saving with options failed"
mkdir -p "$XDG_CONFIG_HOME/Keytalk"
settings="$XDG_CONFIG_HOME/Keytalk/Keytalk.conf"
printf '[Sound]\nspeedWpm=10\nfarnsworthWpm=7\ntoneHz=500\nvolumePercent=50\n' >"$settings"
cp "$settings" "$work/settings.copy"
"$cli" save "$work/saved.wav" "e e" || fail "saving at the saved settings failed"
cmp -s "$work/saved.wav" "$work/asked.wav" || fail "the saved settings were not the defaults of save"
cmp -s "$settings" "$work/settings.copy" || fail "keytalk-cli changed the settings file"
"$cli" save --wpm 20 --farnsworth 20 --tone 700 --volume 80 "$work/over.wav" "e e" || fail "saving over the settings failed"
cmp -s "$work/over.wav" "$work/default.wav" || fail "options did not override the saved settings"
# The saved tone to listen at is read's default, and an option overrides it.
printf '[Listening]\ntoneHz=700\n' >"$settings"
expect "read at the saved tone to listen at" 0 $'TEST DE W1AW W1AW\n' "" read "$work/two.wav"
expect "read --listen-at over the saved tone" 0 $'CQ DE KEYTALK\n' "" read --listen-at 600 "$work/two.wav"
{
    head -c 300 /dev/urandom
    printf '\n[Sound]\nspeedWpm=banana\ntoneHz=@Variant(junk)\nvolumePercent=1000\nfarnsworthWpm=1, 2\n'
} >"$settings"
"$cli" save "$work/garbage.wav" "e e" 2>"$work/err" || fail "a damaged settings file stopped the save: $(cat "$work/err")"
cmp -s "$work/garbage.wav" "$work/default.wav" || fail "a damaged settings file did not give the defaults"

if ((failures)); then
    printf '%d check(s) failed\n' "$failures" >&2
    exit 1
fi
echo "PASS"
