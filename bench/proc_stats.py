"""What the kernel knows about a running program, summed over its threads."""

import glob
import os

_TICK_NS = 1_000_000_000 // os.sysconf("SC_CLK_TCK")


def tasks(pid):
    return glob.glob(f"/proc/{pid}/task/*")


def cpu_ns(pid):
    """Processor time used so far, in nanoseconds (scheduler accounting where the kernel
    keeps it, else clock ticks)."""
    total = 0
    for task in tasks(pid):
        try:
            with open(f"{task}/schedstat") as f:
                total += int(f.read().split()[0])
            continue
        except (OSError, ValueError, IndexError):
            pass
        try:
            with open(f"{task}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) * _TICK_NS
        except (OSError, ValueError, IndexError):
            pass
    return total


def system_share(pid):
    """The part of the processor time so far spent in the kernel, by clock ticks, as
    (user ticks, system ticks)."""
    user = system = 0
    for task in tasks(pid):
        try:
            with open(f"{task}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            user += int(fields[11])
            system += int(fields[12])
        except (OSError, ValueError, IndexError):
            pass
    return user, system


def context_switches(pid):
    """Voluntary and involuntary context switches so far: each one is a wake-up after a
    sleep or a preemption."""
    total = 0
    for task in tasks(pid):
        try:
            with open(f"{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def _status_kib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def peak_rss_kib(pid):
    """The high-water mark of resident memory since the program's exec. (The rusage of a
    child forked from the harness would count the harness's pages from before the exec.)"""
    return _status_kib(pid, "VmHWM:")


def rss_kib(pid):
    """Resident memory now."""
    return _status_kib(pid, "VmRSS:")


def private_kib(pid):
    """Resident memory of the program's own: its anonymous pages (heap, stack, written data),
    which no other process shares, unlike the pages of its binary and libraries."""
    return _status_kib(pid, "RssAnon:")


def pin(pid, cpus):
    """Keeps every thread of pid on the processors cpus (a set)."""
    for task in tasks(pid):
        try:
            os.sched_setaffinity(int(os.path.basename(task)), cpus)
        except (OSError, ValueError):
            pass
