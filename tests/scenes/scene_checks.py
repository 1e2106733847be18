#!/usr/bin/env python3
"""Runs velk-screenshot's checks over every registered scene.

  scene_checks.py TOOL live    each scene switched live (dark to light and
                               German, light to dark and English, dark to a
                               skin of another accent) must match the scene
                               drawn fresh in the new skin and language
  scene_checks.py TOOL texts   each scene in the 13 languages, 420 and 1280
                               px wide: no text cut without an ellipsis, no
                               texts overlapping, Arabic mirrored
  scene_checks.py TOOL contrast each scene in the dark and the light skin,
                               420 and 1280 px wide: no text barely seen
                               against what is drawn under it
  scene_checks.py TOOL escape  each scene, and each state of it that opens
                               one layer over another (ESCAPE_STATES): every
                               Escape closes the top layer and nothing under it

Prints every scene that fails with what differs. The scenes whose faults
are known and not mended yet are listed in known_live.txt and known_texts.txt
beside this script: the check fails on any other scene that fails. A listed
scene that passes is named (mended: take it off the list) without failing
the check, since some listed faults show on some drawings only. A name
marked "?" (a scene that plays a video in real time, whose frames differ
from one drawing to the next) may pass or fail. --write-known
writes the list of what fails now.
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


# States that open a layer over another, checked besides each scene's own.
ESCAPE_STATES = {
    "members-sheet": ["ban", "roles-picker"],
}


def escape(tool, scene, folder, env):
    faults = []
    for state in [None] + ESCAPE_STATES.get(scene, []):
        command = [tool, scene, "--check-escape"] + (["--state", state] if state else [])
        code, text = run(command, env)
        if code == 5:
            faults += ["%s%s" % ("[%s] " % state if state else "", line)
                       for line in text.splitlines() if line.startswith(scene + " escape: ")]
        elif code != 0:
            faults.append("exit %d: %s" % (code, text.strip()[-2000:]))
    return faults


def contrast(tool, scene, folder, env):
    faults = []
    for skin in ("dark", "light"):
        code, text = run([tool, scene, "--skin", skin, "--lang", "en", "--check-contrast", "--widths", "420,1280"], env)
        if code == 6:
            faults += [line for line in text.splitlines() if line.startswith(scene + " ")]
        elif code != 0:
            faults.append("exit %d: %s" % (code, text.strip()[-2000:]))
    return faults


def known(check):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "known_%s.txt" % check)
    if not os.path.exists(path):
        return path, []
    with open(path) as f:
        names = [line.split("#")[0].strip() for line in f if line.split("#")[0].strip()]
    return path, names


def main():
    args = [a for a in sys.argv[1:] if a != "--write-known"]
    write = "--write-known" in sys.argv
    tool, check = args[0], args[1]
    only = args[2:]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    folder = tempfile.mkdtemp(prefix="scene-checks-")
    names = [s for s in scenes(tool) if not only or s in only]
    step = {"live": live, "texts": texts, "escape": escape, "contrast": contrast}[check]
    failed = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        futures = {pool.submit(step, tool, name, folder, env): name for name in names}
        for future in concurrent.futures.as_completed(futures):
            faults = future.result()
            if faults:
                failed[futures[future]] = faults
    for name in sorted(failed):
        print("FAIL %s" % name)
        for line in failed[name][:40]:
            print("    " + line)
    print("%d of %d scenes pass the %s check" % (len(names) - len(failed), len(names), check))
    path, listed = known(check)
    if write:
        with open(path, "w") as f:
            f.write("# Scenes that still fail the %s check; mend one, take it off.\n" % check)
            for name in sorted(failed):
                f.write(name + "\n")
        return 0
    either = {n[:-1].strip() for n in listed if n.endswith("?")}
    expected = {n for n in listed if not n.endswith("?")}
    unexpected = sorted(set(failed) - expected - either)
    mended = sorted(n for n in expected - set(failed) if n in names)
    for name in unexpected:
        print("NEW FAULT: %s" % name)
    # A listed scene that passes is only told: some pass or fail from one
    # run to the next (their fault shows on some drawings only), and the
    # check must not fail for a scene that drew well once.
    for name in mended:
        print("MENDED, take it off %s: %s" % (os.path.basename(path), name))
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
