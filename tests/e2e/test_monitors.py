"""The real binary on a desktop whose monitors come and go: Xorg with the
dummy video driver, changed with xrandr while the pet runs.

Starting Xorg with a configuration of its own needs root; where it cannot
start, the tests are skipped with the reason.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, ServerUnavailable, wait_until  # noqa: E402

BINARY = None
SIDE = 220  # the pet window at its default size


def is_pet_colour(rgb):
    r, g, b = rgb
    return b > g + 30 and r > g + 10  # the pet's purple


def inside(rect, area):
    x, y, w, h = rect
    ax, ay, aw, ah = area
    return ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah


class MonitorsTest(unittest.TestCase):
    def setUp(self):
        try:
            self.desktop = Desktop(server="xorg-dummy")
        except ServerUnavailable as e:
            self.skipTest("no X server whose monitors can change: %s" % e)
        self.addCleanup(self.desktop.close)

    def start_pet(self):
        self.proc = self.desktop.launch([BINARY])
        self.addCleanup(self.desktop.end, self.proc)
        self.pet = self.desktop.find_window(self.proc.pid)
        time.sleep(1.0)  # mapped and started

    def place(self, x, y):
        """Moves the pet to (x, y) and waits until it stays there: a roaming
        walk under way keeps its own line and would take it back."""
        def placed():
            self.desktop.xdotool("windowmove", "--sync", self.pet, x, y, check=False)
            time.sleep(0.5)
            return self.desktop.geometry(self.pet)[:2] == (x, y)

        wait_until(placed, 15.0, "the pet to stay at (%d, %d)" % (x, y))

    def back_within_a_second(self, area):
        """The pet's rectangle once it lies wholly inside `area`; fails unless
        that happens within 1 s."""
        started = time.monotonic()
        rect = wait_until(
            lambda: (lambda g: g if inside(g, area) else None)(self.desktop.geometry(self.pet)),
            1.0, "the pet back inside %r" % (area,))
        print("back inside after %.2f s at %r" % (time.monotonic() - started, rect))
        return rect

    def assert_cat_visible(self, rect):
        x, y, w, h = rect
        shot = self.desktop.pixels(x, y, w, h)
        purple = sum(is_pet_colour(px) for row in shot for px in row)
        self.assertGreater(purple, 2000, "the cat itself is on screen")

    def test_a_pet_on_an_unplugged_monitor_comes_back_and_walks_on(self):
        self.desktop.xrandr("--addmode", "DUMMY1", "1920x1080")
        two_monitors = ("--output", "DUMMY0", "--mode", "1920x1080", "--primary",
                        "--output", "DUMMY1", "--mode", "1920x1080", "--right-of", "DUMMY0")
        self.desktop.xrandr(*two_monitors)
        self.assertIn("Monitors: 2", self.desktop.xrandr("--listmonitors"))
        self.start_pet()
        # Wholly on the second monitor (where openbox may push the window just
        # inside the edge), then mostly on it (where openbox leaves it).
        for x in (2600, 1850):
            with self.subTest(x=x):
                self.desktop.xrandr(*two_monitors)
                self.place(x, 700)
                self.desktop.xrandr("--output", "DUMMY1", "--off")
                rect = self.back_within_a_second((0, 0, 1920, 1080))
                self.assertEqual(rect[1] + rect[3], 700 + SIDE, "standing on the same line")
                self.assert_cat_visible(rect)
        shots = os.environ.get("TUFFLE_E2E_SHOTS")
        if shots:
            self.desktop.screenshot(os.path.join(shots, "monitor-unplugged.png"))

        # Roaming walks within 2.4 to 4.2 s of any idle spell; every step
        # stays on the remaining monitor.
        seen = set()
        deadline = time.monotonic() + 12.0
        while time.monotonic() < deadline and len(seen) < 5:
            rect = self.desktop.geometry(self.pet)
            self.assertTrue(inside(rect, (0, 0, 1920, 1080)), rect)
            self.assertEqual(rect[1] + rect[3], 700 + SIDE)
            seen.add(rect[0])
            time.sleep(0.2)
        self.assertGreaterEqual(len(seen), 5, "the pet walks on")

    def test_a_shrinking_monitor_takes_the_pet_along(self):
        self.start_pet()
        self.place(1920 - SIDE - 10, 1080 - SIDE)

        self.desktop.xrandr("--output", "DUMMY0", "--mode", "1280x720")
        rect = self.back_within_a_second((0, 0, 1280, 720))
        self.assertEqual(rect[1] + rect[3], 720, "as low as the smaller screen allows")
        self.assert_cat_visible(rect)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
