"""The user's controls in the real binary: tray menu, settings window, exit."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, wait_until  # noqa: E402

BINARY = None
# Tray menu: show, auto_roam, idle, walk, happy, sleep, settings, exit.
IDLE, WALK, SETTINGS, EXIT = 3, 4, 7, 8


class ControlsTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(tray=True)
        self.addCleanup(self.desktop.close)
        self.proc = self.desktop.launch([BINARY])
        self.addCleanup(self.stop)
        self.pet = self.desktop.find_window(self.proc.pid)
        self.tray = self.desktop.find_tray()
        self.state_file = os.path.join(self.desktop.env["XDG_CONFIG_HOME"],
                                       "com.tuffle.desktoppet", ".window-state.json")

    def stop(self):
        self.desktop.end(self.proc)

    def choose(self, item):
        self.desktop.choose_tray_item(self.proc.pid, item)

    def test_walk_from_the_tray_makes_the_pet_walk(self):
        x0 = self.desktop.geometry(self.pet)[0]
        self.choose(WALK)
        wait_until(lambda: self.desktop.geometry(self.pet)[0] != x0, 2.0, "walking")

    def test_settings_open_centred_and_saving_a_size_resizes_the_pet(self):
        self.choose(IDLE)  # keep the pet (always on top) from walking over the buttons
        time.sleep(0.5)
        self.choose(SETTINGS)
        settings = wait_until(
            lambda: self.desktop.xdotool("search", "--onlyvisible", "--name", "^Tuffle 设置$",
                                         check=False).split(), 5.0, "the settings window")[0]
        time.sleep(1.0)  # let it map and settle before reading and clicking
        x, y, width, height = self.desktop.geometry(settings)
        self.assertEqual((width, height), (360, 620))
        # Centred on the work area below the 28-pixel tray panel.
        self.assertEqual((x, y), ((1920 - 360) // 2, 28 + (1052 - 620) // 2))

        pet_before = self.desktop.geometry(self.pet)
        # A click on the size slider gives it the focus and End takes it to
        # 4; the page then scrolls to its foot, where "保存设置" is.
        self.desktop.xdotool("windowactivate", "--sync", settings, check=False)
        self.desktop.xdotool("mousemove", "--sync", x + 300, y + 155)
        self.desktop.xdotool("click", 1)
        self.desktop.xdotool("key", "End")
        self.desktop.xdotool("click", "--repeat", 8, 5)
        time.sleep(0.3)
        self.desktop.xdotool("mousemove", "--sync", x + 287, y + 572)
        self.desktop.xdotool("click", 1)
        resized = wait_until(
            lambda: (lambda g: g if g[2] == 284 else None)(self.desktop.geometry(self.pet)),
            3.0, "the pet resized to 284")
        self.assertEqual(resized[1] + resized[3], pet_before[1] + pet_before[3],
                         "the pet keeps standing on its line")

    def test_exit_from_the_tray_ends_with_status_0_and_writes_the_window_state(self):
        self.choose(EXIT)
        self.assertEqual(self.proc.wait(timeout=10), 0)
        with open(self.state_file, encoding="utf-8") as f:
            states = json.load(f)
        self.assertIn("main", states)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
