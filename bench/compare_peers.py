#!/usr/bin/env python3
"""Quern against peer serial monitors on the same data through the same kind of line, in one
run, alternating the programs, several repetitions, then many lines at once; prints one table
of medians and ratios, and the goals met or missed.

Quern runs with arguments in each of its views (quern-text, quern-cells, quern-hex), as
today's users start it; "quern" alone is the run without arguments (the fixed screen and its
questions). Needs root or sudo for installing the peers (Debian packages) when they are
missing."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no caches in the source tree

import launch  # noqa: E402
import many_lines  # noqa: E402
import measures  # noqa: E402
import payload  # noqa: E402
import programs  # noqa: E402
import report  # noqa: E402

PEER_PACKAGES = ["picocom", "tio", "minicom"]


def install_peers():
    missing = [p for p in PEER_PACKAGES if shutil.which(p) is None]
    if not missing:
        return
    print(f"Installing: {' '.join(missing)}", file=sys.stderr)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"]
                   + missing, check=True, env=env)


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quern", default="build-bench/src/quern",
                        help="the Quern binary (default: %(default)s)")
    parser.add_argument("--rig", default="build-bench/bench/quern_line_rig",
                        help="the many-lines feeder and reader (default: %(default)s)")
    parser.add_argument("--probe", default="build-bench/bench/quern_latency_probe",
                        help="the latency probe (default: %(default)s)")
    parser.add_argument("--programs",
                        default="quern-text,quern-cells,quern-hex,cat,picocom,tio,minicom",
                        help="which programs, comma-separated (default: %(default)s)")
    parser.add_argument("--throughput-only",
                        default="quern-text+history0,quern-text+text,quern-text+raw,"
                                "quern-text+patterns",
                        help="programs measured for throughput only, comma-separated: Quern "
                             "with no history (whose memory after the transfer is judged), in "
                             "its other capture formats and with a CI run's three patterns "
                             "(default: %(default)s)")
    parser.add_argument("--reps", type=int, default=3, help="repetitions (default: 3)")
    parser.add_argument("--mb", type=float, default=100,
                        help="data for a throughput run, in MB of 10^6 bytes (default: 100)")
    parser.add_argument("--slow-mb", type=float, default=4,
                        help="data for the slow peers, tio and minicom (default: 4)")
    parser.add_argument("--idle", type=float, default=10, help="seconds of silent line")
    parser.add_argument("--probes", type=int, default=100,
                        help="latency probes per run (default: 100)")
    parser.add_argument("--kills", type=int, default=20,
                        help="runs killed after a quiet moment, per program (default: 20)")
    parser.add_argument("--quern-args", default="",
                        help="more options for each Quern, e.g. \"-t\" (split at blanks)")
    parser.add_argument("--many", default="256:quern-text,picocom,tio 1000:quern-text,picocom",
                        help="the many-lines runs: LINES:PROGRAMS, blank-separated; empty for "
                             "none (default: %(default)s; tio, which takes some ten times "
                             "picocom's processor time, would take more than the machine has "
                             "at 1000 lines)")
    parser.add_argument("--many-reps", type=int, default=2,
                        help="repetitions of each many-lines run (default: 2)")
    parser.add_argument("--many-seconds", type=float, default=20,
                        help="streaming time of a many-lines run (default: 20)")
    parser.add_argument("--sparse-lines", type=int, default=256,
                        help="lines of the run where each gets a line of text every 200 ms; 0 "
                             "for none (default: 256)")
    parser.add_argument("--wide-lines", type=int, default=16,
                        help="lines of the run in 200x60 terminals; 0 for none (default: 16)")
    parser.add_argument("--no-install", action="store_true", help="do not install peers")
    return parser.parse_args()


def choose_programs(names, args):
    chosen = []
    for program in programs.by_names(args.quern, names, args.quern_args.split()):
        binary = program.argv("/dev/null")[0]
        if shutil.which(binary) is None and not os.access(binary, os.X_OK):
            print(f"{program.name}: {binary} not found, left out", file=sys.stderr)
            continue
        chosen.append(program)
    return chosen


def names(text):
    return [n.strip() for n in text.split(",") if n.strip()]


RATE = many_lines.MANY_RATE
WIDE = (200, 60)
# A board that logs a line now and then: one line of the payload every SPARSE_MS.
SPARSE_MS = 200
SPARSE_RATE = payload.LINE * 1000 // SPARSE_MS


def many_runs(args):
    """[(lines, [program names])] of --many."""
    runs = []
    for part in args.many.split():
        count, _, wanted = part.partition(":")
        runs.append((int(count), names(wanted)))
    return runs


def run_many(args, root):
    """Many lines at once: each count, each program, the programs taking turns in every
    repetition; then the text view in 200x60 terminals, where its terminal bytes per received
    byte are judged; then lines that each get a line of text now and then. Gives
    {(name, count): [results]}, {name: result} of the wide run and {name: result} of the
    sparse one."""
    many = {}
    rig = os.path.abspath(args.rig)
    for count, wanted in many_runs(args):
        chosen = choose_programs(wanted, args)
        for rep in range(args.many_reps):
            order = chosen[rep % len(chosen):] + chosen[:rep % len(chosen)]
            for program in order:
                print(f"[many {rep + 1}/{args.many_reps}] {program.name}: {count} lines at "
                      f"{RATE} bytes/s, {args.many_seconds:g} s", file=sys.stderr, flush=True)
                result = many_lines.measure(program, root, count, RATE, args.many_seconds, rig)
                if result is not None:
                    many.setdefault((program.name, count), []).append(result)
    wide = {}
    if args.wide_lines > 0:
        for program in choose_programs(["quern-text", "picocom"], args):
            print(f"[wide] {program.name}: {args.wide_lines} lines in {WIDE[0]}x{WIDE[1]} "
                  f"terminals", file=sys.stderr, flush=True)
            result = many_lines.measure(program, root, args.wide_lines, RATE, 10, rig, WIDE)
            if result is not None:
                wide[program.name] = result
    sparse = {}
    if args.sparse_lines > 0:
        for program in choose_programs(["quern-text", "picocom"], args):
            print(f"[sparse] {program.name}: {args.sparse_lines} lines, a line each "
                  f"{SPARSE_MS} ms", file=sys.stderr, flush=True)
            result = many_lines.measure(program, root, args.sparse_lines, SPARSE_RATE,
                                        args.many_seconds, rig, slice_ms=SPARSE_MS)
            if result is not None:
                sparse[program.name] = result
    return many, wide, sparse


def main():
    args = parse_args()
    sys.setswitchinterval(0.0005)  # the threads reading terminals must not wait on ours
    if not args.no_install:
        install_peers()
    load_at_start = os.getloadavg()[0]
    chosen = choose_programs(names(args.programs), args)
    if not chosen:
        sys.exit("nothing to run")
    # What is written differs in these, not how the line is waited for or read.
    throughput_only = [p for p in choose_programs(names(args.throughput_only), args)
                       if p.name not in {c.name for c in chosen}]
    slow = {"tio", "minicom"}
    probe = os.path.abspath(args.probe)
    big = payload.make(payload.size_for(args.mb * 1e6 / payload.MIB))
    small = big[:payload.size_for(args.slow_mb * 1e6 / payload.MIB)]
    results = {p.name: {"throughput": [], "quiet": [], "latency": [], "capture": [],
                        "killed": [], "back_pressure": []} for p in chosen + throughput_only}
    root = tempfile.mkdtemp(prefix="quern-bench-")
    try:
        for rep in range(args.reps):
            # Rotating the order spreads the machine's drift over all programs alike.
            order = chosen[rep % len(chosen):] + chosen[:rep % len(chosen)]
            for program in order + throughput_only:
                data = small if program.name in slow else big
                timeout = max(120.0, len(data) / payload.MIB / 0.05)
                print(f"[{rep + 1}/{args.reps}] {program.name}: throughput, "
                      f"{len(data) / payload.MIB:.1f} MiB", file=sys.stderr, flush=True)
                run(results, program, "throughput", measures.throughput, program, root, data,
                    timeout)
            for program in order:
                print(f"[{rep + 1}/{args.reps}] {program.name}: idle", file=sys.stderr,
                      flush=True)
                run(results, program, "quiet", measures.quiet_line, program, root, args.idle)
            # The latencies of all programs side by side, probed in turn.
            for kind, capture in (("latency", False), ("capture", True)):
                print(f"[{rep + 1}/{args.reps}] all: {kind}, {args.probes} probes each",
                      file=sys.stderr, flush=True)
                try:
                    for name, found in measures.latencies(order, root, args.probes, probe,
                                                          capture).items():
                        results[name][kind].append(found)
                except launch.LaunchError as error:
                    print(f"  {error}", file=sys.stderr)
            for program in order:
                if program.name.startswith("quern"):
                    print(f"[{rep + 1}/{args.reps}] {program.name}: back-pressure",
                          file=sys.stderr, flush=True)
                    run(results, program, "back_pressure", measures.back_pressure, program,
                        root, big[:payload.size_for(16)], 120.0)
        # Killed runs are many and short: one series, the programs taking turns.
        killable = [p for p in chosen if p.name not in slow]
        for number in range(args.kills):
            print(f"[kill {number + 1}/{args.kills}]", file=sys.stderr, flush=True)
            for program in killable:
                run(results, program, "killed", measures.killed_after_quiet, program, root,
                    big, number)
        many, wide, sparse = run_many(args, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    summary = report.summarise(results, many, wide, sparse)
    shown = [p.name for p in chosen + throughput_only]
    shown += [name for name in dict.fromkeys(n for n, _ in many) if name not in shown]
    header = (f"Quern against peers: {args.reps} repetitions, medians; nproc {os.cpu_count()}, "
              f"load at the start {load_at_start:.1f} and the end {os.getloadavg()[0]:.1f}; "
              f"{time.strftime('%Y-%m-%d %H:%M')}; kernel {os.uname().release}")
    print(report.table(summary, shown, header, args))
    goals = report.goals(summary, args.idle)
    if goals:
        print("\nGoals")
        for text, met in goals:
            mark = "n/a " if met is None else ("met " if met else "MISS")
            print(f"  [{mark}] {text}")


def run(results, program, kind, measure, *args):
    try:
        results[program.name][kind].append(measure(*args))
    except launch.LaunchError as error:
        print(f"  {error}", file=sys.stderr)


if __name__ == "__main__":
    main()
