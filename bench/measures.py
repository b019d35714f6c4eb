"""The measurements, each on a fresh launch."""

import os
import random
import signal
import statistics
import threading
import time

import payload
import proc_stats
import ptys
from launch import Launch

POLL_S = 0.001
STALL_S = 3.0  # a capture file that stops growing this long after the writer has finished


def _capture_size(launch):
    try:
        return os.path.getsize(launch.capture_path)
    except OSError:
        return 0


def _wait_complete(launch, writer, size, timeout):
    """Polls until the capture file holds the whole payload; gives the time it did (monotonic
    ns), or the time it last grew when it stalled."""
    deadline = time.monotonic() + timeout
    last_size, last_growth = -1, time.monotonic_ns()
    while time.monotonic() < deadline:
        now = time.monotonic_ns()
        if launch.program.complete(launch.capture_path, size):
            return now, True
        current = _capture_size(launch)
        if current != last_size:
            last_size, last_growth = current, now
        elif writer.done() and now - last_growth > STALL_S * 1e9:
            return last_growth, False
        time.sleep(POLL_S)
    return last_growth, False


def _received(launch, data):
    got = payload.received(launch.read_capture(), launch.program.markers)
    return payload.compare(data, got)


def throughput(program, root, data, timeout):
    """Data written as fast as the line takes it, until the capture file holds all of it."""
    with Launch(program, root) as launch:
        writer = ptys.Writer(launch.line, data)
        terminal = launch.terminal
        terminal.bursts.clear()
        terminal.counting = True
        cpu_before = proc_stats.cpu_ns(launch.pid)
        user_before, system_before = proc_stats.system_share(launch.pid)
        writer.start()
        end_ns, complete = _wait_complete(launch, writer, len(data), timeout)
        cpu_used = proc_stats.cpu_ns(launch.pid) - cpu_before
        user_after, system_after = proc_stats.system_share(launch.pid)
        ticks = (user_after - user_before) + (system_after - system_before)
        terminal.counting = False
        seconds = max(end_ns - writer.started_ns, 1) / 1e9
        frames = [t for t in terminal.bursts if writer.started_ns <= t <= end_ns]
        rss_kib = proc_stats.peak_rss_kib(launch.pid)
        launch.finish()
        writer.join(timeout=1.0)
        lost, intact = _received(launch, data)
        return {
            "moved_mib": len(data) / payload.MIB,
            "mib_s": (len(data) - lost) / payload.MIB / seconds,
            "seconds": seconds,
            "cpu_s": cpu_used / 1e9,
            "cpu_pct": 100.0 * cpu_used / 1e9 / seconds,
            "system_pct": 100.0 * (system_after - system_before) / ticks if ticks else None,
            "rss_mib": rss_kib / 1024.0,
            "lost": lost,
            "intact": intact and complete,
            "frames_s": len(frames) / seconds,
        }


def quiet_line(program, root, idle_s, probes, period_s):
    """A silent line for idle_s (processor time and wake-ups), then single bytes every
    period_s (how long until each one reaches the program's terminal)."""
    with Launch(program, root, output_to_terminal=True) as launch, _pinned(launch.pid):
        time.sleep(1.0)  # let start-up work settle
        pid = launch.pid
        cpu_before = proc_stats.cpu_ns(pid)
        switches_before = proc_stats.context_switches(pid)
        wall_before = time.time()
        time.sleep(idle_s)
        cpu_used = proc_stats.cpu_ns(pid) - cpu_before
        wakeups = proc_stats.context_switches(pid) - switches_before
        wall_after = time.time()
        minute_changes = int(wall_after // 60) - int(wall_before // 60)

        delays = []
        for _ in range(probes):
            start = time.monotonic()
            launch.terminal.wait_quiet(quiet=0.01, timeout=period_s / 2)
            delay = _probe(launch, period_s / 2)
            if delay is not None:
                delays.append(delay)
            time.sleep(max(0.0, period_s - (time.monotonic() - start)))
        launch.finish()
        return {
            "idle_cpu_ms": cpu_used / 1e6,
            "idle_wakeups": wakeups,
            "idle_wakeups_s": wakeups / idle_s,
            "idle_minute_changes": minute_changes,
            "latencies_ms": delays,
            "probes_lost": probes - len(delays),
        }


class _pinned:
    """The program on one processor and the harness's measuring thread on another, the same
    for every program: where the scheduler happens to place the processes and the kernel's
    pty work would otherwise vary the wake-up path more than the programs do. The harness's
    other threads (the ones that read the program's terminal and the line's back channel)
    get a third processor: on the measuring thread's they would preempt it whenever the
    program writes to its terminal, so that a program drawing more after storing a byte would
    seem to store it later."""

    def __init__(self, pid):
        self.pid = pid

    def __enter__(self):
        self.saved = os.sched_getaffinity(0)
        cpus = sorted(self.saved)
        proc_stats.pin(self.pid, {cpus[-1]})
        measuring = cpus[-2] if len(cpus) > 1 else cpus[-1]
        proc_stats.pin(os.getpid(), {cpus[-3] if len(cpus) > 2 else measuring})
        os.sched_setaffinity(threading.get_native_id(), {measuring})
        return self

    def __exit__(self, *exc):
        proc_stats.pin(os.getpid(), self.saved)


PROBE = b"#"


def _probe(launch, timeout):
    """Writes one byte into the line; milliseconds until it is in the program's terminal."""
    launch.terminal.watch(PROBE)
    start = time.monotonic_ns()
    os.write(launch.line.master, PROBE)
    arrival = launch.terminal.watched_arrival(timeout)
    return (arrival - start) / 1e6 if arrival else None


def capture_latency(program, root, probes, period_s):
    """Single bytes every period_s: milliseconds from the write until the capture file holds
    it (its size has grown), found by asking the file system as fast as it answers."""
    with Launch(program, root) as launch, _pinned(launch.pid):
        time.sleep(0.5)
        delays = []
        for _ in range(probes):
            before = _capture_size(launch)
            start = time.monotonic_ns()
            os.write(launch.line.master, PROBE)
            deadline = start + period_s / 2 * 1e9
            while _capture_size(launch) == before and time.monotonic_ns() < deadline:
                pass
            if _capture_size(launch) != before:
                delays.append((time.monotonic_ns() - start) / 1e6)
            time.sleep(period_s)
        launch.finish()
        return {"capture_ms": delays, "capture_missed": probes - len(delays)}


KILL_RATE = 11520  # bytes a second, 115200 baud
KILL_QUIET_S = 0.1


def killed_after_quiet(program, root, data, seed):
    """A stream at KILL_RATE that stops at a moment picked at random; KILL_QUIET_S later the
    program is killed outright (SIGKILL). Bytes missing from its capture file then."""
    chunk = KILL_RATE // 100
    stream_s = random.Random(seed).uniform(0.2, 1.2)
    with Launch(program, root) as launch:
        sent = 0
        end = time.monotonic() + stream_s
        while time.monotonic() < end:
            os.write(launch.line.master, data[sent:sent + chunk])
            sent += chunk
            time.sleep(chunk / KILL_RATE)
        time.sleep(KILL_QUIET_S)
        os.kill(launch.pid, signal.SIGKILL)
        _, launch.status = os.waitpid(launch.pid, 0)
        lost, intact = _received(launch, data[:sent])
        return {"lost": lost, "intact": intact, "sent": sent}


def back_pressure(program, root, data, timeout):
    """The program stopped while the writer goes on: the line must hold the writer back,
    and once the program goes on, nothing may be missing."""
    with Launch(program, root) as launch:
        writer = ptys.Writer(launch.line, data)
        writer.start()
        while writer.written < len(data) // 16 and not writer.done():
            time.sleep(POLL_S)
        os.kill(launch.pid, signal.SIGSTOP)
        stopped_at = writer.written
        time.sleep(0.5)  # the line fills
        filled = writer.written
        time.sleep(1.0)
        held = writer.written == filled and not writer.done()
        accepted = writer.written - stopped_at
        os.kill(launch.pid, signal.SIGCONT)
        _, complete = _wait_complete(launch, writer, len(data), timeout)
        launch.finish()
        lost, intact = _received(launch, data)
        return {
            "held": held,
            "accepted_kib": accepted / 1024.0,
            "lost": lost,
            "intact": intact and complete,
        }


def percentile(values, fraction):
    if not values:
        return float("nan")
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, int(round(fraction * (len(ordered) - 1)))))
    return ordered[index]


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")
