"""tools/package-release: the version check and the manifest that collects
both systems' halves of a release. (Publishing from a Linux build folder is
exercised end to end by tests/e2e/test_update.py.)"""

import json
import os
import plistlib
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "package-release")
APP = "Tuffle Desktop Pet.app"


class PackageReleaseTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="tuffle-package-release-")
        self.addCleanup(self.dir.cleanup)
        self.root = self.dir.name
        self.pub = os.path.join(self.root, "key.pub")
        self.sec = os.path.join(self.root, "key.sec")
        subprocess.run(["minisign", "-G", "-W", "-p", self.pub, "-s", self.sec], check=True,
                       capture_output=True)
        # A macOS bundle as the build makes it (the tool only packs it).
        self.app = os.path.join(self.root, "build", APP)
        macos = os.path.join(self.app, "Contents", "MacOS")
        os.makedirs(macos)
        with open(os.path.join(self.app, "Contents", "Info.plist"), "wb") as f:
            plistlib.dump({"CFBundleExecutable": "Tuffle Desktop Pet",
                           "CFBundleShortVersionString": "0.1.3"}, f)
        program = os.path.join(macos, "Tuffle Desktop Pet")
        with open(program, "wb") as f:
            f.write(b"\xcf\xfa\xed\xfe program")
        os.chmod(program, 0o755)
        # The update helper beside it.
        helper = os.path.join(macos, "tuffle-update")
        with open(helper, "wb") as f:
            f.write(b"\xcf\xfa\xed\xfe helper")
        os.chmod(helper, 0o755)
        # The install marker the build puts into the bundle's resources.
        os.makedirs(os.path.join(self.app, "Contents", "Resources"))
        with open(os.path.join(self.app, "Contents", "Resources", "tuffle-install"), "wb") as f:
            f.write(b"Tuffle Desktop Pet\n")
        self.out = os.path.join(self.root, "out")
        old_umask = os.umask(0o022)
        self.addCleanup(os.umask, old_umask)

    def run_tool(self, *extra):
        argv = [sys.executable, TOOL, "--app", self.app, "--secret-key", self.sec,
                "--public-key", self.pub, "--base-url", "https://updates.example/pet/",
                "--out", self.out, "--notes", "新版本", *extra]
        return subprocess.run(argv, capture_output=True, text=True)

    def write_manifest(self, version, platforms):
        os.makedirs(self.out, exist_ok=True)
        with open(os.path.join(self.out, "latest.json"), "w", encoding="utf-8") as f:
            json.dump({"version": version, "notes": "", "pub_date": "2024-05-01T12:00:00Z",
                       "platforms": platforms}, f)

    def manifest(self):
        with open(os.path.join(self.out, "latest.json"), encoding="utf-8") as f:
            return json.load(f)

    def test_adds_the_bundle_to_the_manifest_of_the_same_version(self):
        linux = {"signature": "c2ln", "url": "https://updates.example/pet/linux.tar.gz"}
        self.write_manifest("0.1.3", {"linux-x86_64-folder": linux, "linux-x86_64": linux})
        result = self.run_tool()
        self.assertEqual(result.returncode, 0, result.stderr)

        manifest = self.manifest()
        self.assertEqual(manifest["version"], "0.1.3")
        self.assertEqual(manifest["notes"], "新版本")
        self.assertEqual(list(manifest["platforms"]), ["linux-x86_64-folder", "linux-x86_64",
                                                       "darwin-aarch64-app", "darwin-aarch64"])
        self.assertEqual(manifest["platforms"]["linux-x86_64"], linux)
        name = "tuffle-desktop-0.1.3-darwin-aarch64.tar.gz"
        self.assertEqual(manifest["platforms"]["darwin-aarch64-app"]["url"],
                         "https://updates.example/pet/" + name)
        # What is uploaded must be readable by the web server.
        for upload in (name, name + ".minisig", "latest.json"):
            self.assertEqual(os.stat(os.path.join(self.out, upload)).st_mode & 0o777, 0o644,
                             upload)
        self.assertEqual(sorted(os.listdir(self.out)),
                         sorted([name, name + ".minisig", "latest.json"]))

    def test_replaces_a_manifest_of_another_version(self):
        old = {"signature": "c2ln", "url": "https://updates.example/pet/old.tar.gz"}
        self.write_manifest("0.1.2", {"linux-x86_64": old})
        result = self.run_tool()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(list(self.manifest()["platforms"]),
                         ["darwin-aarch64-app", "darwin-aarch64"])

    def test_refuses_a_version_other_than_the_programs(self):
        result = self.run_tool("--version", "0.1.4")
        self.assertEqual(result.returncode, 1)
        self.assertIn("the program is version 0.1.3, not 0.1.4", result.stderr)
        self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main(verbosity=2)
