"""Pet packs in the real binary: one added from an archive through the
settings window with the mouse, chosen, seen on the screen and kept across
a restart; a broken one refused while the cat walks on."""

import json
import os
import sqlite3
import struct
import sys
import time
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, wait_until  # noqa: E402

BINARY = None
# Tray menu: show, auto_roam, idle, walk, happy, sleep, settings, exit.
IDLE, WALK, SETTINGS = 3, 4, 7
MODES = ("idle", "walk", "happy", "sleep", "pickup", "dragged")
# The test's own drawing: a green block standing on the frame's bottom. No
# part of the cat is this colour.
GREEN = (32, 192, 64)


def png(width, height, pixel):
    """An 8-bit RGBA PNG file whose pixel (x, y) is pixel(x, y)."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def block(step):
    """A frame of 128 x 128: the green block, a pixel lower each step."""
    def pixel(x, y):
        return GREEN + (255,) if 24 <= x < 104 and 40 + step <= y < 124 else (0, 0, 0, 0)
    return png(128, 128, pixel)


def write_pack(path, frame_size=128, broken_frame=None):
    """A zip of the pack "ginger" (folder ginger/ inside) with 4 frames per
    mode; `broken_frame` replaces walk's third picture."""
    manifest = {"format": 1, "id": "ginger", "name": "小橘", "author": "e2e",
                "license": "CC0", "frameSize": {"width": frame_size, "height": frame_size},
                "modes": {}}
    frames = [block(step) for step in range(4)]
    with zipfile.ZipFile(path, "w") as archive:
        for mode in MODES:
            names = []
            for step in range(4):
                name = "frames/%s_%d.png" % (mode, step)
                data = frames[step]
                if mode == "walk" and step == 2 and broken_frame is not None:
                    data = broken_frame
                archive.writestr("ginger/" + name, data)
                names.append(name)
            manifest["modes"][mode] = {"fps": 8, "frames": names}
        archive.writestr("ginger/pet.json", json.dumps(manifest, ensure_ascii=False))


class PetPackTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(tray=True)
        self.addCleanup(self.desktop.close)
        self.data = os.path.join(self.desktop.env["XDG_DATA_HOME"], "com.tuffle.desktoppet")
        self.shots = os.environ.get("TUFFLE_E2E_SHOTS")

    def start(self):
        self.proc = self.desktop.launch([BINARY])
        self.addCleanup(self.desktop.end, self.proc)
        self.pet = self.desktop.find_window(self.proc.pid)

    def shot(self, name):
        """Keeps a screenshot when TUFFLE_E2E_SHOTS names a folder."""
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            self.desktop.screenshot(os.path.join(self.shots, name + ".png"))

    def green_pixels(self):
        x, y, width, height = self.desktop.geometry(self.pet)
        rows = self.desktop.pixels(x, y, width, height)
        return sum(1 for row in rows for pixel in row if pixel == GREEN)

    def open_settings(self):
        self.desktop.choose_tray_item(self.proc.pid, SETTINGS)
        window = wait_until(
            lambda: self.desktop.xdotool("search", "--onlyvisible", "--name", "^Tuffle 设置$",
                                         check=False).split(), 5.0, "the settings window")[0]
        time.sleep(1.0)
        self.desktop.xdotool("windowactivate", "--sync", window, check=False)
        return self.desktop.geometry(window)

    def scroll_to_foot(self, x, y):
        # The wheel at the page's right side, clear of the pet.
        self.desktop.xdotool("mousemove", "--sync", x + 302, y + 321)
        self.desktop.xdotool("click", "--repeat", 8, 5)
        time.sleep(0.3)

    def add_archive(self, x, y):
        """With the page at its foot: "添加宠物…", "从压缩包…", and a double
        click on the one archive in the home folder (listed after the folder
        "runtime")."""
        self.desktop.xdotool("mousemove", "--sync", x + 92, y + 176)
        self.desktop.xdotool("click", 1)
        menu = []

        def opened():
            for window in self.desktop.xdotool("search", "--onlyvisible", "--pid",
                                               self.proc.pid, check=False).split():
                geometry = self.desktop.geometry(window)
                if 100 < geometry[2] < 400 and geometry[3] < 100:
                    menu[:] = geometry
                    return True
            return False

        wait_until(opened, 5.0, "the add menu")
        time.sleep(0.3)
        mx, my, mw, mh = menu
        self.desktop.xdotool("mousemove", "--sync", mx + mw // 2, my + mh // 4)
        self.desktop.xdotool("click", 1)
        dialog = wait_until(
            lambda: self.desktop.xdotool("search", "--onlyvisible", "--name", "^添加宠物$",
                                         check=False).split(), 5.0, "the file dialog")[0]
        time.sleep(1.0)
        self.shot("dialog")
        dx, dy, _dw, _dh = self.desktop.geometry(dialog)
        self.desktop.xdotool("mousemove", "--sync", dx + 155, dy + 102)
        self.desktop.xdotool("click", "--repeat", 2, "--delay", 80, 1)
        wait_until(lambda: not self.desktop.xdotool(
            "search", "--onlyvisible", "--name", "^添加宠物$", check=False).split(),
            5.0, "the file dialog to close")

    def stored_settings(self):
        with sqlite3.connect(os.path.join(self.data, "store.db")) as db:
            row = db.execute("SELECT value FROM kv WHERE key = ?",
                             ("tuffle.settings.v1",)).fetchone()
        return json.loads(row[0]) if row else None

    def test_a_pack_from_an_archive_is_chosen_seen_and_kept_across_a_restart(self):
        write_pack(os.path.join(self.desktop.env["HOME"], "ginger.zip"))
        self.start()
        self.desktop.choose_tray_item(self.proc.pid, IDLE)  # the pet stays off the rows
        time.sleep(0.5)
        self.assertEqual(self.green_pixels(), 0)
        x, y, _w, _h = self.open_settings()
        self.scroll_to_foot(x, y)
        self.add_archive(x, y)
        # Installed, with nothing left beside it.
        wait_until(lambda: os.listdir(os.path.join(self.data, "pets")) == ["ginger"], 5.0,
                   "the pack installed")
        time.sleep(0.5)
        self.shot("added")
        self.assertEqual(self.green_pixels(), 0, "shown only once the settings are saved")

        # The new notice line moved the foot: scroll again, then save.
        self.scroll_to_foot(x, y)
        self.desktop.xdotool("mousemove", "--sync", x + 287, y + 572)
        self.desktop.xdotool("click", 1)
        # 80 x 84 frame pixels at 1.5 times: about 120 x 126 on the screen.
        wait_until(lambda: self.green_pixels() > 10000, 5.0, "the pack on the screen")
        self.shot("chosen")
        self.assertEqual(self.stored_settings()["pet"], "ginger")

        self.desktop.end(self.proc)
        self.start()
        wait_until(lambda: self.green_pixels() > 10000, 5.0, "the pack after a restart")
        self.shot("restarted")

    def test_a_broken_pack_is_refused_and_the_cat_walks_on(self):
        write_pack(os.path.join(self.desktop.env["HOME"], "broken.zip"),
                   broken_frame=png(100, 100, lambda x, y: (200, 0, 0, 255)))
        self.start()
        time.sleep(0.5)
        # Carried to the screen's foot, the pet walks below the settings
        # window.
        px, py, pw, ph = self.desktop.geometry(self.pet)
        grab_x, grab_y = px + pw // 2, py + ph - 60
        self.desktop.xdotool("mousemove", "--sync", grab_x, grab_y)
        self.desktop.xdotool("mousedown", 1)
        for step in range(1, 21):
            self.desktop.xdotool("mousemove", "--sync", grab_x - step * 20,
                                 grab_y + (1070 - grab_y) * step // 20)
            time.sleep(0.03)
        time.sleep(0.4)
        self.desktop.xdotool("mouseup", 1)
        wait_until(lambda: self.desktop.geometry(self.pet)[1] > 800, 3.0, "the pet at the foot")
        self.desktop.choose_tray_item(self.proc.pid, WALK)
        x, y, _w, _h = self.open_settings()
        self.scroll_to_foot(x, y)
        self.shot("walking")
        self.add_archive(x, y)
        time.sleep(1.0)
        self.shot("refused")
        self.assertEqual(os.listdir(os.path.join(self.data, "pets")), [],
                         "nothing installed, nothing left over")
        self.assertIsNone(self.stored_settings())
        x0 = self.desktop.geometry(self.pet)[0]
        wait_until(lambda: self.desktop.geometry(self.pet)[0] != x0, 3.0, "the cat walking")
        self.assertEqual(self.green_pixels(), 0)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
