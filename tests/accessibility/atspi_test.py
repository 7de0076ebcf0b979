#!/usr/bin/python3
"""Reads and works the running program over the accessibility bus, the way a
screen reader such as Orca does: the window's tree of roles, names and
descriptions, its activation, the focus moving in tab order, both boxes'
text, every button's Press action, the boxes' context menus and the message
boxes, whose text must be heard and whose OK must be pressable.

Usage: atspi_test.py PID
PID is a running keytalk; DISPLAY and DBUS_SESSION_BUS_ADDRESS name the X
server and the session bus it runs on. Prints the tree as a screen reader
sees it, then one line a check, and exits non-zero at the first failure.
"""

import subprocess
import sys
import time
import traceback
from typing import Callable, NamedTuple

import pyatspi
from gi.repository import GLib

WAIT = 10  # seconds any one step may take before the test gives up

CAPTION = "Keytalk v1.0 by the Keytalk authors  https://keytalk.example.org"
APPLICATION = "Keytalk"
MESSAGE_TITLE = "Keytalk"


class Control(NamedTuple):
    role: object
    name: str
    description: str


# Every control of the window as a screen reader announces it, in tab order.
CONTROLS = [
    Control(pyatspi.ROLE_TEXT, "Normal text", "Type Normal text here (you can also use copy and paste)"),
    Control(
        pyatspi.ROLE_TEXT,
        "Morse code",
        "Type Morse code (period and dash) here, type space to separate each character",
    ),
    Control(pyatspi.ROLE_PUSH_BUTTON, "Text -> Morse", ""),
    Control(pyatspi.ROLE_PUSH_BUTTON, "Text <- Morse", ""),
    Control(pyatspi.ROLE_PUSH_BUTTON, "Quit", ""),
    Control(pyatspi.ROLE_PUSH_BUTTON, "Copy Morse to Clipboard", ""),
    Control(pyatspi.ROLE_PUSH_BUTTON, "Copy Text to Clipboard", ""),
]
UPPER_BOX, LOWER_BOX = "Normal text", "Morse code"

# Entries a box's context menu offers, opened from the keyboard, each with
# the shortcut it shows ("" for none). A command that gains a menu entry or
# a shortcut gets its row here. A menu may offer more than is listed.
EDITING_ENTRIES = {
    "Undo": "Ctrl+Z",
    "Redo": "Ctrl+Shift+Z",
    "Cut": "Ctrl+X",
    "Copy": "Ctrl+C",
    "Paste": "Ctrl+V",
    "Delete": "",
    "Select All": "Ctrl+A",
}
CONVERT_ENTRY = {"Convert as You Type": "F7"}
SOUND_ENTRIES = {
    "Play Morse Sound": "F5",
    "Stop Sound": "Shift+F5",
    "Sound Settings…": "",
}
SAVE_ENTRY = {"Save Morse Sound As…": "Ctrl+Shift+S"}
READ_ENTRIES = {
    "Read Morse from Sound File…": "Ctrl+O",
    "Listen for Morse": "",
}
CONTEXT_MENUS = {
    UPPER_BOX: EDITING_ENTRIES | CONVERT_ENTRY | SOUND_ENTRIES | SAVE_ENTRY,
    LOWER_BOX: EDITING_ENTRIES | CONVERT_ENTRY | SOUND_ENTRIES | SAVE_ENTRY | READ_ENTRIES,
}


class Message(NamedTuple):
    name: str  # what the case shows
    box: str  # filled first through EditableText
    text: str
    button: str  # then pressed through Action
    said: str  # what the message box says
    emptied: str  # a box the command leaves empty, or ""


MESSAGES = [
    Message("copy says Done", LOWER_BOX, "...   ---   ...   ", "Copy Morse to Clipboard", "Done", ""),
    Message("copy of the text says Done", UPPER_BOX, "sos", "Copy Text to Clipboard", "Done", ""),
    Message(
        "text one character too long",
        UPPER_BOX,
        "e" * 32768,
        "Text -> Morse",
        "The text is 32,768 characters long; at most 32,767 characters can be converted to Morse code at once.",
        LOWER_BOX,
    ),
    Message(
        "Morse code one group too many",
        LOWER_BOX,
        ". " * 32768 + ".",
        "Text <- Morse",
        "This Morse code is too long to convert at once: Keytalk reads up to 32,768 groups, counting one at every"
        " space, which is the Morse code that “Text -> Morse” writes for about 10,900 characters of text. This one"
        " has 32,769 groups, for 32,769 characters of text. Convert it in parts.",
        UPPER_BOX,
    ),
]


class Conversion(NamedTuple):
    name: str  # what the case shows
    source: str  # filled first through EditableText
    text: str
    button: str  # then pressed through Action
    target: str
    expected: str  # the target's text after it
    announced: str  # the notification a reader hears


CONVERSIONS = [
    Conversion(
        "'sos' to Morse code",
        UPPER_BOX,
        "sos",
        "Text -> Morse",
        LOWER_BOX,
        "...   ---   ...   ",
        "Converted to Morse code: 3 characters",
    ),
    Conversion(
        "one character", UPPER_BOX, "e", "Text -> Morse", LOWER_BOX, ".   ", "Converted to Morse code: 1 character"
    ),
    Conversion(
        "Morse code back to text",
        LOWER_BOX,
        "-.-   .   -.--   ",
        "Text <- Morse",
        UPPER_BOX,
        "KEY",
        "Converted to text: 3 characters",
    ),
    Conversion(
        "Morse code of nothing", LOWER_BOX, "?", "Text <- Morse", UPPER_BOX, "", "Converted to text: 0 characters"
    ),
]

KEY_TAB, KEY_MENU, KEY_DOWN, KEY_ESCAPE = 0xFF09, 0xFF67, 0xFF54, 0xFF1B  # X keysyms


class Failure(Exception):
    pass


def pump_until(done: Callable[[], object], what: str, timeout: float = WAIT):
    """Lets events arrive until done() gives something true, and returns it."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while True:
        while context.pending():
            context.iteration(False)
        result = done()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {timeout} s")
        time.sleep(0.01)


class Heard(NamedTuple):
    type: str
    detail: int
    role: object
    name: str
    source: object


class Events:
    """What a screen reader hears. Role and name are read on arrival, while
    the source still exists: a closed message box's are gone soon after."""

    def __init__(self, *types: str):
        self.heard: list[Heard] = []
        pyatspi.Registry.registerEventListener(self._hear, *types)

    def _hear(self, event) -> None:
        try:
            role, name = event.source.getRole(), event.source.name
        except GLib.Error:
            return
        self.heard.append(Heard(event.type, event.detail1, role, name, event.source))

    def next(self, what: str, matches: Callable[[Heard], bool]) -> Heard:
        """Waits for the first event from now on that matches."""
        start = len(self.heard)
        return pump_until(lambda: next((h for h in self.heard[start:] if matches(h)), None), what)

    def gained_focus(self, start: int) -> list[Heard]:
        return [h for h in self.heard[start:] if h.type == "object:state-changed:focused" and h.detail == 1]


def role_of(accessible):
    """The object's role, or None once it has left the bus: a closing window
    stays listed among its application's children for a moment after."""
    if accessible is None:
        return None
    try:
        return accessible.getRole()
    except GLib.Error:
        return None


def action_names(accessible) -> list[str]:
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def describe(accessible, depth: int = 0) -> list[str]:
    """The tree under `accessible`, one line an object: role, name,
    description and the actions a reader can take on it."""
    line = "  " * depth + f"{accessible.getRoleName()} {accessible.name!r}"
    if accessible.description:
        line += f" description={accessible.description!r}"
    actions = action_names(accessible)
    if actions:
        line += f" actions={','.join(actions)}"
    lines = [line]
    for child in accessible:
        if child is not None:
            lines += describe(child, depth + 1)
    return lines


def press(accessible, action_name: str = "Press") -> None:
    names = action_names(accessible)
    if action_name not in names:
        raise Failure(f"{accessible.name!r} offers no {action_name} action, only {names}")
    if not accessible.queryAction().doAction(names.index(action_name)):
        raise Failure(f"{action_name} on {accessible.name!r} was refused")


def key(keysym: int) -> None:
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def text_of(box) -> str:
    return box.queryText().getText(0, -1)


def write(box, text: str) -> None:
    if not box.queryEditableText().setTextContents(text):
        raise Failure(f"{box.name!r} refused new text through EditableText")
    pump_until(lambda: text_of(box) == text, f"{box.name!r} holding the text written into it")


class Program:
    def __init__(self, pid: int):
        self.pid = pid
        self.events = Events(
            "object:state-changed:focused",
            "object:state-changed:showing",
            "window:activate",
        )
        self.application = pump_until(self.find_application, f"keytalk (pid {pid}) on the accessibility bus")

    def find_application(self):
        for application in pyatspi.Registry.getDesktop(0):
            try:
                if application is not None and application.get_process_id() == self.pid and application.childCount:
                    return application
            except GLib.Error:  # an application that has just ended
                continue
        return None

    def windows(self, role) -> list:
        return [child for child in self.application if role_of(child) == role]

    @property
    def frame(self):
        frames = self.windows(pyatspi.ROLE_FRAME)
        if not frames:
            raise Failure("the program shows no frame")
        return frames[0]

    def control(self, name: str):
        for child in self.frame:
            if child.name == name:
                return child
        raise Failure(f"no control named {name!r} in the window")


def check_application_and_window(program: Program) -> None:
    tops = [(child.getRoleName(), child.name) for child in program.application]
    if tops != [("frame", CAPTION)]:
        raise Failure(f"the application shows {tops}, not one frame named by the caption")
    if program.application.name != APPLICATION:
        raise Failure(f"the application is called {program.application.name!r}, not {APPLICATION!r}")


def check_controls(program: Program) -> None:
    found = []
    for child in program.frame:
        found.append(Control(child.getRole(), child.name, child.description))
        if child.getRole() == pyatspi.ROLE_PUSH_BUTTON and "Press" not in action_names(child):
            raise Failure(f"button {child.name!r} cannot be pressed: actions {action_names(child)}")
        if child.getRole() == pyatspi.ROLE_TEXT:
            interfaces = set(child.get_interfaces())
            if not {"Text", "EditableText"} <= interfaces:
                raise Failure(f"box {child.name!r} has only the interfaces {sorted(interfaces)}")
    if sorted(found, key=lambda c: c.name) != sorted(CONTROLS, key=lambda c: c.name):
        raise Failure(f"the window holds {found}")


def check_activation_announces_window(program: Program) -> None:
    # No window manager runs on this X server, and giving a newly mapped
    # window the keyboard focus is a window manager's job; xdotool does it.
    start = len(program.events.heard)
    window_ids = subprocess.run(
        ["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(program.pid)],
        capture_output=True, text=True, timeout=WAIT, check=True,
    ).stdout.split()
    subprocess.run(["xdotool", "windowfocus", "--sync", window_ids[0]], timeout=WAIT, check=True)
    activated = program.events.next(
        "the window announcing its activation",
        lambda h: h.type == "window:activate" and h.role == pyatspi.ROLE_FRAME,
    )
    if activated.name != CAPTION:
        raise Failure(f"the activated window is called {activated.name!r}")
    focus = pump_until(lambda: program.events.gained_focus(start), "the focus arriving in the window")
    if focus[0].name != CONTROLS[0].name:
        raise Failure(f"the focus starts in {focus[0].name!r}, not {CONTROLS[0].name!r}")


def check_tab_order(program: Program) -> None:
    expected = [control.name for control in CONTROLS[1:] + CONTROLS[:1]]
    for name in expected:
        start = len(program.events.heard)
        key(KEY_TAB)
        arrived = pump_until(lambda: program.events.gained_focus(start), f"the focus moving to {name!r} on Tab")
        if arrived[0].name != name:
            raise Failure(f"Tab moved the focus to {arrived[0].name!r}, not {name!r}")
        if not arrived[0].source.getState().contains(pyatspi.STATE_FOCUSED):
            raise Failure(f"{name!r} took the focus but does not say it is focused")


def focus_on(program: Program, name: str) -> None:
    """Tabs to the control, as a keyboard user does."""
    for _ in CONTROLS:
        if program.control(name).getState().contains(pyatspi.STATE_FOCUSED):
            return
        start = len(program.events.heard)
        key(KEY_TAB)
        pump_until(lambda: program.events.gained_focus(start), "the focus moving on Tab")
    raise Failure(f"Tab never reached {name!r}")


def menu_entries(menu) -> dict[str, str]:
    """The menu's entries and their shortcuts. Qt's own editing entries
    carry theirs in the name ('Label<TAB>Shortcut'); an entry with a
    shortcut of its own exposes it as its action's key binding."""
    entries = {}
    for item in menu:
        if item is None or item.getRole() != pyatspi.ROLE_MENU_ITEM or not item.name:
            continue
        label, _, shortcut = item.name.partition("\t")
        if not shortcut:
            try:
                action = item.queryAction()
                shortcut = action.getKeyBinding(0) if action.nActions > 0 else ""
            except NotImplementedError:
                shortcut = ""
        entries[label] = shortcut
    return entries


def check_context_menus(program: Program) -> None:
    for box_name, wanted in CONTEXT_MENUS.items():
        focus_on(program, box_name)
        start = len(program.events.heard)
        key(KEY_MENU)
        program.events.next(
            f"the context menu of {box_name!r} opening on the Menu key",
            lambda h: h.type == "object:state-changed:showing" and h.detail == 1 and h.role == pyatspi.ROLE_POPUP_MENU,
        )
        # The reader hears the entries as the focus moves onto them, the
        # first as the menu opens.
        item = pump_until(
            lambda: [h for h in program.events.gained_focus(start) if h.role == pyatspi.ROLE_MENU_ITEM],
            "the focus moving into the menu as it opens",
        )[0]
        start = len(program.events.heard)
        key(KEY_DOWN)
        pump_until(
            lambda: [
                h
                for h in program.events.gained_focus(start)
                if h.role == pyatspi.ROLE_MENU_ITEM and h.name != item.name
            ],
            "the focus moving on to the next entry on Down",
        )
        entries = menu_entries(item.source.parent)
        print(f"      context menu of {box_name!r}: {entries}")
        start = len(program.events.heard)
        key(KEY_ESCAPE)
        back = pump_until(lambda: program.events.gained_focus(start), "the focus returning when the menu closes")
        if back[-1].name != box_name:
            raise Failure(f"closing the menu left the focus in {back[-1].name!r}")
        for label, shortcut in wanted.items():
            if entries.get(label) != shortcut:
                raise Failure(f"the menu of {box_name!r} lacks {label!r} with shortcut {shortcut!r}")


def notifications(program: Program, start: int) -> list[str]:
    """What the program has notified a reader of since `start`."""
    return [
        h.name
        for h in program.events.heard[start:]
        if h.type == "object:state-changed:showing" and h.detail == 1 and h.role == pyatspi.ROLE_NOTIFICATION
    ]


def convert(program: Program, conversion: Conversion) -> None:
    target_box = program.control(conversion.target)
    before = text_of(target_box)
    write(program.control(conversion.source), conversion.text)
    start = len(program.events.heard)
    press(program.control(conversion.button))
    # Press only starts the click, so the old text may still be there for a
    # moment; the target's text changing says the command has run.
    result = pump_until(
        lambda: (text_of(target_box),) if text_of(target_box) != before else None,
        f"{conversion.target!r} changing after {conversion.button!r}",
    )[0]
    if result != conversion.expected:
        raise Failure(f"{conversion.button!r} on {conversion.text!r} gave {result!r}, not {conversion.expected!r}")
    # A reader hears what the conversion made, and the focus stays.
    announced = pump_until(lambda: notifications(program, start), "a notification of the conversion")
    if announced != [conversion.announced]:
        raise Failure(f"the conversion was announced as {announced}, not {conversion.announced!r}")
    moved = program.events.gained_focus(start)
    if moved:
        raise Failure(f"the focus moved to {moved[0].name!r}")


def read_message(program: Program, message: Message) -> None:
    write(program.control(message.box), message.text)
    if message.emptied:
        # Something to lose, so that emptying it shows.
        write(program.control(message.emptied), "not yet converted")
    start = len(program.events.heard)
    press(program.control(message.button))
    focus = pump_until(
        lambda: [h for h in program.events.gained_focus(start) if h.role == pyatspi.ROLE_PUSH_BUTTON], "a message box"
    )[0]
    if notifications(program, start):
        raise Failure(f"{message.button!r} announced {notifications(program, start)} beside its message")
    alert = focus.source.parent
    while alert is not None and alert.getRole() not in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME):
        alert = alert.parent
    if alert is None or alert.getRole() != pyatspi.ROLE_ALERT:
        raise Failure(f"the focus went to {focus.name!r}, not into an alert")
    if alert.name != MESSAGE_TITLE:
        raise Failure(f"the alert is called {alert.name!r}, not {MESSAGE_TITLE!r}")
    # A reader speaks an alert's name and then the labels inside it.
    labels = [
        label.name
        for label in pyatspi.findAllDescendants(alert, lambda a: a.getRole() == pyatspi.ROLE_LABEL)
        if label.name
    ]
    if labels != [message.said]:
        raise Failure(f"the alert says {labels}, not {message.said!r}")
    if focus.name != "OK":
        raise Failure(f"the alert gives the focus to {focus.name!r}, not OK")
    press(focus.source)
    pump_until(lambda: not program.windows(pyatspi.ROLE_ALERT), "the alert closing on OK")
    if message.emptied and text_of(program.control(message.emptied)) != "":
        raise Failure(f"{message.emptied!r} still holds {text_of(program.control(message.emptied))!r}")


def check_quit(program: Program) -> None:
    press(program.control("Quit"))
    pump_until(lambda: program.find_application() is None, "the program leaving the accessibility bus on Quit")


def run_checks(program: Program, checks: list[tuple[str, Callable[[Program], None]]]) -> int:
    """Runs the checks in order, one line each; 1 at the first failure."""
    for title, check in checks:
        try:
            check(program)
        except Failure as error:
            print(f"FAIL  {title}: {error}")
            return 1
        except (GLib.Error, subprocess.SubprocessError):
            print(f"FAIL  {title}:")
            traceback.print_exc(file=sys.stdout)
            return 1
        print(f"ok    {title}")
    return 0


def main() -> int:
    program = Program(int(sys.argv[1]))
    print("The accessibility tree:")
    print("\n".join(describe(program.application)))
    checks = [
        ("the program, named Keytalk, shows one window: a frame named by its caption", check_application_and_window),
        ("the seven controls, with their roles, names and descriptions", check_controls),
        ("activating the window announces it and puts the focus in the upper box", check_activation_announces_window),
        ("Tab moves the focus in tab order, heard as focus events", check_tab_order),
        ("the boxes' context menus open from the keyboard", check_context_menus),
    ]
    checks += [(f"converted through Press and announced: {c.name}", lambda p, c=c: convert(p, c)) for c in CONVERSIONS]
    checks += [(f"message heard and closed on OK: {m.name}", lambda p, m=m: read_message(p, m)) for m in MESSAGES]
    checks.append(("Quit pressed through AT-SPI ends the program", check_quit))
    return run_checks(program, checks)


if __name__ == "__main__":
    sys.exit(main())
