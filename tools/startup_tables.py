#!/usr/bin/env python3
"""Writes the linker script that puts the read-only tables of the start
order's functions together in front of the program's .rodata:

    tools/startup_tables.py runner/startup_order.txt build/runner/startup_tables.ld

The symbol ordering places the tables that have a symbol of their own; the
jump tables the compiler makes for a function's switch have none, and lie
in a section named after their function, so they are placed here by that
name; its constant locals and switch lookup tables, which have neither, all
go here (a few kilobytes).
Scattered among the tables the start never reads, each one read maps the
64 KB around it.
"""
import sys


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    order, output = sys.argv[1:]
    with open(order, encoding="utf-8") as f:
        names = [line.strip() for line in f if line.strip() and not line.startswith("(")]
    # One list of plain names: the linker matches a section against it
    # quickly, where a pattern a name (".rodata.<name>.*") costs it seconds.
    # The start's own tables named in the list go here too, in the order's
    # order (the symbol ordering sorts this list as it sorts .rodata).
    lines = ["/* Made by tools/startup_tables.py from the start order: do not edit. */",
             "SECTIONS", "{", "  .rodata.start : {", "    *("]
    lines += ["      .rodata.%s" % name for name in names]
    # Constants the compiler made for a function's locals and switches,
    # named by number, not by their function: a few kilobytes in the whole
    # program, so all of them.
    lines += ["    )", "    *(.rodata..Lconstinit .rodata..Lconstinit.* .rodata..Lswitch.table.*)", "  }"]
    # The protocol's encoded descriptors, read whole the first time a message
    # asks for its descriptor (cmake/ProtoFirstUse.cmake; once they were read
    # at every start), between the start's tables and the literals rather
    # than among the unwind tables, which the 64 KB around them then brought
    # in too.
    lines += ["  protodesc_cold : { *(protodesc_cold) }", "}", "INSERT BEFORE .rodata;", ""]
    text = "\n".join(lines)
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
