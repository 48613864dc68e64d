"""The pet's life in the real binary: walking, carrying, stroking, vitals."""

import json
import os
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, wait_until  # noqa: E402

BINARY = None
VITALS = "tuffle.vitals.v1"
IDLE = 3  # tray menu: show, auto_roam, idle, walk, happy, sleep, settings, exit


def is_pet_colour(rgb):
    r, g, b = rgb
    return b > g + 30 and r > g + 10


class PetLifeTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        self.store = os.path.join(self.desktop.env["XDG_DATA_HOME"], "com.tuffle.desktoppet",
                                  "store.db")

    def start(self):
        self.proc = self.desktop.launch([BINARY])
        self.addCleanup(self.stop)
        self.window = self.desktop.find_window(self.proc.pid)
        return self.window

    def stop(self):
        self.desktop.end(self.proc)

    def stored(self, key):
        with sqlite3.connect(self.store) as db:
            row = db.execute("SELECT value FROM kv WHERE key = ?", (key,)).fetchone()
        return json.loads(row[0]) if row else None

    def test_the_pet_starts_walking_and_moves_horizontally_only(self):
        window = self.start()
        x0, y0, _, _ = self.desktop.geometry(window)
        started = time.monotonic()
        wait_until(lambda: self.desktop.geometry(window)[0] != x0, 6.0, "the pet walks")
        self.assertLess(time.monotonic() - started, 5.5)
        seen = set()
        for _ in range(20):
            x, y, _, _ = self.desktop.geometry(window)
            seen.add(x)
            self.assertEqual(y, y0, "walking never changes the height")
            time.sleep(0.05)
        self.assertGreater(len(seen), 3)

    def test_a_drag_carries_the_pet_and_a_drop_below_the_screen_is_clamped(self):
        window = self.start()
        time.sleep(0.5)
        x, y, width, height = self.desktop.geometry(window)
        grab_x, grab_y = x + width // 2, y + height - 60
        self.desktop.xdotool("mousemove", "--sync", grab_x, grab_y)
        self.desktop.xdotool("mousedown", 1)
        # Carry it down to the screen's bottom edge, in small steps: the
        # window then hangs below the screen.
        for step in range(1, 21):
            target_y = grab_y + (1079 - grab_y) * step // 20
            self.desktop.xdotool("mousemove", "--sync", grab_x - step * 10, target_y)
            time.sleep(0.03)
        time.sleep(0.4)
        moved = self.desktop.geometry(window)
        self.assertLess(moved[0], x - 150, "the window followed the cursor")
        self.assertGreater(moved[1] + moved[3], 1080, "the window hangs below the screen")
        self.desktop.xdotool("mouseup", 1)
        dropped = wait_until(
            lambda: (lambda g: g if g[1] + g[3] <= 1080 else None)(self.desktop.geometry(window)),
            3.0, "the drop clamp")
        self.assertEqual(dropped[1] + dropped[3], 1080, "pushed back onto the screen's bottom")
        self.assertIsNone(self.proc.poll())

    def test_a_stroke_raises_the_stored_mood_by_four(self):
        window = self.start()
        before = wait_until(lambda: self.stored(VITALS), 3.0, "vitals stored at start")
        time.sleep(1.6)  # pettings are at least 1.6 s apart, counted from the start
        x, y, width, height = self.desktop.geometry(window)
        cy = y + height // 2 + 20
        left, right = x + width // 2 - 40, x + width // 2 + 40
        self.desktop.xdotool("mousemove", "--sync", left, cy)
        for target in (right, left, right, left, right):
            self.desktop.xdotool("mousemove", "--sync", target, cy)
            time.sleep(0.08)
        after = wait_until(
            lambda: (lambda v: v if v and v["mood"] > before["mood"] + 3 else None)(
                self.stored(VITALS)), 3.0, "the petting bonus stored")
        self.assertAlmostEqual(after["mood"], min(100, before["mood"] + 4), delta=0.05)
        self.assertAlmostEqual(after["intimacy"], min(100, before["intimacy"] + 1), delta=0.01)

    def facing(self, window):
        """-1 or 1: the side the pet looks to. The sprite's weight lies
        towards its head, about 7 pixels off the window's centre line."""
        x, y, width, height = self.desktop.geometry(window)
        xs = [cx for row in self.desktop.pixels(x, y, width, height)
              for cx, px in enumerate(row) if is_pet_colour(px)]
        return -1 if sum(xs) / len(xs) > width / 2 else 1

    def pointer(self):
        out = self.desktop.xdotool("getmouselocation", "--shell")
        values = dict(line.split("=") for line in out.split())
        return int(values["X"]), int(values["Y"])

    def move_by(self, dx, dy=0, steps=10):
        # Relative moves come through the pointer device as a hand's do;
        # xdotool's absolute moves warp the pointer, which no device reports.
        for _ in range(steps):
            self.desktop.xdotool("mousemove_relative", "--", dx // steps, dy // steps)
            time.sleep(0.02)

    def test_an_idle_pet_turns_to_the_moving_pointer_and_can_still_be_carried(self):
        self.desktop.close()
        self.desktop = Desktop(tray=True)
        self.addCleanup(self.desktop.close)
        window = self.start()
        time.sleep(0.5)
        self.desktop.choose_tray_item(self.proc.pid, IDLE)
        x, y, width, height = self.desktop.geometry(window)
        centre = x + width // 2
        for side in (-1, 1, -1):
            px, py = self.pointer()
            self.move_by(centre + side * 300 - px, y + height // 2 - py)
            wait_until(lambda: self.facing(window) == side, 3.0, "the pet facing %d" % side)
            time.sleep(0.5)
            self.assertEqual(self.facing(window), side, "it stays turned while the pointer rests")

        # Qt's own input still arrives: the pet is picked up and carried. The
        # press waits until the pet is the active window (the show from the
        # tray activates it, later on a busy machine): a press that comes
        # with the activation only activates.
        px, py = self.pointer()
        self.move_by(centre - px, y + height - 60 - py)
        wait_until(lambda: self.desktop.xdotool("getactivewindow", check=False).strip()
                   == str(window), 5.0, "the pet active")
        time.sleep(0.3)
        self.desktop.xdotool("mousedown", 1)
        self.move_by(-200, 0)
        time.sleep(0.4)
        self.desktop.xdotool("mouseup", 1)
        moved = wait_until(
            lambda: (lambda g: g if g[0] < x - 150 else None)(self.desktop.geometry(window)),
            3.0, "the window carried left")
        self.assertEqual(moved[1], y)

    def start_idle_with_tray(self):
        self.desktop.close()
        self.desktop = Desktop(tray=True)
        self.addCleanup(self.desktop.close)
        window = self.start()
        time.sleep(0.5)
        self.desktop.choose_tray_item(self.proc.pid, IDLE)  # shows and activates it too
        time.sleep(0.5)
        return window

    def carry(self, dx, grab_dx=0):
        """Presses the pet's body `grab_dx` right of its centre line, carries
        it `dx` to the side with relative moves and lets go once the pointer
        has rested (the pointer then makes no more reports)."""
        x, y, width, height = self.desktop.geometry(self.window)
        px, py = self.pointer()
        self.move_by(x + width // 2 + grab_dx - px, y + height - 60 - py)
        time.sleep(0.3)
        self.desktop.xdotool("mousedown", 1)
        self.move_by(dx, 0, steps=20)
        time.sleep(0.5)
        self.desktop.xdotool("mouseup", 1)

    def test_a_pet_dropped_half_off_the_edge_faces_the_resting_pointer_after_the_clamp(self):
        window = self.start_idle_with_tray()
        x, _y, width, _h = self.desktop.geometry(window)
        # Grabbed 40 pixels left of its centre line and let go with half of
        # it beyond the right edge: at the drop the pointer is left of the
        # centre line, after the clamp 70 pixels right of it.
        self.carry(1920 - width // 2 - x, grab_dx=-40)
        wait_until(lambda: self.desktop.geometry(window)[0] == 1920 - width, 3.0,
                   "the drop clamp")
        wait_until(lambda: self.facing(window) == 1, 2.0, "the pet facing the pointer")

    def test_the_click_that_activates_the_pet_does_not_pick_it_up(self):
        window = self.start_idle_with_tray()
        other = self.desktop.launch(["xmessage", "-geometry", "+100+100", "another application"])
        self.addCleanup(self.desktop.end, other)
        other_window = self.desktop.find_window_by_class("Xmessage")
        self.desktop.xdotool("windowactivate", "--sync", other_window)
        time.sleep(0.5)
        before = self.desktop.geometry(window)
        self.carry(-200)
        time.sleep(0.5)
        self.assertEqual(self.desktop.geometry(window), before,
                         "the activating click only activated the pet")
        self.carry(-200)
        wait_until(lambda: self.desktop.geometry(window)[0] < before[0] - 150, 3.0,
                   "the next click carries it")

    def test_vitals_stored_two_hours_ago_are_decayed_at_start(self):
        os.makedirs(os.path.dirname(self.store), exist_ok=True)
        two_hours_ago = int(time.time() * 1000) - 2 * 3600 * 1000
        with sqlite3.connect(self.store) as db:
            db.execute("CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)")
            db.execute("INSERT INTO kv VALUES (?, ?)", (VITALS, json.dumps(
                {"mood": 80, "energy": 80, "satiety": 80, "intimacy": 50,
                 "updatedAt": two_hours_ago}, separators=(",", ":"))))
        self.start()
        vitals = wait_until(
            lambda: (lambda v: v if v and v["updatedAt"] > two_hours_ago else None)(
                self.stored(VITALS)), 3.0, "decayed vitals stored")
        self.assertAlmostEqual(vitals["mood"], 80 - 0.005 * 120, delta=0.01)
        self.assertAlmostEqual(vitals["energy"], 80 - 0.012 * 120, delta=0.01)
        self.assertAlmostEqual(vitals["satiety"], 80 - 0.02 * 120, delta=0.01)
        self.assertEqual(vitals["intimacy"], 50)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
