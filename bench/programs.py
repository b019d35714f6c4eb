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
    """Quern in one of its capture formats; named quern for its default one, quern-text and
    quern-raw for the others, and quern-patterns for the default one matching CI_PATTERNS."""

    def __init__(self, binary, options=(), capture_format="quern", patterns=False):
        self.binary = os.path.abspath(binary)
        self.options = list(options)
        self.format = capture_format
        self.name = "quern" if capture_format == "quern" else "quern-" + capture_format
        self.markers = capture_format if capture_format != "raw" else None
        if capture_format != "quern":
            self.options += ["--format", capture_format]
        if patterns:
            self.options += CI_PATTERNS
            self.name += "-patterns"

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


def peers():
    return [Cat(), Picocom(), Tio(), Minicom()]
