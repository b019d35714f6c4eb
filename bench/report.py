"""The one table of a benchmark run, and the goals checked against it."""

import math

from measures import median, percentile


def summarise(results):
    """Per program: medians over the repetitions; latencies pooled over all of them."""
    summary = {}
    for name, runs in results.items():
        moves = runs["throughput"]
        quiet = runs["quiet"]
        latencies = [d for q in quiet for d in q["latencies_ms"]]
        row = {
            "mib_s": median([m["mib_s"] for m in moves]),
            "moved_mib": median([m["moved_mib"] for m in moves]),
            "lost": max([m["lost"] for m in moves], default=float("nan")),
            "intact": all(m["intact"] for m in moves) if moves else False,
            "cpu_s": median([m["cpu_s"] for m in moves]),
            "cpu_pct": median([m["cpu_pct"] for m in moves]),
            "system_pct": median([m["system_pct"] for m in moves]),
            "rss_mib": median([m["rss_mib"] for m in moves]),
            # Peers write as they read: their output has no frames to count.
            "frames_s": median([m["frames_s"] for m in moves]) if name == "quern" else None,
            "idle_cpu_ms": median([q["idle_cpu_ms"] for q in quiet]),
            "idle_wakeups_s": median([q["idle_wakeups_s"] for q in quiet]),
            "idle_extra_wakeups": max([q["idle_wakeups"] - q["idle_minute_changes"]
                                       for q in quiet], default=float("nan")),
            "lat_median": median(latencies),
            "lat_p95": percentile(latencies, 0.95),
            "probes_lost": sum(q["probes_lost"] for q in quiet) if quiet else None,
            "capture_median": median([d for c in runs["capture"] for d in c["capture_ms"]]),
            "capture_p95": percentile([d for c in runs["capture"] for d in c["capture_ms"]],
                                      0.95),
            "capture_missed": (sum(c["capture_missed"] for c in runs["capture"])
                               if runs["capture"] else None),
            "killed_runs": len(runs["killed"]),
            "killed_clean": sum(1 for k in runs["killed"] if k["lost"] == 0 and k["intact"]),
            "killed_lost": max([k["lost"] for k in runs["killed"]], default=float("nan")),
            "back_pressure": runs.get("back_pressure", []),
        }
        summary[name] = row
    return summary


def _cell(value, digits):
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "-"
    if isinstance(value, bool):
        return "yes" if value else "NO"
    if isinstance(value, int):
        return str(value)
    return f"{value:.{digits}f}"


# (label, key, digits, ratio row wanted)
_ROWS = [
    ("throughput MiB/s", "mib_s", 2, True),
    ("data moved MiB", "moved_mib", 1, False),
    ("bytes lost (worst run)", "lost", 0, False),
    ("capture intact (all runs)", "intact", 0, False),
    ("CPU s during transfer", "cpu_s", 3, False),
    ("CPU % during transfer", "cpu_pct", 0, False),
    ("  of it in the kernel %", "system_pct", 0, False),
    ("peak RSS MiB", "rss_mib", 2, True),
    ("frames/s while streaming", "frames_s", 0, False),
    ("idle CPU ms per idle run", "idle_cpu_ms", 2, False),
    ("idle wake-ups/s", "idle_wakeups_s", 2, False),
    ("latency median ms", "lat_median", 3, True),
    ("latency p95 ms", "lat_p95", 3, True),
    ("latency probes missed", "probes_lost", 0, False),
    ("capture latency median ms", "capture_median", 3, True),
    ("capture latency p95 ms", "capture_p95", 3, True),
    ("capture probes missed", "capture_missed", 0, False),
    ("killed: runs, none lost", "killed_clean", 0, False),
    ("killed: bytes lost (worst)", "killed_lost", 0, False),
]


def table(summary, order, header):
    width = 27
    column = 11
    lines = [header, ""]
    lines.append(" " * width + "".join(f"{name:>{column}}" for name in order))
    quern = summary.get("quern")
    for label, key, digits, ratio in _ROWS:
        cells = [_cell(summary[name][key], digits) for name in order]
        lines.append(f"{label:<{width}}" + "".join(f"{c:>{column}}" for c in cells))
        if ratio and quern is not None:
            ratios = []
            for name in order:
                peer = summary[name][key]
                own = quern[key]
                if name.startswith("quern") or not peer or math.isnan(peer) or math.isnan(own):
                    ratios.append("")
                else:
                    ratios.append(f"{own / peer:.2f}")
            lines.append(f"{'  Quern / peer':<{width}}" + "".join(f"{r:>{column}}" for r in ratios))
    if quern is not None and quern["back_pressure"]:
        runs = quern["back_pressure"]
        held = all(r["held"] for r in runs)
        lost = max(r["lost"] for r in runs)
        accepted = median([r["accepted_kib"] for r in runs])
        intact = all(r["intact"] for r in runs)
        lines.append("")
        lines.append(f"back-pressure (quern stopped): writer held back {_cell(held, 0)} in "
                     f"{len(runs)} runs, {accepted:.0f} KiB taken by the line after the stop "
                     f"(median), bytes lost {lost}, capture intact {_cell(intact, 0)}")
    return "\n".join(lines)


def goals(summary, idle_s):
    """Each goal as (text, met: True/False/None when it cannot be judged)."""
    q = summary.get("quern")
    if q is None:
        return []
    out = []

    def peer(name, key):
        return summary[name][key] if name in summary else float("nan")

    def check(text, ok):
        out.append((text, None if ok is None else bool(ok)))

    if math.isnan(q["mib_s"]) or math.isnan(q["idle_cpu_ms"]):
        return [("quern has no results to judge", None)]

    pico = peer("picocom", "mib_s")
    cat = peer("cat", "mib_s")
    check(f"throughput >= 4 x picocom with nothing lost ({q['mib_s']:.1f} vs "
          f"{4 * pico:.1f} MiB/s, lost {q['lost']})",
          None if math.isnan(pico) else q["mib_s"] >= 4 * pico and q["lost"] == 0
          and q["intact"])
    for name in sorted(n for n in summary if n.startswith("quern-")):
        other = summary[name]
        check(f"{name}: throughput >= 3 x picocom with nothing lost ({other['mib_s']:.1f} vs "
              f"{3 * pico:.1f} MiB/s, lost {other['lost']})",
              None if math.isnan(pico) else other["mib_s"] >= 3 * pico and other["lost"] == 0
              and other["intact"])
    check(f"aim: throughput >= cat / 2 ({q['mib_s']:.1f} vs {cat / 2:.1f} MiB/s)",
          None if math.isnan(cat) else q["mib_s"] >= cat / 2)
    check(f"idle: 0 CPU ms in {idle_s:.0f} s ({q['idle_cpu_ms']:.2f} ms)",
          round(q["idle_cpu_ms"]) == 0)
    check(f"idle: no wake-ups but the minute change (worst run: "
          f"{q['idle_extra_wakeups']} more)", q["idle_extra_wakeups"] <= 0)
    pico_lat = peer("picocom", "lat_median")
    check(f"latency median <= picocom's ({q['lat_median']:.3f} vs {pico_lat:.3f} ms)",
          None if math.isnan(pico_lat) else q["lat_median"] <= pico_lat)
    check(f"latency p95 < 1 ms ({q['lat_p95']:.3f} ms)", q["lat_p95"] < 1.0)
    pico_capture = peer("picocom", "capture_median")
    check(f"capture latency median <= picocom's ({q['capture_median']:.3f} vs "
          f"{pico_capture:.3f} ms)",
          None if math.isnan(pico_capture) else q["capture_median"] <= pico_capture)
    check(f"capture latency p95 < 1 ms ({q['capture_p95']:.3f} ms)", q["capture_p95"] < 1.0)
    check(f"killed 100 ms after the stream stopped: nothing lost "
          f"({q['killed_clean']} of {q['killed_runs']} runs)",
          None if not q["killed_runs"] else q["killed_clean"] == q["killed_runs"])
    pico_rss = peer("picocom", "rss_mib")
    check(f"peak RSS <= 1.5 x picocom ({q['rss_mib']:.2f} vs {1.5 * pico_rss:.2f} MiB)",
          None if math.isnan(pico_rss) else q["rss_mib"] <= 1.5 * pico_rss)
    runs = q["back_pressure"]
    check("back-pressure holds, nothing lost after SIGCONT",
          None if not runs else all(r["held"] and r["lost"] == 0 and r["intact"] for r in runs))
    check(f"screen live while streaming: >= 25 frames/s ({q['frames_s']:.0f})",
          q["frames_s"] >= 25)
    return out
