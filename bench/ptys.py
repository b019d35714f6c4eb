"""Pseudo-terminals for the benchmark: the serial line, and each program's own terminal."""

import fcntl
import os
import select
import struct
import termios
import threading
import time
import tty

TERMINAL_ROWS = 25
TERMINAL_COLUMNS = 80


class Line:
    """A pty pair standing in for a serial line: programs open the slave, we write the master.

    We keep the slave open ourselves so that a program closing it never hangs the line up,
    and set it raw before any program starts: an echoing line would stall on its own echo.
    """

    def __init__(self):
        self.master, self._slave = os.openpty()
        tty.setraw(self._slave)
        self.path = os.ttyname(self._slave)
        self._stop = threading.Event()
        # Nothing should come back, but a program that sends would block once the master's
        # input is full; read it away.
        self._drain = threading.Thread(target=self._drain_back, daemon=True)
        self._drain.start()

    def _drain_back(self):
        poller = select.poll()  # not select(): a lab's worth of lines has descriptors past 1023
        poller.register(self.master, select.POLLIN)
        while not self._stop.is_set():
            if poller.poll(50):
                try:
                    os.read(self.master, 65536)
                except OSError:
                    return

    def stop_draining(self):
        """Leaves the back channel to another reader (the many-lines rig)."""
        self._stop.set()
        self._drain.join()

    def close(self):
        self.stop_draining()
        os.close(self.master)
        os.close(self._slave)


class Writer:
    """Writes data into the line as fast as the line takes it, in a thread of its own."""

    def __init__(self, line, data, chunk=65536):
        self._fd = line.master
        self._data = memoryview(data)
        self._chunk = chunk
        self.written = 0
        self.started_ns = 0
        self.finished_ns = 0
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()

    def _run(self):
        self.started_ns = time.monotonic_ns()
        total = len(self._data)
        while self.written < total:
            # Blocking writes: the line itself holds us back when the reader falls behind.
            self.written += os.write(self._fd, self._data[self.written:self.written + self._chunk])
        self.finished_ns = time.monotonic_ns()

    def done(self):
        return not self._thread.is_alive() and self.finished_ns != 0

    def join(self, timeout=None):
        self._thread.join(timeout)


class Terminal:
    """A program's terminal, 80x25 unless another size is given. Its output is read as it
    comes and thrown away; we keep only a tail to find texts in, the times of output bursts
    (frames), and the moment a watched byte shows up."""

    BURST_GAP_NS = 3_000_000

    def __init__(self, size=(TERMINAL_COLUMNS, TERMINAL_ROWS)):
        self.master, self.slave = os.openpty()
        columns, rows = size
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self._lock = threading.Condition()
        self._seen = bytearray()  # output since the last mark(), capped
        self._watch = None
        self._watch_hit_ns = 0
        self._watch_event = threading.Event()
        self._last_read_ns = 0
        self.bursts = []  # start times of output bursts, while counting
        self.counting = False
        self.total = 0  # bytes read so far
        self._stop = threading.Event()
        self._thread = None

    def start(self):
        """Starts reading; call after the program has been started on the slave."""
        os.close(self.slave)
        self.slave = -1
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        poller = select.poll()
        poller.register(self.master, select.POLLIN)
        while not self._stop.is_set():
            if not poller.poll(50):
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: the program has closed its terminal
                chunk = b""
            now = time.monotonic_ns()
            if not chunk:
                time.sleep(0.005)
                continue
            self.total += len(chunk)
            if self.counting and now - self._last_read_ns > self.BURST_GAP_NS:
                self.bursts.append(now)
            self._last_read_ns = now
            with self._lock:
                if self._watch is not None and self._watch in chunk:
                    self._watch = None
                    self._watch_hit_ns = now
                    self._watch_event.set()
                self._seen += chunk
                if len(self._seen) > 1 << 20:
                    del self._seen[:-(1 << 16)]
                self._lock.notify_all()

    def mark(self):
        """Forgets the output so far: wait_for looks only at what comes after."""
        with self._lock:
            self._seen.clear()

    def wait_for(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        with self._lock:
            while text not in self._seen:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._lock.wait(left)
            return True

    def wait_quiet(self, quiet=0.2, timeout=5.0):
        """Waits until the program has written nothing for a while."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if time.monotonic_ns() - self._last_read_ns > quiet * 1e9:
                return True
            time.sleep(quiet / 4)
        return False

    def watch(self, byte):
        """Arms the watch: the next output chunk holding byte records its arrival time."""
        with self._lock:
            self._watch_event.clear()
            self._watch_hit_ns = 0
            self._watch = byte

    def watched_arrival(self, timeout):
        """The time the watched byte arrived (monotonic ns), or 0 if it did not."""
        if not self._watch_event.wait(timeout):
            with self._lock:
                self._watch = None
            return 0
        return self._watch_hit_ns

    def type(self, keys):
        os.write(self.master, keys)

    def stop_reading(self):
        """Leaves the output to another reader (the many-lines rig), which then counts it."""
        self._stop.set()
        if self._thread is not None:
            self._thread.join()
            self._thread = None

    def close(self):
        self.stop_reading()
        if self.slave >= 0:
            os.close(self.slave)
        os.close(self.master)


def spawn(argv, terminal, cwd, env, stdout_path=None):
    """Starts argv as the leader of a new session whose controlling terminal is terminal's
    slave; standard output goes to stdout_path when given."""
    out_fd = -1
    if stdout_path is not None:
        out_fd = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    pid = os.fork()
    if pid == 0:  # only system calls between fork and exec
        try:
            os.setsid()
            fcntl.ioctl(terminal.slave, termios.TIOCSCTTY, 0)
            os.dup2(terminal.slave, 0)
            os.dup2(out_fd if out_fd >= 0 else terminal.slave, 1)
            os.dup2(terminal.slave, 2)
            os.closerange(3, os.sysconf("SC_OPEN_MAX"))
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    if out_fd >= 0:
        os.close(out_fd)
    return pid
