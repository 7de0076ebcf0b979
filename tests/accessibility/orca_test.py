#!/usr/bin/python3
"""Works the running program from the keyboard while Debian's Orca screen
reader runs, and checks what Orca speaks: the boxes' context menus opened
with the Menu key and with Shift+F10 start on their first entry, Keytalk's
own entries are spoken with their shortcuts, Return presses the focused
button, and a conversion is announced without the focus moving.

What Orca speaks is read from its debug log, where Orca writes each
utterance ("SPEECH OUTPUT: '...'") as it hands it to speech-dispatcher, and
each utterance that a check is about must also have reached
speech-dispatcher, whose output module writes what it is given to say into
a file. The keys go in through the X server, as a user's do.

Usage: orca_test.py PID DEBUG_LOG SPOKEN
PID is a running keytalk on the test's desktop, DEBUG_LOG the log of the
Orca that runs there and SPOKEN the file of speech-dispatcher's output
module. Prints what Orca said for each check, then one line a check, and
exits non-zero at the first failure.
"""

import re
import subprocess
import sys
import time
from typing import Callable, NamedTuple

import pyatspi

import atspi_test
from atspi_test import CAPTION, CONTROLS, LOWER_BOX, UPPER_BOX, Failure, pump_until, text_of, write

WAIT = 20  # seconds Orca may take to speak after a key, on a busy machine

# An utterance as Orca logs it: the text, then its voice. A key's or a typed
# character's echo has a space before the voice.
UTTERANCE = re.compile(r"SPEECH OUTPUT: '(.*?)'( voice=\w+)?( ?)\{'", re.DOTALL)


class Utterance(NamedTuple):
    text: str  # as spoken, white space run together
    echo: bool  # the echo of a key or a character

    def __str__(self) -> str:
        return repr(self.text) + (" (echo)" if self.echo else "")


def words(text: str) -> str:
    """Speech runs a tab or a line break together with the spaces around it."""
    return " ".join(text.split())


class GrowingFile:
    """A file that another process appends to, read as it grows."""

    def __init__(self, path: str):
        self.path = path
        self.file = None
        self.text = ""

    def read(self) -> str:
        if self.file is None:
            try:
                self.file = open(self.path, encoding="utf-8", errors="replace")
            except FileNotFoundError:  # nothing written yet
                return self.text
        # Each read takes what has been written since the last.
        self.text += self.file.read()
        return self.text


def server_form(text: str) -> str:
    """An utterance as speech-dispatcher receives it: Orca hands it over
    with three dots for an ellipsis."""
    return words(text.replace("…", "..."))


class Speech:
    """What Orca has said, read from its debug log as the log grows, and
    what speech-dispatcher was given to say."""

    def __init__(self, log_path: str, spoken_path: str):
        self.log_file = GrowingFile(log_path)
        self.spoken_file = GrowingFile(spoken_path)
        self.log = ""
        self.parsed = 0
        self.said: list[Utterance] = []

    def _read(self) -> None:
        self.log = self.log_file.read()
        for match in UTTERANCE.finditer(self.log, self.parsed):
            self.said.append(Utterance(words(match.group(1)), match.group(3) == " "))
            self.parsed = match.end()

    def mark(self) -> int:
        self._read()
        return len(self.said)

    def spoken_since(self, mark: int) -> list[Utterance]:
        """What Orca presented since the mark, without its echo of keys."""
        return [u for u in self.said[mark:] if not u.echo]

    def wait_for(self, what: str, found: Callable[[list[Utterance]], object], mark: int):
        """Waits until `found` gives something true for what Orca has
        presented since the mark, and returns it."""
        deadline = time.monotonic() + WAIT
        while True:
            self._read()
            result = found(self.spoken_since(mark))
            if result:
                return result
            if time.monotonic() > deadline:
                said = ", ".join(map(str, self.said[mark:])) or "nothing"
                raise Failure(f"{what}: not within {WAIT} s; Orca said {said}")
            time.sleep(0.05)

    def next_of(self, what: str, texts: set[str], mark: int) -> str:
        """The first of `texts` that Orca presents after the mark, once it
        has reached speech-dispatcher; what else it says is passed over, as
        the rest of an earlier presentation may still come."""
        text = self.wait_for(what, lambda spoken: next((u.text for u in spoken if u.text in texts), None), mark)
        self.reached_server(text)
        return text

    def says(self, what: str, text: str, mark: int) -> None:
        self.wait_for(what, lambda spoken: any(u.text == text for u in spoken), mark)
        self.reached_server(text)

    def reached_server(self, text: str) -> None:
        """Waits until speech-dispatcher has been given `text` to say: the
        next key would cut off what it has not started yet."""
        wanted = server_form(text)
        deadline = time.monotonic() + WAIT
        while wanted not in (words(line) for line in self.spoken_file.read().splitlines()):
            if time.monotonic() > deadline:
                raise Failure(f"Orca said {text!r}, but speech-dispatcher was never given {wanted!r} to say")
            time.sleep(0.05)


def key(name: str) -> None:
    subprocess.run(["xdotool", "key", name], timeout=WAIT, check=True)


class Program(atspi_test.Program):
    """The running program, seen over the accessibility bus, with Orca
    speaking about it."""

    def __init__(self, pid: int, speech: Speech):
        super().__init__(pid)
        self.speech = speech

    def focused(self, name: str) -> bool:
        return self.control(name).getState().contains(pyatspi.STATE_FOCUSED)

    def press(self, key_name: str, what: str) -> int:
        """Presses the key and returns the mark of what Orca says after it."""
        mark = self.speech.mark()
        print(f"      {key_name}: {what}")
        key(key_name)
        return mark

    def tab_to(self, name: str, role: str) -> None:
        """Tabs to the next control, which Orca announces by name and role."""
        mark = self.press("Tab", f"to {name!r}")
        self.speech.says(f"Orca announcing {name!r} on Tab", f"{name} {role}.", mark)

    def report(self, mark: int) -> None:
        for utterance in self.speech.said[mark:]:
            print(f"        Orca: {utterance}")


UPPER_DESCRIPTION = next(c.description for c in CONTROLS if c.name == UPPER_BOX)

# Keytalk's own entries that have a shortcut, and Orca speaking them with it.
ENTRIES_WITH_KEYS = {
    "Convert as You Type": "Convert as You Type F7",
    "Play Morse Sound": "Play Morse Sound F5",
    "Stop Sound": "Stop Sound Shift+F5",
    "Save Morse Sound As…": "Save Morse Sound As… Ctrl+Shift+S",
    "Read Morse from Sound File…": "Read Morse from Sound File… Ctrl+O",
}
LAST_ENTRY = "Sound Settings…"


def check_menu(program: Program, box: str, menu_key: str, required: list[str]) -> None:
    if not program.focused(box):
        raise Failure(f"{box!r} does not have the focus")
    focus_events = len(program.events.heard)
    mark = program.press(menu_key, f"opens the menu of {box!r}")
    # The entry Down would make active: the first one that can be chosen.
    active = pump_until(
        lambda: [h for h in program.events.gained_focus(focus_events) if h.role == pyatspi.ROLE_MENU_ITEM],
        f"an entry of the menu becoming active on {menu_key}",
    )[0]
    menu = active.source.parent
    first = next((item for item in menu if item.getState().contains(pyatspi.STATE_SENSITIVE)), None)
    if first is None:
        raise Failure(f"the menu of {box!r} has no entry that can be chosen")
    # Orca ends an entry that ends in a letter or digit with a full stop.
    entries = {words(item.name) + end for item in menu if item is not None and item.name for end in ("", ".")}
    first_spoken = program.speech.next_of(f"Orca speaking an entry on {menu_key}, before any Down", entries, mark)
    if first_spoken.rstrip(".") != words(first.name):
        raise Failure(f"{menu_key} opened the menu and Orca said {first_spoken!r}, not its first entry {first.name!r}")
    spoken = [first_spoken]
    for _ in range(menu.childCount):
        if spoken[-1].rstrip(".") == LAST_ENTRY:
            break
        down = program.press("Down", "to the next entry")
        spoken.append(program.speech.next_of("Orca speaking the next entry on Down", entries, down))
    program.report(mark)
    # Qt reports the menu taking the keyboard focus as the window's
    # activation; spoken after the first entry, the caption would cut it off.
    caption = [u.text for u in program.speech.spoken_since(mark) if u.text.startswith(words(CAPTION))]
    if caption:
        raise Failure(f"Orca spoke the window's caption over the menu: {caption}")

    key("Escape")
    pump_until(lambda: program.focused(box), f"the focus back in {box!r} when the menu closes")
    entries = [e.rstrip(".") for e in spoken]
    for label in required:
        if ENTRIES_WITH_KEYS[label] not in entries:
            raise Failure(f"Orca never said {ENTRIES_WITH_KEYS[label]!r} in the menu of {box!r}: {entries}")
    for label, with_key in ENTRIES_WITH_KEYS.items():
        spoken_bare = [e for e in entries if e.startswith(label) and e != with_key]
        if spoken_bare:
            raise Failure(f"Orca said {spoken_bare} without the shortcut: {with_key!r}")


def check_window_opens(program: Program, mark: int) -> None:
    # A window manager gives the new window the focus, and Orca follows it.
    program.speech.says("Orca announcing the window", f"{words(CAPTION)} frame.", mark)
    program.speech.says("Orca announcing the upper box", f"{UPPER_BOX} text.", mark)
    # The last of it: the box's description.
    program.speech.says("Orca describing the upper box", UPPER_DESCRIPTION, mark)
    program.report(mark)


def check_menu_key(program: Program) -> None:
    check_menu(program, UPPER_BOX, "Menu", ["Convert as You Type", "Play Morse Sound", "Save Morse Sound As…"])


def check_shift_f10(program: Program) -> None:
    program.tab_to(LOWER_BOX, "text")
    check_menu(
        program,
        LOWER_BOX,
        "shift+F10",
        ["Convert as You Type", "Play Morse Sound", "Save Morse Sound As…", "Read Morse from Sound File…"],
    )


def convert_with_return(program: Program, button: str, target: str, expected: str, announced: str) -> None:
    program.tab_to(button, "push button")
    mark = program.press("Return", f"presses {button!r}")
    program.speech.says(f"Orca announcing the conversion of {button!r}", announced, mark)
    program.report(mark)
    result = text_of(program.control(target))
    if result != expected:
        raise Failure(f"Return on {button!r} left {target!r} holding {result!r}, not {expected!r}")
    spoken = [u.text for u in program.speech.spoken_since(mark)]
    before = spoken[: spoken.index(announced)]
    if not program.focused(button) or any(u.endswith((" push button.", " text.")) for u in before):
        raise Failure(f"the focus moved on: Orca said {spoken}")


def check_return_converts_to_morse(program: Program) -> None:
    write(program.control(UPPER_BOX), "sos")
    convert_with_return(program, "Text -> Morse", LOWER_BOX, "...   ---   ...   ",
                        "notification Converted to Morse code: 3 characters.")


def check_return_converts_to_text(program: Program) -> None:
    convert_with_return(program, "Text <- Morse", UPPER_BOX, "SOS", "notification Converted to text: 3 characters.")


def check_return_quits(program: Program) -> None:
    program.tab_to("Quit", "push button")
    program.press("Return", "presses 'Quit'")
    pump_until(lambda: program.find_application() is None, "the program leaving the accessibility bus on Return")


def main() -> int:
    speech = Speech(sys.argv[2], sys.argv[3])
    opened = 0  # the program started after Orca had spoken
    program = Program(int(sys.argv[1]), speech)
    speech.mark()
    version = re.search(r"ORCA: Launching version (\S+)", speech.log)
    print(f"Orca {version.group(1) if version else '(version not logged)'}")
    checks = [
        ("Orca announces the window and the focus in the upper box", lambda p: check_window_opens(p, opened)),
        ("the Menu key opens the upper box's menu on its first entry; entries with their keys", check_menu_key),
        ("Shift+F10 opens the lower box's menu on its first entry; entries with their keys", check_shift_f10),
        ("Return presses 'Text -> Morse', announced, the focus staying", check_return_converts_to_morse),
        ("Return presses 'Text <- Morse', announced, the focus staying", check_return_converts_to_text),
        ("Return presses 'Quit'", check_return_quits),
    ]
    return atspi_test.run_checks(program, checks)


if __name__ == "__main__":
    sys.exit(main())
