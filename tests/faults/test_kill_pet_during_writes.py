"""`kill -9` of the real program, again and again, around its first record
write: every start stores the vitals it decayed from the stored ones, and the
kill lands before, during or after that write. After every kill the store
must open cleanly with a whole vitals record that is the one stored before
or the newer one, never set aside as damaged; a last ordinary start then
carries on from it.

  test_kill_pet_during_writes.py BINARY
"""

import json
import os
import random
import signal
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from desktop import Desktop, wait_until  # noqa: E402

BINARY = None
VITALS = "tuffle.vitals.v1"
KILLS = 30


class KillPetDuringWritesTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(compositor=False)
        self.addCleanup(self.desktop.close)
        self.folder = os.path.join(self.desktop.env["XDG_DATA_HOME"], "com.tuffle.desktoppet")
        self.store = os.path.join(self.folder, "store.db")

    def seed(self, vitals):
        os.makedirs(self.folder, exist_ok=True)
        with sqlite3.connect(self.store) as db:
            db.execute("CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)")
            db.execute("INSERT INTO kv VALUES (?, ?)",
                       (VITALS, json.dumps(vitals, separators=(",", ":"))))

    def stored_vitals(self):
        db = sqlite3.connect(self.store)
        try:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            row = db.execute("SELECT value FROM kv WHERE key = ?", (VITALS,)).fetchone()
        finally:
            db.close()
        self.assertIsNotNone(row, "the vitals record is gone")
        return json.loads(row[0])

    def test_the_store_reopens_with_a_whole_record_after_every_kill(self):
        day_ago = int(time.time() * 1000) - 24 * 3600 * 1000
        self.seed({"mood": 90, "energy": 90, "satiety": 90, "intimacy": 40,
                   "updatedAt": day_ago})
        last = self.stored_vitals()
        rng = random.Random(20261212)
        newer = 0
        for kill in range(KILLS):
            proc = self.desktop.launch([BINARY])
            # The first write comes soon after the first frame (under 100 ms
            # here, more on a busy machine); spread the kills around it.
            time.sleep(rng.uniform(0.0, 0.3))
            self.assertEqual(self.desktop.end(proc, signal.SIGKILL), -signal.SIGKILL)

            now = self.stored_vitals()
            self.assertEqual(set(now), {"mood", "energy", "satiety", "intimacy", "updatedAt"},
                             "kill %d" % kill)
            self.assertGreaterEqual(now["updatedAt"], last["updatedAt"],
                                    "kill %d left an older record" % kill)
            for name in ("mood", "energy", "satiety"):
                self.assertLessEqual(now[name], last[name], "kill %d: %s" % (kill, name))
            newer += now["updatedAt"] > last["updatedAt"]
            last = now
            self.assertEqual([f for f in os.listdir(self.folder) if ".corrupt-" in f], [],
                             "the store was set aside as damaged")
        print("%d of %d kills came after a write" % (newer, KILLS), file=sys.stderr)
        self.assertGreater(newer, 0, "no kill came after a write")

        # An ordinary run carries on from the last record and ends cleanly.
        proc = self.desktop.launch([BINARY])
        self.desktop.find_window(proc.pid, timeout=20)
        wait_until(lambda: self.stored_vitals()["updatedAt"] > last["updatedAt"], 5.0,
                   "vitals stored by the ordinary run")
        self.assertEqual(self.desktop.end(proc), 0)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
