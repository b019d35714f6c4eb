#!/usr/bin/env python3
"""Quern's resident memory as its history fills: 80-column lines through the text view, the
resident set read after 1, 10 and 100 million bytes, with the default bound (100000 rows) and
with --history 0. The history must stop growing at its bound, and with 0 grow by nothing."""

import argparse
import os
import shutil
import signal
import sys
import tempfile
import time

import ptys

LINE = 80  # bytes a line, its line feed included
MARKS = (1_000_000, 10_000_000, 100_000_000)


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def lines(first, count):
    """count lines of 79 printable bytes and a line feed, numbered from first."""
    out = bytearray()
    for n in range(first, first + count):
        text = b"line %010d " % n
        out += text + b"x" * (LINE - 1 - len(text)) + b"\n"
    return bytes(out)


def run(binary, history, marks):
    root = tempfile.mkdtemp(prefix="quern-history-")
    line = ptys.Line()
    terminal = ptys.Terminal()
    args = [binary, "--history", str(history), "-c", "cap.txt", line.path]
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm", "LANG": "C.UTF-8"}
    pid = ptys.spawn(args, terminal, root, env)
    terminal.start()
    figures = []
    try:
        if not terminal.wait_for(b"Waiting"):
            raise RuntimeError("quern did not start")
        time.sleep(0.2)
        figures.append(("start", resident_kib(pid)))
        chunk_lines = 12500  # a megabyte
        sent = 0
        for mark in marks:
            while sent < mark:
                data = lines(sent // LINE, min(chunk_lines, (mark - sent) // LINE))
                write_all(line.master, data)
                sent += len(data)
            # Let it take what was sent before the figure is read.
            wait_received(terminal, root, sent)
            figures.append((f"{mark // 1_000_000} MB", resident_kib(pid)))
    finally:
        terminal.type(b"q")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and os.waitpid(pid, os.WNOHANG)[0] == 0:
            time.sleep(0.05)
        else:
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        terminal.close()
        line.close()
        shutil.rmtree(root, ignore_errors=True)
    return figures


def write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def wait_received(terminal, root, size, timeout=120.0):
    """Until the capture file holds what was sent (its line feeds stored as CR LF)."""
    path = os.path.join(root, "cap.txt")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if os.path.getsize(path) >= size + size // LINE:
                return
        except OSError:
            pass
        time.sleep(0.05)
    raise RuntimeError("quern did not take the lines in time")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quern", required=True)
    parser.add_argument("--megabytes", type=int, default=100,
                        help="the last figure's bytes, in millions (default 100)")
    args = parser.parse_args()
    marks = [m for m in MARKS if m <= args.megabytes * 1_000_000]
    print("Resident memory while the history fills (80-column lines, text view):")
    print(f"  {'history':>16} " + " ".join(f"{label:>10}" for label in
                                           ["start"] + [f"{m // 1_000_000} MB" for m in marks]))
    for history in (100000, 0):
        figures = run(os.path.abspath(args.quern), history, marks)
        print(f"  {('--history ' + str(history)):>16} " +
              " ".join(f"{kib / 1024:>7.1f} MiB" for _, kib in figures))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
