"""One pet per user: a second start of the real binary shows the running pet
and ends with status 0, without a window of its own and without reaching the
window system; a pet killed with SIGKILL leaves nothing that stops the next
start.
"""

import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, wait_until  # noqa: E402

BINARY = None


class SingleInstanceTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)

    def launch(self):
        proc = self.desktop.launch([BINARY])
        self.addCleanup(Desktop.end, proc)
        return proc

    def pet_windows(self):
        return self.desktop.xdotool("search", "--onlyvisible", "--name", "^Tuffle$",
                                    check=False).split()

    def visible(self, window):
        return window in self.pet_windows()

    def minimise(self, pet):
        """Minimises the pet, asking again while it is still visible: a
        window the window manager is still taking on may miss a request."""
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            self.desktop.xdotool("windowminimize", pet, check=False)
            settle = time.monotonic() + 0.5
            while time.monotonic() < settle:
                if not self.visible(pet):
                    return
                time.sleep(0.05)
        self.fail("the pet could not be minimised")

    def assert_shown(self, pet):
        """The pet is visible and has the focus, as the tray's "show" leaves
        it. (A minimised pet may come back by itself after a while when it
        moves, so this is checked soon after the second start.)"""
        wait_until(lambda: self.visible(pet), 1, "the pet to be shown again")
        self.assertEqual(self.pet_windows(), [pet], "still exactly one pet window")
        wait_until(lambda: self.desktop.xdotool("getactivewindow", check=False).strip() == pet,
                   1, "the pet to have the focus")

    def second_start(self, **extra_env):
        """Starts the program again; its exit status and stderr, once it
        has ended. It must find the running pet, not give up waiting for it
        (2 s)."""
        started = time.monotonic()
        proc = self.desktop.launch([BINARY], extra_env)
        try:
            status = proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.fail("the second start is still running after 5 s")
        stderr = proc.stderr.read().decode(errors="replace")
        took = time.monotonic() - started
        Desktop.end(proc)
        self.assertLess(took, 1.9, "the second start did not reach the running pet")
        return status, stderr

    def test_a_second_start_shows_the_running_pet_and_ends(self):
        first = self.launch()
        pet = self.desktop.find_window(first.pid)
        self.minimise(pet)

        # Without a display: it must not even try to reach the window system
        # (that would end it with status 101).
        status, stderr = self.second_start(DISPLAY="")
        self.assertEqual(status, 0, stderr)
        self.assertEqual(stderr, "")
        self.assert_shown(pet)

        # A visible pet stays as it is; the second start still ends.
        status, stderr = self.second_start()
        self.assertEqual(status, 0, stderr)
        time.sleep(0.5)
        self.assertEqual(self.pet_windows(), [pet])
        self.assertIsNone(first.poll(), "the first pet keeps running")
        self.assertEqual(Desktop.end(first), 0)

    def test_a_killed_pet_does_not_stop_the_next_start(self):
        first = self.launch()
        self.desktop.find_window(first.pid)
        self.assertEqual(Desktop.end(first, signal.SIGKILL), -signal.SIGKILL)

        # The next start runs the pet itself, and is the one later starts find.
        second = self.launch()
        pet = self.desktop.find_window(second.pid)
        time.sleep(0.5)
        self.assertIsNone(second.poll(), "the next start runs the pet")
        self.minimise(pet)
        status, stderr = self.second_start()
        self.assertEqual(status, 0, stderr)
        self.assert_shown(pet)

        # An orderly exit hands over too.
        self.assertEqual(Desktop.end(second), 0)
        third = self.launch()
        self.desktop.find_window(third.pid)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
