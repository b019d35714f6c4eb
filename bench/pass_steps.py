#!/usr/bin/env python3
"""Where a lone byte's latency goes, step by step: the latency probes as make bench sends them
(each program on its own line and terminal, all pinned to one processor, a probe every 150 ms
at most), traced with perf's system-call and scheduler tracepoints, and for each program the
median time of every step of the pass that a probe wakes: each system call (in the kernel)
and the time before it (in the program), from the return of the wait until the byte has
been written to the terminal.

    bench/pass_steps.py                             # Quern's text view, cat, picocom, tio, minicom
    bench/pass_steps.py --quern build-old/src/quern --quern build-bench/src/quern

The time in the program after a quiet time is mostly that of the pages and cache lines it
touches: compare the programs' steps, not a step with a count. The trace adds a few
microseconds to every system call, the same for every program. Needs root (the kernel's
tracepoints) and perf (Debian: linux-perf)."""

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

# The x86-64 system calls that a monitor's pass makes, by number.
SYSCALLS = {0: "read", 1: "write", 7: "poll", 17: "pread64", 18: "pwrite64", 20: "writev",
            23: "select", 232: "epoll_wait", 270: "pselect6", 271: "ppoll", 281: "epoll_pwait"}
# The calls a program sleeps in, waiting for a byte.
WAITS = {"read", "poll", "select", "pselect6", "ppoll", "epoll_wait", "epoll_pwait"}

EVENT = re.compile(r"\s*(\d+)\s+([\d.]+):\s+(\S+):\s+(.*)")


def descriptor_names(launch):
    """What the program's descriptors are: its line, its terminal (its standard input), its
    capture file."""
    fd_dir = f"/proc/{launch.pid}/fd"
    roles = {launch.line.path: "line", os.readlink(os.path.join(fd_dir, "0")): "terminal",
             os.path.realpath(launch.capture_path): "capture"}
    names = {}
    for fd in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        names[int(fd)] = roles.get(target, target.split(":")[0].split("/")[-1])
    return names


def passes(events, names):
    """A program's passes that follow a sleep and reach its terminal: the system calls from
    the return of the wait that the probe ended, as [(name, entered_s, exited_s)]."""
    found = []
    current = None
    for t, event, rest in events:
        if event == "sched:sched_switch":
            if "prev_state=S" in rest:
                if current:
                    found.append(current)
                current = []
            continue
        if current is None:
            continue
        m = re.match(r"NR (-?\d+) (.*)", rest)
        if not m:
            continue
        call = SYSCALLS.get(int(m.group(1)), f"syscall {m.group(1)}")
        if event == "raw_syscalls:sys_enter":
            fd = int(m.group(2).strip("()").split(",")[0], 16)
            label = call if call in ("poll", "ppoll", "select", "pselect6") else \
                f"{call}({names.get(fd, fd)})"
            current.append([label, t, None])
        elif current and current[-1][2] is None:
            current[-1][2] = t
        elif not current:
            # The wait's return opens the pass.
            current.append([call + " returns", None, t])
    return [p for p in found if p and p[0][0].split()[0] in WAITS
            and any(step[0] == "write(terminal)" for step in p)]


def steps(pass_list):
    """The median of each step of the program's most common pass, up to the write to the
    terminal: [(step, microseconds)], with how many passes were of that form."""
    def shape(p):
        labels = [s[0] for s in p]
        return tuple(labels[:labels.index("write(terminal)") + 1])
    shapes = collections.Counter(shape(p) for p in pass_list)
    if not shapes:
        return [], 0
    common, count = shapes.most_common(1)[0]
    rows = []
    for k in range(1, len(common)):
        before = [(p[k][1] - p[k - 1][2]) * 1e6 for p in pass_list if shape(p) == common]
        inside = [(p[k][2] - p[k][1]) * 1e6 for p in pass_list
                  if shape(p) == common and p[k][2] is not None]
        rows.append((f"in the program, before {common[k]}", statistics.median(before)))
        if inside:
            rows.append((f"  {common[k]}, in the kernel", statistics.median(inside)))
    return rows, count


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quern", action="append",
                        help="a Quern binary; more than one to compare builds "
                             "(default: build-bench/src/quern)")
    parser.add_argument("--view", default="text", choices=programs.VIEWS)
    parser.add_argument("--probe", default="build-bench/bench/quern_latency_probe")
    parser.add_argument("--probes", type=int, default=100, help="probes per program")
    args = parser.parse_args()
    if shutil.which("perf") is None:
        sys.exit("pass_steps: needs perf (Debian: linux-perf)")

    chosen = []
    for number, binary in enumerate(args.quern or ["build-bench/src/quern"]):
        quern = programs.QuernView(os.path.abspath(binary), args.view)
        if args.quern and len(args.quern) > 1:
            quern.name = f"build{number}"
            print(f"{quern.name}: {binary}")
        chosen.append(quern)
    chosen += programs.peers()

    root = tempfile.mkdtemp(prefix="quern-steps-")
    trace = os.path.join(root, "perf.data")
    traced = {}  # pid: (the program's name, its descriptors' names)
    recorder = None

    def start_tracing(launches):
        nonlocal recorder
        for each in launches:
            traced[each.pid] = (each.program.name, descriptor_names(each))
        recorder = subprocess.Popen(
            ["perf", "record", "-q", "-o", trace, "-p", ",".join(str(e.pid) for e in launches),
             "-e", "raw_syscalls:sys_enter", "-e", "raw_syscalls:sys_exit",
             "-e", "sched:sched_switch"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)  # perf attached before the first probe

    found = measures.latencies(chosen, root, args.probes, os.path.abspath(args.probe),
                               started=start_tracing)
    recorder.send_signal(signal.SIGINT)
    recorder.wait()
    script = subprocess.run(["perf", "script", "-i", trace, "--ns", "-F", "pid,time,event,trace"],
                            capture_output=True, text=True).stdout
    shutil.rmtree(root, ignore_errors=True)

    events = collections.defaultdict(list)
    for line in script.splitlines():
        m = EVENT.match(line)
        if m and int(m.group(1)) in traced:
            events[int(m.group(1))].append((float(m.group(2)), m.group(3), m.group(4)))
    for pid, (name, names) in traced.items():
        delays, _ = found.get(name, ([], 0))
        median = f"{statistics.median(delays):.3f} ms" if delays else "-"
        rows, count = steps(passes(events[pid], names))
        print(f"\n{name}: latency median {median}; {count} passes of this form")
        for step, us in rows:
            print(f"  {step:52s} {us:7.1f} us")
        print(f"  {'from the wait to the terminal':52s} {sum(us for _, us in rows):7.1f} us")


if __name__ == "__main__":
    main()
