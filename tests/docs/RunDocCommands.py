#!/usr/bin/env python3
"""Runs the shell blocks of the README and docs/*.md against a build tree.

Every fenced ```sh (or ```shell, ```bash) block is run, in the
order of its file, with /bin/sh in a scratch directory that looks like a
checkout: links to the source tree's entries, and build/demo and build/plain
as links to the tree under test. HOME is a directory of the run's
own (so ~/dmp is the run's), and the tree's bin/ is first on PATH. Each block
has a time limit, and each of its commands must end with status 0. The
links reach the sources themselves: a block that writes under them (a
configure of its own from ".", an install into a prefix in the checkout)
writes into the sources, so such blocks are marked not run. A ```console
block is refused: commands go in ```sh, their output in ```text.

An HTML comment right before a block (blank lines between are allowed)
changes that; a reader of the rendered page sees nothing of it:

  <!-- not run: REASON -->        the block is not run (a reason is required)
  <!-- input: A, B, C -->         the block's standard input, one line each
  <!-- exit N at WORD: REASON --> the one command of the block holding WORD
                                  ends with status N
  <!-- output of: COMMAND -->     before a ```text block of sample output:
                                  COMMAND is run and its output must have the
                                  block's lines, one after the other,
                                  timestamps and the build's directory aside;
                                  "..." stands for lines left out

Blocks may use the variables (NAME=value, export NAME=value) set by earlier
blocks of their file that ran. Exit status: 0 when every block ran as written
and every mark is well formed, 1 otherwise.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

SHELL_LANGS = {"sh", "shell", "bash"}
FENCE = re.compile(r"^(\s*)```\s*([A-Za-z0-9_+-]*)\s*$")
MARK = re.compile(r"^<!--\s*(.*?)\s*-->$")
ASSIGNMENT = re.compile(r"^(export\s+)?[A-Za-z_][A-Za-z0-9_]*=\S*$")
# A timeline line of the host: "[   0.002] text".
TIMESTAMP = re.compile(r"^\[\s*\d+\.\d{3}\] ")


class Block:
    def __init__(self, path, line, lang, text, marks):
        self.path = path
        self.line = line  # the line of the opening fence, from 1
        self.lang = lang
        self.text = text
        self.marks = marks  # (line, text) of the comments right before it

    def where(self):
        return f"{self.path}:{self.line}"


def read_blocks(path, display):
    """The fenced blocks of a Markdown file, each with the marks before it."""
    lines = open(path, encoding="utf-8").read().split("\n")
    blocks, pending, i = [], [], 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if fence:
            end = i + 1
            while end < len(lines) and not lines[end].lstrip().startswith("```"):
                end += 1
            if end == len(lines):
                raise ValueError(f"{display}:{i + 1}: the block is never closed")
            indent = len(fence.group(1))
            body = "\n".join(l[indent:] for l in lines[i + 1:end])
            blocks.append(Block(display, i + 1, fence.group(2), body, pending))
            pending, i = [], end + 1
            continue
        mark = MARK.match(lines[i].strip())
        if mark:
            pending.append((i + 1, mark.group(1)))
        elif lines[i].strip():
            pending = []
        i += 1
    return blocks


def logical_lines(text):
    """(line number in the block from 1, command) with continuations joined."""
    result, current, start = [], "", 0
    for number, line in enumerate(text.split("\n"), 1):
        if not current:
            start = number
        if line.endswith("\\"):
            current += line[:-1] + " "
            continue
        current += line
        stripped = current.strip()
        if stripped and not stripped.startswith("#"):
            result.append((start, current))
        current = ""
    return result


def parse_marks(block, errors):
    """The block's marks as a dict; malformed ones are added to errors."""
    marks = {"exits": {}}
    for line, text in block.marks:
        where = f"{block.path}:{line}"
        if m := re.fullmatch(r"not run:\s*(.*)", text, re.S):
            if not m.group(1).strip():
                errors.append(f"{where}: 'not run' gives no reason")
            marks["not run"] = m.group(1).strip()
        elif m := re.fullmatch(r"input:\s*(.*)", text, re.S):
            marks["input"] = [s.strip() for s in m.group(1).split(",")]
        elif m := re.fullmatch(r"exit (\d+) at (\S+):\s*(.*)", text, re.S):
            if not m.group(3).strip():
                errors.append(f"{where}: 'exit {m.group(1)} at {m.group(2)}' gives no reason")
            marks["exits"][m.group(2)] = int(m.group(1))
        elif m := re.fullmatch(r"output of:\s*(.+)", text, re.S):
            marks["output of"] = m.group(1).strip()
        elif re.match(r"(not.?run|input|exit|output)", text, re.I):
            errors.append(f"{where}: malformed mark <!-- {text} -->")
    is_shell = block.lang in SHELL_LANGS
    if block.lang == "console":
        errors.append(f"{block.where()}: a ```console block is not run: write the commands as ```sh and the "
                      "output as ```text after <!-- output of: COMMAND -->")
    if "output of" in marks and is_shell:
        errors.append(f"{block.where()}: 'output of' belongs before a block of output, not of commands")
    if not is_shell and ("not run" in marks or "input" in marks or marks["exits"]):
        errors.append(f"{block.where()}: a mark for commands before a ```{block.lang} block")
    return marks


def script_of(block, marks, errors):
    """The block as a script that stops at the first command whose status is
    not the expected one, naming it on the error stream."""
    commands = logical_lines(block.text)
    expected = {}
    for word, status in marks["exits"].items():
        holders = [n for n, c in commands if word in c]
        if len(holders) != 1:
            errors.append(f"{block.where()}: 'exit {status} at {word}': {len(holders)} commands hold {word}, not one")
        else:
            expected[holders[0]] = status
    out = []
    for number, command in commands:
        out.append(command)
        if re.search(r"(^|[^&])&\s*(#.*)?$", command):
            continue  # a command put in the background has no status yet
        want = expected.get(number, 0)
        line = block.line + number
        out.append(
            f'__dmp_s=$?; [ "$__dmp_s" -eq {want} ] || {{ '
            f'echo "{block.path}:{line}: exit status $__dmp_s, not {want}" >&2; exit 125; }}'
        )
    return "\n".join(out) + "\n"


def make_scratch(work, source, binary):
    """A directory that looks like a checkout built in build/demo."""
    if os.path.lexists(work):
        shutil.rmtree(work)
    tree, home = os.path.join(work, "tree"), os.path.join(work, "home")
    os.makedirs(os.path.join(tree, "build"))
    os.makedirs(home)
    for name in os.listdir(source):
        if name == "build" or name.startswith("build-") or name == ".git":
            continue
        os.symlink(os.path.join(source, name), os.path.join(tree, name))
    # The docs' build directories. Only these: a block that configures a tree
    # of its own from the scratch directory would build from its links.
    for name in ("demo", "plain"):
        os.symlink(binary, os.path.join(tree, "build", name))
    return tree, home


def environment(home, binary, cxx, flags):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("XDG_", "DMP_")) and k not in ("CXXFLAGS", "LDFLAGS", "CMAKE_PREFIX_PATH")}
    env["HOME"] = home
    env["PATH"] = os.path.join(binary, "bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    env["NO_COLOR"] = "1"
    if cxx:
        env["CXX"] = cxx
    if flags:
        # A host built by a block loads the tree's modules: same sanitizers.
        env["CXXFLAGS"] = flags
        env["LDFLAGS"] = flags
    return env


def run_shell(script, cwd, env, stdin_text, limit):
    """(status or None on time-out, stdout, stderr); a time-out ends the
    block's whole process group."""
    process = subprocess.Popen(["/bin/sh", "-c", script], cwd=cwd, env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = process.communicate(stdin_text.encode(), timeout=limit)
        return process.returncode, out.decode(errors="replace"), err.decode(errors="replace")
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        return None, out.decode(errors="replace"), err.decode(errors="replace")


def normalise(line):
    """A line of the host's output as the docs show it: no timestamp, the
    build's directory as DIR."""
    line = TIMESTAMP.sub("", line.rstrip())
    return re.sub(r"/\S*/bin(-[a-z]+)?/", r"DIR/bin\1/", line)


def compare_output(block, output):
    """Problems of the output against the sample block; [] when it matches."""
    sample = [l for l in block.text.split("\n") if l.strip()]
    actual = [normalise(l) for l in output.split("\n") if l.strip()]
    problems = [f"output line without a timestamp: {l}" for l in output.split("\n")
                if l.strip() and not TIMESTAMP.match(l)]
    problems += [f"sample line without a timestamp: {l}" for l in sample
                 if l.strip() != "..." and not TIMESTAMP.match(l)]
    segments, current = [], []
    for line in sample:
        if line.strip() == "...":
            segments.append(current)
            current = []
        else:
            current.append(normalise(line))
    segments.append(current)
    # The sample may be an excerpt: its parts, in order, anywhere.
    position = 0
    for segment in filter(None, segments):
        found = next((start for start in range(position, len(actual) - len(segment) + 1)
                      if actual[start:start + len(segment)] == segment), None)
        if found is None:
            shown = actual[position:position + 60]
            problems.append("the output does not hold, in order:\n    " + "\n    ".join(segment) +
                            "\n  the output from there on was:\n    " + "\n    ".join(shown))
            break
        position = found + len(segment)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--binary", required=True, help="the build tree under test")
    parser.add_argument("--work", required=True, help="a scratch directory (emptied)")
    parser.add_argument("--cxx", default="", help="the tree's C++ compiler")
    parser.add_argument("--flags", default="", help="the tree's sanitizer flags, for hosts a block builds")
    parser.add_argument("--time-limit", type=float, default=120, help="seconds per block")
    parser.add_argument("--without", action="append", default=[],
                        help="WORD: skip the blocks that hold WORD (what the tree lacks)")
    parser.add_argument("files", nargs="*", help="Markdown files (default: README.md and docs/*.md)")
    args = parser.parse_args()

    source, binary = os.path.realpath(args.source), os.path.realpath(args.binary)
    files = args.files or ["README.md"] + sorted(
        os.path.join("docs", f) for f in os.listdir(os.path.join(source, "docs")) if f.endswith(".md"))
    tree, home = make_scratch(os.path.abspath(args.work), source, binary)
    env = environment(home, binary, args.cxx, args.flags)

    errors, ran, not_run, started = [], [], [], time.monotonic()
    for name in files:
        path = name if os.path.isabs(name) else os.path.join(source, name)
        try:
            blocks = read_blocks(path, name)
        except ValueError as error:
            errors.append(str(error))
            continue
        assignments = []
        for block in blocks:
            marks = parse_marks(block, errors)
            if "output of" in marks:
                status, out, err = run_shell(marks["output of"], tree, env, "", args.time_limit)
                problems = compare_output(block, out)
                if status is None:
                    problems.insert(0, f"no end within {args.time_limit:.0f} s")
                for problem in problems:
                    errors.append(f"{block.where()}: output of `{marks['output of']}`: {problem}")
                print(f"{block.where()}: output of `{marks['output of']}`: "
                      + ("as shown" if not problems else "DIFFERS"), flush=True)
                continue
            if block.lang not in SHELL_LANGS:
                continue
            if "not run" in marks:
                not_run.append(f"{block.where()}: {marks['not run']}")
                continue
            lacking = [w for w in args.without if w in block.text]
            if lacking:
                not_run.append(f"{block.where()}: this tree has no {', '.join(lacking)}")
                continue
            script = "\n".join(assignments) + "\n" + script_of(block, marks, errors)
            stdin_text = "".join(l + "\n" for l in marks.get("input", []))
            begin = time.monotonic()
            status, out, err = run_shell(script, tree, env, stdin_text, args.time_limit)
            took = time.monotonic() - begin
            verdict = "ran" if status == 0 else (
                f"no end within {args.time_limit:.0f} s" if status is None else f"FAILED ({status})")
            print(f"{block.where()}: {verdict} in {took:.1f} s", flush=True)
            if status != 0:
                errors.append(f"{block.where()}: {verdict}\n--- stdout\n{out[-4000:]}\n--- stderr\n{err[-4000:]}")
            else:
                ran.append(block.where())
            assignments += [c.strip() for _, c in logical_lines(block.text) if ASSIGNMENT.match(c.strip())]

    print(f"\n{len(ran)} blocks ran, {len(not_run)} not run, in {time.monotonic() - started:.1f} s")
    for line in not_run:
        print(f"  not run: {line}")
    if errors:
        print("\nproblems:", file=sys.stderr)
        for error in errors:
            print(f"  {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
