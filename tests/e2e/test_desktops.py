"""The pet reached, set up and quit on desktops the tray does not reach: the
tray menu on the pet where no tray shows the icon, the desktop entry's
launcher actions, and a StatusNotifier tray that starts after the pet."""

import configparser
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, wait_until  # noqa: E402
from status_notifier import ItemMenu, Watcher  # noqa: E402

BINARY = None
TRAY_MENU = ["显示宠物", "自动巡游", "待机", "散步", "开心", "睡觉", "设置…", "退出 Tuffle"]
IDLE, SETTINGS, EXIT = 3, 7, 8
DESKTOP_ENTRY = os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "linux",
                             "com.tuffle.desktoppet.desktop")


def launcher_actions():
    """The desktop entry's actions: {name shown: command line}."""
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(DESKTOP_ENTRY, encoding="utf-8")
    actions = {}
    for action in entry["Desktop Entry"]["Actions"].rstrip(";").split(";"):
        group = entry["Desktop Action " + action]
        actions[group["Name"]] = group["Exec"].split()
    return actions


def run_action(desktop, name):
    """Runs a launcher action as the desktop does (the program found on the
    PATH is this build's); its exit status."""
    command = launcher_actions()[name]
    assert command[0] == "tuffle-desktop", command
    return subprocess.run([BINARY, *command[1:]], env=desktop.env, capture_output=True,
                          timeout=30).returncode


def settings_windows(desktop):
    return desktop.xdotool("search", "--onlyvisible", "--name", "^Tuffle 设置$",
                           check=False).split()


def wait_for_settings(desktop):
    return wait_until(lambda: settings_windows(desktop), 10.0, "the settings window")


def on_the_pet(desktop, pet):
    """A point on the cat itself: the sprite stands at the window's bottom."""
    x, y, width, height = desktop.geometry(pet)
    return x + width // 2, y + height - 40


class PetWithoutTrayTestCase(unittest.TestCase):
    """A pet started on openbox with no tray."""

    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        self.proc = self.desktop.launch([BINARY])
        self.addCleanup(Desktop.end, self.proc)
        self.pet = self.desktop.find_window(self.proc.pid)


class NoTrayTest(PetWithoutTrayTestCase):
    def test_a_secondary_click_on_the_pet_opens_the_tray_menu(self):
        # "待机" from the pet's menu: it sits still from then on.
        self.desktop.choose_menu_item(self.proc.pid, *on_the_pet(self.desktop, self.pet), IDLE)
        time.sleep(0.5)
        before = self.desktop.geometry(self.pet)
        x, y = on_the_pet(self.desktop, self.pet)
        menus, (mx, my, mw, mh) = self.desktop.open_menu(self.proc.pid, x, y)
        self.assertGreaterEqual(mh, 8 * 16, "eight rows")
        self.assertGreaterEqual((mx, my), (x - 2, y - 2), "the menu opens at the pointer")
        self.desktop.xdotool("key", "Escape")
        # A secondary press held and moved does not carry the pet.
        self.desktop.xdotool("mousedown", 3)
        self.desktop.xdotool("mousemove", "--sync", x + 300, y + 150)
        self.desktop.xdotool("mouseup", 3)
        self.desktop.xdotool("key", "Escape")
        time.sleep(0.5)
        self.assertEqual(self.desktop.geometry(self.pet), before)

        self.desktop.choose_menu_item(self.proc.pid, *on_the_pet(self.desktop, self.pet),
                                      SETTINGS)
        settings = wait_for_settings(self.desktop)
        self.assertIn(settings[0], self.desktop.xdotool("search", "--pid", self.proc.pid).split())
        self.desktop.choose_menu_item(self.proc.pid, *on_the_pet(self.desktop, self.pet), EXIT)
        self.assertEqual(self.proc.wait(timeout=10), 0)

    def test_the_launcher_actions_reach_the_running_pet(self):
        self.assertEqual(list(launcher_actions()), ["设置…", "退出 Tuffle"])
        self.assertEqual(run_action(self.desktop, "设置…"), 0)
        settings = wait_for_settings(self.desktop)
        self.assertIn(settings[0], self.desktop.xdotool("search", "--pid", self.proc.pid).split(),
                      "the running pet's settings window, not a second pet's")
        # Asked again, the same window comes forward.
        self.assertEqual(run_action(self.desktop, "设置…"), 0)
        time.sleep(1.0)
        self.assertEqual(settings_windows(self.desktop), settings)

        self.assertEqual(run_action(self.desktop, "退出 Tuffle"), 0)
        self.assertEqual(self.proc.wait(timeout=10), 0)


class NoPetRunningTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)

    def test_the_settings_action_starts_the_pet_and_quit_needs_none(self):
        start = time.monotonic()
        self.assertEqual(run_action(self.desktop, "退出 Tuffle"), 0)
        self.assertLess(time.monotonic() - start, 5)
        self.assertFalse(os.path.exists(os.path.join(self.desktop.env["XDG_DATA_HOME"],
                                                     "com.tuffle.desktoppet")), "no pet started")

        command = launcher_actions()["设置…"]
        proc = self.desktop.launch([BINARY, *command[1:]])
        self.addCleanup(Desktop.end, proc)
        self.desktop.find_window(proc.pid)
        settings = wait_for_settings(self.desktop)
        self.assertIn(settings[0], self.desktop.xdotool("search", "--pid", proc.pid).split())
        self.assertEqual(run_action(self.desktop, "退出 Tuffle"), 0)
        self.assertEqual(proc.wait(timeout=10), 0)


class LateStatusNotifierTrayTest(PetWithoutTrayTestCase):
    """A panel that starts after the pet, as one started at login may."""

    def test_the_icon_comes_up_in_the_tray_and_its_menu_works_over_dbus(self):
        time.sleep(1.0)  # the pet has settled on having no tray
        watcher = Watcher(self.desktop.env)
        self.addCleanup(watcher.close)
        item = watcher.next_item(timeout=5.0)
        self.assertIsNotNone(item, "the icon registered with the tray within 5 s")
        menu = ItemMenu(self.desktop.env["DBUS_SESSION_BUS_ADDRESS"], *item)
        self.assertEqual([label for _, label in menu.items()], TRAY_MENU)

        # With a tray the pet keeps no menu of its own.
        before = set(self.desktop.xdotool("search", "--onlyvisible", "--pid", self.proc.pid,
                                          check=False).split())
        self.desktop.xdotool("mousemove", "--sync", *on_the_pet(self.desktop, self.pet))
        self.desktop.xdotool("click", 3)
        time.sleep(1.0)
        after = set(self.desktop.xdotool("search", "--onlyvisible", "--pid", self.proc.pid,
                                         check=False).split())
        self.assertEqual(after - before, set())

        menu.click("设置…")
        wait_for_settings(self.desktop)
        menu.click("退出 Tuffle")
        self.assertEqual(self.proc.wait(timeout=10), 0)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
