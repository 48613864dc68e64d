"""The Debian package, end to end: made by cpack, installed, started.

The package is built from this build tree with `cpack -G DEB`, checked
(control fields, declared dependencies, file list, desktop entry, AppStream
metainfo, lintian at its error and warning levels), resolved by apt as `apt install ./tuffle-desktop_*.deb` would
(simulated: a test must not change the machine it runs on), installed by dpkg
into a fresh, empty root and started from there, as its desktop entry says,
under Xvfb, where the pet window must appear.

The fresh root holds only the package's files: a bootstrapped system
(debootstrap) needs the network and minutes, which CI cannot count on. The
root's dpkg database lists the packages the .deb depends on, copied from this
machine's, so dpkg's own dependency check runs against the versions that are
really installed here; the program then runs on this machine's libraries.

  test_package.py BUILD_DIR VERSION
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop  # noqa: E402
from test_pet_window import is_pet_colour  # noqa: E402

BUILD = VERSION = None
APP_ID = "com.tuffle.desktoppet"
ICON_SIZES = (16, 32, 48, 64, 128, 256)
HOST_STATUS = "/var/lib/dpkg/status"


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}):\n"
                             f"{result.stdout[-3000:]}{result.stderr[-3000:]}")
    return result.stdout


def build_deb(out):
    run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out])
    debs = [n for n in os.listdir(out) if n.endswith(".deb")]
    if len(debs) != 1:
        raise AssertionError(f"cpack made {debs}")
    return os.path.join(out, debs[0])


def depends(field):
    """Package names of a Depends field; alternatives are kept together."""
    groups = []
    for group in field.split(","):
        names = [re.split(r"[\s(:]", alt.strip(), maxsplit=1)[0] for alt in group.split("|")]
        groups.append([n for n in names if n])
    return [g for g in groups if g]


def packages_of(path):
    """Names of the installed packages that hold a file (merged /usr: dpkg
    may know it by its /lib path)."""
    for candidate in (path, path.replace("/usr/lib/", "/lib/", 1)):
        result = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if result.returncode == 0:
            found = result.stdout.split(": ")[0]
            return {name.strip().split(":")[0] for name in found.split(",")}
    return set()


def status_stanzas(names):
    """This machine's dpkg status entries of the installed packages named."""
    with open(HOST_STATUS, encoding="utf-8") as f:
        stanzas = f.read().split("\n\n")
    kept = []
    for stanza in stanzas:
        match = re.search(r"^Package: (\S+)$", stanza, re.M)
        if (match and match.group(1) in names
                and re.search(r"^Status: install ok installed$", stanza, re.M)):
            kept.append(stanza.strip("\n"))
    return kept


def fresh_root(folder, dependencies):
    """An empty root whose dpkg database knows the installed dependencies."""
    admin = os.path.join(folder, "var", "lib", "dpkg")
    for sub in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, sub))
    with open(os.path.join(admin, "status"), "w", encoding="utf-8") as f:
        f.write("".join(s + "\n\n" for s in status_stanzas(dependencies)))
    # Their file lists (empty here: none of their files are in this root).
    for name in dependencies:
        for candidate in (name, f"{name}:{run(['dpkg', '--print-architecture']).strip()}"):
            if os.path.exists(f"/var/lib/dpkg/info/{candidate}.list"):
                open(os.path.join(admin, "info", candidate + ".list"), "w").close()
    return admin


def dpkg_root(root, *args):
    argv = ["dpkg", f"--root={root}", "--log=/dev/null"]
    if os.geteuid() != 0:
        argv = ["fakeroot", *argv, "--force-not-root"]
    return run([*argv, *args])


def desktop_entry(path, group="Desktop Entry"):
    """The keys of one group of a desktop entry."""
    entry = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                current = line.strip("[]")
                continue
            key, sep, value = line.partition("=")
            if sep and not line.startswith("#") and current == group:
                entry[key] = value
    return entry


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tuffle-package-")
        cls.deb = build_deb(os.path.join(cls.tmp, "packages"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "--field", self.deb, name]).strip()

    def test_control_fields_and_declared_dependencies(self):
        arch = run(["dpkg", "--print-architecture"]).strip()
        self.assertEqual(os.path.basename(self.deb), f"tuffle-desktop_{VERSION}_{arch}.deb")
        self.assertEqual(self.field("Package"), "tuffle-desktop")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), arch)
        self.assertTrue(self.field("Description").startswith("Tuffle pixel desktop pet\n"))
        declared = {n for group in depends(self.field("Depends")) for n in group}

        # Every shared library the program loads comes from a declared package.
        root = os.path.join(self.tmp, "contents")
        run(["dpkg-deb", "-x", self.deb, root])
        program = os.path.join(root, "usr", "bin", "tuffle-desktop")
        needed = re.findall(r"^\s+NEEDED\s+(\S+)$", run(["objdump", "-p", program]), re.M)
        self.assertIn("libQt6Widgets.so.6", needed)
        libraries = dict(re.findall(r"^\s*(\S+) => (\S+) \(", run(["ldd", program]), re.M))
        for soname in needed:
            owners = packages_of(os.path.realpath(libraries[soname]))
            self.assertTrue(owners & declared, f"{soname} ({owners}) is not declared")

        # apt resolves it on this machine as `apt install ./file.deb` would:
        # nothing else is to be installed.
        plan = run(["apt-get", "install", "--simulate", "-o", "APT::Install-Recommends=false",
                    self.deb])
        others = [line for line in plan.splitlines()
                  if line.startswith("Inst ") and not line.startswith("Inst tuffle-desktop ")]
        self.assertEqual(others, [])

    def test_files_desktop_entry_and_metainfo(self):
        listing = run(["dpkg-deb", "--contents", self.deb]).splitlines()
        files = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", path)
            if not mode.startswith("d"):
                files[path.removeprefix(".")] = mode
        expected = {"/usr/bin/tuffle-desktop": "-rwxr-xr-x",
                    "/usr/libexec/tuffle-desktop/tuffle-update": "-rwxr-xr-x",
                    f"/usr/share/applications/{APP_ID}.desktop": "-rw-r--r--",
                    f"/usr/share/metainfo/{APP_ID}.metainfo.xml": "-rw-r--r--",
                    "/usr/share/man/man1/tuffle-desktop.1.gz": "-rw-r--r--",
                    "/usr/share/doc/tuffle-desktop/copyright": "-rw-r--r--",
                    "/usr/share/doc/tuffle-desktop/changelog.gz": "-rw-r--r--",
                    "/usr/share/doc/tuffle-desktop/font-license.txt": "-rw-r--r--"}
        for size in ICON_SIZES:
            expected[f"/usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"] = "-rw-r--r--"
        self.assertEqual(files, expected)

        root = os.path.join(self.tmp, "checked")
        run(["dpkg-deb", "-x", self.deb, root])
        desktop = os.path.join(root, "usr", "share", "applications", APP_ID + ".desktop")
        metainfo = os.path.join(root, "usr", "share", "metainfo", APP_ID + ".metainfo.xml")
        run(["desktop-file-validate", desktop])
        run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
        entry = desktop_entry(desktop)
        self.assertEqual(entry["Name"], "Tuffle Desktop Pet")
        self.assertEqual(entry["Exec"], "tuffle-desktop")
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["Terminal"], "false")
        self.assertEqual(entry["Actions"], "settings;quit;")
        for action, name, option in (("settings", "设置…", "--settings"),
                                     ("quit", "退出 Tuffle", "--quit")):
            group = desktop_entry(desktop, "Desktop Action " + action)
            self.assertEqual((group["Name"], group["Exec"]), (name, "tuffle-desktop " + option))
        for size in ICON_SIZES:
            icon = os.path.join(root, "usr", "share", "icons", "hicolor", f"{size}x{size}",
                                "apps", APP_ID + ".png")
            self.assertEqual(run(["identify", "-format", "%w %h %[channels]", icon]),
                             f"{size} {size} srgba")
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f"<id>{APP_ID}</id>", text)
        self.assertIn(f'<release version="{VERSION}"', text)

        # The program's licence, and the embedded font's in full (Debian
        # has no common copy of the OFL); lintian checks the format.
        with open(os.path.join(root, "usr", "share", "doc", "tuffle-desktop", "copyright"),
                  encoding="utf-8") as f:
            paragraphs = f.read().split("\n\n")
        covered = {p.partition("\n")[0]: p for p in paragraphs if p.startswith("Files: ")}
        self.assertIn("\nLicense: Apache-2.0\n", covered["Files: *"])
        self.assertIn("/usr/share/common-licenses/Apache-2.0", covered["Files: *"])
        self.assertIn("\nLicense: OFL-1.1\n", covered["Files: ui/fonts/tuffle-sans-*.otf"])
        ofl = [p for p in paragraphs if p.startswith("License: OFL-1.1\n")]
        self.assertEqual(len(ofl), 1)
        self.assertIn("\n SIL OPEN FONT LICENSE Version 1.1", ofl[0])

    def test_lintian_reports_no_error_or_warning(self):
        result = subprocess.run(["lintian", "--fail-on", "error,warning", self.deb],
                                capture_output=True, text=True)
        findings = [line for line in result.stdout.splitlines() if line[:3] in ("E: ", "W: ")]
        self.assertEqual((result.returncode, findings), (0, []),
                         result.stdout + result.stderr)

    def test_installed_package_starts_and_shows_the_pet(self):
        root = os.path.join(self.tmp, "root")
        groups = depends(self.field("Depends"))
        fresh_root(root, {n for group in groups for n in group})
        # dpkg checks the dependencies against the copied database (no
        # --force-depends) and configures the package.
        dpkg_root(root, "--install", self.deb)
        status = dpkg_root(root, "--status", "tuffle-desktop")
        self.assertIn("Status: install ok installed", status)
        self.assertIn(f"Version: {VERSION}", status)

        # The updater replaces the folder that holds the running program and
        # refuses folders named "bin": a packaged install is never replaced
        # by it, only by the package manager.
        program = os.path.join(root, "usr", "bin", "tuffle-desktop")
        self.assertEqual(os.path.basename(os.path.dirname(program)), "bin")

        desktop = Desktop()
        self.addCleanup(desktop.close)
        entry = desktop_entry(os.path.join(root, "usr", "share", "applications",
                                           APP_ID + ".desktop"))
        # Started as the desktop entry says, with the installed bin on PATH.
        path = os.path.dirname(program) + os.pathsep + desktop.env.get("PATH", "")
        proc = desktop.launch([entry["Exec"]], extra_env={"PATH": path})
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.stdout.close)
        window = desktop.find_window(proc.pid, timeout=20)
        self.assertEqual(os.readlink(f"/proc/{proc.pid}/exe"), program)
        self.assertIsNone(proc.poll(), "the program stays up")
        x, y, width, height = desktop.geometry(window)
        self.assertEqual((width, height), (220, 220))
        shot = desktop.pixels(x, y, width, height)
        pet = sum(is_pet_colour(px) for row in shot for px in row)
        self.assertGreater(pet, 4000, "the purple cat is visible")

        dpkg_root(root, "--purge", "tuffle-desktop")
        left = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(root, "usr")) for f in fs]
        self.assertEqual(left, [])


if __name__ == "__main__":
    BUILD, VERSION = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
