#!/usr/bin/env python3
"""Writes the list of the program's own functions that run before its
sign-in screen and its chat list are drawn, and of its read-only data that
the start reads, one mangled name a line, for the linker to place together
at the front of the program's code and of its read-only data
(runner/startup_order.txt).

The first touch of a page of the program maps its neighbours too, so
functions and tables that the start uses, scattered over the whole program,
page in most of it. With them together, the start maps only its own share.

    tools/startup_order.py build/runner/kestu build/bench/bench_startup runner/startup_order.txt

With --data-only it keeps the functions of the order file as they are and
makes only its data part again (the traced starts take a minute; callgrind's
take many).

It lets bench_startup start the program (a fresh start to the sign-in
screen, a second start with a stored account to its chat list of 200 chats)
with every start run under callgrind (valgrind), and takes every function of
the program that ran in any of them. Then it lets bench_startup start it
again with tools/start_data_trace.c preloaded, which notes every byte of
.rodata the starts read, and takes every data symbol those bytes lie in.
The program must have its symbol table (the lld link keeps it).
"""
import bisect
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


def rodata_section(program):
    """The address and size of the program's .rodata, with the start's
    tables in front of it (.rodata.start, tools/startup_tables.py)."""
    out = subprocess.run(["readelf", "-SW", program], check=True, capture_output=True, text=True).stdout
    spans = []
    for line in out.splitlines():
        words = line.replace("[ ", "[").split()
        if len(words) > 5 and words[1] in (".rodata", ".rodata.start"):
            spans.append((int(words[3], 16), int(words[3], 16) + int(words[5], 16)))
    if not spans:
        raise SystemExit("startup_order: %s has no .rodata" % program)
    start = min(s[0] for s in spans)
    return start, max(s[1] for s in spans) - start


def startup_data(program, bench, folder):
    """The data symbols in .rodata that the starts read, with their sizes."""
    here = os.path.dirname(os.path.abspath(__file__))
    tracer = os.path.join(folder, "start_data_trace.so")
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", tracer, os.path.join(here, "start_data_trace.c")],
                   check=True)
    wrapper = os.path.join(folder, "under-trace")
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\nKESTU_DATA_TRACE_OUT=%s/read KESTU_DATA_TRACE_PROGRAM=%s LD_PRELOAD=%s exec %s \"$@\"\n"
                % (folder, program, tracer, program))
    os.chmod(wrapper, 0o755)
    subprocess.run([bench, wrapper], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)
    start, size = rodata_section(program)
    read = set()
    for dump in glob.glob(os.path.join(folder, "read.*")):
        with open(dump, encoding="utf-8") as lines:
            read.update(start + int(line, 16) for line in lines if line.strip())
    if not read:
        raise SystemExit("startup_order: the traced starts read no .rodata; did they run?")
    symbols = []
    out = subprocess.run(["nm", "-S", "--defined-only", program], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        words = line.split()
        if len(words) == 4 and words[2] in "rRvV":
            at, length = int(words[0], 16), int(words[1], 16)
            if start <= at < start + size and length > 0:
                symbols.append((at, at + length, words[3]))
    symbols.sort()
    names, outside = {}, 0
    ends = [s[0] for s in symbols]
    for at in sorted(read):
        i = bisect.bisect_right(ends, at) - 1
        # An 8-byte slot that begins before a symbol may still reach into it.
        hit = [s for s in symbols[max(i, 0):i + 3] if s[0] < at + 8 and at < s[1]]
        if hit:
            names.update((s[2], s[1] - s[0]) for s in hit)
        else:
            outside += 1
    print("startup_order: %d slots of .rodata read, %d outside any data symbol (literals, jump tables)"
          % (len(read), outside))
    return names


def kept_functions(program, order):
    """The names of the order file `order` that are not data in the program."""
    out = subprocess.run(["nm", "--defined-only", program], check=True, capture_output=True, text=True).stdout
    data = {line.split()[2] for line in out.splitlines() if len(line.split()) == 3 and line.split()[1] in "rRdDbBvV"}
    with open(order, encoding="utf-8") as f:
        return [name for name in (line.strip() for line in f) if name and name not in data]


def without_debug_info(program, folder):
    """A copy of the program without its debug information, which valgrind
    cannot read when clang wrote it in DWARF 5; the symbol table stays."""
    copy = os.path.join(folder, os.path.basename(program))
    subprocess.run(["objcopy", "--strip-debug", program, copy], check=True)
    return copy


def main():
    arguments = sys.argv[1:]
    data_only = "--data-only" in arguments
    arguments = [a for a in arguments if a != "--data-only"]
    if len(arguments) != 3:
        raise SystemExit(__doc__)
    program, bench, output = arguments
    with tempfile.TemporaryDirectory(prefix="startup-order-") as folder:
        copy = without_debug_info(os.path.abspath(program), folder)
        if data_only:
            names = set(kept_functions(copy, output))
        else:
            names = startup_functions(copy, os.path.abspath(bench), folder)
        if len(names) < 100:
            raise SystemExit("startup_order: only %d functions found; is the symbol table there?" % len(names))
        read = startup_data(copy, os.path.abspath(bench), folder)
    # The small tables first: a large one read only at its head (the text
    # catalogue, English first) ends the read ones rather than parting them.
    data = sorted((name for name in read if name not in names), key=lambda name: (read[name], name))
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(sorted(names) + data) + "\n")
    print("startup_order: %d functions and %d data symbols written to %s" % (len(names), len(data), output))


if __name__ == "__main__":
    main()
