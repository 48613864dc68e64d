"""The real binary opens the pet window and animates the pet in it."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop  # noqa: E402

BINARY = None


def is_pet_colour(rgb):
    r, g, b = rgb
    # the pet's purple: blue and red well above green
    return b > g + 30 and r > g + 10


class PetWindowTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)

    def test_window_appears_transparent_on_top_and_animates(self):
        proc = self.desktop.launch([BINARY])
        window = self.desktop.find_window(proc.pid)
        time.sleep(1.0)
        self.assertIsNone(proc.poll(), "the program stays up")

        x, y, width, height = self.desktop.geometry(window)
        self.assertEqual((width, height), (220, 220))
        state = self.desktop.window_property(window, "_NET_WM_STATE")
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)

        shot = self.desktop.pixels(x, y, width, height)
        root = self.desktop.pixels(0, 0, 1, 1)[0][0]
        # Outside the sprite the desktop shows through.
        for cx, cy in [(0, 0), (0, 219), (219, 0), (219, 219), (110, 5)]:
            self.assertEqual(shot[cy][cx], root, (cx, cy))
        # The pet stands in its square (14, 20, 192, 192), feet 8 px above
        # the bottom edge: rows 212..219 stay clear.
        pet = sum(is_pet_colour(px) for row in shot[20:212] for px in row[14:206])
        self.assertGreater(pet, 4000, "the purple cat is visible")
        self.assertTrue(all(px == root for row in shot[212:] for px in row))

        # Idle breathing: the picture changes within one animation pass.
        seen = set()
        for _ in range(6):
            seen.add(repr(self.desktop.pixels(x, y, width, height)))
            time.sleep(0.15)
        self.assertGreater(len(seen), 1, "the pet is animated")

        shots = os.environ.get("TUFFLE_E2E_SHOTS")
        if shots:
            self.desktop.screenshot(os.path.join(shots, "pet.png"))

    def test_without_a_compositor_the_window_is_cut_to_the_pet(self):
        self.desktop.close()
        self.desktop = Desktop(compositor=False)
        self.addCleanup(self.desktop.close)
        proc = self.desktop.launch([BINARY])
        window = self.desktop.find_window(proc.pid)
        time.sleep(1.0)
        x, y, width, height = self.desktop.geometry(window)
        shot = self.desktop.pixels(x, y, width, height)
        root = (58, 110, 165)
        # Around the pet the desktop shows, not a black square.
        for cx, cy in [(0, 0), (0, 219), (219, 0), (219, 219), (20, 30), (200, 200)]:
            self.assertEqual(shot[cy][cx], root, (cx, cy))
        pet = sum(is_pet_colour(px) for row in shot[20:212] for px in row[14:206])
        self.assertGreater(pet, 4000, "the purple cat is visible")

    def test_closing_the_window_ends_the_process(self):
        proc = self.desktop.launch([BINARY])
        window = self.desktop.find_window(proc.pid)
        self.desktop.close_window(window)
        try:
            status = proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("the process did not end after its only window closed")
        self.assertEqual(status, 0)

    def test_the_window_manager_may_not_resize_the_window(self):
        proc = self.desktop.launch([BINARY])
        window = self.desktop.find_window(proc.pid)
        time.sleep(0.5)
        hints = self.desktop.window_property(window, "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 220 by 220", hints)
        self.assertIn("program specified maximum size: 220 by 220", hints)
        # A resize request through the window manager is refused.
        self.desktop.xdotool("windowsize", window, 320, 220, check=False)
        time.sleep(0.5)
        self.assertEqual(self.desktop.geometry(window)[2:], (220, 220))


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
