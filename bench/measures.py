"""The measurements, each on a fresh launch."""

import json
import os
import random
import signal
import statistics
import subprocess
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
        rss_end_kib = proc_stats.rss_kib(launch.pid)
        private_end_kib = proc_stats.private_kib(launch.pid)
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
            "rss_end_mib": rss_end_kib / 1024.0,
            "private_end_mib": private_end_kib / 1024.0,
            "lost": lost,
            "intact": intact and complete,
            "frames_s": len(frames) / seconds,
        }


def quiet_line(program, root, idle_s):
    """A silent line for idle_s: processor time and wake-ups, and the resident memory once
    start-up work has settled."""
    with Launch(program, root) as launch, _pinned([launch.pid]):
        time.sleep(1.0)  # let start-up work settle
        pid = launch.pid
        rss_started_kib = proc_stats.rss_kib(pid)
        private_started_kib = proc_stats.private_kib(pid)
        cpu_before = proc_stats.cpu_ns(pid)
        switches_before = proc_stats.context_switches(pid)
        wall_before = time.time()
        time.sleep(idle_s)
        cpu_used = proc_stats.cpu_ns(pid) - cpu_before
        wakeups = proc_stats.context_switches(pid) - switches_before
        wall_after = time.time()
        minute_changes = int(wall_after // 60) - int(wall_before // 60)
        launch.finish()
        return {
            "rss_started_mib": rss_started_kib / 1024.0,
            "private_started_mib": private_started_kib / 1024.0,
            "idle_cpu_ms": cpu_used / 1e6,
            "idle_wakeups": wakeups,
            "idle_wakeups_s": wakeups / idle_s,
            "idle_minute_changes": minute_changes,
        }


class _pinned:
    """The programs on one processor and the probe on another, the same for every program:
    where the scheduler happens to place the processes and the kernel's pty work would
    otherwise vary the wake-up path more than the programs do. The harness's own threads get
    a third processor: on the probe's they would preempt it."""

    def __init__(self, pids):
        self.pids = pids

    def __enter__(self):
        self.saved = os.sched_getaffinity(0)
        cpus = sorted(self.saved)
        for pid in self.pids:
            proc_stats.pin(pid, {cpus[-1]})
        self.measuring = cpus[-2] if len(cpus) > 1 else cpus[-1]
        proc_stats.pin(os.getpid(), {cpus[-3] if len(cpus) > 2 else self.measuring})
        return self

    def __exit__(self, *exc):
        proc_stats.pin(os.getpid(), self.saved)


TURN_MS = 20  # each program's share of a round of probes, at least
# Each program gets a probe at most this often: the probes are lone bytes, each after a quiet
# time, as a monitor sees a device that sends now and then. Bytes closer together are a
# stream, which a monitor may read in batches (Quern does, within 100 ms of the last bytes).
PROBE_GAP_MS = 150


def latencies(chosen, root, probes, probe, capture=False, started=None):
    """Single bytes into each program's line in turn, probes per program, a program every
    TURN_MS or more: milliseconds from the write until the byte is in the program's terminal output
    (cat writes to its terminal then), or with capture until its capture file has grown by it.
    The probe program sends and times them; {name: (delays, missed)}. started, if given, is
    called with the launches once they run pinned, before the first probe."""
    turn_ms = max(TURN_MS, -(-PROBE_GAP_MS // len(chosen)))
    launches = []
    try:
        for program in chosen:
            launches.append(Launch(program, root, output_to_terminal=not capture))
        fds = []
        targets = []
        for each in launches:
            # From now on the probe reads the terminals.
            each.terminal.stop_reading()
            each.line.stop_draining()
            fds += [each.line.master, each.terminal.master]
            target = f"{each.line.master}:{each.terminal.master}"
            targets.append(target + (f":{each.capture_path}" if capture else ""))
        with _pinned([each.pid for each in launches]) as pins:
            if started is not None:
                started(launches)
            time.sleep(1.0)  # let start-up work settle
            prober = subprocess.Popen(
                [probe, "--probes", str(probes), "--turn-ms", str(turn_ms), "--cpu",
                 str(pins.measuring)] + targets,
                pass_fds=fds, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            try:
                report = json.loads(prober.stdout.readline() or b"null")
                for each in launches:  # while the probe reads their last frames
                    each.ask_to_quit()
                for each in launches:
                    each.finish()
            finally:
                prober.stdin.close()
                prober.wait()
        if report is None:
            return {p.name: ([], probes) for p in chosen}
        return {p.name: (report["delays_ms"][i], report["missed"][i])
                for i, p in enumerate(chosen)}
    finally:
        for each in launches:
            each.close()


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
