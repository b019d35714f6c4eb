"""One launch of one program: its own line, its own terminal, its own directory."""

import os
import shutil
import signal
import tempfile
import time

import programs
import ptys


class LaunchError(Exception):
    pass


class Launch:
    def __init__(self, program, root, output_to_terminal=False, size=None):
        """output_to_terminal: a program that writes what it receives to standard output
        (cat) writes it to its terminal instead of the capture file. size: the terminal's
        (columns, rows), 80x25 by default."""
        self.program = program
        self.workdir = tempfile.mkdtemp(prefix=program.name + "-", dir=root)
        self.capture_path = os.path.join(self.workdir, programs.CAPTURE)
        self.line = ptys.Line()
        self.terminal = ptys.Terminal() if size is None else ptys.Terminal(size)
        self.status = None
        self._quit_asked = False
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.workdir,  # no user configuration of any peer
            "TERM": "xterm",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        }
        env.update(program.env(self.line.path))
        self.pid = ptys.spawn(program.argv(self.line.path), self.terminal, self.workdir, env,
                              self.capture_path
                              if program.stdout_capture and not output_to_terminal else None)
        self.terminal.start()
        if not program.get_ready(self.terminal):
            self.close()
            raise LaunchError(f"{program.name} did not get ready")
        if program.ready_text is None:
            time.sleep(0.3)  # nothing to show it listens: give it time to open the line
        self.terminal.wait_quiet()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def finish(self, timeout=30.0):
        """Asks the program to quit and collects its exit; killed if it does not go."""
        if self.status is not None:
            return
        self.ask_to_quit()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                return
            time.sleep(0.01)
        os.kill(self.pid, signal.SIGKILL)
        _, self.status = os.waitpid(self.pid, 0)

    def ask_to_quit(self):
        """Tells the program to quit, once, without waiting for it: many programs then quit
        side by side."""
        if self._quit_asked:
            return
        self._quit_asked = True
        try:
            self.program.quit(self.pid, self.terminal)
        except OSError:  # gone already: its terminal or its process
            pass

    def read_capture(self):
        try:
            with open(self.capture_path, "rb") as f:
                return f.read()
        except OSError:
            return b""

    def close(self):
        if self.status is None:
            try:
                self.finish(timeout=10.0)
            except OSError:
                pass
        self.terminal.close()
        self.line.close()
        shutil.rmtree(self.workdir, ignore_errors=True)
