"""Checks that the drawings of a check share one seeded demo world: the first
drawing over it seeds it into VELK_DEMO_WORLD_CACHE and the next ones copy
it; a world older than VELK_DEMO_WORLD_MAX_AGE is seeded anew, another build
of the tool seeds its own, and each drawing's temporary folder is left empty.

  scene_world_cache_test.py TOOL
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = None

# A scene drawn over the demo world.
SCENE = ["notes"]
# Long enough that no world ages during the test unless the test ages it.
MAX_AGE = 3600


class KeptDemoWorld(unittest.TestCase):
    def setUp(self):
        self.cache = tempfile.mkdtemp(prefix="scene-world-test-")
        self.addCleanup(shutil.rmtree, self.cache, True)

    def draw(self, tool=None):
        with tempfile.TemporaryDirectory() as out, tempfile.TemporaryDirectory() as own:
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TMPDIR=own, VELK_DEMO_WORLD_CACHE=self.cache,
                       VELK_DEMO_WORLD_MAX_AGE=str(MAX_AGE))
            # The demo's videos and sounds made once, as the checks make them.
            env.setdefault("VELK_DEMO_MEDIA_CACHE", os.path.join(os.path.dirname(TOOL), "scene-media"))
            if not env.get("XDG_RUNTIME_DIR"):
                # Without the session's runtime folder Qt would make one in TMPDIR.
                env["XDG_RUNTIME_DIR"] = os.path.join(out, "runtime")
                os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
            picture = os.path.join(out, "scene.png")
            done = subprocess.run([tool or TOOL] + SCENE + ["--out", picture], capture_output=True, text=True,
                                  env=env, timeout=240)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertTrue(os.path.exists(picture))
            left = [os.path.relpath(os.path.join(root, name), own)
                    for root, dirs, files in os.walk(own) for name in dirs + files]
            self.assertEqual(sorted(left), [])

    def worlds(self):
        """The kept worlds by name, each with the identity of the file that
        says when it was made: a world seeded again is another file."""
        kept = {}
        for name in os.listdir(self.cache):
            path = os.path.join(self.cache, name)
            if os.path.isdir(path):
                made = os.stat(os.path.join(path, "made"))
                kept[name] = (made.st_dev, made.st_ino, made.st_mtime_ns)
        return kept

    def test_the_drawings_after_the_first_copy_the_world_it_seeded(self):
        self.draw()
        first = self.worlds()
        self.assertEqual(len(first), 1)
        world = os.path.join(self.cache, next(iter(first)))
        # Whole on disk: the store closed (nothing left in a write-ahead log)
        # and the media beside it.
        self.assertTrue(os.path.exists(os.path.join(world, "velk.sqlite")))
        self.assertFalse(os.path.exists(os.path.join(world, "velk.sqlite-wal")))
        self.assertTrue(os.path.exists(os.path.join(world, "demo-accounts.json")))
        self.assertTrue(os.listdir(os.path.join(world, "media")))
        for _ in range(2):
            self.draw()
            self.assertEqual(self.worlds(), first)

    def test_a_world_older_than_the_limit_is_seeded_again_and_the_old_one_goes(self):
        self.draw()
        first = self.worlds()
        self.assertEqual(len(first), 1)
        made = os.path.join(self.cache, next(iter(first)), "made")
        aged = time.time() - 2 * MAX_AGE
        os.utime(made, (aged, aged))
        self.draw()
        second = self.worlds()
        self.assertEqual(len(second), 1)
        self.assertFalse(set(second) & set(first))
        self.draw()
        self.assertEqual(self.worlds(), second)

    def test_another_build_of_the_tool_seeds_a_world_of_its_own(self):
        self.draw()
        first = self.worlds()
        self.assertEqual(len(first), 1)
        with tempfile.TemporaryDirectory() as elsewhere:
            other = os.path.join(elsewhere, os.path.basename(TOOL))
            shutil.copy(TOOL, other)
            # Another file of the tool, as a rebuild leaves it.
            stat = os.stat(TOOL)
            os.utime(other, ns=(stat.st_atime_ns, stat.st_mtime_ns - 10 ** 12))
            data = os.path.join(os.path.dirname(TOOL), "data")
            if os.path.isdir(data):
                os.symlink(data, os.path.join(elsewhere, "data"))
            self.draw(other)
            both = self.worlds()
            self.assertEqual(len(both), 2)
            self.assertEqual({name: both[name] for name in first}, first)
            self.draw()
            self.assertEqual(self.worlds(), both)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
