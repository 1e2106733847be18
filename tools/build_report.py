#!/usr/bin/env python3
"""The slowest translation units and targets of the last build, from .ninja_log.

    tools/build_report.py [build-folder] [--top N]

Ninja appends one line per step it ran (start and end in milliseconds); a step
run again replaces its earlier line. Translation units are object files; a
target's time is the sum of its objects plus its own link or archive step, so
a slow file shows in both lists. Times are wall-clock per step: on a loaded
machine they grow together, so read them against each other.
"""

import argparse
import os
import re
import sys

_OBJ_DIR = re.compile(r"CMakeFiles/([^/]+)\.dir/|([^/]+)_autogen/")
_ARTIFACT = re.compile(r"(?:^|/)(?:lib)?([^/]+?)(?:\.a|\.so(?:\.[\d.]+)?)?$")


def read_log(path):
    """Returns {output: milliseconds} for the latest run of each step."""
    steps = {}
    with open(path, encoding="utf-8") as log:
        header = log.readline()
        if not header.startswith("# ninja log v"):
            raise ValueError(f"{path}: not a ninja log")
        for line in log:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 5:
                continue
            start, end, _mtime, output, _hash = fields
            # A new build restarts the clock; a later line for the same
            # output is always the newer run.
            steps[output] = int(end) - int(start)
    return steps


def target_of(output):
    match = _OBJ_DIR.search(output)
    if match:
        return match.group(1) or match.group(2)
    match = _ARTIFACT.search(output)
    return match.group(1) if match else output


def is_object(output):
    return output.endswith((".o", ".obj", ".gch", ".pch"))


def report(steps, top):
    objects = sorted(((ms, out) for out, ms in steps.items() if is_object(out)), reverse=True)
    targets = {}
    for out, ms in steps.items():
        if is_object(out) or out.endswith((".o", ".a", ".so")) or "." not in os.path.basename(out):
            name = target_of(out)
            targets[name] = targets.get(name, 0) + ms
    ranked = sorted(((ms, name) for name, ms in targets.items()), reverse=True)

    lines = [f"{len(objects)} translation units, {sum(ms for ms, _ in objects) / 1000:.0f} s of compile time",
             "", f"slowest {top} translation units (s):"]
    lines += [f"{ms / 1000:8.1f}  {out}" for ms, out in objects[:top]]
    lines += ["", f"slowest {top} targets (compile + link, s):"]
    lines += [f"{ms / 1000:8.1f}  {name}" for ms, name in ranked[:top]]
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build", help="the build folder (default: build)")
    parser.add_argument("--top", type=int, default=20, help="how many of each to list (default: 20)")
    args = parser.parse_args(argv)
    path = os.path.join(args.build, ".ninja_log")
    try:
        steps = read_log(path)
    except (OSError, ValueError) as error:
        print(f"build_report: {error}", file=sys.stderr)
        return 1
    print(report(steps, args.top))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
