"""Checks that a live switch which draws what a fresh drawing does leaves no
pictures behind: the pictures are written only for a switch that differs.

  live_pictures_test.py TOOL
"""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = None


class LivePictures(unittest.TestCase):
    def test_a_matching_switch_writes_no_picture(self):
        with tempfile.TemporaryDirectory() as folder:
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            done = subprocess.run([TOOL, "kit", "--skin", "dark", "--lang", "en", "--live", "light:de,dark:en",
                                   "--out", os.path.join(folder, "kit.png")],
                                  capture_output=True, text=True, env=env, timeout=240)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertEqual(os.listdir(folder), [])

    def test_a_plain_drawing_is_still_written(self):
        with tempfile.TemporaryDirectory() as folder:
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            out = os.path.join(folder, "kit.png")
            done = subprocess.run([TOOL, "kit", "--out", out], capture_output=True, text=True, env=env, timeout=240)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            with open(out, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()
