"""tools/release: the archive, its signature and latest.json; what it refuses."""

import base64
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "release")


class ReleaseToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="tuffle-release-")
        self.addCleanup(self.dir.cleanup)
        self.root = self.dir.name
        self.pub = os.path.join(self.root, "key.pub")
        self.sec = os.path.join(self.root, "key.sec")
        subprocess.run(["minisign", "-G", "-W", "-p", self.pub, "-s", self.sec], check=True,
                       capture_output=True)
        # A portable install folder: the program, a nested file, a link inside.
        self.bundle = os.path.join(self.root, "install", "tuffle-desktop")
        os.makedirs(os.path.join(self.bundle, "data"))
        self.write("tuffle-desktop", b"\x7fELF new program", 0o755)
        self.write_helper("0.1.3")
        self.write("data/notes.txt", b"kept", 0o640)
        os.symlink("../tuffle-desktop", os.path.join(self.bundle, "data", "program"))
        os.utime(os.path.join(self.bundle, "data", "notes.txt"), (1700000000, 1700000000))
        self.out = os.path.join(self.root, "out")

    def write_helper(self, version, bundle=None, rel="tuffle-update"):
        """An update helper that answers --version as the real one does."""
        path = os.path.join(bundle or self.bundle, rel)
        with open(path, "w", encoding="ascii") as f:
            f.write(f"#!/bin/sh\n[ \"$1\" = --version ] && echo 'tuffle-desktop {version}'\n")
        os.chmod(path, 0o755)

    def write(self, rel, data, mode):
        path = os.path.join(self.bundle, rel)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)

    def run_tool(self, *extra, bundle=None, version="0.1.3"):
        argv = [sys.executable, TOOL, "--bundle", bundle or self.bundle, "--version", version,
                "--secret-key", self.sec, "--public-key", self.pub,
                "--base-url", "https://updates.example/pet/", "--out", self.out, *extra]
        return subprocess.run(argv, capture_output=True, text=True)

    def test_publishes_archive_signature_and_manifest(self):
        result = self.run_tool("--notes", "第一行\n第二行", "--pub-date", "2024-05-01T12:00:00Z",
                               "--arch", "x86_64", version="v0.1.3")
        self.assertEqual(result.returncode, 0, result.stderr)
        name = "tuffle-desktop-0.1.3-linux-x86_64.tar.gz"
        archive = os.path.join(self.out, name)

        with open(os.path.join(self.out, "latest.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        self.assertEqual(manifest["version"], "0.1.3")
        self.assertEqual(manifest["notes"], "第一行\n第二行")
        self.assertEqual(manifest["pub_date"], "2024-05-01T12:00:00Z")
        self.assertEqual(list(manifest["platforms"]), ["linux-x86_64-folder", "linux-x86_64"])
        for asset in manifest["platforms"].values():
            self.assertEqual(asset["url"], "https://updates.example/pet/" + name)
            # The signature member is base64 of the whole signature file,
            # which minisign itself accepts for the archive.
            signature = os.path.join(self.root, "from-manifest.minisig")
            with open(signature, "wb") as f:
                f.write(base64.b64decode(asset["signature"], validate=True))
            subprocess.run(["minisign", "-V", "-q", "-p", self.pub, "-m", archive,
                            "-x", signature], check=True)

        with tarfile.open(archive) as tar:
            members = {m.name: m for m in tar.getmembers()}
        self.assertEqual({n.split("/")[0] for n in members}, {"tuffle-desktop"})
        self.assertEqual(members["tuffle-desktop/tuffle-desktop"].mode, 0o755)
        self.assertEqual(members["tuffle-desktop/data/notes.txt"].mode, 0o640)
        self.assertEqual(members["tuffle-desktop/data/notes.txt"].mtime, 1700000000)
        self.assertEqual(members["tuffle-desktop/data/program"].linkname, "../tuffle-desktop")
        self.assertEqual(members["tuffle-desktop/tuffle-desktop"].uid, 0)
        # The folder had no install marker: the archive carries one, so the
        # installed program may update itself again.
        with tarfile.open(archive) as tar:
            marker = tar.extractfile("tuffle-desktop/.tuffle-install").read()
        self.assertEqual(marker, b"tuffle-desktop\n")

    def test_a_mac_bundle_gets_the_darwin_keys(self):
        app = os.path.join(self.root, "Tuffle.app")
        os.makedirs(os.path.join(app, "Contents", "MacOS"))
        with open(os.path.join(app, "Contents", "MacOS", "tuffle-desktop"), "wb") as f:
            f.write(b"program")
        # A signed bundle cannot be given its marker afterwards.
        self.assertNotEqual(self.run_tool(bundle=app).returncode, 0)
        os.makedirs(os.path.join(app, "Contents", "Resources"))
        with open(os.path.join(app, "Contents", "Resources", "tuffle-install"), "wb") as f:
            f.write(b"tuffle-desktop\n")
        # Nor one without its update helper.
        self.assertNotEqual(self.run_tool(bundle=app).returncode, 0)
        self.write_helper("0.1.3", app, "Contents/MacOS/tuffle-update")
        self.assertEqual(self.run_tool(bundle=app).returncode, 0)
        with open(os.path.join(self.out, "latest.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        self.assertEqual(list(manifest["platforms"]), ["darwin-aarch64-app", "darwin-aarch64"])
        self.assertTrue(manifest["platforms"]["darwin-aarch64"]["url"].endswith(
            "tuffle-desktop-0.1.3-darwin-aarch64.tar.gz"))

    def test_refusals(self):
        escape = os.path.join(self.bundle, "data", "escape")
        cases = [
            ("not a semantic version", {"version": "0.1"}, ()),
            ("leading zero", {"version": "0.01.3"}, ()),
            ("plain http base", {}, ("--base-url", "http://updates.example/")),
            ("bad date", {}, ("--pub-date", "1 May 2024")),
            ("no program in the folder", {"bundle": os.path.join(self.bundle, "data")}, ()),
            ("link out of the bundle", {}, ()),
            # Every later update of the install runs the helper it brings.
            ("no update helper", {}, ()),
            ("update helper of another release", {}, ()),
        ]
        helper = os.path.join(self.bundle, "tuffle-update")
        aside = os.path.join(self.root, "tuffle-update")
        spoil = {
            "link out of the bundle": (lambda: os.symlink("/etc/passwd", escape),
                                       lambda: os.remove(escape)),
            "no update helper": (lambda: os.rename(helper, aside),
                                 lambda: os.rename(aside, helper)),
            "update helper of another release": (lambda: self.write_helper("0.1.2"),
                                                 lambda: self.write_helper("0.1.3")),
        }
        for name, options, extra in cases:
            with self.subTest(name):
                make, undo = spoil.get(name, (lambda: None, lambda: None))
                make()
                try:
                    result = self.run_tool(*extra, **options)
                finally:
                    undo()
                self.assertNotEqual(result.returncode, 0)
                self.assertTrue(result.stderr.startswith("release: "), result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.out, "latest.json")))

    def test_another_key_fails_the_check(self):
        other = os.path.join(self.root, "other.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", other, "-s",
                        os.path.join(self.root, "other.sec")], check=True, capture_output=True)
        result = self.run_tool("--public-key", other)
        self.assertNotEqual(result.returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(self.out, "latest.json")))


if __name__ == "__main__":
    unittest.main()
