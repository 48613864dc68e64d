"""One pet per user: a second start of the real binary shows the running pet
and ends with status 0, without a window of its own and without reaching the
window system; a pet killed with SIGKILL leaves nothing that stops the next
start; whatever stands where the lock should be, and whatever another user
has made in the temp folder, there is never a second pet.
"""

import os
import pwd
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


class SingleInstanceTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)

    def launch(self):
        proc = self.desktop.launch([BINARY])
        self.addCleanup(Desktop.end, proc)
        return proc

    def pet_windows(self):
        return self.desktop.xdotool("search", "--onlyvisible", "--name", "^Tuffle$",
                                    check=False).split()

    def visible(self, window):
        return window in self.pet_windows()

    def minimise(self, pet):
        """Minimises the pet, asking again while it is still visible: a
        window the window manager is still taking on may miss a request."""
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            self.desktop.xdotool("windowminimize", pet, check=False)
            settle = time.monotonic() + 0.5
            while time.monotonic() < settle:
                if not self.visible(pet):
                    return
                time.sleep(0.05)
        self.fail("the pet could not be minimised")

    def assert_shown(self, pet):
        """The pet is visible and has the focus, as the tray's "show" leaves
        it. (A minimised pet may come back by itself after a while when it
        moves, so this is checked soon after the second start.)"""
        wait_until(lambda: self.visible(pet), 1, "the pet to be shown again")
        self.assertEqual(self.pet_windows(), [pet], "still exactly one pet window")
        wait_until(lambda: self.desktop.xdotool("getactivewindow", check=False).strip() == pet,
                   1, "the pet to have the focus")

    def refused_start(self, env=None):
        """Starts the program, which must refuse to run a pet (101); its
        stderr."""
        proc = self.desktop.launch([BINARY], env)
        try:
            status = proc.wait(timeout=10)
            stderr = proc.stderr.read().decode(errors="replace")
        finally:
            Desktop.end(proc)
        self.assertEqual(status, 101, stderr)
        return stderr

    def second_start(self, **extra_env):
        """Starts the program again; its exit status and stderr, once it
        has ended. It must find the running pet, not give up waiting for it
        (2 s)."""
        started = time.monotonic()
        proc = self.desktop.launch([BINARY], extra_env)
        try:
            status = proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.fail("the second start is still running after 5 s")
        stderr = proc.stderr.read().decode(errors="replace")
        took = time.monotonic() - started
        Desktop.end(proc)
        self.assertLess(took, 1.9, "the second start did not reach the running pet")
        return status, stderr

    def test_a_second_start_shows_the_running_pet_and_ends(self):
        first = self.launch()
        pet = self.desktop.find_window(first.pid)
        self.minimise(pet)

        # Without a display: it must not even try to reach the window system
        # (that would end it with status 101).
        status, stderr = self.second_start(DISPLAY="")
        self.assertEqual(status, 0, stderr)
        self.assertEqual(stderr, "")
        self.assert_shown(pet)

        # A visible pet stays as it is; the second start still ends.
        status, stderr = self.second_start()
        self.assertEqual(status, 0, stderr)
        time.sleep(0.5)
        self.assertEqual(self.pet_windows(), [pet])
        self.assertIsNone(first.poll(), "the first pet keeps running")
        self.assertEqual(Desktop.end(first), 0)

    def test_a_killed_pet_does_not_stop_the_next_start(self):
        first = self.launch()
        self.desktop.find_window(first.pid)
        self.assertEqual(Desktop.end(first, signal.SIGKILL), -signal.SIGKILL)

        # The next start runs the pet itself, and is the one later starts find.
        second = self.launch()
        pet = self.desktop.find_window(second.pid)
        time.sleep(0.5)
        self.assertIsNone(second.poll(), "the next start runs the pet")
        self.minimise(pet)
        status, stderr = self.second_start()
        self.assertEqual(status, 0, stderr)
        self.assert_shown(pet)

        # An orderly exit hands over too.
        self.assertEqual(Desktop.end(second), 0)
        third = self.launch()
        self.desktop.find_window(third.pid)

    # -- whatever the files around it look like --------------------------

    def launch_with(self, extra_env):
        proc = self.desktop.launch([BINARY], extra_env)
        self.addCleanup(Desktop.end, proc)
        return proc

    def data_dir(self, env=None):
        return os.path.join((env or self.desktop.env)["XDG_DATA_HOME"], "com.tuffle.desktoppet")

    def test_what_stands_where_the_old_lock_was_does_not_make_a_second_pet(self):
        data = self.data_dir()
        os.makedirs(data)
        for make in (lambda p: os.mkdir(p),
                     lambda p: os.symlink(os.path.join(self.desktop.home, "gone"), p)):
            with self.subTest(make=make):
                lock = os.path.join(data, "instance.lock")
                make(lock)
                first = self.launch()
                pet = self.desktop.find_window(first.pid)
                status, stderr = self.second_start()
                self.assertEqual(status, 0, stderr)
                time.sleep(0.5)
                self.assertEqual(self.pet_windows(), [pet], "exactly one pet")
                self.assertEqual(Desktop.end(first), 0)
                self.assertFalse(os.path.exists(os.path.join(self.desktop.home, "gone")))
                if os.path.islink(lock):
                    os.remove(lock)
                else:
                    os.rmdir(lock)

    def test_a_lock_that_cannot_be_used_is_a_message_and_no_pet(self):
        runtime = self.desktop.env["XDG_RUNTIME_DIR"]
        first = self.launch()
        self.desktop.find_window(first.pid)
        names = [n for n in os.listdir(runtime) if n.startswith("tuffle-") and n.endswith(".lock")]
        self.assertEqual(len(names), 1, os.listdir(runtime))
        lock = os.path.join(runtime, names[0])
        self.assertEqual(Desktop.end(first), 0)

        for make in (lambda p: os.mkdir(p),
                     lambda p: os.symlink(os.path.join(self.desktop.home, "gone"), p)):
            with self.subTest(make=make):
                if os.path.isdir(lock) and not os.path.islink(lock):
                    os.rmdir(lock)
                elif os.path.lexists(lock):
                    os.remove(lock)
                make(lock)
                self.assertIn(lock, self.refused_start())
                self.assertEqual(self.pet_windows(), [], "no pet without the lock")

    def other_user(self):
        """A real second local user, removed afterwards: its uid."""
        name = "tuffle-other-%d" % os.getpid()
        subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", name],
                       check=True, capture_output=True)
        self.addCleanup(subprocess.run, ["userdel", name], capture_output=True)
        return pwd.getpwnam(name).pw_uid

    @unittest.skipUnless(os.geteuid() == 0, "making another user needs root")
    def test_without_a_runtime_folder_another_users_files_are_neither_used_nor_touched(self):
        other = self.other_user()
        # A temp folder the other user may write to, as /tmp is.
        temp = tempfile.mkdtemp(prefix="tuffle-e2e-tmp-")
        self.addCleanup(shutil.rmtree, temp, ignore_errors=True)
        os.chmod(temp, 0o1777)
        env = {"XDG_RUNTIME_DIR": "", "TMPDIR": temp}

        # The other user takes first the names a pet would once have used:
        # the socket's old predictable name and the program's temp folder.
        data = self.data_dir()
        stem = "tuffle-%d-%016x.sock" % (os.geteuid(), fnv1a(os.path.normpath(data).encode()))
        squats = [os.path.join(temp, stem), os.path.join(temp, "tuffle-%d" % os.geteuid())]
        subprocess.run(["touch", squats[0]], user=other, check=True)
        subprocess.run(["mkdir", "-m", "0700", squats[1]], user=other, check=True)

        first = self.launch_with(env)
        pet = self.desktop.find_window(first.pid)
        self.minimise(pet)
        status, stderr = self.second_start(**env)
        self.assertEqual(status, 0, stderr)
        self.assert_shown(pet)
        private = os.path.join(data, ".run")
        self.assertEqual(os.stat(private).st_mode & 0o777, 0o700)
        self.assertEqual(Desktop.end(first), 0)

        # A data folder too deep for a socket address leaves only the temp
        # folder, which the other user holds: the start says so and no pet
        # runs.
        deep = dict(env, XDG_DATA_HOME=os.path.join(self.desktop.home, "d" * 90))
        self.assertIn("belongs to another user", self.refused_start(deep))
        self.assertEqual(self.pet_windows(), [])
        for squat in squats:
            self.assertEqual(os.lstat(squat).st_uid, other, "left as the other user made it")


def fnv1a(data):
    value = 14695981039346656037
    for byte in data:
        value = ((value ^ byte) * 1099511628211) % (1 << 64)
    return value


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
