"""The program's command line, run without a display: the usage and the
version are printed and the program ends; anything else is refused before
the pet starts.

  test_command_line.py PROGRAM
"""

import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
APP_ID = "com.tuffle.desktoppet"
HINT = "Try 'tuffle-desktop --help'.\n"


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="tuffle-command-line-")
        self.addCleanup(tmp.cleanup)
        self.home = tmp.name
        self.data = os.path.join(self.home, "data")
        self.config = os.path.join(self.home, "config")
        # The folders the pet keeps its files in, with these settings.
        if sys.platform == "darwin":
            self.data_dir = self.config_dir = os.path.join(
                self.home, "Library", "Application Support", APP_ID)
        else:
            self.data_dir = os.path.join(self.data, APP_ID)
            self.config_dir = os.path.join(self.config, APP_ID)

    def run_program(self, *args):
        # No display at all: a pet that started would fail to connect (101)
        # after making its data folder for the lock.
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.update(HOME=self.home, XDG_DATA_HOME=self.data, XDG_CONFIG_HOME=self.config)
        return subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True,
                              timeout=60)

    def test_help_shows_the_usage_and_the_folders_of_the_data(self):
        for option in ("--help", "-h"):
            with self.subTest(option):
                result = self.run_program(option)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                usage = "Usage: tuffle-desktop [--settings | --quit | --help | --version]\n"
                self.assertTrue(result.stdout.startswith(usage), result.stdout)
                for option_line in ("      --settings ", "      --quit ", "  -h, --help ",
                                    "      --version "):
                    self.assertIn("\n" + option_line, result.stdout)
                for path in (os.path.join(self.data_dir, "store.db"),
                             os.path.join(self.config_dir, ".window-state.json")):
                    self.assertIn(f"\n  {path}\n", result.stdout)
                self.assertIn("\n  $XDG_RUNTIME_DIR/tuffle-<hash>.lock, .sock (without it in %s)\n"
                              % os.path.join(self.data_dir, ".run"), result.stdout)
                self.assertEqual(os.listdir(self.home), [], "the pet did not start")

    def test_version_needs_no_display(self):
        # The first argument decides; macOS's process serial number is skipped.
        for args in (["--version"], ["-psn_0_12345", "--version"], ["--version", "--bogus"]):
            with self.subTest(args):
                result = self.run_program(*args)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertRegex(result.stdout, r"\Atuffle-desktop \d+\.\d+\.\d+\S*\n\Z")

    def test_anything_else_is_refused_before_the_pet_starts(self):
        cases = [
            (["--bogus"], "unknown option '--bogus'"),
            (["-x"], "unknown option '-x'"),
            (["--help=all"], "unknown option '--help=all'"),
            (["-"], "unknown option '-'"),
            # Qt's own options never reach Qt ("-platform offscreen" would
            # draw the pet nowhere).
            (["-platform", "offscreen"], "unknown option '-platform'"),
            (["-psn_0_1", "--verbose"], "unknown option '--verbose'"),
            (["--settings", "--quit"], "option not allowed with the one before '--quit'"),
            (["--quit", "--settings"], "option not allowed with the one before '--settings'"),
            (["--settings", "extra"], "unexpected argument 'extra'"),
            # The pet takes no files or other arguments.
            (["notes.txt"], "unexpected argument 'notes.txt'"),
            ([""], "unexpected argument ''"),
        ]
        for args, message in cases:
            with self.subTest(args):
                result = self.run_program(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr, f"tuffle-desktop: {message}\n{HINT}")
                self.assertEqual(os.listdir(self.home), [], "the pet did not start")

    def test_quit_with_no_pet_running_ends_quietly_and_starts_none(self):
        for args in (["--quit"], ["--quit", "--quit"], ["-psn_0_1", "--quit"]):
            with self.subTest(args):
                result = self.run_program(*args)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
                self.assertEqual(os.listdir(self.home), [], "no pet started")

    def test_settings_with_no_pet_running_starts_one(self):
        # Without a display the pet that starts for it cannot connect.
        result = self.run_program("--settings")
        self.assertEqual(result.returncode, 101, result.stderr)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
