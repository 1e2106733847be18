#!/usr/bin/env python3
"""Runs velk-screenshot's checks over every registered scene.

  scene_checks.py TOOL live    each scene switched live (dark to light and
                               German, light to dark and English, dark to a
                               skin of another accent) must match the scene
                               drawn fresh in the new skin and language
  scene_checks.py TOOL texts   each scene in the 13 languages, 420 and 1280
                               px wide: no text cut without an ellipsis, no
                               texts overlapping, Arabic mirrored

Prints every scene that fails with what differs and exits 1 when any does.
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

# Drawn in dark and English, then switched one after another: to light and
# German, back to dark and English, to a skin of another accent.
LIVE_SWITCHES = "light:de,dark:en,sakura"


def scenes(tool):
    out = subprocess.run([tool, "--list"], check=True, capture_output=True, text=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def run(command, env):
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=240, env=env)
    except subprocess.TimeoutExpired:
        return 124, "timed out"
    return done.returncode, done.stdout + done.stderr


def live(tool, scene, folder, env):
    picture = os.path.join(folder, scene + ".png")
    code, text = run([tool, scene, "--skin", "dark", "--lang", "en", "--live", LIVE_SWITCHES, "--out", picture], env)
    if code == 3:
        return [line for line in text.splitlines() if line.startswith(scene + ": ")] + [
            "pictures: %s-N.png (switched live) and %s-N-fresh.png" % (picture[:-4], picture[:-4])]
    if code != 0:
        return ["exit %d: %s" % (code, text.strip()[-2000:])]
    return []


def texts(tool, scene, folder, env):
    code, text = run([tool, scene, "--check-texts", "--langs", "all", "--widths", "420,1280"], env)
    if code == 0:
        return []
    if code == 4:
        return [line for line in text.splitlines() if line.startswith(scene + " ")]
    return ["exit %d: %s" % (code, text.strip()[-2000:])]


def main():
    tool, check = sys.argv[1], sys.argv[2]
    only = sys.argv[3:]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    folder = tempfile.mkdtemp(prefix="scene-checks-")
    names = [s for s in scenes(tool) if not only or s in only]
    step = live if check == "live" else texts
    failed = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        futures = {pool.submit(step, tool, name, folder, env): name for name in names}
        for future in concurrent.futures.as_completed(futures):
            faults = future.result()
            if faults:
                failed[futures[future]] = faults
    for name in sorted(failed):
        print("FAIL %s" % name)
        for line in failed[name]:
            print("    " + line)
    print("%d of %d scenes pass the %s check" % (len(names) - len(failed), len(names), check))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
