#!/usr/bin/env python3
"""Where the kernel does a lone byte's pty work, and what that does to its latency: the
latency probes as make bench sends them, while perf records the scheduler's wake-ups
(sched_waking only: light enough not to change what it sees), then for each program
how often the work that hands the probe's byte to the program (the line's) and the work that
hands the program's output to the probe (the terminal's) ran on the programs' own processor,
and the median time from the program's wake-up to the probe's in each case.

    bench/pty_work.py                                     # as make bench has the programs
    bench/pty_work.py --programs quern-text,cat,picocom

A pty's writer only queues that work; a kernel worker on any processor does it. On the
programs' processor it wakes the program with no processor to wake first, and the whole
latency is over a third shorter; the scheduler's choice changes from one run to the next and
within a run, so a latency median moves with the share of each case, and the same pass is a
larger part of the shorter one. Needs root (the kernel's tracepoints) and perf (Debian:
linux-perf)."""

import argparse
import collections
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no caches in the source tree

import measures  # noqa: E402
import programs  # noqa: E402

EVENT = re.compile(r"\s*(.+?)\s+(\d+)\s+\[(\d+)\]\s+([\d.]+):\s+(\S+):\s*(.*)")
WOKEN = re.compile(r"comm=(\S+) pid=(\d+)")
PROBE = "quern_latency_p"  # the probe's name as the kernel keeps it (15 characters)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quern", default="build-bench/src/quern")
    parser.add_argument("--programs",
                        default="quern-text,quern-cells,quern-hex,cat,picocom,tio,minicom")
    parser.add_argument("--probe", default="build-bench/bench/quern_latency_probe")
    parser.add_argument("--probes", type=int, default=100, help="probes per program")
    args = parser.parse_args()
    if shutil.which("perf") is None:
        sys.exit("pty_work: needs perf (Debian: linux-perf)")

    chosen = programs.by_names(os.path.abspath(args.quern), args.programs.split(","))
    root = tempfile.mkdtemp(prefix="quern-pty-work-")
    trace = os.path.join(root, "perf.data")
    names = {}  # pid: the program's name
    recorder = None
    own_cpu = None

    def start_tracing(launches):
        nonlocal recorder, own_cpu
        for each in launches:
            names[each.pid] = each.program.name
        own_cpu = min(os.sched_getaffinity(launches[0].pid))  # measures pins them all there
        recorder = subprocess.Popen(
            ["perf", "record", "-q", "-a", "-o", trace, "-e", "sched:sched_waking",
             "--exclude-perf"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)  # perf attached before the first probe

    found = measures.latencies(chosen, root, args.probes, os.path.abspath(args.probe),
                               started=start_tracing)
    recorder.send_signal(signal.SIGINT)
    recorder.wait()
    script = subprocess.run(["perf", "script", "-i", trace, "--ns", "-F",
                             "comm,pid,cpu,time,event,trace"],
                            capture_output=True, text=True).stdout
    shutil.rmtree(root, ignore_errors=True)

    events = []
    for line in script.splitlines():
        m = EVENT.match(line)
        if m and m.group(5) == "sched:sched_waking":
            woken = WOKEN.search(m.group(6))
            if woken:
                events.append((float(m.group(4)), m.group(1), int(m.group(3)),
                               woken.group(1), int(woken.group(2))))
    events.sort()
    spans = collections.defaultdict(lambda: collections.defaultdict(list))
    waking = None  # (the program, where its line's work ran, when)
    for t, comm, cpu, woken_comm, woken in events:
        if not comm.startswith("kworker"):
            continue  # a timer, a signal, the probe's own sleep: not a byte handed on
        if woken in names:
            waking = (names[woken], cpu, t)
        elif waking and woken_comm == PROBE:
            line_here = "here" if waking[1] == own_cpu else "elsewhere"
            terminal_here = "here" if cpu == own_cpu else "elsewhere"
            spans[waking[0]][f"line's {line_here}, terminal's {terminal_here}"].append(
                t - waking[2])
            waking = None

    print(f"The programs' processor: {own_cpu}. Per program: the latency median; then for "
          "each case of where the pty work ran, its share of the probes and the median time "
          "from the program's wake-up to the probe's.")
    for program in chosen:
        delays = found.get(program.name, ([], 0))[0]
        median = f"{statistics.median(delays) * 1000:.0f} us" if delays else "-"
        cases = spans[program.name]
        count = sum(len(v) for v in cases.values()) or 1
        print(f"{program.name:12s} {median:>7s}  " + "  ".join(
            f"{case}: {100 * len(v) // count} % {statistics.median(v) * 1e6:.0f} us"
            for case, v in sorted(cases.items()) if len(v) * 20 >= count))


if __name__ == "__main__":
    main()
