#!/usr/bin/env python3
"""Two or more builds of Quern side by side in the latency probes, with cat (or picocom, for
the capture), each repetition's ratios printed as it ends: for judging a change to a lone
byte's pass. The medians of whole runs move by more than such a change (another program's
median moves by tens of microseconds from one run to the next); within one run, where the
builds take turns, they do not.

    bench/compare_builds.py build-old/src/quern build-bench/src/quern
    bench/compare_builds.py --capture --reps 5 OLD NEW

--peers adds picocom, tio and minicom, as make bench has them: with more programs on the
processor each finds its pass colder."""

import argparse
import os
import statistics
import sys
import tempfile

import measures
import programs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("builds", nargs="+", help="Quern binaries")
    parser.add_argument("--probe", default="build-bench/bench/quern_latency_probe",
                        help="the latency probe (default: %(default)s)")
    parser.add_argument("--reps", type=int, default=3, help="repetitions (default: 3)")
    parser.add_argument("--probes", type=int, default=150,
                        help="probes per program and repetition (default: 150)")
    parser.add_argument("--view", default="text", choices=programs.VIEWS)
    parser.add_argument("--capture", action="store_true",
                        help="time the capture file's growth, against picocom's")
    parser.add_argument("--peers", action="store_true", help="picocom, tio and minicom as well")
    args = parser.parse_args()

    chosen = []
    for number, build in enumerate(args.builds):
        quern = programs.QuernView(os.path.abspath(build), args.view)
        quern.name = f"build{number}"  # also its working directory's name
        print(f"{quern.name}: {build}")
        chosen.append(quern)
    peers = {p.name: p for p in programs.peers()}
    reference = peers["picocom" if args.capture else "cat"]
    chosen.append(reference)
    if args.peers:
        chosen += [p for name, p in peers.items() if name != reference.name and name != "cat"]

    root = tempfile.mkdtemp(prefix="quern-builds-")
    medians = {p.name: [] for p in chosen}
    for rep in range(args.reps):
        found = measures.latencies(chosen, root, args.probes, os.path.abspath(args.probe),
                                   args.capture)
        for name, (delays, _) in found.items():
            if delays:
                medians[name].append(statistics.median(delays))
        ratios = "  ".join(f"{p.name} {medians[p.name][-1] / medians[reference.name][-1]:.3f}"
                           for p in chosen if p is not reference and medians[p.name])
        print(f"[{rep + 1}/{args.reps}] / {reference.name}: {ratios}", flush=True)
    for p in chosen:
        values = medians[p.name]
        if values:
            print(f"{p.name:8} median {statistics.median(values):.3f} ms  "
                  f"/ {reference.name} "
                  f"{statistics.median(values) / statistics.median(medians[reference.name]):.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
