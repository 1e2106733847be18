"""Checks that velk-screenshot leaves nothing in its temporary folder: the
pictures a scene draws for its views go with the run.

  scene_temp_files_test.py TOOL
"""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = None

# Scenes that draw pictures of their own and hand them to the views by path.
DRAWINGS = [
    ["post-tray"],
    ["live-post-preview"],
    ["studio-story-stage"],
    ["studio-post-stage"],
    ["story-editor-preview"],
    ["story-video-preview"],
    ["theme-backdrop"],
]


class SceneTemporaryFiles(unittest.TestCase):
    def test_a_drawing_leaves_its_temporary_folder_empty(self):
        for drawing in DRAWINGS:
            with self.subTest(drawing=" ".join(drawing)), tempfile.TemporaryDirectory() as out, \
                    tempfile.TemporaryDirectory() as own:
                env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TMPDIR=own)
                if not env.get("XDG_RUNTIME_DIR"):
                    # Without the session's runtime folder Qt would make one in TMPDIR.
                    env["XDG_RUNTIME_DIR"] = os.path.join(out, "runtime")
                    os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
                picture = os.path.join(out, "scene.png")
                done = subprocess.run([TOOL] + drawing + ["--out", picture], capture_output=True, text=True,
                                      env=env, timeout=240)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertTrue(os.path.exists(picture))
                left = [os.path.relpath(os.path.join(root, name), own)
                        for root, dirs, files in os.walk(own) for name in dirs + files]
                self.assertEqual(sorted(left), [])


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()
