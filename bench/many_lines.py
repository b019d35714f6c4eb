#!/usr/bin/env python3
"""Many monitors at once, each on a pty line of its own fed at a steady rate, each with its own
terminal: the processor time of all of them together, wake-ups per second per instance,
terminal bytes per received byte, resident memory, bytes lost and captures intact, for Quern
and its peers one after the other in the same run.

The lines are fed and the terminals read by quern_line_rig (C++, epoll), which also says how
late its slices came and what processor time it took itself: a harness that falls behind would
hand the programs bigger and rarer bursts than a device sends, and flatter their figures."""

import argparse
import concurrent.futures
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no caches in the source tree

import launch  # noqa: E402
import payload  # noqa: E402
import proc_stats  # noqa: E402
import programs  # noqa: E402

SETTLE_MS = 500  # the last frames after the last byte
MANY_RATE = 11520  # bytes a second on each line: 115200 baud
# Descriptors the harness holds per line: the line's master and slave, the terminal's master.
FDS_PER_LINE = 3


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quern", default="build-bench/src/quern",
                        help="the Quern binary (default: %(default)s)")
    parser.add_argument("--rig", default="build-bench/bench/quern_line_rig",
                        help="the feeder and reader (default: %(default)s)")
    parser.add_argument("--programs", default="quern-text,picocom,tio",
                        help="which programs, comma-separated: quern (no arguments, the fixed "
                             "screen), quern-text, quern-cells, quern-hex, picocom, tio "
                             "(default: %(default)s)")
    parser.add_argument("--instances", default="64",
                        help="lines, comma-separated for several runs (default: 64)")
    parser.add_argument("--rates", default="11520,92160",
                        help="bytes per second on each line, comma-separated "
                             "(default: %(default)s)")
    parser.add_argument("--seconds", type=float, default=20, help="streaming time per rate")
    parser.add_argument("--size", default="80x25", help="each terminal's COLUMNSxROWS")
    parser.add_argument("--slice-ms", type=int, default=10,
                        help="milliseconds between two writes into a line (default: 10)")
    parser.add_argument("--no-install", action="store_true", help="do not install peers")
    return parser.parse_args()


def allow_descriptors(instances):
    """Raises the limit of open files as a lab host running hundreds of monitors would."""
    needed = FDS_PER_LINE * instances + 256
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft == resource.RLIM_INFINITY or soft >= needed:
        return
    if hard != resource.RLIM_INFINITY and hard < needed:
        if os.geteuid() == 0:
            hard = needed
        else:
            needed = hard
    resource.setrlimit(resource.RLIMIT_NOFILE, (needed, hard))


def _start(program, root, size):
    each = launch.Launch(program, root, size=size)
    # From now on the rig reads the terminal and the back channel; threads of our own for a
    # thousand lines would take more processor time than the programs measured.
    each.terminal.stop_reading()
    each.line.stop_draining()
    return each


def _finish_all(launches):
    for each in launches:
        each.ask_to_quit()
    for each in launches:
        each.finish()


def measure(program, root, instances, rate, seconds, rig, size=(80, 25), slice_ms=10):
    """One run of instances copies of program at rate bytes a second for seconds, written in
    slices slice_ms apart; None when none started."""
    allow_descriptors(instances)
    data = payload.make(int(rate * seconds))
    payload_path = os.path.join(root, "payload.bin")
    with open(payload_path, "wb") as f:
        f.write(data)
    launches = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
        starts = [pool.submit(_start, program, root, size) for _ in range(instances)]
        for start in starts:
            try:
                launches.append(start.result())
            except launch.LaunchError as error:
                print(f"  {error}", file=sys.stderr)
    feeder = None
    try:
        if not launches:
            return None
        time.sleep(1.0)  # start-up work settles
        pids = [each.pid for each in launches]
        rss_started = [proc_stats.rss_kib(pid) for pid in pids]
        cpu_before = sum(proc_stats.cpu_ns(pid) for pid in pids)
        switches_before = sum(proc_stats.context_switches(pid) for pid in pids)
        fds = []
        pairs = []
        for each in launches:
            fds += [each.line.master, each.terminal.master]
            pairs.append(f"{each.line.master}:{each.terminal.master}")
        feeder = subprocess.Popen(
            [rig, "--rate", str(rate), "--seconds", str(seconds), "--payload", payload_path,
             "--settle-ms", str(SETTLE_MS), "--slice-ms", str(slice_ms)] + pairs,
            pass_fds=fds, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        report = json.loads(feeder.stdout.readline() or b"null")
        cpu = sum(proc_stats.cpu_ns(pid) for pid in pids) - cpu_before
        switches = sum(proc_stats.context_switches(pid) for pid in pids) - switches_before
        rss_after = [proc_stats.rss_kib(pid) for pid in pids]
        _finish_all(launches)
        feeder.stdin.close()
        feeder.wait()
        feeder = None
        if report is None:
            print("  the rig gave no report", file=sys.stderr)
            return None
        lost = 0
        intact = 0
        for each in launches:
            got = payload.received(each.read_capture(), program.markers)
            missing, whole = payload.compare(data, got)
            lost += missing
            intact += 1 if whole else 0
        elapsed = report["fed_s"]
        return {
            "instances": len(launches),
            "cpu_pct": 100.0 * cpu / 1e9 / elapsed,
            "wakeups_s": switches / elapsed / len(launches),
            "terminal_per_byte": report["terminal_bytes"] / max(1, report["sent"]),
            "rss_started_mib": sum(rss_started) / len(rss_started) / 1024.0,
            "rss_mib": sum(rss_after) / len(rss_after) / 1024.0,
            "rss_growth_kib": max(a - b for a, b in zip(rss_after, rss_started)),
            "lost": lost,
            "intact": intact,
            "rig_cpu_pct": 100.0 * report["cpu_s"] / (elapsed + SETTLE_MS / 1000.0),
            "rig_late_steps": report["late_steps"],
            "rig_steps": report["steps"],
            "rig_worst_late_ms": report["worst_late_ms"],
            "rig_threads": report["threads"],
            "short_lines": report["short_lines"],
        }
    finally:
        if feeder is not None:
            feeder.kill()
            feeder.wait()
        for each in launches:
            each.ask_to_quit()
        for each in launches:
            each.close()


def print_table(results, runs, names, seconds, size, slice_ms):
    print(f"\nMany lines: {seconds:g} s per run, a write every {slice_ms} ms, "
          f"terminals {size[0]}x{size[1]}, "
          f"nproc {os.cpu_count()}, load {os.getloadavg()[0]:.1f}; "
          f"{time.strftime('%Y-%m-%d %H:%M')}")
    print(f"{'program':<12}{'lines':>6}{'bytes/s':>9}{'CPU all %':>11}{'wake/s':>8}"
          f"{'term B/B':>10}{'RSS MiB':>9}{'RSS +KiB':>10}{'lost':>8}{'intact':>10}"
          f"{'rig CPU %':>11}{'rig late':>10}")
    for instances, rate in runs:
        for name in names:
            r = results.get((name, instances, rate))
            if r is None:
                print(f"{name:<12}{instances:>6}{rate:>9}  did not run")
                continue
            print(f"{name:<12}{r['instances']:>6}{rate:>9}{r['cpu_pct']:>11.1f}"
                  f"{r['wakeups_s']:>8.0f}{r['terminal_per_byte']:>10.2f}{r['rss_mib']:>9.2f}"
                  f"{r['rss_growth_kib']:>10}{r['lost']:>8}{r['intact']:>6}/{r['instances']:<3}"
                  f"{r['rig_cpu_pct']:>11.1f}{r['rig_late_steps']:>10}")
        picocom = results.get(("picocom", instances, rate))
        for name in names:
            r = results.get((name, instances, rate))
            if name.startswith("quern") and r and picocom and picocom["cpu_pct"] > 0:
                print(f"{'':<12}{instances:>6}{rate:>9}  {name} / picocom CPU: "
                      f"{r['cpu_pct'] / picocom['cpu_pct']:.2f}")


def parse_size(text):
    columns, rows = text.lower().split("x")
    return int(columns), int(rows)


def main():
    args = parse_args()
    if not args.no_install:
        import compare_peers
        compare_peers.install_peers()
    wanted = [n.strip() for n in args.programs.split(",") if n.strip()]
    chosen = programs.by_names(args.quern, wanted)
    rates = [int(r) for r in args.rates.split(",") if r.strip()]
    counts = [int(n) for n in args.instances.split(",") if n.strip()]
    runs = [(n, rate) for n in counts for rate in rates]
    size = parse_size(args.size)
    rig = os.path.abspath(args.rig)
    root = tempfile.mkdtemp(prefix="quern-many-")
    results = {}
    try:
        for instances, rate in runs:
            for program in chosen:
                print(f"{program.name}: {instances} lines at {rate} bytes/s, "
                      f"{args.seconds:g} s", file=sys.stderr, flush=True)
                results[(program.name, instances, rate)] = measure(
                    program, root, instances, rate, args.seconds, rig, size, args.slice_ms)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print_table(results, runs, [p.name for p in chosen], args.seconds, size, args.slice_ms)


if __name__ == "__main__":
    main()
