"""The one table of a benchmark run, and the goals checked against it."""

import math

from many_lines import MANY_RATE
from measures import median, percentile

def is_quern(name):
    return name.startswith("quern")


def _peer_runs(results):
    """Per program: medians over the repetitions; latencies pooled over all of them."""
    summary = {}
    for name, runs in results.items():
        moves = runs["throughput"]
        quiet = runs["quiet"]
        latencies = [d for delays, _ in runs["latency"] for d in delays]
        captures = [d for delays, _ in runs["capture"] for d in delays]
        summary[name] = {
            "mib_s": median([m["mib_s"] for m in moves]),
            "moved_mib": median([m["moved_mib"] for m in moves]),
            "lost": max([m["lost"] for m in moves], default=float("nan")),
            "intact": all(m["intact"] for m in moves) if moves else None,
            "cpu_s": median([m["cpu_s"] for m in moves]),
            "cpu_pct": median([m["cpu_pct"] for m in moves]),
            "system_pct": median([m["system_pct"] for m in moves]),
            "rss_started_mib": median([q["rss_started_mib"] for q in quiet]),
            "rss_end_mib": median([m["rss_end_mib"] for m in moves]),
            "private_started_mib": median([q["private_started_mib"] for q in quiet]),
            "private_end_mib": median([m["private_end_mib"] for m in moves]),
            "rss_mib": median([m["rss_mib"] for m in moves]),
            # Peers write as they read: their output has no frames to count.
            "frames_s": median([m["frames_s"] for m in moves]) if is_quern(name) else None,
            "idle_cpu_ms": median([q["idle_cpu_ms"] for q in quiet]),
            "idle_wakeups_s": median([q["idle_wakeups_s"] for q in quiet]),
            "idle_extra_wakeups": max([q["idle_wakeups"] - q["idle_minute_changes"]
                                       for q in quiet], default=float("nan")),
            "lat_median": median(latencies),
            "lat_p95": percentile(latencies, 0.95),
            "probes_lost": sum(m for _, m in runs["latency"]) if runs["latency"] else None,
            "capture_median": median(captures),
            "capture_p95": percentile(captures, 0.95),
            "capture_missed": sum(m for _, m in runs["capture"]) if runs["capture"] else None,
            "killed_runs": len(runs["killed"]),
            "killed_clean": sum(1 for k in runs["killed"] if k["lost"] == 0 and k["intact"])
            if runs["killed"] else None,
            "killed_lost": max([k["lost"] for k in runs["killed"]], default=float("nan")),
            "back_pressure": runs.get("back_pressure", []),
        }
    return summary


def _many_runs(summary, many, wide, sparse):
    """The many-lines runs into the same rows: medians over the repetitions, and Quern's CPU
    over picocom's as the median of the ratios within each repetition, which ran side by
    side."""
    for (name, count), runs in many.items():
        row = summary.setdefault(name, {})
        row[f"m{count}_cpu"] = median([r["cpu_pct"] for r in runs])
        row[f"m{count}_wake"] = median([r["wakeups_s"] for r in runs])
        row[f"m{count}_bpb"] = median([r["terminal_per_byte"] for r in runs])
        row[f"m{count}_rss0"] = median([r["rss_started_mib"] for r in runs])
        row[f"m{count}_rss"] = median([r["rss_mib"] for r in runs])
        row[f"m{count}_lost"] = max(r["lost"] for r in runs)
        row[f"m{count}_held"] = min(r["instances"] for r in runs)
        row[f"m{count}_intact"] = min(r["intact"] for r in runs)
        row[f"m{count}_rig"] = median([r["rig_cpu_pct"] for r in runs])
        row[f"m{count}_late"] = max(r["rig_late_steps"] for r in runs)
        row[f"m{count}_steps"] = min(r["rig_steps"] for r in runs)
        picocom = many.get(("picocom", count), [])
        if name != "picocom" and picocom:
            ratios = [own["cpu_pct"] / peer["cpu_pct"]
                      for own, peer in zip(runs, picocom) if peer["cpu_pct"] > 0]
            row[f"m{count}_cpu/picocom"] = median(ratios)
    for name, result in wide.items():
        summary.setdefault(name, {})["wide_bpb"] = result["terminal_per_byte"]
    for name, result in sparse.items():
        row = summary.setdefault(name, {})
        row["sparse_cpu"] = result["cpu_pct"]
        row["sparse_wake"] = result["wakeups_s"]
        row["sparse_intact"] = result["intact"]
    quern, picocom = sparse.get("quern-text"), sparse.get("picocom")
    if quern and picocom and picocom["cpu_pct"] > 0:
        summary["quern-text"]["sparse_cpu/picocom"] = quern["cpu_pct"] / picocom["cpu_pct"]


def summarise(results, many=None, wide=None, sparse=None):
    summary = _peer_runs(results)
    _many_runs(summary, many or {}, wide or {}, sparse or {})
    return summary


def _cell(value, digits):
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "-"
    if isinstance(value, bool):
        return "yes" if value else "NO"
    if isinstance(value, (int, str)):
        return str(value)
    return f"{value:.{digits}f}"


# (label, key, digits, the peers each Quern is compared with in a row of its own)
_PEER_ROWS = [
    ("throughput MiB/s", "mib_s", 2, ["picocom"]),
    ("data moved MiB", "moved_mib", 1, []),
    ("bytes lost (worst run)", "lost", 0, []),
    ("capture intact (all runs)", "intact", 0, []),
    ("CPU s during transfer", "cpu_s", 3, []),
    ("CPU % during transfer", "cpu_pct", 0, []),
    ("  of it in the kernel %", "system_pct", 0, []),
    ("RSS after start-up MiB", "rss_started_mib", 2, ["picocom"]),
    ("RSS after the transfer MiB", "rss_end_mib", 2, ["picocom"]),
    ("peak RSS MiB", "rss_mib", 2, []),
    ("  own after start-up MiB", "private_started_mib", 2, ["picocom"]),
    ("  own after the transfer MiB", "private_end_mib", 2, ["picocom"]),
    ("frames/s while streaming", "frames_s", 0, []),
    ("idle CPU ms per idle run", "idle_cpu_ms", 2, []),
    ("idle wake-ups/s", "idle_wakeups_s", 2, []),
    ("latency median ms", "lat_median", 3, ["cat", "picocom"]),
    ("latency p95 ms", "lat_p95", 3, ["cat"]),
    ("latency probes missed", "probes_lost", 0, []),
    ("capture latency median ms", "capture_median", 3, ["picocom"]),
    ("capture latency p95 ms", "capture_p95", 3, ["picocom"]),
    ("capture probes missed", "capture_missed", 0, []),
    ("killed: runs, none lost", "killed_clean", 0, []),
    ("killed: bytes lost (worst)", "killed_lost", 0, []),
]


def _many_rows(counts):
    rows = []
    for count in counts:
        rows += [
            (f"{count} lines: CPU for all %", f"m{count}_cpu", 1, ["picocom"]),
            (f"{count} lines: wake-ups/s/line", f"m{count}_wake", 0, []),
            (f"{count} lines: term B per B", f"m{count}_bpb", 2, []),
            (f"{count} lines: RSS at start MiB", f"m{count}_rss0", 2, ["picocom"]),
            (f"{count} lines: RSS at end MiB", f"m{count}_rss", 2, []),
            (f"{count} lines: lines held", f"m{count}_held", 0, []),
            (f"{count} lines: bytes lost", f"m{count}_lost", 0, []),
            (f"{count} lines: captures intact", f"m{count}_intact", 0, []),
            (f"{count} lines: harness CPU %", f"m{count}_rig", 0, []),
            (f"{count} lines: harness late", f"m{count}_late", 0, []),
        ]
    rows.append(("200x60: term B per B", "wide_bpb", 2, []))
    rows.append(("a line each 200 ms: CPU all %", "sparse_cpu", 1, ["picocom"]))
    rows.append(("a line each 200 ms: wake/s", "sparse_wake", 1, []))
    rows.append(("a line each 200 ms: intact", "sparse_intact", 0, []))
    return rows


def table(summary, order, header, args):
    width = 30
    column = max([12] + [len(name) + 1 for name in order])
    counts = [int(part.partition(":")[0]) for part in args.many.split()]
    lines = [header, ""]
    lines.append(" " * width + "".join(f"{name:>{column}}" for name in order))

    def section(title, rows):
        if title:
            lines.append(title)
        for label, key, digits, peers in rows:
            if not any(key in summary.get(name, {}) for name in order):
                continue
            cells = [_cell(summary.get(name, {}).get(key), digits) for name in order]
            lines.append(f"{label:<{width}}" + "".join(f"{c:>{column}}" for c in cells))
            for peer in peers:
                ratios = []
                for name in order:
                    row = summary.get(name, {})
                    ratio = row.get(f"{key}/{peer}")
                    own = row.get(key)
                    other = summary.get(peer, {}).get(key)
                    if not is_quern(name):
                        ratio = None
                    elif ratio is None and own and other and not math.isnan(own) \
                            and not math.isnan(other):
                        ratio = own / other
                    ratios.append("" if ratio is None or math.isnan(ratio) else f"{ratio:.2f}")
                if any(ratios):
                    lines.append(f"{'  Quern / ' + peer:<{width}}"
                                 + "".join(f"{r:>{column}}" for r in ratios))

    section("", _PEER_ROWS)
    section(f"\nMany lines at {MANY_RATE} bytes/s each, {args.many_reps} repetitions, "
            f"{args.many_seconds:g} s, 80x25 terminals (the 200x60 run: {args.wide_lines} "
            f"lines, 10 s; a line each 200 ms: {args.sparse_lines} lines)", _many_rows(counts))
    for name in order:
        runs = summary.get(name, {}).get("back_pressure")
        if not runs:
            continue
        held = all(r["held"] for r in runs)
        lost = max(r["lost"] for r in runs)
        accepted = median([r["accepted_kib"] for r in runs])
        intact = all(r["intact"] for r in runs)
        lines.append(f"back-pressure ({name} stopped): writer held back {_cell(held, 0)} in "
                     f"{len(runs)} runs, {accepted:.0f} KiB taken by the line after the stop "
                     f"(median), bytes lost {lost}, capture intact {_cell(intact, 0)}")
    return "\n".join(lines)


def goals(summary, idle_s):
    """Each goal as (text, met: True/False/None when it cannot be judged)."""
    out = []

    def value(name, key):
        v = summary.get(name, {}).get(key)
        return float("nan") if v is None else v

    def check(text, ok):
        out.append((text, None if ok is None else bool(ok)))

    def within(own, peer, factor):
        if math.isnan(own) or math.isnan(peer):
            return None
        return own <= factor * peer

    for name in [n for n in summary if is_quern(n) and not math.isnan(summary[n].get(
            "lat_median", float("nan")))]:
        q = summary[name]
        cat, cat95 = value("cat", "lat_median"), value("cat", "lat_p95")
        check(f"{name}: latency median <= 1.15 x cat's ({q['lat_median']:.3f} vs "
              f"{1.15 * cat:.3f} ms)", within(q["lat_median"], cat, 1.15))
        check(f"{name}: latency p95 <= 1.3 x cat's ({q['lat_p95']:.3f} vs {1.3 * cat95:.3f} ms)",
              within(q["lat_p95"], cat95, 1.3))
        pico = value("picocom", "capture_median")
        check(f"{name}: capture latency median <= 1.1 x picocom's ({q['capture_median']:.3f} vs "
              f"{1.1 * pico:.3f} ms)", within(q["capture_median"], pico, 1.1))
        check(f"{name}: idle: 0 CPU ms in {idle_s:.0f} s ({q['idle_cpu_ms']:.2f} ms) and no "
              f"wake-ups but the minute change (worst run: {q['idle_extra_wakeups']} more)",
              round(q["idle_cpu_ms"]) == 0 and q["idle_extra_wakeups"] <= 0)
        check(f"{name}: killed 100 ms after the stream stopped: nothing lost "
              f"({q['killed_clean']} of {q['killed_runs']} runs)",
              None if not q["killed_runs"] else q["killed_clean"] == q["killed_runs"])
        runs = q["back_pressure"]
        check(f"{name}: back-pressure holds, nothing lost after SIGCONT",
              None if not runs else all(r["held"] and r["lost"] == 0 and r["intact"]
                                        for r in runs))
        check(f"{name}: screen live while streaming: >= 25 frames/s ({q['frames_s']:.0f})",
              q["frames_s"] >= 25)
        check(f"{name}: nothing lost, capture intact in the throughput runs",
              q["lost"] == 0 and q["intact"])

    pico = value("picocom", "mib_s")
    # The cell view and the fixed screen at four times picocom's throughput, the text view in
    # any capture format, with patterns or not, at three times, and nothing lost in any.
    for name in sorted(n for n in summary if is_quern(n)):
        own = value(name, "mib_s")
        factor = 4 if name in ("quern-cells", "quern") else 3
        if not math.isnan(own) and not name.startswith("quern-hex"):
            check(f"{name}: throughput >= {factor} x picocom with nothing lost ({own:.1f} vs "
                  f"{factor * pico:.1f} MiB/s, lost {summary[name]['lost']})",
                  None if math.isnan(pico) else own >= factor * pico
                  and summary[name]["lost"] == 0 and summary[name]["intact"])
    # After start-up: the mean over the most instances of a many-lines run where there is
    # one (where the kernel maps a program's pages varies from run to run by some 0.1 MiB),
    # else the idle runs' median.
    counts = sorted((int(k[1:-5]) for k in summary.get("quern-text", {})
                     if k.startswith("m") and k.endswith("_rss0")), reverse=True)
    started = (f"m{counts[0]}_rss0", f"after start-up (mean of {counts[0]} instances)") \
        if counts else ("rss_started_mib", "after start-up")
    # After the transfer with the history off: with it, the rows kept are the memory's purpose.
    ended = "quern-text+history0" if "quern-text+history0" in summary else "quern-text"
    for name, key, what in (("quern-text", *started),
                            (ended, "rss_end_mib", "after the throughput run's 100 MB")):
        own, peer = value(name, key), value("picocom", key)
        if not math.isnan(own):
            check(f"{name}: resident memory {what} <= picocom's + 25 % ({own:.2f} vs "
                  f"{1.25 * peer:.2f} MiB)", within(own, peer, 1.25))

    for key in sorted(k for k in summary.get("quern-text", {})
                      if k.endswith("_cpu/picocom") and k[1:2].isdigit()):
        count = int(key[1:key.index("_")])
        q = summary["quern-text"]
        ratio = q[key]
        if count == 256:
            check(f"256 lines: quern-text's CPU for all <= 0.5 x picocom's ({ratio:.2f} x)",
                  ratio <= 0.5)
        check(f"{count} lines: all lines held, nothing lost, captures intact "
              f"({q[f'm{count}_held']} held, {q[f'm{count}_lost']} bytes lost, "
              f"{q[f'm{count}_intact']} intact; CPU {q[f'm{count}_cpu']:.0f} % against "
              f"picocom's {value('picocom', f'm{count}_cpu'):.0f} %)",
              q[f"m{count}_held"] == count and q[f"m{count}_lost"] == 0
              and q[f"m{count}_intact"] == count)
        ran = [summary[n] for n in summary if f"m{count}_late" in summary[n]]
        late = max(r[f"m{count}_late"] for r in ran)
        steps = min(r[f"m{count}_steps"] for r in ran)
        check(f"{count} lines: the harness kept up: at most 1 in 1000 of its steps more than a "
              f"slice late ({late} of {steps})", late * 1000 <= steps)
    wide = value("quern-text", "wide_bpb")
    if not math.isnan(wide):
        check(f"quern-text in 200x60 at {MANY_RATE} B/s: <= 1.3 terminal bytes per received byte "
              f"({wide:.2f})", wide <= 1.3)
    if not out:
        return [("quern has no results to judge", None)]
    return out
