"""The pet on the real GNOME Shell (as an X11 shell on Xvfb): stock GNOME,
which has no tray of any kind, and GNOME with Debian's AppIndicator
extension, the StatusNotifier tray Ubuntu's GNOME has. Skipped where GNOME
Shell is not installed."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, ServerUnavailable, wait_until  # noqa: E402
from status_notifier import ItemMenu, owner_pid, registered_items  # noqa: E402
from test_desktops import (  # noqa: E402
    SETTINGS, TRAY_MENU, on_the_pet, run_action, wait_for_settings)
import test_desktops  # noqa: E402

BINARY = None


class GnomeTestCase(unittest.TestCase):
    SHELL = None

    def setUp(self):
        try:
            self.desktop = Desktop(shell=self.SHELL)
        except ServerUnavailable as e:
            self.skipTest(str(e))
        self.addCleanup(self.desktop.close)
        self.proc = self.desktop.launch([BINARY])
        self.addCleanup(Desktop.end, self.proc)
        self.pet = self.desktop.find_window(self.proc.pid, timeout=20.0)

    def assert_on_top_and_transparent(self):
        self.assertIn("_NET_WM_STATE_ABOVE",
                      self.desktop.window_property(self.pet, "_NET_WM_STATE"))
        x, y, width, height = self.desktop.geometry(self.pet)
        # The window's top corners hold no part of the cat: the desktop shows
        # through them as it does beside the window.
        strip = self.desktop.pixels(x - 12, y, width + 24, 12)
        for row in strip:
            self.assertEqual(row[12:24], row[0:12], "transparent at the top left")
            self.assertEqual(row[-24:-12], row[-12:], "transparent at the top right")


class StockGnomeTest(GnomeTestCase):
    SHELL = "gnome"

    def test_the_pet_is_reached_set_up_and_quit_with_the_mouse_alone(self):
        self.assert_on_top_and_transparent()
        self.desktop.choose_menu_item(self.proc.pid, *on_the_pet(self.desktop, self.pet),
                                      SETTINGS)
        wait_for_settings(self.desktop)
        self.assertEqual(run_action(self.desktop, "退出 Tuffle"), 0)
        self.assertEqual(self.proc.wait(timeout=10), 0)


class AppIndicatorGnomeTest(GnomeTestCase):
    SHELL = "gnome-appindicator"

    def test_the_tray_menu_works_over_dbus(self):
        self.assert_on_top_and_transparent()
        address = self.desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        item = wait_until(
            lambda: [i for i in registered_items(address)
                     if owner_pid(address, i[0]) == self.proc.pid],
            10.0, "the pet's icon in the tray")[0]
        menu = ItemMenu(address, *item)
        self.assertEqual([label for _, label in menu.items()], TRAY_MENU)
        menu.click("设置…")
        wait_for_settings(self.desktop)
        menu.click("退出 Tuffle")
        self.assertEqual(self.proc.wait(timeout=10), 0)


if __name__ == "__main__":
    BINARY = test_desktops.BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
