#!/usr/bin/env python3
"""Writes the list of the program's own functions that run before its
sign-in screen and its chat list are drawn, one mangled name a line, for the
linker to place together at the front of the program's code
(runner/startup_order.txt).

The first touch of a code page maps its neighbours too, so functions that
the start uses, scattered over the whole program, page in most of it. With
them together, the start maps only its own share.

    tools/startup_order.py build/runner/kestu build/bench/bench_startup runner/startup_order.txt

It lets bench_startup start the program (a fresh start to the sign-in
screen, a second start with a stored account to its chat list of 200 chats)
with every start run under callgrind (valgrind), and takes every function of
the program that ran in any of them. The program must have its symbol table
(the lld link keeps it).
"""
import glob
import os
import subprocess
import sys
import tempfile


def startup_functions(program, bench, folder):
    wrapper = os.path.join(folder, "under-callgrind")
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\nexec valgrind --tool=callgrind --demangle=no --compress-strings=no "
                "--compress-pos=no --callgrind-out-file=%s/callgrind.%%p %s \"$@\"\n" % (folder, program))
    os.chmod(wrapper, 0o755)
    subprocess.run([bench, wrapper], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)
    wanted = os.path.realpath(program)
    names = set()
    for dump in glob.glob(os.path.join(folder, "callgrind.*")):
        current = None
        with open(dump, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                if line.startswith("ob="):
                    current = os.path.realpath(line[3:].strip())
                elif line.startswith("fn=") and current == wanted:
                    name = line[3:].strip()
                    # Addresses stand for code without a symbol: nothing to order.
                    if not name.startswith("0x"):
                        names.add(name)
    return names


def without_debug_info(program, folder):
    """A copy of the program without its debug information, which valgrind
    cannot read when clang wrote it in DWARF 5; the symbol table stays."""
    copy = os.path.join(folder, os.path.basename(program))
    subprocess.run(["objcopy", "--strip-debug", program, copy], check=True)
    return copy


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    program, bench, output = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="startup-order-") as folder:
        copy = without_debug_info(os.path.abspath(program), folder)
        names = startup_functions(copy, os.path.abspath(bench), folder)
    if len(names) < 100:
        raise SystemExit("startup_order: only %d functions found; is the symbol table there?" % len(names))
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(sorted(names)) + "\n")
    print("startup_order: %d functions written to %s" % (len(names), output))


if __name__ == "__main__":
    main()
