"""The data sent through the line, and what a capture file says was received of it."""

import re

MIB = 1 << 20
LINE = 61
# Quern flushes its capture file at every 10000 stored bytes, and line-buffered logs at each
# line feed: a payload of whole lines and whole ten thousands of bytes is complete in every
# file as soon as the program has taken its last byte.
_STEP = 10000 * LINE

# No '$' (it would look like a marker) and no '#' (the latency probe).
_ALPHABET = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-*/=<>()[]{}"


def size_for(mib):
    """The payload size closest to mib MiB that ends where a line and a flush step end."""
    return max(1, round(mib * MIB / _STEP)) * _STEP


def make(size):
    """Printable lines of 60 characters and a line feed (LINE bytes), each different from its
    neighbours, so that a lost or repeated stretch does not go unnoticed."""
    doubled = _ALPHABET * 2
    n = len(_ALPHABET)
    parts = []
    length = 0
    number = 0
    while length < size:
        offset = number % n
        line = b"%08d " % number + doubled[offset:offset + 51] + b"\n"
        parts.append(line)
        length += len(line)
        number += 1
    return b"".join(parts)[:size]


# Quern's markers, as they stand in its capture file (each \n of a marker as CR LF), and the
# time stamps of its lines (with -t; the payload has no ':' or '.' to make one).
_MARKERS = {}
_MARKERS["quern"] = re.compile(
    rb"\[\d\d:\d\d:\d\d\.\d\d\d\] "
    rb"|\$---Monitor session started: \d\d:\d\d:\d\d---\$\r\n"
    rb"|\r\n\$---time: \d\d:\d\d:\d\d---\$\r\n"
    rb"|\r\n\$---\d+---\$\r\n"
    rb"|\r\n\$---Monitor session ended - [^\r\n]*---\$\r\n")
# In the text format: marker lines, and the stamps at the starts of lines.
_MARKERS["text"] = re.compile(rb"^(?:\[\d\d:\d\d:\d\d\.\d\d\d\] |\$---[^\n]*---\$\n)", re.M)


def quern_final_marker(size, capture_format="quern"):
    """What Quern's file ends with once all size bytes are stored and flushed: the count
    marker of the whole payload, which falls on its last line's end (none in raw)."""
    if capture_format == "raw":
        return b""
    if capture_format == "text":
        return b"$---%d---$\n" % size
    return b"\r\n$---%d---$\r\n" % size


def received(capture, markers):
    """The payload as a capture file holds it: the markers of the format named (None: a
    peer's file, which has none) removed, CR LF back to LF. The payload holds no CR, so every
    CR in a file is line-end decoration."""
    if markers in _MARKERS:
        capture = _MARKERS[markers].sub(b"", capture)
    return capture.replace(b"\r", b"")


def compare(sent, got):
    """(bytes lost, intact): lost counts what is missing, intact says the rest is the
    payload's own bytes in order, nothing changed."""
    lost = max(0, len(sent) - len(got))
    return lost, got == sent
