"""The programs compared: how each is started on the line, made ready, and told to quit,
and what its capture file holds when it has everything."""

import os
import signal

import payload

CAPTURE = "cap.txt"


class Program:
    name = ""
    ready_text = None  # what the program's terminal shows once it listens
    markers = None  # the capture format whose markers and stamps are taken out
    stdout_capture = False

    def argv(self, line_path):
        raise NotImplementedError

    def env(self, line_path):
        return {}

    def get_ready(self, terminal):
        """Takes the program from its start to listening on the line; False if it did not."""
        return self.ready_text is None or terminal.wait_for(self.ready_text)

    def complete(self, path, size):
        """Whether the capture file at path holds all size bytes of the payload."""
        try:
            return os.path.getsize(path) >= size
        except OSError:
            return False

    def quit(self, pid, terminal):
        os.kill(pid, signal.SIGTERM)


class Cat(Program):
    name = "cat"
    stdout_capture = True

    def argv(self, line_path):
        return ["cat", line_path]


class Picocom(Program):
    name = "picocom"
    ready_text = b"Terminal ready"

    def argv(self, line_path):
        return ["picocom", "-b", "115200", "-f", "n", "--logfile", CAPTURE, line_path]


class Tio(Program):
    name = "tio"
    ready_text = b"Connected"

    def argv(self, line_path):
        return ["tio", "-b", "115200", "-f", "none", "--log", "--log-file", CAPTURE, line_path]

    def quit(self, pid, terminal):
        terminal.type(b"\x14q")  # ctrl-t q: its own exit, which flushes the log


class Minicom(Program):
    name = "minicom"
    ready_text = b"Welcome to minicom"

    def argv(self, line_path):
        # -o: no modem initialisation and no lock files; -C: capture from the start.
        return ["minicom", "-o", "-D", line_path, "-b", "115200", "-C", CAPTURE]


# What a CI run waits for and fails on; none of them is in the payload, so every byte is
# matched and nothing ends the run.
CI_PATTERNS = ["--until", "login: ", "--until", "Hit any key to stop autoboot",
               "--fail", "Kernel panic - not syncing"]


class Quern(Program):
    """Quern without arguments: the fixed 80x25 screen, its questions answered through its
    terminal, the Parts' capture format."""

    name = "quern"
    format = "quern"
    markers = "quern"

    def __init__(self, binary, options=()):
        self.binary = os.path.abspath(binary)
        self.options = list(options)

    def argv(self, line_path):
        return [self.binary] + self.options

    def env(self, line_path):
        return {"QUERN_COM1": line_path}

    def get_ready(self, terminal):
        # Frames carry only the cells that change, so a text may come out in pieces around
        # letters already on the screen: look for words that nothing before them shares.
        steps = [(b"continue", b" "), (b"storing", CAPTURE.encode() + b"\r"),
                 (b"characters", b"0\r")]  # 0: storing never stops by itself
        for text, keys in steps:
            if not terminal.wait_for(text):
                return False
            terminal.mark()
            terminal.type(keys)
        return terminal.wait_for(b"Waiting")

    def complete(self, path, size):
        # The flush that follows the last byte ends the file with the count marker of the
        # whole payload.
        final = payload.quern_final_marker(size, self.format)
        # The quern format writes each line feed as two bytes.
        expanded = size // payload.LINE if self.format == "quern" else 0
        try:
            if os.path.getsize(path) < size + expanded + len(final):
                return False
            if not final:
                return True
            with open(path, "rb") as f:
                f.seek(-len(final), os.SEEK_END)
                return f.read() == final
        except OSError:
            return False

    def quit(self, pid, terminal):
        terminal.type(b"q")


class QuernView(Quern):
    """Quern started with arguments, as today's users start it: the whole terminal, 115200 8N1,
    the capture file named, no questions, and the view asked for (text, cells or hex). Named
    quern-VIEW; in another capture format than quern's, quern-VIEW+FORMAT; matching
    CI_PATTERNS, +patterns after that; and with no history, +history0 at the end."""

    def __init__(self, binary, view, options=(), capture_format="quern", patterns=False,
                 history=True):
        super().__init__(binary, options)
        self.view = view
        self.format = capture_format
        self.markers = capture_format if capture_format != "raw" else None
        self.name = f"quern-{view}"
        if capture_format != "quern":
            self.options += ["--format", capture_format]
            self.name += "+" + capture_format
        if patterns:
            self.options += CI_PATTERNS
            self.name += "+patterns"
        if not history:
            self.options += ["--history", "0"]
            self.name += "+history0"

    def argv(self, line_path):
        return [self.binary, "-c", CAPTURE, f"--{self.view}"] + self.options + [line_path]

    def env(self, line_path):
        return {}

    def get_ready(self, terminal):
        return terminal.wait_for(b"Waiting")


VIEWS = ("text", "cells", "hex")


def quern_views(binary, views=VIEWS, options=()):
    return [QuernView(binary, view, options) for view in views]


def peers():
    return [Cat(), Picocom(), Tio(), Minicom()]


def by_names(quern_binary, names, quern_options=()):
    """The programs named, in the order given: quern (no arguments: the fixed screen and its
    questions), quern-VIEW for each view, quern-VIEW+FORMAT, +patterns and +history0
    (QuernView), and the peers; unknown names are left out."""
    fixed = {p.name: p for p in [Quern(quern_binary, quern_options)] + peers()}
    chosen = []
    for name in names:
        if name in fixed:
            chosen.append(fixed[name])
            continue
        view, *extras = name.removeprefix("quern-").split("+")
        formats = [e for e in extras if e in ("quern", "text", "raw")]
        if (not name.startswith("quern-") or view not in VIEWS or len(formats) > 1
                or any(e not in formats and e not in ("patterns", "history0") for e in extras)):
            continue
        chosen.append(QuernView(quern_binary, view, quern_options,
                                formats[0] if formats else "quern", "patterns" in extras,
                                "history0" not in extras))
    return chosen
