#!/usr/bin/env python3
"""Where Quern's time goes in the throughput run: the same run as the peer comparison (display
and storing on, data as fast as the line takes it), under perf where the machine offers
hardware counters, else under callgrind on less data; prints the functions that cost most."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no caches in the source tree

import measures  # noqa: E402
import payload  # noqa: E402
import programs  # noqa: E402


def perf_works():
    if shutil.which("perf") is None:
        return False
    result = subprocess.run(["perf", "stat", "-x,", "-e", "instructions", "true"],
                            capture_output=True, text=True)
    return result.returncode == 0 and "not supported" not in result.stderr


class Profiled(programs.Quern):
    """Quern started under a profiler that writes its data to out."""

    def __init__(self, binary, tool, out):
        super().__init__(binary)
        self.tool = tool
        self.out = out

    def argv(self, line_path):
        if self.tool == "perf":
            return ["perf", "record", "-g", "-o", self.out, "--", self.binary]
        return ["valgrind", "--tool=callgrind", f"--callgrind-out-file={self.out}",
                "--dump-instr=no", self.binary]


def summarise_callgrind(out, top):
    text = subprocess.run(["callgrind_annotate", "--inclusive=no", out], capture_output=True,
                          text=True, check=True).stdout
    inclusive = subprocess.run(["callgrind_annotate", "--inclusive=yes", out],
                               capture_output=True, text=True, check=True).stdout
    return _top_lines(text, "self", top) + "\n" + _top_lines(inclusive, "inclusive", top)


def _top_lines(report, kind, top):
    lines = [f"Instructions, {kind}, top {top}:"]
    total = re.search(r"^\s*([\d,]+).*PROGRAM TOTALS", report, re.M)
    if total:
        lines.append(f"  total {total.group(1)}")
    seen = set()
    body = report.split("file:function", 1)[-1].splitlines()
    for line in body:
        match = re.match(r"^\s*([\d,]+) \(\s*([\d.]+)%\)\s+(\S+?):(.+?)(?: \[.*\])?$", line)
        if not match:
            continue
        function = match.group(4)
        # The start-up chain down to main says nothing; a function listed once per source
        # path form is one function.
        if function in seen or "below main" in function or function.startswith(("0x", "main")):
            continue
        seen.add(function)
        function = function.replace(
            "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >",
            "std::string")
        lines.append(f"  {match.group(2):>6}%  {function}")
        if len(lines) > top + 1:
            break
    return "\n".join(lines)


def summarise_perf(out, top):
    text = subprocess.run(["perf", "report", "-i", out, "--stdio", "--no-children",
                           "--sort", "symbol", "-g", "none"], capture_output=True, text=True,
                          check=True).stdout
    rows = [l for l in text.splitlines() if re.match(r"^\s+\d+\.\d+%", l)]
    return "Samples, self, top %d:\n" % top + "\n".join("  " + r.strip() for r in rows[:top])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quern", default="build-bench/src/quern")
    parser.add_argument("--mib", type=float, default=None,
                        help="data (default: 64 under perf, 2 under callgrind)")
    parser.add_argument("--tool", choices=["perf", "callgrind"], default=None)
    parser.add_argument("--top", type=int, default=25)
    args = parser.parse_args()

    tool = args.tool or ("perf" if perf_works() else "callgrind")
    if tool == "callgrind" and shutil.which("valgrind") is None:
        sys.exit("valgrind is not installed (apt-get install valgrind)")
    mib = args.mib if args.mib is not None else (64 if tool == "perf" else 2)
    root = tempfile.mkdtemp(prefix="quern-profile-")
    out = os.path.join(root, "profile.out")
    try:
        data = payload.make(payload.size_for(mib))
        result = measures.throughput(Profiled(args.quern, tool, out), root, data, timeout=1800)
        print(f"{tool}: {len(data) / payload.MIB:.1f} MiB in {result['seconds']:.1f} s under the "
              f"profiler, bytes lost {result['lost']}, capture intact "
              f"{'yes' if result['intact'] else 'NO'}")
        if tool == "perf":
            print(summarise_perf(out, args.top))
        else:
            print(summarise_callgrind(out, args.top))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
