#!/usr/bin/env python3
"""Both sides of a conversation: requests written into one pty line and each answer into a
second one a fixed delay later, through one Quern run on both lines. Reports, for each delay,
how many pairs come out of Quern's capture in the right order (the answer after its
request), whether its stamps ever go back, and Quern's processor time against that of two
picocom runs, one on each line, fed the same exchange."""

import argparse
import os
import re
import shutil
import signal
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no caches in the source tree

import proc_stats  # noqa: E402
import ptys  # noqa: E402

STAMPED = re.compile(rb"^\[(\d\d):(\d\d):(\d\d)\.(\d{3})\] (\w+): (?:\.\.\. )?(REQ|ANS) (\d+)$")


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quern", default="build-bench/src/quern",
                        help="the Quern binary (default: %(default)s)")
    parser.add_argument("--pairs", type=int, default=2000, help="pairs per delay (default: 2000)")
    parser.add_argument("--delays-us", default="1000,100",
                        help="answer delays in microseconds, comma-separated (default: %(default)s)")
    parser.add_argument("--gap-us", type=int, default=2000,
                        help="from an answer to the next request (default: %(default)s)")
    parser.add_argument("--requests-on", choices=["A", "B"], default="A",
                        help="the line that asks (default: A)")
    return parser.parse_args()


def spin_until(deadline):
    while time.perf_counter() < deadline:
        pass


def exchange(ask, answer, pairs, delay_us, gap_us):
    """In a process of its own, so that its timing owes nothing to this one's threads: each
    request as one write, its answer delay_us later, the next request gap_us after that."""
    pid = os.fork()
    if pid != 0:
        return pid
    try:
        os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
        at = time.perf_counter()
        for number in range(pairs):
            os.write(ask, b"REQ %06d\r\n" % number)
            at = time.perf_counter() + delay_us / 1e6
            spin_until(at)
            os.write(answer, b"ANS %06d\r\n" % number)
            spin_until(time.perf_counter() + gap_us / 1e6)
    finally:
        os._exit(0)


def wait_exchange(pid):
    os.waitpid(pid, 0)


class Run:
    """A program on its own terminal in its own directory."""

    def __init__(self, argv, ready, root, name):
        self.dir = tempfile.mkdtemp(prefix=name + "-", dir=root)
        self.terminal = ptys.Terminal()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir, "TERM": "xterm",
               "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TZ": "UTC"}
        self.pid = ptys.spawn(argv, self.terminal, self.dir, env)
        self.terminal.start()
        if not self.terminal.wait_for(ready):
            self.stop()
            raise RuntimeError(f"{name} did not get ready")
        self.terminal.wait_quiet()

    def stop(self, keys=None):
        try:
            if keys is not None:
                self.terminal.type(keys)
            else:
                os.kill(self.pid, signal.SIGTERM)
        except OSError:
            pass
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and os.waitpid(self.pid, os.WNOHANG)[0] == 0:
            time.sleep(0.01)
        else:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (OSError, ChildProcessError):
                pass
        self.terminal.close()

    def read(self, name):
        try:
            with open(os.path.join(self.dir, name), "rb") as f:
                return f.read()
        except OSError:
            return b""


def in_order(capture, pairs, asker):
    """Pairs whose answer comes after its request, pairs with a part missing, and whether the
    stamps ever go back, from Quern's text capture."""
    where = {}
    stamps = []
    for index, line in enumerate(capture.splitlines()):
        found = STAMPED.match(line)
        if not found:
            continue
        hours, minutes, seconds, ms, name, kind, number = found.groups()
        stamps.append(((int(hours) * 60 + int(minutes)) * 60 + int(seconds)) * 1000 + int(ms))
        expected = asker if kind == b"REQ" else (b"B" if asker == b"A" else b"A")
        if name == expected:
            where.setdefault((kind, int(number)), index)
    right = missing = 0
    for number in range(pairs):
        request = where.get((b"REQ", number))
        answer = where.get((b"ANS", number))
        if request is None or answer is None:
            missing += 1
        elif request < answer:
            right += 1
    return right, missing, all(a <= b for a, b in zip(stamps, stamps[1:]))


def through_quern(binary, root, pairs, delay_us, gap_us, asker):
    lines = [ptys.Line(), ptys.Line()]
    try:
        run = Run([os.path.abspath(binary), "-c", "cap.log", "--format", "text", "-t",
                   lines[0].path, lines[1].path], b"Waiting", root, "quern")
        ask, answer = (lines[0], lines[1]) if asker == "A" else (lines[1], lines[0])
        time.sleep(0.5)
        cpu = proc_stats.cpu_ns(run.pid)
        wait_exchange(exchange(ask.master, answer.master, pairs, delay_us, gap_us))
        time.sleep(0.5)  # the last bytes and frames
        cpu = proc_stats.cpu_ns(run.pid) - cpu
        run.stop(b"q")
        right, missing, forward = in_order(run.read("cap.log"), pairs, asker.encode())
        return {"right": right, "missing": missing, "forward": forward, "cpu_ms": cpu / 1e6}
    finally:
        for line in lines:
            line.close()


def through_picocom(root, pairs, delay_us, gap_us):
    """Two picocom runs, one for each line: what the same exchange costs two monitors that
    cannot put the lines in one order."""
    lines = [ptys.Line(), ptys.Line()]
    runs = []
    try:
        for line in lines:
            runs.append(Run(["picocom", "-b", "115200", "-f", "n", "--logfile", "cap.txt",
                             line.path], b"Terminal ready", root, "picocom"))
        time.sleep(0.5)
        cpu = sum(proc_stats.cpu_ns(run.pid) for run in runs)
        wait_exchange(exchange(lines[0].master, lines[1].master, pairs, delay_us, gap_us))
        time.sleep(0.5)
        cpu = sum(proc_stats.cpu_ns(run.pid) for run in runs) - cpu
        complete = all(run.read("cap.txt").count(b"\n") >= pairs for run in runs)
        return {"cpu_ms": cpu / 1e6, "complete": complete}
    finally:
        for run in runs:
            run.stop()
        for line in lines:
            line.close()


def main():
    args = parse_args()
    delays = [int(d) for d in args.delays_us.split(",") if d.strip()]
    root = tempfile.mkdtemp(prefix="quern-order-")
    results = []
    try:
        for delay in delays:
            print(f"line order: {args.pairs} pairs, answers {delay} us after their requests",
                  file=sys.stderr, flush=True)
            quern = through_quern(args.quern, root, args.pairs, delay, args.gap_us,
                                  args.requests_on)
            picocom = (through_picocom(root, args.pairs, delay, args.gap_us)
                       if shutil.which("picocom") else None)
            results.append((delay, quern, picocom))
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print(f"\nLine order: {args.pairs} pairs per delay, requests on {args.requests_on}, "
          f"{args.gap_us} us from an answer to the next request; nproc {os.cpu_count()}; "
          f"{time.strftime('%Y-%m-%d %H:%M')}")
    print(f"{'delay':>8}{'in order':>14}{'missing':>9}{'stamps':>9}{'Quern CPU ms':>14}"
          f"{'2 picocom ms':>14}{'ratio':>7}")
    for delay, quern, picocom in results:
        delay_text = f"{delay / 1000:g} ms" if delay >= 1000 else f"{delay} us"
        order = f"{quern['right']}/{args.pairs}"
        stamps = "forward" if quern["forward"] else "BACK"
        picocom_text = f"{picocom['cpu_ms']:.0f}" if picocom else "-"
        ratio = (f"{quern['cpu_ms'] / picocom['cpu_ms']:.2f}"
                 if picocom and picocom["cpu_ms"] > 0 else "-")
        print(f"{delay_text:>8}{order:>14}{quern['missing']:>9}{stamps:>9}"
              f"{quern['cpu_ms']:>14.0f}{picocom_text:>14}{ratio:>7}")
    if any(p is not None and not p["complete"] for _, _, p in results):
        print("  (a picocom log lacked lines: its figure is of a part of the exchange)")
    goal = next((q for d, q, _ in results if d == 1000), None)
    if goal is not None:
        verdict = "met" if goal["right"] == args.pairs else "NOT met"
        print(f"  goal: every pair in order at 1 ms: {verdict}")


if __name__ == "__main__":
    main()
