"""A minimal screen reader for the end-to-end tests, on AT-SPI as Orca
reads it. Run as a program on a desktop whose accessibility bus is up
(see start_accessibility): it prints one JSON line per object that takes
the keyboard focus ({"role", "name", "value", "window"}), after "ready".

  /usr/bin/python3 screen_reader.py
"""

import json
import os
import subprocess
import sys
import time


def start_accessibility(desktop):
    """Starts the accessibility bus of `desktop`'s session and says a screen
    reader runs, as a desktop does when the user turns one on. Answers the
    bus launcher's process (the desktop ends it)."""
    launcher = desktop.launch(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
    deadline = time.monotonic() + 10
    while True:
        out = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
             "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
            env=desktop.env, capture_output=True, text=True)
        if out.returncode == 0 and "unix:" in out.stdout:
            break
        if time.monotonic() > deadline:
            raise RuntimeError("the accessibility bus did not start: " + out.stderr)
        time.sleep(0.1)
    subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
         "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
         "org.a11y.Status", "ScreenReaderEnabled", "<true>"],
        env=desktop.env, check=True, capture_output=True)
    return launcher


def describe(accessible):
    import pyatspi
    value = None
    try:
        value = accessible.queryValue().currentValue
    except NotImplementedError:
        pass
    window = accessible
    while window is not None and window.getRole() not in (pyatspi.ROLE_FRAME,
                                                          pyatspi.ROLE_WINDOW):
        window = window.parent
    return {"role": accessible.getRoleName(), "name": accessible.name, "value": value,
            "window": None if window is None else [window.getRoleName(), window.name]}


def main():
    import pyatspi

    def on_focus(event):
        if event.detail1:
            print(json.dumps(describe(event.source), ensure_ascii=False), flush=True)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    print("ready", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    sys.exit(main())
