#!/usr/bin/python3
"""Runs Debian's Orca screen reader for a test: Orca's own code, started the
way /usr/bin/orca starts it, with two differences. Its debug log is written
line by line, so that a test reads each utterance as Orca speaks it (Orca
opens the log block-buffered). And it does not look for other Orcas of the
same user across the machine, which /usr/bin/orca refuses to run beside:
a test on a desktop of its own shares nothing with those, and must neither
stop nor wait for them.

Usage: run_orca.py DEBUG_LOG SETTINGS_FOLDER
DISPLAY, DBUS_SESSION_BUS_ADDRESS and HOME name the test's own desktop.
"""

import sys

from orca import debug

debug.debugLevel = debug.LEVEL_INFO  # the level of the log's speech lines
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], "w", buffering=1, encoding="utf-8")

# Only now: Orca writes to the log as it loads.
from orca import orca  # noqa: E402

manager = orca.getSettingsManager()
manager.activate(sys.argv[2], {})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
