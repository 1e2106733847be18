#!/usr/bin/env python3
"""Runs velk-screenshot's checks over every registered scene and state.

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
  scene_checks.py TOOL list    what the checks draw, one drawing a line

A scene is drawn in its default state and once in every state its
description lists ("--state a|b", "--state key=x|y"), one state at a time.
A state costs less than the default: one live switch (to light and German,
skin and language at once) and the texts in English, German (the longest)
and Arabic (mirrored), at both widths. Every drawing of every language at
every switch would take about three times as long again.
--shard K/N draws the K-th of N shares of the drawings (1-based), so that
CTest spreads the drawings over the cores it has; --jobs N draws N at once.
The shares are cut by what each drawing cost when last measured
(costs_CHECK.txt beside this script; a few drawings wait tens of seconds),
so that the shards cost alike, and each shard starts its costliest first.
--times FILE writes every drawing's processor and wall seconds to FILE, the
costliest first, keeping what FILE held of the drawings not drawn: run each
shard with --times costs_CHECK.txt to measure the costs again. Further
arguments name the scenes to draw.

The drawings over the demo world copy one seeded world kept beside the tool
(scene-world, VELK_DEMO_WORLD_CACHE) instead of each seeding its own; it is
seeded again once two minutes old, or by another build of the tool.

Prints every drawing that fails with what differs. The faults known and not
mended yet are listed in known_live.txt and known_texts.txt beside this
script, by scene (every state of it) or by drawing ("scene --state x"): the
check fails on any other drawing that fails. A listed drawing that passes is
named (mended: take it off the list) without failing the check, since some
listed faults show on some drawings only. A name marked "?" (a scene that
plays a video in real time, whose frames differ from one drawing to the
next) may pass or fail. --write-known writes the list of what fails now.
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# Drawn in dark and English, then switched one after another: to light and
# German, back to dark and English, to a skin of another accent.
LIVE_SWITCHES = "light:de,dark:en,sakura"
# What a listed state is drawn with: the first switch, and three languages.
STATE_SWITCHES = "light:de"
STATE_LANGS = "en,de,ar"

_WORD = r"[A-Za-z][\w-]*"
_VALUE = r"[\w.-]+"
_CHOICES = re.compile(r"^(%s)=(%s(?:\|%s)*)$" % (_WORD, _VALUE, _VALUE))
_BARE = re.compile(r"^%s(?:\|%s)*$" % (_WORD, _WORD))
_RANGE = re.compile(r"^(\d+)\.\.(\d+)$")
# Placeholders a description uses for "any value": nothing to draw.
_PLACEHOLDER = re.compile(r"^(\.\.\.|N|<.*>)$")


def _values(text):
    out = []
    for value in text.split("|"):
        span = _RANGE.match(value)
        if span:
            out += [str(n) for n in range(int(span.group(1)), int(span.group(2)) + 1)]
        elif value and not _PLACEHOLDER.match(value):
            out.append(value)
    return out


def listed_states(description):
    """The states a scene's description lists, as (key, value) pairs in order.

    After each "--state", up to the end of its clause (";", ")" or the next
    "--state"): "key=a|b" is key=a and key=b, "a|b" the bare states a and b
    (the tool takes "--state a" as a=1), "1..4" a range; words after a comma
    joined by "or" ("set=defaults, many or built") are further values of the
    group before them. Other words are prose.
    """
    states = []
    for clause in re.split(r"--state\b", description)[1:]:
        clause = re.split(r"[;()]|--", clause, maxsplit=1)[0]
        key = None  # the key of the last group, None for bare states
        for part_no, part in enumerate(clause.split(",")):
            raw = part.split()
            if part_no > 0 and raw[:1] == ["and"]:
                raw = raw[1:]
            words = [w if w.endswith("...") else w.rstrip(":.") for w in raw]
            endings = [w[len(v):] for w, v in zip(raw, words)]
            if not words:
                continue
            if part_no > 0:
                # "many or built": further values of the group before.
                joined = " ".join(words)
                if re.fullmatch(r"%s( or %s)+" % (_WORD, _WORD), joined):
                    for value in words[::2]:
                        states.append((key, value) if key else (value, "1"))
                    continue
            for i, word in enumerate(words):
                choices = _CHOICES.match(word)
                if choices:
                    key = choices.group(1)
                    states += [(key, value) for value in _values(choices.group(2))]
                elif "=" in word:
                    key = word.split("=")[0]  # a placeholder value: nothing to draw
                elif _BARE.match(word) and ("|" in word or (i == 0 and (len(words) == 1 or endings[0] == ":"))):
                    # "a|b", or one word alone in its group or before a colon
                    key = None
                    states += [(name, "1") for name in word.split("|")]
    seen = set()
    unique = []
    for state in states:
        if state not in seen:
            seen.add(state)
            unique.append(state)
    return unique


def drawing_name(scene, state):
    if state is None:
        return scene
    key, value = state
    return "%s --state %s" % (scene, key if value == "1" else "%s=%s" % (key, value))


def drawings(tool):
    """(name, scene, state or None) for every drawing, in a fixed order."""
    out = subprocess.run([tool, "--list"], check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        if not line.strip():
            continue
        scene, _, description = line.strip().partition(" ")
        found.append((scene, None))
        found += [(scene, state) for state in listed_states(description)]
    return [(drawing_name(scene, state), scene, state) for scene, state in found]


def shard_of(every, index, count, costs=None, walls=None):
    """The drawings of shard `index` of `count` (1-based), the costliest
    first. `costs` (seconds by drawing name, from an earlier run) share them
    out so that the shards cost alike: each drawing, the longest first, goes
    to the shard it lengthens least past the even share, of those the one
    that ends first; one not measured costs what the middle drawing measured
    does. A shard ends no sooner than its longest drawing (`walls`, seconds by
    name): the shard of a drawing that waits longer than the even share fills
    its wait with others. Without costs that is
    every count-th one, so that a scene's states, drawn one after another in
    the list, fall into different shards and no shard holds all the states of
    a slow scene. A shard draws its longest first: it must not end on one
    long drawing while its other workers stand idle."""
    costs = costs or {}
    walls = walls or {}
    known = sorted(costs[name] for name, _, _ in every if name in costs)
    middle = known[len(known) // 2] if known else 1.0
    cost = [costs.get(name, middle) for name, _, _ in every]
    wall = [max(walls.get(name, 0.0), cost[i]) for i, (name, _, _) in enumerate(every)]
    order = sorted(range(len(every)), key=lambda i: (-wall[i], -cost[i]))  # stable: ties keep the list's order
    level = sum(cost) / count  # where every shard would end, shared out evenly
    sums = [0.0] * count
    longest = [0.0] * count
    shards = [[] for _ in range(count)]
    for i in order:
        ends = [max(sums[k] + cost[i], longest[k], wall[i]) for k in range(count)]
        # Lengthening a shard up to the level costs nothing; of the shards it
        # lengthens least, the one that ends first.
        k = min(range(count), key=lambda k: (max(ends[k], level) - max(sums[k], longest[k], level), ends[k]))
        shards[k].append(every[i])
        sums[k] += cost[i]
        longest[k] = max(longest[k], wall[i])
    return shards[index - 1]


def read_times(path):
    """(processor, wall) seconds by drawing, from a file --times wrote; none
    when the file is missing."""
    times = {}
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                fields = line.split("#")[0].split(None, 2)
                if len(fields) == 3:
                    times[fields[2].strip()] = (float(fields[0]), float(fields[1]))
    return times


def read_costs(path, jobs):
    """What each drawing costs its shard, in seconds: its processor (on two
    cores two shards have about one core each) and its waits shared by the
    shard's `jobs` workers."""
    return {name: cpu + max(0.0, wall - cpu) / jobs for name, (cpu, wall) in read_times(path).items()}


def costs_file(check):
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "costs_%s.txt" % check)


# With --times: (drawing, seconds of wall, seconds of processor) of every
# process a drawing ran, added up by drawing.
_times = {}
_times_lock = threading.Lock()
_drawing = threading.local()


# The exit of a drawing that ended on its own but left files in its
# temporary folder.
LEFT_FILES = 7


def left_in(folder):
    """What a drawing left in its temporary folder, paths relative to it."""
    left = []
    for root, dirs, files in os.walk(folder):
        for entry in sorted(dirs + files):
            left.append(os.path.relpath(os.path.join(root, entry), folder))
    return sorted(left)


def run(command, env):
    """Runs one drawing with a temporary folder (TMPDIR) of its own: a check
    draws thousands of times, and what each drawing left there would pile up
    on the disk. A drawing that ends (passing or finding faults) and leaves
    anything there fails with LEFT_FILES; one that timed out may leave files."""
    base = tempfile.mkdtemp(prefix="scene-drawing-")
    own = os.path.join(base, "tmp")
    os.mkdir(own)
    drawing = dict(env, TMPDIR=own)
    if not env.get("XDG_RUNTIME_DIR"):
        # Without the session's runtime folder Qt would make one in TMPDIR.
        runtime = os.path.join(base, "runtime")
        os.mkdir(runtime, 0o700)
        drawing["XDG_RUNTIME_DIR"] = runtime
    try:
        code, text = _run_timed(command, drawing)
        if code == 124:
            return code, text
        left = left_in(own)
        if left:
            return LEFT_FILES, "left in its temporary folder: %s\n%s" % (", ".join(left[:20]), text[-1000:])
        return code, text
    finally:
        shutil.rmtree(base, ignore_errors=True)


def _run_timed(command, env):
    began = time.monotonic()
    with tempfile.TemporaryFile() as output:
        child = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT, env=env)
        timed_out = []
        killer = threading.Timer(240, lambda: (timed_out.append(True), child.kill()))
        killer.start()
        try:
            # wait4, not wait: the processor this child used, and only its.
            _, status, usage = os.wait4(child.pid, 0)
        finally:
            killer.cancel()
        child.returncode = os.waitstatus_to_exitcode(status)
        name = getattr(_drawing, "name", None)
        if name is not None:
            with _times_lock:
                wall, cpu = _times.get(name, (0.0, 0.0))
                _times[name] = (wall + time.monotonic() - began, cpu + usage.ru_utime + usage.ru_stime)
        if timed_out:
            return 124, "timed out"
        output.seek(0)
        return child.returncode, output.read().decode("utf-8", "replace")


def timed(step, tool, name, *rest):
    _drawing.name = name
    try:
        return step(tool, name, *rest)
    finally:
        _drawing.name = None


def write_times(path):
    """Every drawing's processor and wall seconds, the costliest first; the
    drawings a file already names and this run did not draw are kept, so
    that one file gathers the runs of every shard."""
    kept = {name: (wall, cpu) for name, (cpu, wall) in read_times(path).items()}
    kept.update(_times)
    with open(path, "w") as f:
        f.write("# processor (user+system) s, wall s, drawing; written by scene_checks.py --times\n")
        for name, (wall, cpu) in sorted(kept.items(), key=lambda item: (-item[1][1], item[0])):
            f.write("%.2f %.2f %s\n" % (cpu, wall, name))


def state_args(state):
    if state is None:
        return []
    key, value = state
    return ["--state", "%s=%s" % (key, value)]


def live(tool, name, scene, state, folder, env):
    stem = re.sub(r"[^\w.-]+", "_", name)
    picture = os.path.join(folder, stem + ".png")
    switches = LIVE_SWITCHES if state is None else STATE_SWITCHES
    code, text = run([tool, scene, "--skin", "dark", "--lang", "en", "--live", switches, "--out", picture]
                     + state_args(state), env)
    if code == 3:
        stem = picture[:-4] + ("-N" if "," in switches else "")
        return [line for line in text.splitlines() if line.startswith(scene + ": ")] + [
            "pictures: %s.png (switched live) and %s-fresh.png" % (stem, stem)]
    if code != 0:
        return ["exit %d: %s" % (code, text.strip()[-2000:])]
    drop_pictures(folder, os.path.basename(picture)[:-4])
    return []


def drop_pictures(folder, stem):
    """Deletes one drawing's pictures: a check draws hundreds of them, and
    only those of a drawing that failed are worth keeping on the disk."""
    mine = re.compile(re.escape(stem) + r"(-\d+)?(-fresh)?\.png")
    for entry in os.listdir(folder):
        if mine.fullmatch(entry):
            os.remove(os.path.join(folder, entry))


def texts(tool, name, scene, state, folder, env):
    langs = "all" if state is None else STATE_LANGS
    code, text = run([tool, scene, "--check-texts", "--langs", langs, "--widths", "420,1280"] + state_args(state), env)
    if code == 0:
        return []
    if code == 4:
        return [line for line in text.splitlines() if line.startswith(scene + " ")]
    return ["exit %d: %s" % (code, text.strip()[-2000:])]


# States that open a layer over another, checked besides each scene's own.
ESCAPE_STATES = {
    "members-sheet": ["ban", "roles-picker"],
}


def escape(tool, name, scene, state, folder, env):
    if state is not None:
        return []  # the states that open a layer over another are its own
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


def contrast(tool, name, scene, state, folder, env):
    if state is not None:
        return []  # each scene as it opens, in both skins
    faults = []
    for skin in ("dark", "light"):
        code, text = run([tool, scene, "--skin", skin, "--lang", "en", "--check-contrast", "--widths", "420,1280"], env)
        if code == 6:
            faults += [line for line in text.splitlines() if line.startswith(scene + " ")]
        elif code != 0:
            faults.append("exit %d: %s" % (code, text.strip()[-2000:]))
    return faults


def pictures_folder(tool):
    """A new folder for one run's pictures, in the build beside the tool:
    the system's temporary folder is shared with every other program on the
    machine, and one that sweeps its own leftovers there took a running
    check's folder with it."""
    return tempfile.mkdtemp(prefix="scene-checks-", dir=os.path.dirname(os.path.abspath(tool)))


def known(check):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "known_%s.txt" % check)
    if not os.path.exists(path):
        return path, []
    with open(path) as f:
        names = [line.split("#")[0].strip() for line in f if line.split("#")[0].strip()]
    return path, names


def listed_for(name, scene, entries):
    """Whether a drawing is on a known list: by its own name or its scene's."""
    return name in entries or scene in entries


def option(args, flag, default):
    if flag in args:
        i = args.index(flag)
        value = args[i + 1]
        del args[i:i + 2]
        return value
    return default


def main():
    args = sys.argv[1:]
    write = "--write-known" in args
    args = [a for a in args if a != "--write-known"]
    shard = option(args, "--shard", "1/1")
    jobs = int(option(args, "--jobs", "1"))
    times = option(args, "--times", None)
    tool, check = args[0], args[1]
    only = args[2:]
    every = [d for d in drawings(tool) if not only or d[1] in only]
    if check == "list":
        for name, _, _ in every:
            print(name)
        return 0
    index, count = (int(n) for n in shard.split("/"))
    if write and count != 1:
        print("--write-known wants every drawing: leave out --shard", file=sys.stderr)
        return 2
    mine = shard_of(every, index, count, read_costs(costs_file(check), jobs),
                    {name: wall for name, (_, wall) in read_times(costs_file(check)).items()})
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    # The demo world's videos and sounds are made by ffmpeg once for all the
    # drawings and shards, not again in every process that seeds the world.
    env.setdefault("VELK_DEMO_MEDIA_CACHE", os.path.join(os.path.dirname(os.path.abspath(tool)), "scene-media"))
    # The demo world itself is seeded once for a while and copied by each
    # drawing that draws over it (an empty value: every drawing seeds its own).
    env.setdefault("VELK_DEMO_WORLD_CACHE", os.path.join(os.path.dirname(os.path.abspath(tool)), "scene-world"))
    folder = pictures_folder(tool)
    step = {"live": live, "texts": texts, "escape": escape, "contrast": contrast}[check]
    failed = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(timed, step, tool, name, scene, state, folder, env): (name, scene)
                   for name, scene, state in mine}
        for future in concurrent.futures.as_completed(futures):
            faults = future.result()
            if faults:
                failed[futures[future][0]] = faults
    for name in sorted(failed):
        print("FAIL %s" % name)
        for line in failed[name][:40]:
            print("    " + line)
    print("%d of %d drawings pass the %s check" % (len(mine) - len(failed), len(mine), check))
    if times:
        write_times(times)
    path, listed = known(check)
    if write:
        with open(path, "w") as f:
            f.write("# Drawings that still fail the %s check; mend one, take it off.\n" % check)
            for name in sorted(failed):
                f.write(name + "\n")
        return 0
    either = {n[:-1].strip() for n in listed if n.endswith("?")}
    expected = {n for n in listed if not n.endswith("?")}
    scene_of = {name: scene for name, scene, _ in mine}
    unexpected = sorted(n for n in failed if not listed_for(n, scene_of[n], expected | either))
    mended = sorted(n for n in scene_of if n not in failed and listed_for(n, scene_of[n], expected))
    for name in unexpected:
        print("NEW FAULT: %s" % name)
    # A listed drawing that passes is only told: some pass or fail from one
    # run to the next (their fault shows on some drawings only), and the
    # check must not fail for a drawing that came out well once.
    for name in mended:
        print("MENDED, take it off %s: %s" % (os.path.basename(path), name))
    if unexpected:
        for name in failed:
            if name not in unexpected:
                drop_pictures(folder, re.sub(r"[^\w.-]+", "_", name))
        if os.listdir(folder):
            print("pictures of the new faults: %s" % folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)
    else:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
