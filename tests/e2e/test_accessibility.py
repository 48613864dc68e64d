"""The settings window of the real binary as a screen-reader and keyboard
user meets it: AT-SPI (as Orca reads it) hears each Tab stop's role, name
and value; Enter saves and Escape closes."""

import json
import os
import select
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, wait_until  # noqa: E402
from screen_reader import start_accessibility  # noqa: E402

BINARY = None
SETTINGS = ["frame", "Tuffle 设置"]


class SettingsWithAScreenReaderTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        start_accessibility(self.desktop)
        self.reader = subprocess.Popen(
            [sys.executable, os.path.join(os.path.dirname(__file__), "screen_reader.py")],
            env=self.desktop.env, stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop_reader)
        self.assertEqual(self.reader.stdout.readline().strip(), "ready")
        self.proc = self.desktop.launch([BINARY, "--settings"])
        self.addCleanup(Desktop.end, self.proc)

    def stop_reader(self):
        self.reader.terminate()
        self.reader.wait(timeout=10)
        self.reader.stdout.close()

    def heard(self, timeout=5.0):
        """The next object the reader heard take the focus."""
        ready, _, _ = select.select([self.reader.stdout], [], [], timeout)
        self.assertTrue(ready, "the screen reader heard nothing")
        return json.loads(self.reader.stdout.readline())

    def last_heard_until_quiet(self, quiet=1.0):
        """The last of the focus changes heard until none comes for `quiet`
        seconds, or None."""
        last = None
        while select.select([self.reader.stdout], [], [], quiet)[0]:
            last = json.loads(self.reader.stdout.readline())
        return last

    def heard_in_settings(self):
        """The next focus inside the settings window (the pet's own window
        may take the focus first)."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            stop = self.heard()
            if stop["window"] == SETTINGS:
                return stop
        self.fail("no focus in the settings window")

    def test_tab_visits_and_reads_every_control(self):
        window = wait_until(lambda: self.desktop.xdotool(
            "search", "--onlyvisible", "--name", "^Tuffle 设置$", check=False).split(),
            10.0, "the settings window")[0]
        self.desktop.xdotool("windowactivate", "--sync", window, check=False)
        # The first control has the first focus (announced, unless that came
        # before the reader was told of the window; the stops below show it
        # too: the first Tab goes to the second control).
        first = self.last_heard_until_quiet(quiet=2.0)
        if first is not None:
            self.assertEqual((first["window"], first["role"], first["name"]),
                             (SETTINGS, "slider", "宠物大小"))
        else:
            first = {"name": "宠物大小"}
        # From the first control round to it again: ten stops. (The window
        # manager's activation may announce the first control again late.)
        stops = []
        current = first
        for _ in range(10):
            self.desktop.xdotool("key", "Tab")
            moved = self.heard_in_settings()
            while moved["name"] == current["name"]:
                moved = self.heard_in_settings()
            stops.append(moved)
            current = moved
        read = [(s["role"], s["name"], s["value"]) for s in stops]
        self.assertEqual(read, [
            ("slider", "行走速度", 1.0),
            ("check box", "音效", None),
            ("check box", "始终置顶", None),
            ("check box", "开机时启动", None),
            # Qt names a combo box by its current text on Unix.
            ("combo box", "Tuffle（内置）", None),
            ("push button", "添加宠物…", None),
            ("push button", "检查更新", None),
            ("push button", "取消", None),
            ("push button", "保存设置", None),
            ("slider", "宠物大小", 3.0),
        ])

        # The keyboard alone: a bigger pet, saved with Enter, the window
        # closed with Escape.
        self.desktop.xdotool("key", "Right")
        self.desktop.xdotool("key", "Return")
        pet = self.desktop.find_window(self.proc.pid)
        wait_until(lambda: self.desktop.geometry(pet)[2] == 64 * 4 + 28, 5.0,
                   "the pet at size 4")
        self.desktop.xdotool("key", "Escape")
        wait_until(lambda: not self.desktop.xdotool(
            "search", "--onlyvisible", "--name", "^Tuffle 设置$", check=False).strip(),
            5.0, "the settings window to close")
        self.assertIsNone(self.proc.poll(), "the pet still runs")


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
