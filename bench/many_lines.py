#!/usr/bin/env python3
"""Many monitors at once, each on a pty line of its own fed at a steady rate, each with its own
80x25 terminal: the processor time of all of them together, wake-ups per second per instance,
terminal bytes per received byte, resident memory, bytes lost and captures intact, for Quern
and its peers one after the other in the same run."""

import argparse
import concurrent.futures
import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no caches in the source tree

import compare_peers  # noqa: E402
import launch  # noqa: E402
import payload  # noqa: E402
import proc_stats  # noqa: E402
import programs  # noqa: E402

SLICE_S = 0.01  # the lines are fed in slices this far apart, as a UART's bursts reach a driver


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quern", default="build-bench/src/quern",
                        help="the Quern binary (default: %(default)s)")
    parser.add_argument("--programs", default="quern,picocom,tio",
                        help="which programs, comma-separated (default: %(default)s)")
    parser.add_argument("--instances", type=int, default=64, help="lines (default: 64)")
    parser.add_argument("--rates", default="11520,92160",
                        help="bytes per second on each line, comma-separated (default: %(default)s)")
    parser.add_argument("--seconds", type=float, default=20, help="streaming time per rate")
    parser.add_argument("--no-install", action="store_true", help="do not install peers")
    return parser.parse_args()


def feed(launches, data, rate, seconds):
    """Writes each line's share of data every slice, on time, into every line; what a full line
    does not take waits for the next slice, as in a device's transmit buffer."""
    per_slice = max(1, int(rate * SLICE_S))
    for each in launches:
        os.set_blocking(each.line.master, False)
    sent = [0] * len(launches)
    start = time.monotonic()
    slices = int(seconds / SLICE_S)
    for number in range(slices):
        due = min(len(data), (number + 1) * per_slice)
        for index, each in enumerate(launches):
            while sent[index] < due:
                try:
                    sent[index] += os.write(each.line.master, data[sent[index]:due])
                except BlockingIOError:
                    break
        wait = start + (number + 1) * SLICE_S - time.monotonic()
        if wait > 0:
            time.sleep(wait)
    # What is left goes out as the lines take it.
    deadline = time.monotonic() + 10
    while any(s < len(data) for s in sent) and time.monotonic() < deadline:
        for index, each in enumerate(launches):
            if sent[index] < len(data):
                try:
                    sent[index] += os.write(each.line.master, data[sent[index]:])
                except BlockingIOError:
                    pass
        time.sleep(SLICE_S)
    return time.monotonic() - start, sent


def measure(program, root, instances, rate, seconds):
    size = int(rate * seconds)
    data = payload.make(size)
    with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
        starts = [pool.submit(launch.Launch, program, root) for _ in range(instances)]
        launches = []
        for start in starts:
            try:
                launches.append(start.result())
            except launch.LaunchError as error:
                print(f"  {error}", file=sys.stderr)
    try:
        if not launches:
            return None
        time.sleep(1.0)  # start-up work settles
        pids = [each.pid for each in launches]
        cpu_before = sum(proc_stats.cpu_ns(pid) for pid in pids)
        switches_before = sum(proc_stats.context_switches(pid) for pid in pids)
        terminal_before = sum(each.terminal.total for each in launches)
        rss_before = [proc_stats.rss_kib(pid) for pid in pids]
        elapsed, sent = feed(launches, data, rate, seconds)
        time.sleep(0.5)  # the last frames
        cpu = sum(proc_stats.cpu_ns(pid) for pid in pids) - cpu_before
        switches = sum(proc_stats.context_switches(pid) for pid in pids) - switches_before
        terminal = sum(each.terminal.total for each in launches) - terminal_before
        rss_after = [proc_stats.rss_kib(pid) for pid in pids]
        lost = 0
        intact = 0
        for each in launches:
            each.finish()
            got = payload.received(each.read_capture(), program.markers)
            missing, whole = payload.compare(data, got)
            lost += missing
            intact += 1 if whole else 0
        return {
            "instances": len(launches),
            "cpu_pct": 100.0 * cpu / 1e9 / elapsed,
            "wakeups_s": switches / elapsed / len(launches),
            "terminal_per_byte": terminal / max(1, sum(sent)),
            "rss_mib": sum(rss_after) / len(rss_after) / 1024.0,
            "rss_growth_kib": max(a - b for a, b in zip(rss_after, rss_before)),
            "lost": lost,
            "intact": intact,
        }
    finally:
        for each in launches:
            each.close()


def main():
    args = parse_args()
    sys.setswitchinterval(0.0005)
    if not args.no_install:
        compare_peers.install_peers()
    wanted = [n.strip() for n in args.programs.split(",") if n.strip()]
    chosen = [p for p in [programs.Quern(args.quern)] + programs.peers() if p.name in wanted]
    rates = [int(r) for r in args.rates.split(",") if r.strip()]
    root = tempfile.mkdtemp(prefix="quern-many-")
    results = {}
    try:
        for rate in rates:
            for program in chosen:
                print(f"{program.name}: {args.instances} lines at {rate} bytes/s, "
                      f"{args.seconds:g} s", file=sys.stderr, flush=True)
                results[(program.name, rate)] = measure(program, root, args.instances, rate,
                                                        args.seconds)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print(f"\nMany lines: {args.instances} instances, {args.seconds:g} s per rate, "
          f"nproc {os.cpu_count()}; {time.strftime('%Y-%m-%d %H:%M')}")
    print(f"{'program':<9}{'bytes/s':>9}{'CPU all %':>11}{'wake/s':>9}{'term B/B':>10}"
          f"{'RSS MiB':>9}{'RSS +KiB':>10}{'lost':>8}{'intact':>9}")
    for rate in rates:
        for program in chosen:
            r = results.get((program.name, rate))
            if r is None:
                print(f"{program.name:<9}{rate:>9}  did not run")
                continue
            print(f"{program.name:<9}{rate:>9}{r['cpu_pct']:>11.1f}{r['wakeups_s']:>9.0f}"
                  f"{r['terminal_per_byte']:>10.2f}{r['rss_mib']:>9.2f}{r['rss_growth_kib']:>10}"
                  f"{r['lost']:>8}{r['intact']:>6}/{r['instances']}")
        quern = results.get(("quern", rate))
        picocom = results.get(("picocom", rate))
        if quern and picocom and picocom["cpu_pct"] > 0:
            print(f"{'':<9}{rate:>9}  Quern / picocom CPU: "
                  f"{quern['cpu_pct'] / picocom['cpu_pct']:.2f}")


if __name__ == "__main__":
    main()
