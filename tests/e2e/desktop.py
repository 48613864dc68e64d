"""A throw-away X desktop for end-to-end tests of the real binary.

Starts Xvfb (or, for monitors that come and go, Xorg with the dummy video
driver), a session bus, openbox (stacking, work area, always-on-top) and
xcompmgr (transparency), optionally a trayer panel, and launches programs in
it with a fresh, empty home. Or, instead of openbox and xcompmgr, the real
GNOME Shell as an X11 shell: stock (no tray of any kind) or with Debian's
AppIndicator extension (a StatusNotifier tray, as Ubuntu's GNOME has).
Everything started is ended by close().
"""

import fcntl
import os
import shutil
import signal
import subprocess
import tempfile
import time


def wait_until(check, timeout, what):
    """The first true value `check` returns within `timeout` seconds; an
    AssertionError naming `what` when none comes."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out: " + what)


# Display numbers are handed out under a lock file each, held until the
# server has fully exited: an X server that is still shutting down removes
# its socket by name, which would break a new server given the same number.
DISPLAY_LOCKS = os.path.join(tempfile.gettempdir(), "tuffle-e2e-displays")
FIRST_DISPLAY = 40

# Xorg with the dummy driver: a real X server whose outputs xrandr can switch
# on, off and to other modes while programs run. Only DUMMY0 is connected at
# first; the virtual size bounds the largest desktop (two 1920 x 1080 side by
# side).
XORG_DUMMY_CONFIG = """\
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1920x1080"
        Virtual 3840 1080
    EndSubSection
EndSection
"""


class ServerUnavailable(RuntimeError):
    """The X server asked for cannot run here (not installed, not root)."""


GNOME_APPINDICATOR = "ubuntu-appindicators@ubuntu.com"


class Desktop:
    def __init__(self, width=1920, height=1080, tray=False, compositor=True, server="xvfb",
                 shell="openbox"):
        """`server` is "xvfb" (one fixed screen of width x height) or
        "xorg-dummy" (Xorg with the dummy driver, one 1920 x 1080 monitor at
        first, changed with xrandr(); needs root, else ServerUnavailable).
        `shell` is "openbox" (with xcompmgr unless `compositor` is false,
        and trayer when `tray`), "gnome" (GNOME Shell, no tray) or
        "gnome-appindicator" (GNOME Shell with a StatusNotifier tray);
        ServerUnavailable when GNOME Shell is not installed."""
        self.procs = []
        self.bus_pid = None
        self.system_bus_pid = None
        self.display_lock = None
        self.home = tempfile.mkdtemp(prefix="tuffle-e2e-")
        self.env = self._base_env()
        try:
            self._start_x(server, width, height)
            self._start_bus()
            if shell.startswith("gnome"):
                self._start_gnome(appindicator=shell == "gnome-appindicator")
                return
            if shell != "openbox":
                raise ValueError("unknown shell: " + shell)
            wm = self._start("openbox", "--sm-disable")
            self._wait_for(lambda: self._wm_running(wm), "window manager")
            if compositor:
                self._start("xcompmgr")
                self._wait_for(self._compositor_running, "compositor")
            else:
                # Without a compositor the root shows; give it a colour that
                # no part of the pet has.
                subprocess.run(["xsetroot", "-solid", "#3a6ea5"], env=self.env, check=True)
            if tray:
                self._start("trayer", "--edge", "top", "--align", "right",
                            "--widthtype", "request", "--height", "28",
                            "--SetDockType", "true", "--SetPartialStrut", "true")
        except BaseException:
            self.close()
            raise

    # -- set-up ----------------------------------------------------------

    def _base_env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "WAYLAND", "DBUS_", "QT_"))}
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        env.update({
            "HOME": self.home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "LANG": "C.UTF-8",
        })
        return env

    def _start(self, *argv):
        proc = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    def _start_x(self, server, width, height):
        if server == "xorg-dummy":
            self._check_xorg_dummy()
        elif server != "xvfb":
            raise ValueError("unknown X server: " + server)
        os.makedirs(DISPLAY_LOCKS, exist_ok=True)
        for number in range(FIRST_DISPLAY, FIRST_DISPLAY + 200):
            lock = open(os.path.join(DISPLAY_LOCKS, str(number)), "w")
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                lock.close()
                continue
            if server == "xorg-dummy":
                proc = self._try_xorg_dummy(number)
            else:
                proc = self._try_x(number, width, height)
            if proc:
                self.procs.append(proc)
                self.display_lock = lock
                self.env["DISPLAY"] = ":%d" % number
                return
            lock.close()
        raise RuntimeError(server + " did not start on any free display")

    @staticmethod
    def _try_x(number, width, height):
        """An Xvfb serving display `number` once it accepts clients, or None
        when that number is taken by a server this harness does not own."""
        return Desktop._serve(["Xvfb", ":%d" % number, "-screen", "0",
                               "%dx%dx24" % (width, height), "-nolisten", "tcp", "-noreset"],
                              number)

    @staticmethod
    def _check_xorg_dummy():
        if shutil.which("Xorg") is None:
            raise ServerUnavailable("Xorg is not installed (Debian: xserver-xorg-core)")
        if not os.path.exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"):
            raise ServerUnavailable(
                "the dummy video driver is not installed (Debian: xserver-xorg-video-dummy)")
        if os.geteuid() != 0:
            raise ServerUnavailable("Xorg with a configuration of its own needs root")

    def _try_xorg_dummy(self, number):
        """Like _try_x, for Xorg with the dummy driver; ServerUnavailable
        when it fails on a number that no other server holds."""
        config = os.path.join(self.home, "xorg-dummy.conf")
        log = os.path.join(self.home, "xorg-dummy.log")
        with open(config, "w", encoding="utf-8") as f:
            f.write(XORG_DUMMY_CONFIG)
        taken = os.path.exists("/tmp/.X%d-lock" % number)
        proc = self._serve(["Xorg", ":%d" % number, "-config", config, "-noreset",
                            "-nolisten", "tcp", "-logfile", log], number)
        if proc is None and not taken:
            try:
                with open(log, encoding="utf-8", errors="replace") as f:
                    errors = [line.strip() for line in f if "(EE)" in line]
            except OSError:
                errors = []
            raise ServerUnavailable("Xorg did not start: " + " | ".join(errors[-5:]))
        return proc

    @staticmethod
    def _serve(argv, number):
        """Starts an X server and returns it once it accepts clients on
        display `number`, or None when it exits first."""
        read_fd, write_fd = os.pipe()
        proc = subprocess.Popen(
            [*argv, "-displayfd", str(write_fd)],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            ready = pipe.readline().strip() == str(number)
        if ready:
            return proc
        proc.kill()
        proc.wait()
        return None

    def _start_bus(self):
        out = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
            env=self.env, check=True, capture_output=True, text=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = out[0]
        self.bus_pid = int(out[1])

    def _start_gnome(self, appindicator):
        if shutil.which("gnome-shell") is None:
            raise ServerUnavailable("GNOME Shell is not installed (Debian: gnome-shell)")
        # A system bus of its own: without one the shell stops at start,
        # looking for the login manager.
        system_bus = os.path.join(self.home, "system_bus_socket")
        out = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--address=unix:path=" + system_bus,
             "--print-pid=1"], env=self.env, check=True, capture_output=True, text=True).stdout
        self.system_bus_pid = int(out.split()[0])
        self.env.update({
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + system_bus,
            "XDG_SESSION_TYPE": "x11",
            "XDG_CURRENT_DESKTOP": "GNOME",
            "GSETTINGS_BACKEND": "keyfile",
        })
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w", encoding="utf-8") as f:
            extensions = "'%s'" % GNOME_APPINDICATOR if appindicator else ""
            f.write("[org/gnome/shell]\nenabled-extensions=[%s]\n" % extensions)
        shell = self._start("gnome-shell", "--x11", "--replace", "--sm-disable")
        self._wait_for(lambda: self._wm_running(shell) and self._bus_has("org.gnome.Shell"),
                       "GNOME Shell", 60.0)
        if appindicator:
            self._wait_for(lambda: self._bus_has("org.kde.StatusNotifierWatcher"),
                           "the AppIndicator extension's watcher", 30.0)
        # The shell opens its overview, which hides the windows, a moment
        # after it starts: wait for it, then close it.
        try:
            self._wait_for(lambda: self._overview_active() is True, "the overview", 10.0)
        except RuntimeError:
            pass
        self._wait_for(self._overview_closed, "the overview to close", 30.0)

    def _bus_has(self, name):
        out = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
            env=self.env, capture_output=True, text=True).stdout
        return "true" in out

    def _overview_active(self):
        out = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
             "/org/gnome/Shell", "--method", "org.freedesktop.DBus.Properties.Get",
             "org.gnome.Shell", "OverviewActive"],
            env=self.env, capture_output=True, text=True).stdout
        return True if "true" in out else False if "false" in out else None

    def _overview_closed(self):
        if self._overview_active() is False:
            return True
        self.xdotool("key", "Escape", check=False)
        time.sleep(0.3)
        return False

    def _wm_running(self, wm):
        if wm.poll() is not None:
            raise RuntimeError("%s exited with status %d" % (wm.args[0], wm.returncode))
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                             capture_output=True, text=True).stdout
        return "window id" in out

    def _compositor_running(self):
        # xcompmgr owns the compositing selection through a window of its name.
        return bool(self.xdotool("search", "--name", "^xcompmgr$", check=False).strip())

    @staticmethod
    def _wait_for(check, what, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if check():
                return
            time.sleep(0.05)
        raise RuntimeError("timed out waiting for the " + what)

    # -- programs --------------------------------------------------------

    def launch(self, argv, extra_env=None):
        env = dict(self.env)
        env.update(extra_env or {})
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.procs.append(proc)
        return proc

    @staticmethod
    def end(proc, sig=signal.SIGTERM, timeout=10):
        """Sends `sig` to a launched program that is still running, waits for
        it and closes its pipes; its exit status (negative for a signal)."""
        try:
            if proc.poll() is None:
                proc.send_signal(sig)
            return proc.wait(timeout=timeout)
        finally:
            proc.stdout.close()
            proc.stderr.close()

    def xdotool(self, *args, check=True):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, check=check,
                              capture_output=True, text=True).stdout

    def find_window(self, pid, name="Tuffle", timeout=10.0):
        """A visible top-level window of a process by its title, once mapped.

        xdotool joins its conditions with "or" unless told --all: without it
        the tray icon's window (the process's, untitled, and larger than the
        pet until the panel embeds it) was taken for the pet now and then.
        Of several matches the largest is taken.
        """
        found = []

        def check():
            out = self.xdotool("search", "--all", "--onlyvisible", "--pid", pid,
                               "--name", "^%s$" % name, check=False)
            found[:] = out.split()
            return bool(found)

        self._wait_for(check, "window of process %d" % pid, timeout)
        sizes = {w: self.geometry(w) for w in found}
        return max(found, key=lambda w: sizes[w][2] * sizes[w][3])

    def find_window_by_class(self, name, timeout=10.0):
        """A visible window of the given class (programs that set no PID)."""
        found = []

        def check():
            out = self.xdotool("search", "--onlyvisible", "--class", name, check=False)
            found[:] = out.split()
            return bool(found)

        self._wait_for(check, "window of class " + name, timeout)
        return found[0]

    def find_tray(self, timeout=10.0):
        """The visible trayer panel that holds the tray icons."""
        return self.find_window_by_class("trayer", timeout)

    def choose_tray_item(self, pid, index, items=8):
        """Opens the tray icon's menu with a secondary click and clicks the
        item at `index` (1 = first) of its `items` equal rows."""
        x, y, width, height = self.geometry(self.find_tray())
        self.choose_menu_item(pid, x + width // 2, y + height // 2, index, items)

    def open_menu(self, pid, x, y):
        """Clicks the secondary button at x, y and answers the rectangle of
        the menu of process `pid` that opens, once it has settled."""
        def visible():
            return set(self.xdotool("search", "--onlyvisible", "--pid", pid,
                                    check=False).split())

        before = visible()
        self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", 3)
        menus = []

        def opened():
            menus[:] = visible() - before
            return bool(menus)

        self._wait_for(opened, "menu", 10.0)
        # A busy machine may map the menu before giving it its final place and
        # size: read it until two reads 0.15 s apart agree.
        seen = []

        def settled():
            seen.append(max((self.geometry(m) for m in menus), key=lambda g: g[2] * g[3]))
            time.sleep(0.15)
            return len(seen) > 1 and seen[-1] == seen[-2]

        self._wait_for(settled, "menu to settle", 5.0)
        return menus, seen[-1]

    def choose_menu_item(self, pid, x, y, index, items=8):
        """Opens a menu with a secondary click at x, y and clicks the item at
        `index` (1 = first) of its `items` equal rows."""
        menus, (mx, my, mw, mh) = self.open_menu(pid, x, y)
        row = mh / items
        self.xdotool("mousemove", "--sync", mx + mw // 2, int(my + (index - 0.5) * row))
        self.xdotool("click", 1)
        self._wait_for(lambda: not (set(menus) & set(self.xdotool(
            "search", "--onlyvisible", "--pid", pid, check=False).split())),
            "menu to close", 10.0)

    def close_window(self, window, attempts=3):
        """Asks the window to close, as its close button or Alt+F4 would.

        Alt+F4 goes to the active window: on a busy machine the activation
        now and then has not taken when the key arrives, and the key closes
        nothing. Then it is asked again, up to `attempts` times, while the
        window is still there (a window that closed is never asked twice).
        """
        for _ in range(attempts):
            self.xdotool("windowactivate", "--sync", window, check=False)
            self.xdotool("key", "alt+F4")
            deadline = time.monotonic() + 2.0
            while time.monotonic() < deadline:
                info = subprocess.run(["xwininfo", "-id", str(window)], env=self.env,
                                      capture_output=True, text=True)
                if info.returncode != 0 or "IsViewable" not in info.stdout:
                    return
                time.sleep(0.1)

    def geometry(self, window):
        """Absolute position and size of a window's content (xdotool adds a
        decorated window's frame offset twice, so xwininfo is asked)."""
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, check=True,
                             capture_output=True, text=True).stdout
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return tuple(int(values[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                              "Width", "Height"))

    def xrandr(self, *args):
        """Runs xrandr on this display (Xorg with the dummy driver: outputs
        DUMMY0 … DUMMY15, modes as `xrandr -q` lists them)."""
        return subprocess.run(["xrandr", *map(str, args)], env=self.env, check=True,
                              capture_output=True, text=True).stdout

    def window_property(self, window, name):
        return subprocess.run(["xprop", "-id", str(window), name], env=self.env,
                              capture_output=True, text=True).stdout

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)
        return path

    def pixels(self, x, y, width, height):
        """RGB rows of a rectangle of the screen, from a fresh capture."""
        raw = subprocess.run(
            ["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
             "-depth", "8", "rgb:-"],
            env=self.env, check=True, capture_output=True).stdout
        return [[tuple(raw[(r * width + c) * 3:(r * width + c) * 3 + 3])
                 for c in range(width)] for r in range(height)]

    # -- tear-down -------------------------------------------------------

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        for pid in (self.bus_pid, self.system_bus_pid):
            if pid:
                try:
                    os.kill(pid, 15)
                except ProcessLookupError:
                    pass
        if self.display_lock:
            self.display_lock.close()
            self.display_lock = None
        shutil.rmtree(self.home, ignore_errors=True)
