#!/usr/bin/env python3
"""The Windows host's console under Wine, typed into through a pseudo-terminal.

Wine gives a program started on a terminal a console of its own (its conhost
draws the console's screen onto the terminal and turns the terminal's bytes
into key events), so the host's line editor runs as on a Windows console.
Checked: Tab completion and its list, the history kept from one run to the
next (without the lines that hold a code) and recalled with the Up arrow,
Ctrl-D on an empty line, Ctrl-C, and plain text where the console would
print escape sequences as characters (Wine 8's console takes the virtual
terminal mode but does not interpret the sequences).

  ConsoleWinePty.py --bin BUILD/bin --examples SOURCE/examples [case ...]

Every wait has a deadline; none is a pause for its own sake.
"""
import argparse
import os
import pty
import re
import select
import shutil
import signal
import sys
import tempfile
import time

DEADLINE_S = 60
PROMPT = "devmgr>"
HEADER = "_HiStOrY_V2_\n"


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def screen_text(raw):
    """The terminal's bytes as text: the cursor's show/hide marks dropped and
    the cursor moves over blank cells read as the blanks they stand for."""
    text = raw.decode("utf-8", "replace")
    text = re.sub(r"\x1b\[\?25[lh]", "", text)
    text = re.sub(r"(?:\x1b\[K)?\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    return text


class PtyHost:
    """devmgr-host.exe under Wine on the slave side of a pseudo-terminal.
    With state, it is started through cmd, which sets LOCALAPPDATA (Wine
    sets its own for a program started from Unix)."""

    def __init__(self, install, scenario, state=None):
        host = windows_path(os.path.join(install, "devmgr-host.exe"))
        args = [host, "--settings", windows_path(os.path.join(install, "home", "settings.ini")), "--log",
                windows_path(os.path.join(install, "home", "host.log")), "--interactive", windows_path(scenario)]
        if state:
            line = "set LOCALAPPDATA=%s&& %s" % (windows_path(state), " ".join(args))
            command = ["wine", "cmd", "/c", line]
        else:
            command = ["wine"] + args
        self.raw = b""
        self.exit_code = None
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execvp(command[0], command)
            finally:
                os._exit(127)

    def out(self):
        return screen_text(self.raw)

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        if not data:
            return False
        self.raw += data
        return True

    def wait_for(self, text, start=0):
        """The position of text in the screen's text after start; -1 when it
        did not come before the deadline."""
        deadline = time.monotonic() + DEADLINE_S
        while True:
            at = self.out().find(text, start)
            if at >= 0:
                return at
            if time.monotonic() > deadline or not self._read(0.1):
                return self.out().find(text, start)

    def type(self, keys):
        os.write(self.fd, keys.encode("utf-8"))

    def wait_exit(self):
        deadline = time.monotonic() + DEADLINE_S
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                while self._read(0.1):
                    pass
                self.exit_code = os.waitstatus_to_exitcode(status)
                return self.exit_code
            self._read(0.1)
        return None

    def close(self):
        if self.exit_code is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except OSError:
                pass
        os.close(self.fd)


class Failure(Exception):
    pass


def check(condition, what, host=None):
    if not condition:
        detail = ("\n--- screen ---\n" + host.out()[-3000:]) if host else ""
        raise Failure(what + detail)


def wait_for_prompt(host):
    """The device is up and the prompt stands after it: the console waits."""
    ready = host.wait_for("device ready: port 5")
    check(ready >= 0, "the modem did not come up", host)
    check(host.wait_for(PROMPT, ready) >= 0, "no prompt after the modem came up", host)


def read_history(state):
    try:
        with open(os.path.join(state, "devmgr-host", "history"), encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def case_history_and_completion(install, examples, work):
    """Tab completes a command and lists the choices; the history goes into
    the state directory without the code line and comes back in the next
    run with the Up arrow; Ctrl-D on an empty line ends the run."""
    scenario = os.path.join(examples, "scenarios", "one-modem.json")
    state = os.path.join(work, "state")
    os.makedirs(state)
    host = PtyHost(install, scenario, state)
    try:
        wait_for_prompt(host)
        start = len(host.out())
        host.type("sta\t\r")
        check(host.wait_for("status: ready", start) >= 0, "sta<Tab> did not run status", host)
        start = len(host.out())
        host.type("list\r")
        check(host.wait_for("devices: port 5", start) >= 0, "list did not run", host)
        start = len(host.out())
        host.type("pin 1234\r")
        check(host.wait_for("> pin", start) >= 0, "the pin line did not run", host)
        host.type("quit\r")
        check(host.wait_exit() == 0, "the first run did not end with 0: %s" % host.exit_code, host)
    finally:
        host.close()
    saved = read_history(state)
    check(saved == HEADER + "status\\040\nlist\nquit\n", "history file after the first run: %r" % saved)

    host = PtyHost(install, scenario, state)
    try:
        wait_for_prompt(host)
        start = len(host.out())
        host.type("\x1b[A\x1b[A\r")  # quit, then list
        check(host.wait_for("devices: port 5", start) >= 0, "Up Up did not bring back list", host)
        start = len(host.out())
        host.type("wait p\t")
        check(host.wait_for("pin  puk", start) >= 0, "Tab did not list pin and puk", host)
        host.type("\x15\x04")  # the line emptied, then the end of the input
        check(host.wait_exit() == 0, "Ctrl-D did not end the run with 0: %s" % host.exit_code, host)
        check("result: ready on port 5" in host.out(), "no result after Ctrl-D", host)
    finally:
        host.close()
    saved = read_history(state)
    check(saved == HEADER + "status\\040\nlist\nquit\nlist\n", "history file after the second run: %r" % saved)


def case_ctrl_c_stops_in_order(install, examples, work):
    """Ctrl-C reaches the host's control handler: it stops in order."""
    host = PtyHost(install, os.path.join(examples, "scenarios", "one-modem.json"))
    try:
        wait_for_prompt(host)
        host.type("\x03")
        check(host.wait_exit() == 130, "Ctrl-C did not end the run with 130: %s" % host.exit_code, host)
        check("interrupted: stopping" in host.out(), "no stop message", host)
        check("result: ready on port 5" in host.out(), "no result after Ctrl-C", host)
    finally:
        host.close()


# The host's colours; the reset that follows each is also the one sequence
# that the host's check of the console writes.
COLOUR_SEQUENCES = ["[31m", "[32m", "[33m", "[1m"]


def visible_text(raw):
    """What a terminal shows of the bytes: every complete control sequence
    taken away, so that a sequence's characters left on the screen stay."""
    text = raw.decode("utf-8", "replace")
    return re.sub(r"\x1b\[[0-9;?]*[@-~]", "", text)


def case_plain_text_where_colour_is_not_shown(install, examples, work):
    """Wine's console prints escape sequences as characters: the host's lines
    (a green one for the modem, the result) come without colour, neither as
    sequences that the terminal happens to see nor as their characters."""
    host = PtyHost(install, os.path.join(examples, "scenarios", "one-modem.json"))
    try:
        wait_for_prompt(host)
        host.type("quit\r")
        check(host.wait_exit() == 0, "the run did not end with 0: %s" % host.exit_code, host)
        check("result: ready on port 5" in host.out(), "no result", host)
    finally:
        host.close()
    raw = host.raw.decode("utf-8", "replace")
    for sequence in COLOUR_SEQUENCES:
        check(sequence not in raw, "colour %r reached the console" % sequence, host)
    shown = visible_text(host.raw)
    for sequence in COLOUR_SEQUENCES + ["[0m"]:
        check(sequence not in shown, "colour %r shown as text" % sequence, host)
    check(raw.count("[0m") <= 1, "more than the console check's one reset: %d" % raw.count("[0m"), host)


CASES = {
    "HistoryAndCompletion": case_history_and_completion,
    "CtrlCStopsInOrder": case_ctrl_c_stops_in_order,
    "PlainTextWhereColourIsNotShown": case_plain_text_where_colour_is_not_shown,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="the build's runnable installation")
    parser.add_argument("--examples", required=True)
    parser.add_argument("cases", nargs="*", default=sorted(CASES))
    options = parser.parse_args()
    failed = []
    for name in options.cases:
        work = tempfile.mkdtemp(prefix="dmp-winconsole-")
        try:
            install = os.path.join(work, "install")
            shutil.copytree(options.bin, install)
            os.makedirs(os.path.join(install, "home"))
            CASES[name](install, options.examples, work)
            print("ok   %s" % name)
            shutil.rmtree(work, ignore_errors=True)
        except Failure as failure:
            print("FAIL %s: %s\n(files kept in %s)" % (name, failure, work))
            failed.append(name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
