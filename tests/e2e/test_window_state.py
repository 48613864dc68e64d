"""The pet window reappears where it was left, across runs of the real binary."""

import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop  # noqa: E402

BINARY = None
KEYS = ["width", "height", "x", "y", "prev_x", "prev_y",
        "maximized", "visible", "decorated", "fullscreen"]


class WindowStateTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        self.folder = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "com.tuffle.desktoppet")
        self.file = os.path.join(self.folder, ".window-state.json")

    def start(self, **extra_env):
        proc = self.desktop.launch([BINARY], extra_env)
        window = self.desktop.find_window(proc.pid)
        return proc, window

    def wait_for_geometry(self, window, x, y, timeout=3.0):
        """The window's place once it has settled there, or the last seen."""
        deadline = time.monotonic() + timeout
        while True:
            geometry = self.desktop.geometry(window)
            if geometry[:2] == (x, y) or time.monotonic() > deadline:
                return geometry
            time.sleep(0.05)

    def close(self, proc, window):
        self.desktop.close_window(window)
        try:
            status = proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("the process did not end after its window closed")
        finally:
            proc.stdout.close()
            proc.stderr.close()
        self.assertEqual(status, 0)

    def read_file(self):
        with open(self.file, encoding="utf-8") as f:
            text = f.read()
        return text, json.loads(text)

    def seed(self, text):
        os.makedirs(self.folder, exist_ok=True)
        with open(self.file, "w", encoding="utf-8") as f:
            f.write(text)

    def test_a_termination_signal_is_an_orderly_exit(self):
        for sig in (15, 2, 1):  # SIGTERM, SIGINT, SIGHUP
            with self.subTest(signal=sig):
                proc, window = self.start()
                self.desktop.xdotool("windowmove", "--sync", window, 300 + sig, 200)
                self.wait_for_geometry(window, 300 + sig, 200)
                self.assertEqual(self.desktop.end(proc, sig), 0)
                _, states = self.read_file()
                self.assertEqual((states["main"]["x"], states["main"]["y"]), (300 + sig, 200))

    def test_a_moved_pet_comes_back_there_after_a_restart(self):
        proc, window = self.start()
        self.assertFalse(os.path.exists(self.file), "nothing is written before the exit")
        self.desktop.xdotool("windowmove", "--sync", window, 400, 300)
        self.assertEqual(self.wait_for_geometry(window, 400, 300)[:2], (400, 300))
        self.close(proc, window)

        text, states = self.read_file()
        main = states["main"]
        self.assertEqual(list(main), KEYS)
        self.assertEqual((main["x"], main["y"]), (400, 300))
        self.assertEqual((main["width"], main["height"]), (220, 220))
        self.assertFalse(main["decorated"])
        self.assertTrue(main["visible"])
        self.assertTrue(text.startswith('{\n  "main": {\n    "width": 220,\n'), text)
        self.assertFalse(text.endswith("\n"))
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(n for n in os.listdir(self.folder) if ".tmp" not in n),
                         "no temporary file is left")

        proc, window = self.start()
        self.assertEqual(self.wait_for_geometry(window, 400, 300)[:2], (400, 300))
        self.close(proc, window)

    def test_odd_device_pixels_are_kept_at_scale_factor_2(self):
        # At scale factor 2 an odd device pixel lies between two logical
        # pixels: the place is read, written and restored in device pixels.
        proc, window = self.start(QT_SCALE_FACTOR="2")
        self.desktop.xdotool("windowmove", "--sync", window, 301, 401)
        self.assertEqual(self.wait_for_geometry(window, 301, 401)[:2], (301, 401))
        self.assertEqual(self.desktop.end(proc), 0)
        _, states = self.read_file()
        main = states["main"]
        self.assertEqual((main["x"], main["y"]), (301, 401))
        self.assertEqual((main["width"], main["height"]), (440, 440))

        proc, window = self.start(QT_SCALE_FACTOR="2")
        self.assertEqual(self.wait_for_geometry(window, 301, 401)[:2], (301, 401))
        time.sleep(0.3)
        self.assertEqual(self.desktop.geometry(window)[:2], (301, 401), "and stays there")
        self.assertEqual(self.desktop.end(proc), 0)
        _, states = self.read_file()
        self.assertEqual((states["main"]["x"], states["main"]["y"]), (301, 401))

    def test_a_first_start_at_fractional_scale_factors_stays_where_it_was_placed(self):
        """With no saved place the window manager centres the pet. Its first
        resize once kept the bottom edge of a place read before that
        placement had reached Qt, or even the X server, and so put the pet
        at 0, 0 (now and then, more often on a busy machine: a few starts
        show it)."""
        for factor in ("1.25", "1.15"):
            for attempt in range(5):
                with self.subTest(factor=factor, attempt=attempt):
                    shutil.rmtree(self.folder, ignore_errors=True)
                    proc, window = self.start(QT_SCREEN_SCALE_FACTORS=factor)
                    try:
                        time.sleep(0.6)  # the pet's first requests are done
                        x, y, width, height = self.desktop.geometry(window)
                    finally:
                        self.assertEqual(self.desktop.end(proc), 0)
                    self.assertLessEqual(abs(x - (1920 - width) // 2), 1, (x, y))
                    self.assertLessEqual(abs(y - (1080 - height) // 2), 1, (x, y))

    def test_a_seeded_file_places_the_pet(self):
        record = dict(width=220, height=220, x=123, y=456, prev_x=0, prev_y=0,
                      maximized=False, visible=True, decorated=False, fullscreen=False)
        self.seed(json.dumps({"main": record}))
        proc, window = self.start()
        self.assertEqual(self.wait_for_geometry(window, 123, 456)[:2], (123, 456))
        self.close(proc, window)

    def test_a_malformed_file_does_not_stop_the_program_and_is_kept(self):
        malformed = '{"main": {"width": 220, "height": '
        self.seed(malformed)
        proc, window = self.start()
        time.sleep(0.5)
        self.assertIsNone(proc.poll(), "the program stays up")
        self.assertEqual(self.desktop.geometry(window)[2:], (220, 220))
        with open(self.file, encoding="utf-8") as f:
            self.assertEqual(f.read(), malformed, "untouched while the program runs")
        self.close(proc, window)

        _, states = self.read_file()
        self.assertIn("main", states)
        with open(self.file + ".unreadable", encoding="utf-8") as f:
            self.assertEqual(f.read(), malformed, "the unreadable file is kept aside")


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
