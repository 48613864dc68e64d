"""The user's controls in the real binary: tray menu, settings window, exit."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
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

    def open_settings(self):
        """Opens the settings window from the tray, lets it map and settle,
        activates it; answers it and its geometry."""
        self.choose(IDLE)  # keep the pet (always on top) from walking over the rows
        time.sleep(0.5)
        self.choose(SETTINGS)
        settings = wait_until(
            lambda: self.desktop.xdotool("search", "--onlyvisible", "--name", "^Tuffle 设置$",
                                         check=False).split(), 5.0, "the settings window")[0]
        time.sleep(1.0)
        self.desktop.xdotool("windowactivate", "--sync", settings, check=False)
        return settings, self.desktop.geometry(settings)

    def test_walk_from_the_tray_makes_the_pet_walk(self):
        x0 = self.desktop.geometry(self.pet)[0]
        self.choose(WALK)
        wait_until(lambda: self.desktop.geometry(self.pet)[0] != x0, 2.0, "walking")

    def test_settings_open_centred_and_saving_a_size_resizes_the_pet(self):
        settings, (x, y, width, height) = self.open_settings()
        self.assertEqual((width, height), (360, 620))
        # Centred on the work area below the 28-pixel tray panel.
        self.assertEqual((x, y), ((1920 - 360) // 2, 28 + (1052 - 620) // 2))

        pet_before = self.desktop.geometry(self.pet)
        # A click on the size slider gives it the focus and End takes it to
        # 4; the page then scrolls to its foot, where "保存设置" is.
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


    def save_settings(self, settings, x, y):
        """Scrolls the page to its foot and presses "保存设置" (both at the
        page's right side, clear of the pet over the window's middle)."""
        self.desktop.xdotool("mousemove", "--sync", x + 302, y + 321)
        self.desktop.xdotool("click", "--repeat", 8, 5)
        time.sleep(0.3)
        self.desktop.xdotool("mousemove", "--sync", x + 287, y + 572)
        self.desktop.xdotool("click", 1)

    def test_login_start_row_writes_and_removes_the_autostart_entry(self):
        entry = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "autostart",
                             "com.tuffle.desktoppet.desktop")
        settings, (x, y, _w, _h) = self.open_settings()
        # Tick "开机时启动" (the third row of the settings card) at its box,
        # clear of the pet that sits over the window's middle, and save.
        self.desktop.xdotool("mousemove", "--sync", x + 302, y + 321)
        self.desktop.xdotool("click", 1)
        self.save_settings(settings, x, y)
        wait_until(lambda: os.path.exists(entry), 3.0, "the autostart entry")
        subprocess.run(["desktop-file-validate", entry], check=True)
        with open(entry, encoding="utf-8") as f:
            lines = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(lines["Exec"], '"%s"' % os.path.realpath(BINARY))

        # A new window shows the entry ticked; untick and save: it is gone.
        self.desktop.close_window(settings)
        settings, (x, y, _w, _h) = self.open_settings()
        self.desktop.xdotool("mousemove", "--sync", x + 302, y + 321)
        self.desktop.xdotool("click", 1)
        self.save_settings(settings, x, y)
        wait_until(lambda: not os.path.exists(entry), 3.0, "the autostart entry removed")

    def test_an_entry_naming_a_moved_program_is_brought_up_to_date_at_start(self):
        self.stop()
        folder = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "autostart")
        os.makedirs(folder, exist_ok=True)
        entry = os.path.join(folder, "com.tuffle.desktoppet.desktop")
        with open(entry, "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Tuffle Desktop Pet\n"
                    'Exec="/where/it/was/tuffle-desktop"\nTerminal=false\n')
        self.proc = self.desktop.launch([BINARY])
        self.desktop.find_window(self.proc.pid)
        with open(entry, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('Exec="%s"\n' % os.path.realpath(BINARY), text)
        subprocess.run(["desktop-file-validate", entry], check=True)

    def entry_path(self):
        return os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "autostart",
                            "com.tuffle.desktoppet.desktop")

    def tick_login_start_and_save(self):
        settings, (x, y, _w, _h) = self.open_settings()
        self.desktop.xdotool("mousemove", "--sync", x + 302, y + 321)
        self.desktop.xdotool("click", 1)
        self.save_settings(settings, x, y)
        return settings

    def test_an_entry_turned_off_outside_stays_off_until_the_switch_turns_it_on(self):
        entry = self.entry_path()
        os.makedirs(os.path.dirname(entry), exist_ok=True)
        for off in ("X-GNOME-Autostart-enabled=false", "Hidden=true"):
            with self.subTest(off=off):
                self.stop()
                text = ("[Desktop Entry]\nType=Application\nName=Tuffle Desktop Pet\n"
                        'Exec="/where/it/was/tuffle-desktop"\n%s\n' % off)
                with open(entry, "w", encoding="utf-8") as f:
                    f.write(text)
                self.proc = self.desktop.launch([BINARY])
                self.pet = self.desktop.find_window(self.proc.pid)
                time.sleep(0.5)
                with open(entry, encoding="utf-8") as f:
                    self.assertEqual(f.read(), text, "left off as the user turned it off")
        # The switch shows it off: one click turns it on, and saving writes
        # this program's entry.
        self.tick_login_start_and_save()
        def turned_on():
            with open(entry, encoding="utf-8") as f:
                return "Hidden" not in f.read()
        wait_until(turned_on, 3.0, "the entry turned on")
        with open(entry, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('Exec="%s"\n' % os.path.realpath(BINARY), text)
        self.assertIn("X-GNOME-Autostart-enabled=true\n", text)

    def test_the_entry_starts_this_very_program_from_any_folder(self):
        """Folders with % (GLib's launchers look the program up before they
        read %% as %) and in another encoding than UTF-8: the entry the
        switch writes is valid, and GLib's launcher, as GNOME's and XFCE's
        sessions use it, starts exactly this program."""
        for name in (b"100% pets", b"caf\xe9 latin-1"):
            with self.subTest(folder=name):
                self.stop()
                folder = os.path.join(os.fsencode(self.desktop.home), name)
                os.makedirs(folder)
                program = os.path.join(folder, b"tuffle-desktop")
                shutil.copy2(os.fsencode(os.path.realpath(BINARY)), program)
                entry = self.entry_path()
                if os.path.exists(entry):
                    os.remove(entry)
                self.proc = self.desktop.launch([program])
                self.pet = self.desktop.find_window(self.proc.pid)
                self.tick_login_start_and_save()
                wait_until(lambda: os.path.exists(entry), 3.0, "the autostart entry")
                subprocess.run(["desktop-file-validate", entry], check=True)
                self.stop()

                # The started pet keeps what gio hands it: no pipes to wait on.
                with tempfile.TemporaryFile() as errors:
                    launched = subprocess.run(["gio", "launch", entry], env=self.desktop.env,
                                              stdout=subprocess.DEVNULL, stderr=errors,
                                              timeout=10)
                    errors.seek(0)
                    self.assertEqual(launched.returncode, 0, errors.read())
                pids = []

                def started():
                    out = self.desktop.xdotool("search", "--onlyvisible", "--name", "^Tuffle$",
                                               check=False).split()
                    pids[:] = [int(self.desktop.xdotool("getwindowpid", w).strip())
                               for w in out]
                    return pids
                wait_until(started, 10.0, "the pet started by the entry")
                try:
                    self.assertEqual(os.readlink(b"/proc/%d/exe" % pids[0]), program)
                finally:
                    os.kill(pids[0], signal.SIGTERM)
                    wait_until(lambda: ended(pids[0]), 10.0, "the started pet to end")

    def test_exit_from_the_tray_ends_with_status_0_and_writes_the_window_state(self):
        self.choose(EXIT)
        self.assertEqual(self.proc.wait(timeout=10), 0)
        with open(self.state_file, encoding="utf-8") as f:
            states = json.load(f)
        self.assertIn("main", states)


def ended(pid):
    """The process is gone, or a zombie no one has reaped yet."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
