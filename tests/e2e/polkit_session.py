"""The real administrator prompt for tests: a system bus, Debian's polkitd,
a rules file that answers for the test's user, and that user.

Runs without systemd or a login session (root only): the system bus is
started unless one already answers, polkitd unless it already runs on it,
and polkit decides by user through a rules file of the test's own. Only
what was started here is ended, by its PID.
"""

import os
import pwd
import shutil
import socket
import subprocess
import time

SYSTEM_BUS = "/run/dbus/system_bus_socket"
POLKITD = "/usr/lib/polkit-1/polkitd"
RULES_DIR = "/etc/polkit-1/rules.d"


class Unavailable(Exception):
    """pkexec, polkitd or root rights are missing here."""


def bus_answers(path):
    with socket.socket(socket.AF_UNIX) as s:
        try:
            s.connect(path)
            return True
        except OSError:
            return False


def polkit_on_bus():
    result = subprocess.run(
        ["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
         "string:org.freedesktop.PolicyKit1"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return "boolean true" in result.stdout


class PolkitSession:
    def __init__(self, user="tuffle-e2e"):
        if os.geteuid() != 0:
            raise Unavailable("needs root")
        for tool in ("/usr/bin/pkexec", POLKITD, "/usr/bin/dbus-daemon"):
            if not os.path.exists(tool):
                raise Unavailable(f"{tool} is not installed")
        self.user = user
        self.bus_pid = None
        self.polkitd = None
        self.rules = os.path.join(RULES_DIR, f"40-tuffle-e2e-{os.getpid()}.rules")
        self.made_user = False
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        try:
            pwd.getpwnam(self.user)
        except KeyError:
            subprocess.run(["useradd", "--no-create-home", "--shell", "/bin/sh", self.user],
                           check=True)
            self.made_user = True
        entry = pwd.getpwnam(self.user)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

        if not bus_answers(SYSTEM_BUS):
            for stale in (SYSTEM_BUS, "/run/dbus/pid"):
                if os.path.lexists(stale):
                    os.remove(stale)
            os.makedirs("/run/dbus", exist_ok=True)
            out = subprocess.run(["dbus-daemon", "--system", "--fork", "--print-pid=1"],
                                 check=True, stdout=subprocess.PIPE, text=True).stdout
            self.bus_pid = int(out.split()[0])
            deadline = time.monotonic() + 10
            while not bus_answers(SYSTEM_BUS):
                if time.monotonic() > deadline:
                    raise RuntimeError("the system bus did not start")
                time.sleep(0.05)
        if not polkit_on_bus():
            self.polkitd = subprocess.Popen([POLKITD, "--no-debug"], stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 15
            while not polkit_on_bus():
                if time.monotonic() > deadline or self.polkitd.poll() is not None:
                    raise RuntimeError("polkitd did not start")
                time.sleep(0.1)

    def answer(self, result):
        """Lets polkit answer pkexec for the test's user with `result`:
        "YES" (no prompt), "AUTH_ADMIN" (a prompt, which needs an agent)."""
        with open(self.rules + ".partial", "w", encoding="ascii") as f:
            f.write('polkit.addRule(function(action, subject) {\n'
                    '    if (action.id == "org.freedesktop.policykit.exec" &&\n'
                    f'        subject.user == "{self.user}")\n'
                    f'        return polkit.Result.{result};\n'
                    '});\n')
        os.replace(self.rules + ".partial", self.rules)
        # polkitd reloads its rules when the folder changes.
        time.sleep(1.5)

    def close(self):
        if os.path.exists(self.rules):
            os.remove(self.rules)
        if self.polkitd is not None:
            self.polkitd.terminate()
            try:
                self.polkitd.wait(10)
            except subprocess.TimeoutExpired:
                self.polkitd.kill()
                self.polkitd.wait()
        if self.bus_pid is not None:
            try:
                os.kill(self.bus_pid, 15)
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + 5
            while os.path.exists(f"/proc/{self.bus_pid}") and time.monotonic() < deadline:
                time.sleep(0.05)
            for stale in (SYSTEM_BUS, "/run/dbus/pid"):
                if os.path.lexists(stale):
                    os.remove(stale)
        if self.made_user:
            subprocess.run(["userdel", self.user], check=False)

    def run_as_user(self, argv, env, **kwargs):
        """Starts `argv` as the test's user (no supplementary groups)."""
        return subprocess.Popen(argv, env=env, user=self.uid, group=self.gid, extra_groups=[],
                                **kwargs)


def make_tree_roots(path):
    """Hands a tree to root, writable by root alone (group and others lose
    their write bits)."""
    for folder, dirs, files in os.walk(path):
        for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
            os.lchown(name, 0, 0)
            if not os.path.islink(name):
                os.chmod(name, os.lstat(name).st_mode & 0o7755)


def remove_tree(path):
    shutil.rmtree(path, ignore_errors=True)
