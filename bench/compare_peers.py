#!/usr/bin/env python3
"""Quern against peer serial monitors on the same data through the same kind of line, in one
run, alternating the programs, several repetitions; prints one table of medians and ratios.

Needs root or sudo for installing the peers (Debian packages) when they are missing."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no caches in the source tree

import launch  # noqa: E402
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
    parser.add_argument("--programs", default="quern,cat,picocom,tio,minicom",
                        help="which programs, comma-separated (default: %(default)s)")
    parser.add_argument("--reps", type=int, default=3, help="repetitions (default: 3)")
    parser.add_argument("--mib", type=float, default=64, help="data for a throughput run")
    parser.add_argument("--slow-mib", type=float, default=4,
                        help="data for the slow peers, tio and minicom (default: 4)")
    parser.add_argument("--idle", type=float, default=10, help="seconds of silent line")
    parser.add_argument("--probes", type=int, default=50, help="latency probes")
    parser.add_argument("--kills", type=int, default=20,
                        help="runs killed after a quiet moment, per program (default: 20)")
    parser.add_argument("--quern-args", default="",
                        help="options for Quern, e.g. \"--hex -t\" (split at blanks)")
    parser.add_argument("--formats", default="quern,text,raw",
                        help="Quern's capture formats to measure: the first in every "
                             "measurement, the others in throughput (default: %(default)s)")
    parser.add_argument("--no-patterns", dest="patterns", action="store_false",
                        help="leave out the throughput run with a CI run's three patterns")
    parser.add_argument("--no-install", action="store_true", help="do not install peers")
    return parser.parse_args()


def choose_programs(args):
    wanted = [n.strip() for n in args.programs.split(",") if n.strip()]
    chosen = []
    formats = [f.strip() for f in args.formats.split(",") if f.strip()] or ["quern"]
    querns = [programs.Quern(args.quern, args.quern_args.split(), f) for f in formats]
    if args.patterns:
        querns.append(programs.Quern(args.quern, args.quern_args.split(), formats[0], True))
    # The first format stands for Quern in every measurement and in the ratios.
    querns[0].name = "quern"
    for program in querns + programs.peers():
        if program.name.split("-")[0] not in wanted:
            continue
        binary = program.argv("/dev/null")[0]
        if shutil.which(binary) is None and not os.access(binary, os.X_OK):
            print(f"{program.name}: {binary} not found, left out", file=sys.stderr)
            continue
        chosen.append(program)
    return chosen


def main():
    args = parse_args()
    sys.setswitchinterval(0.0005)  # the threads reading terminals must not wait on ours
    if not args.no_install:
        install_peers()
    chosen = choose_programs(args)
    if not chosen:
        sys.exit("nothing to run")
    slow = {"tio", "minicom"}
    big = payload.make(payload.size_for(args.mib))
    small = big[:payload.size_for(args.slow_mib)]
    results = {p.name: {"throughput": [], "quiet": [], "capture": [], "killed": [],
                        "back_pressure": []} for p in chosen}
    root = tempfile.mkdtemp(prefix="quern-bench-")
    try:
        for rep in range(args.reps):
            # Rotating the order spreads the machine's drift over all programs alike.
            order = chosen[rep % len(chosen):] + chosen[:rep % len(chosen)]
            for program in order:
                data = small if program.name in slow else big
                timeout = max(120.0, len(data) / payload.MIB / 0.05)
                print(f"[{rep + 1}/{args.reps}] {program.name}: throughput, "
                      f"{len(data) / payload.MIB:.1f} MiB", file=sys.stderr, flush=True)
                run(results, program, "throughput", measures.throughput, program, root, data,
                    timeout)
            # The other formats differ from the first in what is written, not in waiting.
            order = [p for p in order if not p.name.startswith("quern-")]
            for program in order:
                print(f"[{rep + 1}/{args.reps}] {program.name}: idle and latency",
                      file=sys.stderr, flush=True)
                run(results, program, "quiet", measures.quiet_line, program, root, args.idle,
                    args.probes, 0.1)
            for program in order:
                print(f"[{rep + 1}/{args.reps}] {program.name}: capture latency",
                      file=sys.stderr, flush=True)
                run(results, program, "capture", measures.capture_latency, program, root,
                    args.probes, 0.1)
            for program in order:
                if program.name == "quern":
                    print(f"[{rep + 1}/{args.reps}] quern: back-pressure", file=sys.stderr,
                          flush=True)
                    run(results, program, "back_pressure", measures.back_pressure, program,
                        root, big[:payload.size_for(16)], 120.0)
        # Killed runs are many and short: one series, the programs taking turns.
        killable = [p for p in chosen if p.name not in slow and not p.name.startswith("quern-")]
        for number in range(args.kills):
            print(f"[kill {number + 1}/{args.kills}]", file=sys.stderr, flush=True)
            for program in killable:
                run(results, program, "killed", measures.killed_after_quiet, program, root,
                    big, number)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    summary = report.summarise(results)
    header = (f"Quern against peers: {args.reps} repetitions, medians; nproc {os.cpu_count()}; "
              f"{time.strftime('%Y-%m-%d %H:%M')}; kernel {os.uname().release}")
    print(report.table(summary, [p.name for p in chosen], header))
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
