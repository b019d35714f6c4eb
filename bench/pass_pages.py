#!/usr/bin/env python3
"""The pages of code that a lone byte's pass runs through: Quern under gdb, stepped one
instruction at a time from the return of the read that brings a byte after a quiet time to
the write of its frame to the terminal; then the pages of each mapping that those
instructions lie in, and the program's functions in the order the pass first enters them.

    bench/pass_pages.py --quern build-bench/src/quern --view cells
    bench/pass_pages.py --quern build-bench/src/quern --placement   # for src/code_placement.ld

After a quiet time every page of code that the pass touches costs a miss of the TLB, which on
a virtual machine takes microseconds: src/code_placement.ld puts the functions listed here
together. --placement prints them as that script's input sections, every view's at once,
and then the functions that a run enters in its first minute (from the program's first
instruction through the session's first byte, a stream and the minute's change, found with a
breakpoint on every function), which the script puts right after them: the kernel maps a program's code 64 KiB around each page a start
touches, so the fewer such stretches a start runs through, the less of the program is
resident in every instance. Needs gdb; the time of day is stepped over (its vDSO loop does
not end under single steps)."""

import argparse
import bisect
import collections
import os
import re
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no caches in the source tree

import launch  # noqa: E402
import payload  # noqa: E402
import programs  # noqa: E402
import ptys  # noqa: E402

# Runs inside gdb: from TtyLine::take's next call (the sleeping read), every instruction's
# address to OUT, and "syscall N" before each system call, until a write to the terminal.
GDB_SCRIPT = r'''
import gdb, os, re
out = open(os.environ["PASS_OUT"], "w")
terminal_fds = {int(fd) for fd in os.environ["PASS_TERMINAL_FDS"].split(",")}
gdb.execute("set pagination off")
gdb.execute("break quern::TtyLine::take")
open(os.environ["PASS_OUT"] + ".maps", "w").write(
    open("/proc/%d/maps" % gdb.selected_inferior().pid).read())
open(os.environ["PASS_READY"], "w").close()
gdb.execute("continue")
for _ in range(500000):
    pc = int(gdb.parse_and_eval("$pc"))
    instruction = gdb.execute("x/i $pc", to_string=True)
    if re.search(r"<[^>+]*clock_gettime[+>]", instruction):
        back = int(gdb.parse_and_eval("*(unsigned long*)$rsp"))
        gdb.execute("tbreak *%d" % back, to_string=True)
        gdb.execute("continue", to_string=True)
        continue
    out.write("%x\n" % pc)
    if "syscall" in instruction:
        number = int(gdb.parse_and_eval("$rax"))
        out.write("syscall %d\n" % number)
        if number == 1 and int(gdb.parse_and_eval("$rdi")) in terminal_fds:
            break
    gdb.execute("stepi", to_string=True)
out.close()
gdb.execute("detach")
'''


# Runs inside gdb around the whole program: a breakpoint on each of its functions (their
# offsets in START_FUNCTIONS), each deleted once hit, the offsets hit written to START_OUT in
# that order, until the program ends.
START_SCRIPT = r"""
import gdb, os
gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("handle all nostop noprint pass", to_string=True)
# gdb's own size and the script's files, which the program would see
for name in ("LINES", "COLUMNS", "START_SCRIPT", "START_FUNCTIONS", "START_OUT"):
    gdb.execute("unset environment " + name)
gdb.execute("starti", to_string=True)
program = os.path.realpath(gdb.current_progspace().filename)
pid = gdb.selected_inferior().pid
base = min(int(line.split("-")[0], 16) for line in open("/proc/%d/maps" % pid)
           if line.split()[-1] == program)
points = {}
for line in open(os.environ["START_FUNCTIONS"]):
    offset = int(line, 16)
    points[offset] = gdb.Breakpoint("*%d" % (base + offset), internal=True)
out = open(os.environ["START_OUT"], "w")
while gdb.selected_inferior().pid != 0:
    gdb.execute("continue", to_string=True)
    if gdb.selected_inferior().pid == 0:
        break
    offset = int(gdb.parse_and_eval("$pc")) - base
    if offset in points:
        points.pop(offset).delete()
        out.write("%x\n" % offset)
        out.flush()
"""


class UnderGdb(programs.QuernView):
    """The view's program as the benchmarks start it, run by gdb with the start script, whose
    files the environment names (and the program's unnames)."""

    def __init__(self, binary, view, files):
        super().__init__(binary, view)
        self.files = files

    def argv(self, line_path):
        return ["gdb", "-q", "-batch", "-nx", "-x", self.files["START_SCRIPT"], "--args"] + \
            super().argv(line_path)

    def env(self, line_path):
        return self.files


def trace_start(binary, view, root):
    """The program's functions that a run in the view enters, in that order: its start, the
    session's first byte, a stream of lines, and the next change of the minute (its marker,
    the capture's sync): what every monitor runs within its first minute."""
    starts, names = functions_of(binary)
    files = {name: os.path.join(root, file) for name, file in
             (("START_SCRIPT", "start.py"), ("START_FUNCTIONS", "functions.txt"),
              ("START_OUT", "start.txt"))}
    with open(files["START_SCRIPT"], "w") as f:
        f.write(START_SCRIPT)
    with open(files["START_FUNCTIONS"], "w") as f:
        f.write("".join(f"{start:x}\n" for start in sorted(set(starts))))
    with launch.Launch(UnderGdb(binary, view, files), root) as run:
        os.write(run.line.master, b"#")
        time.sleep(2)  # the session's start, under breakpoints
        stream = ptys.Writer(run.line, payload.make(payload.size_for(4)))
        stream.start()
        stream.join(60)
        time.sleep(60 - time.time() % 60 + 2)
        with open(files["START_OUT"]) as f:
            entered = [int(line, 16) for line in f.read().split()]
        run.finish()
    by_start = dict(zip(starts, names))
    return [by_start[offset] for offset in entered if offset in by_start]


def trace_pass(binary, view, root):
    """The addresses of one lone byte's pass, and the process's mappings then."""
    out = os.path.join(root, "pass.txt")
    ready = os.path.join(root, "ready")
    script = os.path.join(root, "pass.py")
    with open(script, "w") as f:
        f.write(GDB_SCRIPT)
    with launch.Launch(programs.QuernView(binary, view), root) as run:
        # The first byte starts the session; the pass traced is a later one's.
        os.write(run.line.master, b"#")
        time.sleep(0.5)
        fd_dir = f"/proc/{run.pid}/fd"
        terminal = os.readlink(os.path.join(fd_dir, "0"))
        terminal_fds = [fd for fd in os.listdir(fd_dir)
                        if os.readlink(os.path.join(fd_dir, fd)) == terminal]
        env = dict(os.environ, PASS_OUT=out, PASS_READY=ready,
                   PASS_TERMINAL_FDS=",".join(terminal_fds))
        gdb = subprocess.Popen(["gdb", "-q", "-batch", "-p", str(run.pid), "-x", script],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not os.path.exists(ready) and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(1)  # gdb continues the program
        # This byte's pass ends in the read that the next one ends: that read is traced.
        os.write(run.line.master, b"#")
        time.sleep(0.5)
        os.write(run.line.master, b"#")
        gdb.wait(600)
        run.finish()
    with open(out) as f:
        lines = f.read().splitlines()
    # From the return of the last read, the line's: nothing else is read before the frame.
    read = max(k for k, line in enumerate(lines) if line == "syscall 0")
    steps = [int(line, 16) for line in lines[read + 1:] if not line.startswith("syscall")]
    mappings = []
    with open(out + ".maps") as f:
        for line in f:
            fields = line.split()
            start, end = (int(x, 16) for x in fields[0].split("-"))
            name = os.path.basename(fields[5]) if len(fields) > 5 else "[anonymous]"
            mappings.append((start, end, int(fields[2], 16), name))
    return steps, mappings


def code_ranges(binary):
    """Where the program's executable sections lie: (start, end) pairs."""
    headers = subprocess.run(["readelf", "-SW", binary], capture_output=True, text=True).stdout
    ranges = []
    for match in re.finditer(r"\]\s+\S+\s+\S+\s+([0-9a-f]+) [0-9a-f]+ ([0-9a-f]+) \S+\s+(\S*X\S*)",
                             headers):
        start = int(match.group(1), 16)
        ranges.append((start, start + int(match.group(2), 16)))
    return ranges


def functions_of(binary):
    """The program's functions: (sorted starts, names), mangled. Weak symbols outside the
    code (markers the compiler leaves) are none."""
    listing = subprocess.run(["nm", "-n", binary], capture_output=True, text=True).stdout
    ranges = code_ranges(binary)
    starts, names = [], []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwW":
            start = int(fields[0], 16)
            if any(low <= start < high for low, high in ranges):
                starts.append(start)
                names.append(fields[2])
    return starts, names


def demangled(names):
    result = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True)
    return result.stdout.splitlines()


def walk(binary, steps, mappings):
    """The pages of each mapping the pass touched, and the program's functions in the order
    it first entered them."""
    starts, names = functions_of(binary)
    program = os.path.basename(binary)
    pages = collections.defaultdict(set)
    entered = []
    for address in steps:
        for start, end, offset, name in mappings:
            if start <= address < end:
                at = address - start + offset
                pages[name].add(at >> 12)
                if name == program:
                    k = bisect.bisect_right(starts, at) - 1
                    if k >= 0 and names[k] not in entered:
                        entered.append(names[k])
                break
    return pages, entered


def section_patterns(name, cold=False):
    """The input sections that hold a function, whatever clone suffix (.lto_priv.0,
    .constprop.0, .isra.0) and profile prefix (.hot) the build gave it, and with cold its
    cold part too (.text.unlikely), which the profile split off."""
    base = name.split(".")[0]
    if cold:
        return f"*(.text.{base}* .text.hot.{base}* .text.unlikely.{base}*)"
    return f"*(.text.{base}* .text.hot.{base}*)"


# What every start runs before the program's own functions: the C library's entry, the C++
# runtime's frame registration, the static initialisers and main.
START_FIXED = ("*crt1.o(.text) *crtbegin*.o(.text)",
               "*(.text.startup .text.startup.* .text.main)")


def placement(name, functions, cold_of=()):
    """An output section of src/code_placement.ld that holds the program's functions (mangled
    names, in order) and gives them. The start's takes what every start runs first, and the
    cold parts of its functions and of cold_of: which of a function's blocks a run finds
    cold differs from one profile to the next, and a start runs a little of some; the pass
    keeps to its hot parts."""
    print(f"  .text.{name} :\n  {{")
    start = name == "start_up"
    if start:
        for line in START_FIXED:
            print(f"    {line}")
    placed = []
    for base in (function.split(".")[0] for function in functions):
        if base.startswith("_Z") and base not in placed:
            placed.append(base)
    for base, readable in zip(placed, demangled(placed)):
        print(f"    /* {readable[:90]} */\n    {section_patterns(base, cold=start)}")
    if start and cold_of:
        print("    /* the pass's cold parts */")
        print("    *(" + "\n      ".join(f".text.unlikely.{base}*" for base in cold_of) + ")")
    print("  }")
    return placed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quern", default="build-bench/src/quern")
    parser.add_argument("--view", default="text", choices=programs.VIEWS)
    parser.add_argument("--placement", action="store_true",
                        help="every view's pass and start as src/code_placement.ld's sections")
    args = parser.parse_args()
    binary = os.path.abspath(args.quern)
    views = programs.VIEWS if args.placement else [args.view]
    order = []
    started = []
    for view in views:
        # The shorter of two passes: a minute's change may fall in one, and add its marker
        # and count to it.
        steps, mappings = min((trace_pass(binary, view, tempfile.mkdtemp(prefix="quern-pages-"))
                               for _ in range(2)), key=lambda traced: len(traced[0]))
        pages, entered = walk(binary, steps, mappings)
        order += [name for name in entered if name not in order]
        counts = ", ".join(f"{name} {len(p)}" for name, p in sorted(pages.items()))
        print(f"{view}: {len(steps)} instructions, {sum(len(p) for p in pages.values())} pages "
              f"of code ({counts})", file=sys.stderr if args.placement else sys.stdout)
        if args.placement:
            started += [name for name in trace_start(binary, view,
                                                     tempfile.mkdtemp(prefix="quern-start-"))
                        if name not in started]
        else:
            for name, readable in zip(entered, demangled(entered)):
                print(f"  {readable[:120]}")
    if args.placement:
        placed = placement("lone_byte", order)
        placement("start_up", [name for name in started if name.split(".")[0] not in placed],
                  cold_of=placed)

if __name__ == "__main__":
    main()
