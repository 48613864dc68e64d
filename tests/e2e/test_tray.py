"""The tray icon under a real XEmbed tray: its menu and its quit item."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop  # noqa: E402

BINARY = None


class TrayTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(tray=True)
        self.addCleanup(self.desktop.close)
        self.proc = self.desktop.launch([BINARY])
        self.pet = self.desktop.find_window(self.proc.pid)
        self.tray = self.desktop.find_tray()

    def click_tray(self, button):
        x, y, width, height = self.desktop.geometry(self.tray)
        self.desktop.xdotool("mousemove", "--sync", x + width // 2, y + height // 2)
        self.desktop.xdotool("click", button)

    def test_secondary_click_opens_the_menu_and_its_last_item_quits(self):
        before = set(self.desktop.xdotool("search", "--onlyvisible", "--pid",
                                          self.proc.pid, check=False).split())
        self.click_tray(3)
        deadline = time.monotonic() + 5
        menu = set()
        while time.monotonic() < deadline and not menu:
            now = set(self.desktop.xdotool("search", "--onlyvisible", "--pid",
                                           self.proc.pid, check=False).split())
            menu = now - before
            time.sleep(0.05)
        self.assertTrue(menu, "a menu opened")
        # Up from no selection picks the last item, "退出 Tuffle".
        self.desktop.xdotool("key", "Up", "Return")
        try:
            status = self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("the quit item did not end the program")
        self.assertEqual(status, 0)

    def test_primary_click_brings_the_pet_forward(self):
        self.desktop.launch(["xmessage", "-center", "another application"])
        window = self.desktop.find_window_by_class("Xmessage")
        self.desktop.xdotool("windowactivate", "--sync", window, check=False)
        self.click_tray(1)
        deadline = time.monotonic() + 5
        active = None
        while time.monotonic() < deadline:
            active = self.desktop.xdotool("getactivewindow", check=False).strip()
            if active == self.pet:
                break
            time.sleep(0.05)
        self.assertEqual(active, self.pet)
        self.assertIsNone(self.proc.poll())

    def wm_state(self):
        return self.desktop.window_property(self.pet, "WM_STATE")

    def test_the_pet_shows_on_the_primary_buttons_release_not_its_press(self):
        self.desktop.xdotool("windowminimize", "--sync", self.pet)
        self.assertIn("Iconic", self.wm_state())
        x, y, width, height = self.desktop.geometry(self.tray)
        # A press released away from the icon is no click.
        self.desktop.xdotool("mousemove", "--sync", x + width // 2, y + height // 2)
        self.desktop.xdotool("mousedown", 1)
        self.desktop.xdotool("mousemove", "--sync", 400, 400)
        self.desktop.xdotool("mouseup", 1)
        time.sleep(0.5)
        self.assertIn("Iconic", self.wm_state(), "a release away from the icon")

        self.desktop.xdotool("mousemove", "--sync", x + width // 2, y + height // 2)
        self.desktop.xdotool("mousedown", 1)
        time.sleep(1.0)
        self.assertIn("Iconic", self.wm_state(), "the press alone leaves the pet minimised")
        self.desktop.xdotool("mouseup", 1)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and "Iconic" in self.wm_state():
            time.sleep(0.05)
        self.assertIn("Normal", self.wm_state())


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
