"""The self-update of a portable install, end to end.

The real program, version 0.1.2, built with a loopback update address, a
test public key and a test certificate authority, runs from its portable
package (the .tar.gz cpack makes), unpacked where a user would put it.
Release 0.1.3 (the same program built with that version) is published from
its packages with tools/package-release on a loopback HTTPS server. About
4.5 s after start the update window opens; "立即更新" is clicked; the install
folder is replaced and the restarted process runs the new program, which
finds no newer release. The same 0.1.2 installed from its Debian package
(into a fresh root, as tests/e2e/test_package.py does) is not replaced: the
program leaves its updates to the package manager and offers none.

  test_update.py SOURCE_DIR WORK_DIR

WORK_DIR keeps the test's own build of the program, its key pair and its
certificate authority between runs, so later runs only rebuild what the
version change touches.
"""

import base64
import fcntl
import hashlib
import http.server
import json
import queue
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, wait_until  # noqa: E402
import polkit_session  # noqa: E402
import test_package  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

SOURCE = WORK = None
OLD_VERSION, NEW_VERSION = "0.1.2", "0.1.3"
NOTES = "更快的散步\n更柔软的抚摸"
INSTALL_BUTTON = (0x73, 0x50, 0xb5)


def port_for(work):
    """A loopback port of this build tree's own, compiled into its program."""
    return 40000 + zlib.crc32(os.path.realpath(work).encode()) % 20000


def run(argv, **kwargs):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)
    if result.returncode != 0:
        tail = result.stdout.decode(errors="replace")[-4000:]
        raise RuntimeError(f"{' '.join(argv[:3])} ... failed ({result.returncode}):\n{tail}")


def make_keys(folder):
    pub, sec = os.path.join(folder, "test.pub"), os.path.join(folder, "test.key")
    if not (os.path.exists(pub) and os.path.exists(sec)):
        os.makedirs(folder, exist_ok=True)
        for path in (pub, sec):
            if os.path.exists(path):
                os.remove(path)
        run(["minisign", "-G", "-W", "-p", pub, "-s", sec])
    return pub, sec


def make_certificates(folder):
    """A fresh test authority (its path is compiled into the test build) and
    a certificate for 127.0.0.1 signed by it."""
    os.makedirs(folder, exist_ok=True)

    def openssl(*args):
        run(["openssl", *args], cwd=folder)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Tuffle Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w", encoding="ascii") as f:
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
    return tuple(os.path.join(folder, n) for n in ("ca.pem", "server.pem", "server.key"))


def build_program(version, pubkey, ca_file, port):
    """Builds the program with the test's configuration; returns the build
    folder."""
    build = os.path.join(WORK, "build")
    with open(pubkey, "rb") as f:
        key = base64.b64encode(f.read()).decode("ascii")
    run(["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
         "-DTUFFLE_BUILD_TESTS=OFF",
         f"-DTUFFLE_UPDATE_ENDPOINT=https://127.0.0.1:{port}/pet/latest.json",
         f"-DTUFFLE_UPDATE_PUBKEY={key}", f"-DTUFFLE_TEST_CA_FILE={ca_file}",
         f"-DTUFFLE_VERSION_OVERRIDE={version}"])
    run(["cmake", "--build", build, "--target", "tuffle-desktop"])
    return build


def make_packages(build, folder):
    """The packages of a build (the portable .tar.gz and the .deb), in
    `folder`: {extension: path}."""
    run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", folder])
    return {ext: os.path.join(folder, n) for n in os.listdir(folder)
            for ext in (".tar.gz", ".deb") if n.endswith(ext)}


def install_portable(archive, folder):
    """Unpacks the portable package into `folder`, as a user would; returns
    the install folder it holds."""
    with tarfile.open(archive) as tar:
        tar.extractall(folder)
    return os.path.join(folder, "tuffle-desktop")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def published_program_sha256(archive):
    """The hash of the program in a published update archive."""
    with tarfile.open(archive) as tar:
        member = tar.extractfile("tuffle-desktop/tuffle-desktop")
        return hashlib.sha256(member.read()).hexdigest()


# What the portable package installs.
PORTABLE_FILES = [".tuffle-install", "LICENSE", "font-license.txt", "tuffle-desktop",
                  "tuffle-desktop.png", "tuffle-update"]


class UpdateServer:
    """HTTPS on a fixed loopback port, serving a folder; records the paths."""

    def __init__(self, root, port, cert, key):
        self.paths = []
        paths = self.paths

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=root, **kwargs)

            def log_message(self, *args):
                pass

            def do_GET(self):
                paths.append(self.path)
                super().do_GET()

        try:
            self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        except OSError as error:
            raise RuntimeError(f"loopback port {port} of this build tree is taken") from error
        self.server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def count(self, path):
        return sum(1 for p in list(self.paths) if p == path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def processes_running(path):
    """PIDs of the processes whose executable is `path`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == path:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def titled_windows(desktop, pid, title):
    """Visible windows of a process with exactly this title. (xdotool's own
    name search does not match non-ASCII patterns.)"""
    found = desktop.xdotool("search", "--onlyvisible", "--pid", pid, check=False).split()
    return [w for w in found
            if desktop.xdotool("getwindowname", w, check=False).rstrip("\n") == title]


class Release:
    """What every test starts from, made once per run: the packages of
    0.1.2 (the portable .tar.gz and the .deb) and release 0.1.3 published
    from its packages in one step, in `www`."""

    made = None

    @classmethod
    def get(cls):
        if cls.made is None:
            cls.made = cls()
        return cls.made

    def __init__(self):
        started = time.monotonic()
        self.port = port_for(WORK)
        pub, sec = make_keys(os.path.join(WORK, "keys"))
        ca, self.cert, self.key = make_certificates(os.path.join(WORK, "certs"))
        self.tmp = tempfile.mkdtemp(prefix="tuffle-update-release-")
        packages = make_packages(build_program(OLD_VERSION, pub, ca, self.port),
                                 os.path.join(self.tmp, "packages"))
        self.old_deb, self.old_portable = packages[".deb"], packages[".tar.gz"]
        build = build_program(NEW_VERSION, pub, ca, self.port)
        print(f"builds ready after {time.monotonic() - started:.1f} s", file=sys.stderr)
        self.www = os.path.join(self.tmp, "www")
        pet = os.path.join(self.www, "pet")
        run([sys.executable, os.path.join(SOURCE, "tools", "package-release"),
             "--build", build, "--version", NEW_VERSION,
             "--secret-key", sec, "--public-key", pub, "--notes", NOTES,
             "--base-url", f"https://127.0.0.1:{self.port}/pet/", "--out", pet])
        archive = next(n for n in os.listdir(pet) if n.endswith(".tar.gz"))
        self.archive_file = os.path.join(pet, archive)
        self.archive_path = "/pet/" + archive
        self.new_sha256 = published_program_sha256(self.archive_file)

    def serve(self):
        return UpdateServer(self.www, self.port, self.cert, self.key)

    @classmethod
    def remove(cls):
        if cls.made is not None:
            shutil.rmtree(cls.made.tmp, True)


class UpdateEndToEndTest(unittest.TestCase):
    def setUp(self):
        release = Release.get()
        self.port = release.port
        self.tmp = tempfile.mkdtemp(prefix="tuffle-update-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

        # The portable install of 0.1.2: its package, unpacked.
        self.old_deb = release.old_deb
        self.folder = install_portable(release.old_portable, os.path.join(self.tmp, "install"))
        self.program = os.path.join(self.folder, "tuffle-desktop")
        self.assertEqual(sorted(os.listdir(self.folder)), PORTABLE_FILES)

        # Release 0.1.3, published.
        self.archive_path = release.archive_path
        self.new_sha256 = release.new_sha256
        self.assertNotEqual(self.new_sha256, sha256(self.program))

        self.server = release.serve()
        self.addCleanup(self.server.close)
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        self.restarted = []
        self.addCleanup(self.end_restarted)

    def end_restarted(self):
        for pid in self.restarted:
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass

    def install_button(self, window):
        """The centre of the primary button's filled area, on the screen."""
        x, y, width, height = self.desktop.geometry(window)
        rows = self.desktop.pixels(x, y, width, height)
        hits = []
        for r, row in enumerate(rows):
            run_start, run_length = None, 0
            for c, pixel in enumerate(row + [None]):
                if pixel == INSTALL_BUTTON:
                    run_start = c if run_length == 0 else run_start
                    run_length += 1
                    continue
                if run_length >= 50:
                    hits.append((r, run_start, run_start + run_length - 1))
                run_length = 0
        if not hits:
            return None
        top, bottom = min(h[0] for h in hits), max(h[0] for h in hits)
        left, right = min(h[1] for h in hits), max(h[2] for h in hits)
        return x + (left + right) // 2, y + (top + bottom) // 2

    def click_install(self, pid, pet):
        """Waits for the update window of the check after start, and clicks
        its install button, with the pet out of the way."""
        window = wait_until(lambda: titled_windows(self.desktop, pid, "Tuffle 更新"), 20,
                            "the update window")[0]
        wait_until(lambda: self.server.count("/pet/latest.json") >= 2, 10,
                   "the update view's check")
        self.desktop.xdotool("windowmove", pet, 100, 800)
        self.desktop.xdotool("windowmove", window, 600, 40)
        self.desktop.xdotool("windowactivate", "--sync", window, check=False)
        time.sleep(1.0)
        button = wait_until(lambda: self.install_button(window), 10, "the install button")
        self.desktop.xdotool("mousemove", "--sync", *button)
        self.desktop.xdotool("click", 1)

    def test_a_packaged_install_is_left_to_the_package_manager(self):
        root = os.path.join(self.tmp, "root")
        groups = test_package.depends(
            test_package.run(["dpkg-deb", "--field", self.old_deb, "Depends"]))
        test_package.fresh_root(root, {n for group in groups for n in group})
        test_package.dpkg_root(root, "--install", self.old_deb)
        program = os.path.join(root, "usr", "bin", "tuffle-desktop")
        before = sha256(program)

        proc = self.desktop.launch([program])
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.stdout.close)
        self.desktop.find_window(proc.pid)
        # Such an install gets its updates from the package manager: the
        # check after start opens no update window.
        time.sleep(7.0)
        self.assertEqual(titled_windows(self.desktop, proc.pid, "Tuffle 更新"), [])
        # The manual check (what the update window asks) says that the
        # package manager updates it, and that 0.1.3 is published; nothing
        # is offered for install.
        helper = os.path.join(root, "usr", "libexec", "tuffle-desktop", "tuffle-update")
        answer = helper_answer([helper, "check"])
        self.assertEqual(answer, {"value": {"cannotInstall": "package-manager",
                                            "currentVersion": OLD_VERSION,
                                            "version": NEW_VERSION}})
        self.assertIsNone(proc.poll(), "the program keeps running")
        self.assertEqual(sha256(program), before)
        self.assertEqual(os.listdir(os.path.dirname(program)), ["tuffle-desktop"])
        self.assertEqual(sorted(os.listdir(os.path.join(root, "usr"))),
                         ["bin", "libexec", "share"])
        self.assertIn("Status: install ok installed",
                      test_package.dpkg_root(root, "--status", "tuffle-desktop"))

    def test_a_folder_of_other_files_is_never_touched(self):
        # The program downloaded on its own into the user's downloads: no
        # install marker beside it, so no update is looked for, let alone
        # installed over the user's files.
        downloads = os.path.join(self.tmp, "home", "Downloads")
        os.makedirs(os.path.join(downloads, "photos"))
        program = os.path.join(downloads, "tuffle-desktop")
        shutil.copy2(self.program, program)
        for name, data in (("tax return.pdf", b"%PDF-1.7"), ("photos/cat.png", b"png")):
            with open(os.path.join(downloads, name), "wb") as f:
                f.write(data)
        before = sorted(os.listdir(downloads))

        proc = self.desktop.launch([program])
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.stdout.close)
        self.desktop.find_window(proc.pid)
        time.sleep(7.0)
        self.assertEqual(self.server.count("/pet/latest.json"), 0)
        self.assertEqual(titled_windows(self.desktop, proc.pid, "Tuffle 更新"), [])
        self.assertIsNone(proc.poll(), "the program keeps running")
        self.assertEqual(sorted(os.listdir(downloads)), before)
        with open(os.path.join(downloads, "tax return.pdf"), "rb") as f:
            self.assertEqual(f.read(), b"%PDF-1.7")

    def test_the_helper_removes_only_its_own_leftovers(self):
        # Beside the install: what an update killed half-way left (its
        # marked staging folder), the staging folder of an install under way
        # in another process (its lock held), and folders of the user's with
        # similar names.
        apps = os.path.dirname(self.folder)
        marker_text = b"tuffle-update staging folder\n"

        def staging(name, marker=marker_text):
            folder = os.path.join(apps, ".tuffle-desktop.update-" + name)
            os.makedirs(os.path.join(folder, "new"), mode=0o700)
            with open(os.path.join(folder, "new", "half"), "wb") as f:
                f.write(b"half")
            with open(os.path.join(folder, ".tuffle-update-staging"), "wb") as f:
                f.write(marker)
            return folder

        killed = staging("Ab12Cd")
        busy = staging("Ef34Gh")
        lock = open(os.path.join(busy, ".tuffle-update-staging"), "rb")
        self.addCleanup(lock.close)
        fcntl.flock(lock, fcntl.LOCK_EX)
        users = staging("notes", b"my notes\n")
        os.symlink(users, os.path.join(apps, ".tuffle-desktop.update-link"))
        before = {p: files_and_modes(p) for p in (busy, users)}

        answer = helper_answer([os.path.join(self.folder, "tuffle-update"), "check"],
                               env={"PATH": "/usr/bin:/bin", "HOME": self.tmp})
        self.assertEqual(answer["value"]["version"], NEW_VERSION)
        self.assertFalse(os.path.exists(killed))
        self.assertEqual({p: files_and_modes(p) for p in (busy, users)}, before)
        self.assertTrue(os.path.islink(os.path.join(apps, ".tuffle-desktop.update-link")))
        with open(os.path.join(users, ".tuffle-update-staging"), "rb") as f:
            self.assertEqual(f.read(), b"my notes\n")

    def test_a_home_folder_is_never_an_install_whatever_path_names_it(self):
        # The program unpacked straight into a home folder, marker and all,
        # with HOME naming that folder through a link or with "..": no
        # update is looked for, so the home folder is never replaced.
        home = os.path.join(self.tmp, "home", "user")
        shutil.copytree(self.folder, home)
        os.symlink(home, os.path.join(self.tmp, "link-to-home"))
        for named in (os.path.join(self.tmp, "link-to-home"),
                      os.path.join(self.tmp, "home", "..", "home", "user")):
            with self.subTest(named):
                answer = helper_answer([os.path.join(home, "tuffle-update"), "check"],
                                       env={"PATH": "/usr/bin:/bin", "HOME": named})
                self.assertEqual(answer, {"value": None})
        self.assertEqual(self.server.count("/pet/latest.json"), 0)

    def test_update_window_installs_and_restarts_into_the_new_version(self):
        manifest = "/pet/latest.json"
        launched = time.monotonic()
        proc = self.desktop.launch([self.program])
        # The restarted program inherits these pipes: keep them open to the end.
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.stdout.close)
        pet = self.desktop.find_window(proc.pid)

        # The pet view's check after start opens the update window.
        window = wait_until(lambda: titled_windows(self.desktop, proc.pid, "Tuffle 更新"), 20,
                            "the update window")[0]
        opened_after = time.monotonic() - launched
        print(f"update window open {opened_after:.1f} s after launch", file=sys.stderr)
        self.assertGreaterEqual(opened_after, 4.5)
        self.assertLess(opened_after, 15)
        self.assertEqual(self.desktop.geometry(window)[2:], (420, 380))

        # The window's own check finds 0.1.3; the button leads to the install.
        wait_until(lambda: self.server.count(manifest) >= 2, 10, "the update view's check")
        # The pet stays on top and walks along its height: put it at the
        # bottom of the screen and the update window at the top.
        self.desktop.xdotool("windowmove", pet, 100, 800)
        self.desktop.xdotool("windowmove", window, 600, 40)
        self.desktop.xdotool("windowactivate", "--sync", window, check=False)
        time.sleep(1.0)
        self.desktop.screenshot(os.path.join(WORK, "update-window.png"))
        button = wait_until(lambda: self.install_button(window), 10, "the install button")
        self.desktop.xdotool("mousemove", "--sync", *button)
        self.desktop.xdotool("click", 1)
        wait_until(lambda: self.server.count(self.archive_path) >= 1, 15, "the download")
        self.assertEqual(self.server.count(manifest), 3)  # the second check before it

        # The old process ends in order; the new program starts in its place.
        self.assertEqual(proc.wait(timeout=30), 0)
        new_pids = wait_until(lambda: processes_running(self.program), 15,
                              "the restarted program")
        self.restarted.extend(new_pids)
        self.assertEqual(len(new_pids), 1)
        self.assertEqual(sha256(f"/proc/{new_pids[0]}/exe"), self.new_sha256)
        self.assertEqual(sha256(self.program), self.new_sha256)
        self.assertEqual(os.listdir(os.path.dirname(self.folder)), ["tuffle-desktop"])
        self.assertEqual(sorted(os.listdir(self.folder)), PORTABLE_FILES)
        self.desktop.find_window(new_pids[0], timeout=15)

        # Version 0.1.3 finds nothing newer: its check after start opens no window.
        checks = self.server.count(manifest)
        wait_until(lambda: self.server.count(manifest) > checks, 15, "the new program's check")
        time.sleep(1.5)
        self.assertEqual(titled_windows(self.desktop, new_pids[0], "Tuffle 更新"), [])
        os.kill(new_pids[0], 0)  # still running


def helper_answer(argv, offer=None, env=None, start=subprocess.Popen, timeout=60):
    """Runs the update helper for one request, as the pet does (the offer of
    a check on standard input for an install), and returns its answer: the
    last line it printed, read as JSON."""
    proc = start(argv, env=env if env is not None else {"PATH": "/usr/bin:/bin"},
                 stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    out, _ = proc.communicate((json.dumps(offer) + "\n").encode() if offer else b"", timeout)
    lines = out.decode().splitlines()
    if not lines:
        raise AssertionError(f"{argv} answered nothing (status {proc.returncode})")
    return json.loads(lines[-1])


def files_and_modes(folder):
    """Every path in a tree (the tree itself as ".") with its owner, group
    and mode."""
    found = {}
    for base, dirs, files in os.walk(folder):
        for path in [base] + [os.path.join(base, n) for n in dirs + files]:
            info = os.lstat(path)
            found[os.path.relpath(path, folder)] = (info.st_uid, info.st_gid, oct(info.st_mode))
    return found


class LineReader:
    """The lines a process prints, read by a thread, waited for with a
    time limit."""

    def __init__(self, stream):
        self.lines = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.lines.put(line.rstrip("\n"))

    def next(self, timeout=20):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no line within {timeout} s") from None


class AdministratorStepTest(unittest.TestCase):
    """Installs an ordinary user cannot write, updated through the real
    pkexec and Debian's polkitd (root only; skipped where they are missing).
    The update helper runs as that user, exactly as the pet starts it."""

    @classmethod
    def setUpClass(cls):
        try:
            cls.polkit = polkit_session.PolkitSession()
        except polkit_session.Unavailable as why:
            raise unittest.SkipTest(str(why))
        cls.release = Release.get()

    @classmethod
    def tearDownClass(cls):
        cls.polkit.close()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tuffle-update-admin-")
        os.chmod(self.tmp, 0o755)
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # The user's own temporary folder, where the archive is handed over.
        self.user_tmp = os.path.join(self.tmp, "user-tmp")
        os.makedirs(self.user_tmp)
        os.chown(self.user_tmp, self.polkit.uid, self.polkit.gid)
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.user_tmp, "TMPDIR": self.user_tmp}
        self.server = self.release.serve()
        self.addCleanup(self.server.close)

    def held_prompt_install(self):
        """The /opt install, whose update's administrator prompt needs a
        password (held by an agent, or refused without one); the folder and
        its files and modes as they were."""
        folder = self.install_at("/opt/tuffle-desktop-e2e")
        self.old_sha256 = sha256(os.path.join(folder, "tuffle-desktop"))
        before = files_and_modes(folder)
        self.polkit.answer("AUTH_ADMIN")
        return folder, before

    def install_at(self, folder, owner=0):
        """The portable 0.1.2 at `folder`, its tree owned by `owner`; the
        folders above are root's."""
        shutil.rmtree(folder, True)
        install = install_portable(self.release.old_portable, folder + ".unpack")
        os.rename(install, folder)
        os.rmdir(folder + ".unpack")
        self.addCleanup(shutil.rmtree, folder, True)
        polkit_session.make_tree_roots(folder)
        if owner:
            for base, dirs, files in os.walk(folder):
                for name in [base] + [os.path.join(base, n) for n in dirs + files]:
                    os.lchown(name, owner, owner)
        return folder

    def as_user(self, argv, env=None, **kwargs):
        return self.polkit.run_as_user(argv, env or self.env, **kwargs)

    def check_and_install(self, folder):
        helper = os.path.join(folder, "tuffle-update")
        check = helper_answer([helper, "check"], env=self.env, start=self.as_user)
        self.assertEqual(check["value"]["version"], NEW_VERSION, check)
        install = helper_answer([helper, "install"], check["found"], self.env, self.as_user)
        return check, install

    def assert_untouched(self, folder, before):
        self.assertEqual(files_and_modes(folder), before)
        self.assertEqual(sha256(os.path.join(folder, "tuffle-desktop")), self.old_sha256)

    def test_an_install_under_opt_updates_through_pkexec(self):
        folder = self.install_at("/opt/tuffle-desktop-e2e")
        before = files_and_modes(folder)
        self.polkit.answer("YES")
        check, install = self.check_and_install(folder)
        self.assertNotIn("cannotInstall", check["value"])
        self.assertEqual(install, {"value": None,
                                   "restart": os.path.join(folder, "tuffle-desktop")})

        # The new program, owned and moded as the old one; nothing left
        # beside it or in the user's temporary folder.
        self.assertEqual(sha256(os.path.join(folder, "tuffle-desktop")),
                         self.release.new_sha256)
        after = files_and_modes(folder)
        self.assertEqual(after, before)
        self.assertEqual([n for n in os.listdir("/opt") if "tuffle-desktop-e2e" in n],
                         ["tuffle-desktop-e2e"])
        self.assertEqual(os.listdir(self.user_tmp), [])

        # The step itself refuses what is not newer than what is installed
        # (now 0.1.3), and a FIFO as its archive at once.
        with open(self.release.archive_file + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        fifo = os.path.join(self.tmp, "fifo.tar.gz")
        os.mkfifo(fifo)
        for archive in (self.release.archive_file, fifo):
            started = time.monotonic()
            step = subprocess.run([os.path.join(folder, "tuffle-update"), "--install-update",
                                   folder, archive, NEW_VERSION, signature],
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
            self.assertEqual(step.returncode, 1, step.stderr)
            self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(files_and_modes(folder), before)

    def test_system_folders_stay_the_package_managers(self):
        # The same marked install in a folder of the system's: no update is
        # looked for, and nothing there is touched.
        for folder in ("/usr/local/tuffle-desktop-e2e", "/opt/vendor-e2e/tuffle-desktop"):
            with self.subTest(folder):
                os.makedirs(os.path.dirname(folder), exist_ok=True)
                if folder.startswith("/opt/vendor-e2e"):
                    self.addCleanup(shutil.rmtree, "/opt/vendor-e2e", True)
                install = self.install_at(folder)
                before = files_and_modes(install)
                requests = self.server.count("/pet/latest.json")
                answer = helper_answer([os.path.join(install, "tuffle-update"), "check"],
                                       env=self.env, start=self.as_user)
                self.assertEqual(answer, {"value": None})
                self.assertEqual(self.server.count("/pet/latest.json"), requests)
                self.assertEqual(files_and_modes(install), before)

    def test_a_users_install_in_a_folder_of_roots_never_runs_as_root(self):
        # A portable install of the user's, inside a folder only root may
        # write: the user could replace its helper at any moment.
        srv = os.path.join(self.tmp, "srv")
        os.makedirs(srv)
        folder = self.install_at(os.path.join(srv, "tuffle-desktop"), owner=self.polkit.uid)
        self.old_sha256 = sha256(os.path.join(folder, "tuffle-desktop"))
        before = files_and_modes(folder)
        self.polkit.answer("YES")
        check, install = self.check_and_install(folder)
        self.assertEqual(check["value"]["cannotInstall"], "needs-administrator")
        self.assertEqual(install["reason"], "needs-administrator", install)
        self.assert_untouched(folder, before)
        self.assertEqual(sorted(os.listdir(srv)), ["tuffle-desktop"])
        self.assertEqual(os.listdir(self.user_tmp), [])

    def test_without_an_authentication_agent_nothing_changes(self):
        folder, before = self.held_prompt_install()
        _, install = self.check_and_install(folder)
        self.assertEqual(install["reason"], "no-authentication-agent", install)
        self.assert_untouched(folder, before)
        self.assertEqual(os.listdir(self.user_tmp), [])

    def start_install_with_agent(self, helper, offer, *agent_options):
        """Starts the helper's install as the user with the test's own
        authentication agent registered for it; returns the helper's process
        and the agent's lines, once the agent has been asked."""
        # The helper waits for a word before it starts, so that the agent
        # can register for it first (pkexec asks for its parent).
        go_read, go_write = os.pipe()
        proc = self.as_user(["/bin/sh", "-c", f'read go <&{go_read}; exec "$0" install', helper],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, pass_fds=(go_read,))
        os.close(go_read)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        agent = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "polkit_agent.py"),
                                  str(proc.pid), *agent_options],
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(agent.stdout.close)
        self.addCleanup(agent.wait)
        self.addCleanup(agent.kill)
        said = LineReader(agent.stdout)
        self.assertEqual(said.next(), "registered")
        proc.stdin.write((json.dumps(offer) + "\n").encode())
        proc.stdin.close()
        os.write(go_write, b"go\n")
        os.close(go_write)
        self.assertTrue(said.next().startswith("begin org.freedesktop.policykit.exec"))
        return proc, said

    def test_a_dismissed_prompt_changes_nothing_and_leaves_nothing(self):
        folder, before = self.held_prompt_install()
        helper = os.path.join(folder, "tuffle-update")
        check = helper_answer([helper, "check"], env=self.env, start=self.as_user)
        proc, _ = self.start_install_with_agent(helper, check["found"], "--dismiss")
        out = proc.stdout.read().decode().splitlines()
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(json.loads(out[-1]), {"error": "Failed to move the new app into place"})
        self.assert_untouched(folder, before)
        self.assertEqual(os.listdir(self.user_tmp), [])

    def test_killed_while_the_prompt_is_open_nothing_changes_or_stays(self):
        folder, before = self.held_prompt_install()
        helper = os.path.join(folder, "tuffle-update")
        check = helper_answer([helper, "check"], env=self.env, start=self.as_user)

        proc, _ = self.start_install_with_agent(helper, check["found"])
        # The prompt is open: the archive's copy waits for the step.
        copies = os.path.join(self.user_tmp, f"tuffle-update-{self.polkit.uid}")
        self.assertEqual(len(os.listdir(copies)), 1)
        pkexec = children_of(proc.pid)
        self.assertEqual(len(pkexec), 1)
        proc.kill()
        proc.wait()
        wait_until(lambda: not os.path.exists(f"/proc/{pkexec[0]}"), 10, "pkexec to end")
        self.assert_untouched(folder, before)

        # The next run of the helper removes the copy the killed one left.
        helper_answer([helper, "check"], env=self.env, start=self.as_user)
        self.assertEqual(os.listdir(self.user_tmp), [])
        self.assert_untouched(folder, before)


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except OSError:
                pass
    return found


if __name__ == "__main__":
    SOURCE, WORK = (os.path.realpath(p) for p in sys.argv[1:3])
    os.makedirs(WORK, exist_ok=True)
    try:
        unittest.main(argv=sys.argv[:1] + sys.argv[3:])
    finally:
        Release.remove()
