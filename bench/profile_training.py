#!/usr/bin/env python3
"""The training run of the profile-guided build: an instrumented Quern doing the work that
the benchmarks and its users give it, so that the compiler learns which of its code runs and
lays that out together. In each view: single bytes after a quiet time (where each pass finds
the caches cold, and code spread over many pages costs most), then a stream of plain lines,
then one of coloured, UTF-8 and redrawn text as boards print it; the text view once more
with no history, in the other capture formats and matching patterns. The instrumented
program writes its counts as it quits.

    bench/profile_training.py --quern build-profile/src/quern"""

import argparse
import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no caches in the source tree

import launch  # noqa: E402
import payload  # noqa: E402
import programs  # noqa: E402
import ptys  # noqa: E402

LONE_BYTES = 30
LONE_GAP_S = 0.1  # longer than the pause between reads, as for the latency probes
STREAM_BYTES = 2 * payload.MIB


def board_text(size):
    """Lines as boards print them: colours and attributes, UTF-8, tabs, a progress line
    redrawn with CR and a countdown with BS."""
    lines = [
        b"[  \x1b[0;32mOK  \x1b[0m] Started \x1b[1mJournal Service\x1b[0m.\r\n",
        b"\x1b[0;33mW (2310) wifi: Gr\xc3\xbc\xc3\x9fe caf\xc3\xa9 \xe2\x9c\x93\x1b[0m\n",
        b"name\tsize\tused\n/dev/mmcblk0p2\t29G\t3.1G\n",
        b"Downloading: 42%\rDownloading: 87%\rDownloading: 100%\n",
        b"Hit any key to stop autoboot:  3\x08\x08\x08 2\x08\x08\x08 1\x08\x08\x08 0\n",
        b"\x1b[38;5;208m[    0.000000] Linux version 6.1.0\x1b[K\x1b[0m\n",
    ]
    block = b"".join(lines)
    return (block * (size // len(block) + 1))[:size]


def train(program, root, streams):
    with launch.Launch(program, root) as run:
        for _ in range(LONE_BYTES):
            os.write(run.line.master, b"#")
            time.sleep(LONE_GAP_S)
        for data in streams:
            writer = ptys.Writer(run.line, data)
            writer.start()
            writer.join(120)
        run.finish()
        if run.status != 0:
            raise SystemExit(f"{program.name} ended with status {run.status}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quern", required=True, help="the instrumented Quern")
    args = parser.parse_args()
    binary = os.path.abspath(args.quern)
    plain = payload.make(payload.size_for(STREAM_BYTES / payload.MIB))
    boards = board_text(STREAM_BYTES // 4)
    root = tempfile.mkdtemp(prefix="quern-training-")
    for view in programs.VIEWS:
        print(f"training: {view} view", file=sys.stderr, flush=True)
        train(programs.QuernView(binary, view), root, [plain, boards])
    # As the benchmarks run it besides: with no history, in the other capture formats and
    # waiting for patterns.
    for variant in (programs.QuernView(binary, "text", history=False),
                    programs.QuernView(binary, "text", capture_format="text"),
                    programs.QuernView(binary, "text", capture_format="raw"),
                    programs.QuernView(binary, "text", patterns=True)):
        print(f"training: {variant.name}", file=sys.stderr, flush=True)
        train(variant, root, [plain[:len(plain) // 2]])


if __name__ == "__main__":
    main()
