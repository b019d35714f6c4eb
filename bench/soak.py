#!/usr/bin/env python3
"""Soak: a gibibyte of line-structured text through a pty line into Quern, with the live
display and storing on. Reports the bytes lost (the capture file's payload against what was
sent) and Quern's resident memory, sampled every second.

Quern runs in a pty of its own, 80x25, whose output is read continuously and followed by a
small screen model, enough to answer the start-up questions and read the received count.
Exit status 0 when nothing was lost and memory stayed flat, 1 otherwise, 2 when the run
itself failed.
"""

import argparse
import codecs
import fcntl
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

ROWS, COLUMNS = 25, 80
LINE_BYTES = 64
CHUNK_LINES = 1024


class Screen:
    """What the program's terminal shows, from the sequences the program uses: cursor
    position, erase, colours and cursor visibility (ignored), CR, LF and glyphs."""

    TOKEN = re.compile(r"\x1b\[([0-9;?]*)([@-~])|([\r\n\x07])|([^\x1b\r\n\x07]+)|(\x1b)")

    def __init__(self):
        self.grid = [[" "] * COLUMNS for _ in range(ROWS)]
        self.row = self.column = 0
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.pending = ""
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)

    def _line_feed(self):
        self.row += 1
        if self.row == ROWS:
            self.grid.pop(0)
            self.grid.append([" "] * COLUMNS)
            self.row = ROWS - 1

    def feed(self, data):
        text = self.pending + self.decoder.decode(data)
        self.pending = ""
        with self.lock:
            for match in self.TOKEN.finditer(text):
                params, final, control, glyphs, lone = match.groups()
                if lone is not None:
                    # A sequence cut short by the read: the rest comes with the next one.
                    if len(text) - match.start() < 32:
                        self.pending = text[match.start():]
                        break
                elif final is not None:
                    if final == "H":
                        parts = (params.split(";") + ["", ""])[:2]
                        self.row = min(ROWS, max(1, int(parts[0] or 1))) - 1
                        self.column = min(COLUMNS, max(1, int(parts[1] or 1))) - 1
                    elif final == "J" and params == "2":
                        self.grid = [[" "] * COLUMNS for _ in range(ROWS)]
                elif control == "\r":
                    self.column = 0
                elif control == "\n":
                    self._line_feed()
                elif glyphs is not None:
                    for glyph in glyphs:
                        if self.column == COLUMNS:
                            self.column = 0
                            self._line_feed()
                        self.grid[self.row][self.column] = glyph
                        self.column += 1
            self.changed.notify_all()

    def text(self, row):
        with self.lock:
            return "".join(self.grid[row - 1]).rstrip()

    def wait_for(self, check, what, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while not check():
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("timed out waiting for " + what + "\n" + self._dump())
                self.changed.wait(min(left, 0.2))

    def wait_for_text(self, text, timeout=10):
        self.wait_for(lambda: any(text in "".join(row) for row in self.grid), repr(text), timeout)

    def _dump(self):
        return "\n".join("%2d|%s" % (i + 1, "".join(r).rstrip()) for i, r in enumerate(self.grid))

    def received_count(self):
        """The count on row 7 ("# RxChr: N"), or -1 before it is first shown."""
        with self.lock:
            return self._received_count()

    def _received_count(self):
        field = "".join(self.grid[6][9:24]).split()
        return int(field[0]) if field and field[0].isdigit() else -1


def raw_pty(rows=None, columns=None):
    master, slave = os.openpty()
    tty.setraw(slave)
    if rows:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    return master, slave


def wait_for_raw_input(master, timeout=10):
    """Until the program has switched its terminal to raw input (seen through the master)."""
    deadline = time.monotonic() + timeout
    while termios.tcgetattr(master)[3] & termios.ICANON:
        if time.monotonic() > deadline:
            raise RuntimeError("the program's terminal never became raw")
        time.sleep(0.01)


def drain_terminal(master, screen):
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            return
        if not data:
            return
        screen.feed(data)


def resident_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def sample_memory(pid, samples, stop):
    while not stop.wait(1.0):
        kib = resident_kib(pid)
        if kib is not None:
            samples.append(kib)


def line_chunks(total):
    """The text to send, in chunks of whole lines: fixed-size numbered lines, then one shorter
    last line so that the total is exactly as asked."""
    filler = b" the quick brown fox jumps over the lazy dog 0123456789"
    body = LINE_BYTES - 11 - 1
    filler = (filler * 2)[:body]
    sent = 0
    number = 0
    while sent < total:
        lines = []
        size = 0
        while len(lines) < CHUNK_LINES and sent + size < total:
            left = total - sent - size
            if left >= LINE_BYTES:
                lines.append(b"%010d %s\n" % (number, filler))
                size += LINE_BYTES
            else:
                lines.append((b"%010d " % number + filler)[: left - 1] + b"\n")
                size += left
            number += 1
        chunk = b"".join(lines)
        sent += len(chunk)
        yield chunk


def write_all(fd, data):
    view = memoryview(data)
    while view:
        written = os.write(fd, view)
        view = view[written:]


MARKER = re.compile(rb"\r\n\$---[^\r\n]*?---\$\r\n")
START_MARKER = re.compile(rb"\$---Monitor session started: \d\d:\d\d:\d\d---\$\r\n")


def capture_payload(path, block=8 << 20):
    """Hashes the received bytes in the capture file: markers removed, CR LF back to LF.
    Gives (bytes, sha256 hex, marker counts by kind, whether the file ends properly)."""
    digest = hashlib.sha256()
    size = 0
    kinds = {"count": 0, "time": 0, "end": 0}
    ended = False
    with open(path, "rb") as capture:
        head = capture.read(64)
        start = START_MARKER.match(head)
        if not start:
            raise RuntimeError("the capture file does not begin with the session marker")
        carry = head[start.end():]
        while True:
            more = capture.read(block)
            data = carry + more
            if more:
                # Cut after a line end, never inside a marker or between a marker and the
                # line break it begins with.
                cut = data.rfind(b"\n", 0, len(data) - 128) + 1
                if cut <= 0:
                    carry = data
                    continue
                if data.startswith(b"$---", cut) and data[cut - 2:cut] == b"\r\n":
                    cut -= 2
                part, carry = data[:cut], data[cut:]
            else:
                part, carry = data, b""
            for marker in MARKER.findall(part):
                if marker.startswith(b"\r\n$---time:"):
                    kinds["time"] += 1
                elif marker.startswith(b"\r\n$---Monitor session ended"):
                    kinds["end"] += 1
                    ended = part.endswith(marker) and not more
                else:
                    kinds["count"] += 1
            payload = MARKER.sub(b"", part).replace(b"\r\n", b"\n")
            digest.update(payload)
            size += len(payload)
            if not more:
                break
    return size, digest.hexdigest(), kinds, ended


def run(args):
    quern = os.path.abspath(args.quern)
    if not os.access(quern, os.X_OK):
        raise RuntimeError(quern + " is not there; build it first (make soak)")
    # The received count is shown at multiples of 100, so the total is made one.
    total = -(-args.bytes // 100) * 100
    work = tempfile.mkdtemp(prefix="quern-soak-")
    line_master, line_slave = raw_pty()
    line_path = os.ttyname(line_slave)
    terminal_master, terminal_slave = raw_pty(ROWS, COLUMNS)
    # The program's terminal as a user's: cooked, so that the program sets it raw itself.
    modes = termios.tcgetattr(terminal_slave)
    modes[1] |= termios.OPOST | termios.ONLCR
    modes[3] |= termios.ICANON | termios.ECHO | termios.ISIG
    termios.tcsetattr(terminal_slave, termios.TCSANOW, modes)

    env = dict(os.environ, QUERN_COM1=line_path, TERM="xterm-256color", LANG="C.UTF-8",
               LC_ALL="C.UTF-8")
    errors = open(os.path.join(work, "stderr.txt"), "wb")
    program = subprocess.Popen([quern], stdin=terminal_slave, stdout=terminal_slave,
                               stderr=errors, cwd=work, env=env, start_new_session=True)
    os.close(terminal_slave)
    screen = Screen()
    threading.Thread(target=drain_terminal, args=(terminal_master, screen), daemon=True).start()
    samples = []
    stop_sampling = threading.Event()
    try:
        screen.wait_for_text("Hit a key to continue or ESC to quit")
        wait_for_raw_input(terminal_master)
        os.write(terminal_master, b"k")
        screen.wait_for_text("Enter name of file for storing data:")
        os.write(terminal_master, b"soak.cap\r")
        screen.wait_for_text("Enter maximum nr of characters to store:")
        os.write(terminal_master, b"0\r")
        screen.wait_for_text("Waiting for data - to quit press Q")
        os.close(line_slave)
        line_slave = -1

        threading.Thread(target=sample_memory, args=(program.pid, samples, stop_sampling),
                         daemon=True).start()
        digest = hashlib.sha256()
        began = time.monotonic()
        for chunk in line_chunks(total):
            digest.update(chunk)
            write_all(line_master, chunk)
        written = time.monotonic()

        # Done when the count on screen reaches the total; given up when it stops moving.
        last, last_change = -1, time.monotonic()
        while True:
            count = screen.received_count()
            if count >= total:
                break
            if count != last:
                last, last_change = count, time.monotonic()
            elif time.monotonic() - last_change > 30:
                raise RuntimeError("the received count stopped at %d of %d" % (count, total))
            time.sleep(0.05)
        received = time.monotonic()
        shown = screen.received_count()
        stop_sampling.set()

        os.write(terminal_master, b"Q")
        status = program.wait(timeout=60)
    finally:
        stop_sampling.set()
        if program.poll() is None:
            program.kill()
            program.wait()
        errors.close()
        if line_slave >= 0:
            os.close(line_slave)

    size, stored_digest, kinds, ended = capture_payload(os.path.join(work, "soak.cap"))
    lost = total - size
    same = lost == 0 and stored_digest == digest.hexdigest()
    seconds = received - began
    print("sent:          %d bytes in %.1f s (%.1f MB/s; writing took %.1f s)"
          % (total, seconds, total / seconds / 1e6, written - began))
    print("received:      %d shown as the received count" % shown)
    print("stored:        %d bytes of payload, %s" % (size, "identical" if same else "DIFFERENT"))
    print("bytes lost:    %d" % lost)
    print("markers:       %d count, %d time, %d end (%s)" % (
        kinds["count"], kinds["time"], kinds["end"], "proper end" if ended else "NO PROPER END"))
    print("exit status:   %d" % status)
    flat = True
    if samples:
        growth = max(samples) - samples[0]
        flat = growth <= args.rss_slack_kib
        print("VmRSS:         min %d KiB, max %d KiB, first %d KiB, last %d KiB, %d samples (%s)"
              % (min(samples), max(samples), samples[0], samples[-1], len(samples),
                 "flat" if flat else "GROWING"))
    if args.keep:
        print("kept:          " + work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if same and ended and status == 0 and flat else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quern", default="build-soak/src/quern", help="the program to soak")
    parser.add_argument("--bytes", type=int, default=1 << 30, help="how much to send")
    parser.add_argument("--rss-slack-kib", type=int, default=1024,
                        help="growth of resident memory still counted as flat")
    parser.add_argument("--keep", action="store_true", help="keep the capture file")
    args = parser.parse_args()
    try:
        return run(args)
    except (RuntimeError, OSError, subprocess.TimeoutExpired) as failure:
        print("soak: %s" % failure, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
