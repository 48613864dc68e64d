"""Runs one command inside a fresh test desktop and passes on its status.

Usage: run_in_desktop.py [NAME=VALUE ...] -- command [args...]
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop  # noqa: E402


def main(argv):
    split = argv.index("--")
    extra = dict(item.split("=", 1) for item in argv[:split])
    desktop = Desktop()
    try:
        env = dict(desktop.env)
        env.update(extra)
        return subprocess.run(argv[split + 1:], env=env).returncode
    finally:
        desktop.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
