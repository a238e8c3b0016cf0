#!/usr/bin/env python3
"""Checks RunDocCommands.py on small Markdown files: what it must accept and
what it must refuse, with the reason it must give."""

import os
import subprocess
import sys
import tempfile

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "RunDocCommands.py")
F = "```"

# (name, Markdown, expected exit status, text the report must hold)
CASES = [
    ("accepted", f"""
{F}sh
V=kept
echo ran
{F}

<!-- not run: it would fail -->
{F}sh
false
{F}

<!-- exit 3 at three: ends with 3 -->
<!-- input: first, second -->
{F}sh
read a; read b; [ "$a,$b,$V" = "first,second,kept" ]
sh -c 'exit 3' three
{F}

<!-- output of: printf '[   0.001] one /x/bin/\\n[   0.002] two\\n[   0.003] three\\n' -->
{F}text
[   0.500] one /home/user/bin/
...
[   9.000] three
{F}
""", 0, "2 blocks ran, 1 not run"),
    ("a failing command", f"{F}sh\ntrue\nfalse\ntrue\n{F}\n", 1, ":3: exit status 1, not 0"),
    ("no reason", f"<!-- not run: -->\n{F}sh\ntrue\n{F}\n", 1, "'not run' gives no reason"),
    ("an exit mark that fits no command", f"<!-- exit 1 at nowhere: why -->\n{F}sh\ntrue\n{F}\n", 1,
     "0 commands hold nowhere"),
    ("an exit mark without reason", f"<!-- exit 1 at false: -->\n{F}sh\nfalse\n{F}\n", 1, "gives no reason"),
    ("a malformed mark", f"<!-- not-run because -->\n{F}sh\ntrue\n{F}\n", 1, "malformed mark"),
    ("output that differs", f"<!-- output of: echo '[   0.001] two' -->\n{F}text\n[   0.001] one\n{F}\n", 1,
     "does not hold"),
    ("output out of order", f"<!-- output of: printf '[   0.001] one\\n[   0.002] two\\n' -->\n{F}text\n"
     f"[   0.001] two\n...\n[   0.001] one\n{F}\n", 1, "does not hold"),
    ("output with a line between", f"<!-- output of: printf '[   0.001] one\\n[   0.002] x\\n[   0.003] two\\n' -->\n"
     f"{F}text\n[   0.001] one\n[   0.001] two\n{F}\n", 1, "does not hold"),
    ("a block over its time", f"{F}sh\nsleep 30\n{F}\n", 1, "no end within 1 s"),
    ("a console block", f"{F}console\n$ true\n{F}\n", 1, "```console block is not run"),
    ("an unclosed block", f"{F}sh\ntrue\n", 1, "never closed"),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "source")
        os.makedirs(os.path.join(source, "docs"))
        for index, (name, text, status, needle) in enumerate(CASES):
            page = os.path.join(scratch, f"case{index}.md")
            with open(page, "w", encoding="utf-8") as out:
                out.write(text)
            result = subprocess.run([sys.executable, RUNNER, "--source", source, "--binary", scratch,
                                     "--work", os.path.join(scratch, "work"), "--time-limit", "1", page],
                                    capture_output=True, text=True, timeout=60)
            report = result.stdout + result.stderr
            if result.returncode != status or needle not in report:
                failures += 1
                print(f"FAIL {name}: exit {result.returncode} (want {status}), want {needle!r} in:\n{report}")
            else:
                print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
