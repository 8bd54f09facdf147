#!/usr/bin/env python3
"""Random runs of every subcommand with hostile options, values and files.

Each subcommand's options are read from its --help (name, value name, words of
its description) and its example gives a horn that works; a case starts from
that example and then drops, adds, repeats and spoils options, gives numbers at
the ends of a double, strings of any length and bytes that are no text, and
files that are empty, binary, huge, directories, links to /dev/zero, devices
and paths that cannot be opened. Every run is checked:

  - the exit status is 0, 1 or 2, and no signal ended it;
  - standard error holds no "terminate" nor a sanitizer's report, and a failed
    run says why in one to three lines;
  - standard output and standard error are printable text (UTF-8 without
    control characters other than newline and tab); json output parses;
  - a failed run writes nothing to standard output and leaves its folder as it
    was (no file made, none changed); a run that succeeds makes or changes only
    the files its options name.

Case i of seed s is the same case on every run: a failure is reproduced with
--seed s --case i (which keeps the case's folder and prints its command). The
runs go on until --time seconds have passed or --runs cases have run. Runs that
exceed --timeout are killed and listed as slow, not failed: a loaded machine
must not fail a test.

Usage: hostile_runs.py WELKAP [--seed N] [--time S] [--runs N] [--jobs N]
                              [--timeout S] [--memory MB] [--case I] [--quiet]
"""

import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import random
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata

SUBCOMMANDS = ("design", "gain", "pattern", "feed", "profile", "analyse", "optimise", "tolerance")

# Options that make the engine's work small, given (unless the case spoils that
# option) in most runs so that a run takes a fraction of a second.
CHEAP = {
    "--modes": ["12", "16", "20", "24", "30"],
    "--search-modes": ["12", "16", "20"],
    "--max-evaluations": ["1", "2", "4", "6"],
    "--finish-evaluations": ["0", "1", "2"],
    "--check-frequencies": ["2", "3", "5"],
    "--frequencies": ["2", "3"],
    "--starts": ["1", "2"],
    "--samples": ["1", "2", "3", "5"],
    "--threads": ["1", "1", "2"],
}

# The example's options a horn read from a file replaces.
SECTIONS_DROP = {"tolerance": {"--aperture", "--slant"}}

# Plausible values by the value's name in --help (or the option's name): a run
# given these gets past the parsing and reaches the model.
PLAUSIBLE = {
    "GHZ": lambda r: r.choice(["8", "10", "12.2", "30", "3.5"]),
    "DB": lambda r: r.choice(["20", "-11", "-30", "25", "10", "3"]),
    "RANGE": lambda r: r.choice(["0.25:1:0.25", "8:12:2", "10", "0:90:15", "9.5", "0.5"]),
    "FMIN:FMAX": lambda r: r.choice(["8.2:12.2", "10:12", "26:40", "3:4"]),
    "MIN:MAX": lambda r: r.choice(["0.125:0.6", "0.2:0.5", "0.1:0.7"]),
    "N": lambda r: str(r.choice([0, 1, 2, 3, 5, 8, 20])),
    "A": lambda r: r.choice(["2.927", "7.43", "1.5", "0.8"]),
    "R": lambda r: r.choice(["7.259", "18.44", "4", "30"]),
    "S": lambda r: r.choice(["0.2", "0.5", "1", "0.001", "0.05"]),
    "X": lambda r: r.choice(["0.4", "0.8", "1.2"]),
    "UNIT": lambda r: r.choice(["mm", "cm", "in"]),
    "FORMAT": lambda r: r.choice(["table", "csv", "json"]),
    "D1,D2,...": lambda r: ",".join(
        f"{r.uniform(0.2, 0.55):.3f}" for _ in range(r.choice([1, 2, 3, 5, 8]))),
    "F1,F2,...": lambda r: r.choice(["0,0.3,0.7,1", "0.1,0.2", "0.25:0.5,0.75:0.9", "0,1"]),
    "FILE": lambda r: "out.txt",
}
FRACTION = lambda r: r.choice(["0.5", "0.8", "0.25", "1", "0.95", "2"])
LENGTH = lambda r: r.choice(["0.5", "1", "0.05", "3", "0.01", "10"])
for name in ("RHO", "MIX", "DELTA", "F", "SIGMA", "D"):
    PLAUSIBLE[name] = FRACTION
for name in ("L", "P", "W", "T", "A_I", "L_IN"):
    PLAUSIBLE[name] = LENGTH

# Numbers and texts at the edges: of a double, of an int, of the parsers.
HOSTILE_NUMBERS = [
    "0", "-0", "-1", "1", "-1e-300", "1e300", "-1e300", "1.7976931348623157e308",
    "-1.7976931348623157e308", "1e309", "-1e309", "inf", "-inf", "nan", "NaN", "-nan",
    "infinity", "5e-324", "2.2250738585072014e-308", "1e-300", "1e-16", "1e16", "1e41",
    "1e100", "1e7", "1e19", "2e19", "0x1p3", "0x10", "1e", "e5", ".", "-", "+", "--", "+1",
    "1.", ".5", "1..2", "1e+", "1,5", "1_000", " 1", "1 ", "\t2", "2147483647", "2147483648",
    "-2147483648", "-2147483649", "4294967296", "9223372036854775807", "9223372036854775808",
    "18446744073709551616", "99999999999999999999999999999", "0.0000000000000000000001",
    "1/2", "½", "١", "٣", "１", "3.0.0", "0b101", "007", "1e-7", "1e-5", "400", "401", "1000",
    "100000",
]
HOSTILE_TEXTS = [
    "", " ", "x", "table", "csv", "json", "mm", "cm", "in", "m", "inch", "CM", "Table",
    "--frequency", "-h", "--help", "=", ":", "::", ",", ",,", "a,b", "λ_c", "\u202e", "\u00e9",
    "%s%s%n", "'\"", "$(true)", "\\", "*", "?", "null", "[]", "{}",
]


def hostile_number(r):
    if r.random() < 0.1:
        return r.choice(["9" * r.choice([20, 310, 400, 5000]), "1" + "0" * 400, "0." + "0" * 400 + "1"])
    return r.choice(HOSTILE_NUMBERS)


def hostile_text(r):
    roll = r.random()
    if roll < 0.1:
        return "x" * r.choice([81, 1000, 100000])
    if roll < 0.2:
        # bytes that are no UTF-8, and a control character
        return os.fsdecode(bytes(r.randrange(1, 256) for _ in range(r.randrange(1, 40))))
    if roll < 0.3:
        return hostile_number(r)
    return r.choice(HOSTILE_TEXTS)


def hostile_range(r):
    parts = [r.choice([hostile_number(r), PLAUSIBLE["GHZ"](r)]) for _ in range(r.choice([1, 2, 3, 3, 4]))]
    roll = r.random()
    if roll < 0.15:
        # a step that makes a huge count
        return f"{r.choice(['0', '1', '8'])}:{r.choice(['12', '1e300', '90'])}:{r.choice(['1e-300', '1e-9', '5e-324', '0'])}"
    if roll < 0.25:
        return ":".join(parts) + ":"
    return ":".join(parts)


def hostile_list(r):
    count = r.choice([0, 1, 2, 3, 50, 1000, 100000])
    items = [r.choice([hostile_number(r), f"{r.uniform(0, 1):.3f}"]) for _ in range(min(count, 60))]
    items = (items * (count // max(len(items), 1) + 1))[:count]
    sep = r.choice([",", ",", ", ", ";", ":"])
    return sep.join(items)


class Option:
    def __init__(self, name, metavar, words, repeatable):
        self.name = name
        self.metavar = metavar  # None for a flag
        self.words = words  # lowercase words of the description: choices of an enum
        self.repeatable = repeatable
        self.description = ""

    def is_output_file(self):
        return self.metavar == "FILE" and (
            self.name == "--output" or re.match(r"(Also )?[Ww]rite\b", self.description) is not None
            or "old spelling of --write-sections" in self.description)

    def ending(self):
        """The ending its help asks of a file's name, if any: "(the name ends in .s1p)"."""
        m = re.search(r"ends in (\.\w+)", self.description)
        return m.group(1) if m else None

    def is_input_file(self):
        return self.metavar == "FILE" and not self.is_output_file()


def discover(welkap, subcommand):
    """The options and the example of a subcommand's --help."""
    text = subprocess.run([welkap, subcommand, "--help"], capture_output=True, check=True,
                          text=True).stdout
    options = collections.OrderedDict()
    current = None
    example = None
    for line in text.splitlines():
        m = re.match(r"^  (?:-\w,)?(--[a-z][a-z0-9-]*)(?: ([^ ]+))?( \.\.\.)?(?:\s{2,}(.*))?$", line)
        if m:
            name, metavar, repeat, description = m.groups()
            current = Option(name, metavar, [], bool(repeat))
            current.description = description or ""
            options[name] = current
            continue
        m = re.match(r"^\s{20,}(\S.*)$", line)
        if m and current is not None and not current.description:
            current.description = m.group(1)
            continue
        current = None if line.strip() == "" else current
        m = re.search(r"(welkap " + subcommand + r" --.*)$", line)
        if m and example is None:
            example = m.group(1).split()[1:]
    options.pop("--help", None)
    for option in options.values():
        option.words = sorted(set(re.findall(r"\b([a-z][a-z0-9-]+)\b", option.description)))
    if example is None:
        raise SystemExit(f"{subcommand} --help gives no example")
    return options, example


def split_example(example):
    """The example's tokens as (option, value) pairs."""
    pairs = []
    tokens = example[1:]
    i = 0
    while i < len(tokens):
        name = tokens[i]
        if i + 1 < len(tokens) and not tokens[i + 1].startswith("--"):
            pairs.append([name, tokens[i + 1]])
            i += 2
        else:
            pairs.append([name, None])
            i += 1
    return pairs


class Sandbox:
    """A run's folder, with hostile files and paths in it."""

    def __init__(self, root, r, stacks):
        self.root = root
        self.r = r
        self.stacks = stacks
        self.counter = 0

    def fresh(self, ending):
        self.counter += 1
        return f"f{self.counter}{ending}"

    def write(self, name, data):
        with open(os.path.join(self.root, name), "wb") as f:
            f.write(data)
        return name

    def odd_name(self, ending):
        """A name too long, or with control characters or bytes that are no UTF-8."""
        r = self.r
        if r.random() < 0.5:
            return "n" * r.choice([250, 256, 5000]) + ending
        odd = r.choice(["\x1b[31m", "\r", "\x07", "\x7f", "\t", "\n", "\udcff\udcfe", "\u202e"])
        return self.write(f"{odd}{self.fresh(ending)}", r.choice(self.stacks)[ending == ".json"].encode())

    def input_file(self):
        r = self.r
        ending = r.choice([".csv", ".json", ".csv", ".json", ".txt", ""])
        name = self.fresh(ending)
        kind = r.randrange(22)
        if kind < 6:
            stack = r.choice(self.stacks)[1 if ending == ".json" else 0]
            return self.write(name, stack.encode())
        if kind < 10:
            return self.write(name, self.spoiled_stack(ending).encode("utf-8", "surrogateescape"))
        if kind == 10:
            return self.write(name, b"")
        if kind == 11:
            return self.write(name, bytes(r.randrange(256) for _ in range(r.randrange(1, 4096))))
        if kind == 12:
            os.mkdir(os.path.join(self.root, name))
            return name
        if kind == 13:
            os.symlink(r.choice(["/dev/zero", "/dev/urandom", "/dev/null", "/dev/full"]),
                       os.path.join(self.root, name))
            return name
        if kind == 14:
            return r.choice(["/dev/zero", "/dev/null", "/dev/full", "/proc/self/status", "/"])
        if kind == 15:
            return name  # does not exist
        if kind == 16:
            os.symlink("nowhere" + ending, os.path.join(self.root, name))
            return name
        if kind == 17:
            os.symlink(name, os.path.join(self.root, name))  # a loop
            return name
        if kind == 18:
            self.write("plain", b"x")
            return "plain/" + name  # not a folder
        if kind == 19:
            return self.odd_name(ending)
        if kind == 20:
            # a big sparse file: a reader without a size limit reads it all
            with open(os.path.join(self.root, name), "wb") as f:
                f.write(b"radius_cm,length_cm\n1,0\n")
                f.truncate(r.choice([64 << 20, 2 << 30]))
            return name
        if os.geteuid() != 0:
            self.write(name, r.choice(self.stacks)[0].encode())
            os.chmod(os.path.join(self.root, name), 0)
            return name
        return self.write(name, b"radius_cm,length_cm\n" + b"1,0\n" * r.choice([1, 10000, 20000]))

    def spoiled_stack(self, ending):
        r = self.r
        csv_text, json_text = r.choice(self.stacks)
        text = json_text if ending == ".json" else csv_text
        numbers = list(re.finditer(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", text))
        for _ in range(r.randrange(1, 4)):
            if not numbers:
                break
            m = r.choice(numbers)
            replacement = hostile_number(r) if r.random() < 0.8 else hostile_text(r)
            text = text[:m.start()] + replacement + text[m.end():]
            numbers = list(re.finditer(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", text))
        roll = r.random()
        lines = text.split("\n")
        if roll < 0.15 and len(lines) > 2:
            lines = lines[:1] + lines[1:] * r.choice([2, 50, 200])
        elif roll < 0.25:
            lines.insert(r.randrange(len(lines) + 1), hostile_text(r))
        elif roll < 0.3:
            lines = lines[: r.randrange(len(lines) + 1)]
        elif roll < 0.35:
            lines = [l.replace(",", r.choice([";", "\t", ",,", "\0"])) for l in lines]
        elif roll < 0.4:
            lines[0] = r.choice(["radius_mm,length_mm", "radius_in,length_in", "length_cm,radius_cm",
                                 "radius,length", "", "\ufeffradius_cm,length_cm"])
        return "\n".join(lines)

    def output_file(self, option, taken):
        r = self.r
        ending = option.ending() or {"--dxf": ".dxf", "--svg": ".svg", "--cut": ".cut"}.get(
            option.name, r.choice([".csv", ".json", ".txt"]))
        kind = r.randrange(16)
        if kind < 5:
            return self.fresh(r.choice([ending, ending, ".csv", ".json", ""]))
        if kind == 5:
            # an existing file, which a failure must leave as it was
            return self.write(self.fresh(ending), b"old\n")
        if kind == 6:
            return r.choice(["/dev/full", "/dev/full", "/dev/null", "/proc/version"])
        if kind == 7:
            name = self.fresh("")
            os.mkdir(os.path.join(self.root, name))
            return name
        if kind == 8:
            return "missing/" + self.fresh(ending)
        if kind == 9:
            self.write("plain", b"x")
            return "plain/" + self.fresh(ending)
        if kind == 10 and taken:
            return r.choice(taken)  # one path for two outputs
        if kind == 11:
            return self.odd_name(ending)
        if kind == 12:
            target = self.write(self.fresh(ending), b"old\n")
            name = self.fresh(ending)
            os.symlink(target, os.path.join(self.root, name))
            return name
        if kind == 13:
            return "-"
        if kind == 14:
            name = self.fresh(ending)
            os.symlink("/dev/full", os.path.join(self.root, name))
            return name
        return self.fresh(ending)


def value_for(option, r, sandbox, taken, plausible):
    meta = option.metavar
    if meta == "FILE":
        if option.is_output_file():
            path = sandbox.output_file(option, taken)
            taken.append(path)
            return path
        return sandbox.input_file()
    if plausible:
        maker = PLAUSIBLE.get(meta)
        if maker is None and option.words and meta and meta.isalpha() and len(meta) > 2:
            return r.choice(option.words)
        return maker(r) if maker else "1"
    roll = r.random()
    if meta in ("RANGE", "FMIN:FMAX", "MIN:MAX") or (meta and ":" in meta):
        return hostile_range(r) if roll < 0.8 else hostile_text(r)
    if meta and "," in meta:
        return hostile_list(r) if roll < 0.8 else hostile_text(r)
    if meta and meta.isalpha() and len(meta) > 2 and meta not in ("GHZ", "SIGMA", "DELTA", "L_IN"):
        # a word: one of the description's, or none
        return r.choice(option.words) if roll < 0.4 and option.words else hostile_text(r)
    return hostile_number(r) if roll < 0.85 else hostile_text(r)


def make_case(seed, index, catalogue, sandbox):
    """The subcommand and arguments of case index."""
    r = random.Random(f"{seed}/{index}")
    sandbox.r = r
    subcommand = SUBCOMMANDS[index % len(SUBCOMMANDS)]
    options, example = catalogue[subcommand]
    # A gentle case keeps the example and adds plausible options only; the others
    # spoil it too.
    gentle = r.random() < 0.4
    pairs = split_example(example) if gentle or r.random() < 0.85 else []
    taken = []
    spoiled = set()  # the options whose value the case chose
    # spoil some of the example's values, drop some of its options
    for pair in list(pairs):
        roll = 1 if gentle else r.random()
        if roll < 0.08:
            pairs.remove(pair)
        elif roll < 0.2 and pair[0] in options:
            pair[1] = value_for(options[pair[0]], r, sandbox, taken, plausible=False)
            spoiled.add(pair[0])
    # A subcommand that reads a horn from a file: that file instead of the horn
    # the example profiles, in many cases.
    readers = [o for o in options.values() if o.is_input_file()]
    if readers and r.random() < 0.45:
        dropped = SECTIONS_DROP.get(subcommand, {"--aperture", "--slant", "--band"})
        pairs = [p for p in pairs if p[0] not in dropped]
        pairs.append([readers[0].name, sandbox.input_file()])
    # options of the subcommand's own, plausible or hostile
    names = list(options)
    for _ in range(r.choice([0, 1, 1, 2, 3, 5, 8])):
        option = options[r.choice(names)]
        if option.metavar is None:
            pairs.append([option.name, None])
            continue
        hostile = not gentle and r.random() < 0.5
        value = value_for(option, r, sandbox, taken, plausible=not hostile)
        given = [p for p in pairs if p[0] == option.name]
        if given and not option.repeatable and (gentle or r.random() < 0.8):
            given[0][1] = value  # another value; sometimes the option twice
        else:
            pairs.append([option.name, value])
        spoiled.add(option.name)
    # the cheap settings, for the options the case leaves alone (the example's too)
    for name, values in CHEAP.items():
        if name in options and name not in spoiled and r.random() < 0.92:
            pairs = [p for p in pairs if p[0] != name] + [[name, r.choice(values)]]
    if r.random() < 0.3:
        r.shuffle(pairs)
    args = []
    for name, value in pairs:
        if value is None:
            args.append(name)
        elif r.random() < 0.1:
            args.append(f"{name}={value}")
        else:
            args += [name, value]
    # the grammar's edges: an unknown option, a stray word, an option of another
    # subcommand, a value missing at the end, an abbreviation
    roll = 1 if gentle else r.random()
    if roll < 0.03:
        args.append(r.choice(["--bogus", "-x", "--", "-", "stray", "--frequency", "--modes=", "--freq"]))
    elif roll < 0.05:
        args.insert(r.randrange(len(args) + 1), hostile_text(r))
    elif roll < 0.06:
        other = catalogue[r.choice(SUBCOMMANDS)][0]
        args.append(r.choice(list(other)))
        args.append(PLAUSIBLE["N"](r))
    return subcommand, args


def snapshot(root):
    """Every entry under root: its kind, and a file's digest."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                found[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[relative] = ("dir",)
            elif os.path.getsize(path) > (16 << 20):
                found[relative] = ("big", os.path.getsize(path))
            else:
                with open(path, "rb") as f:
                    found[relative] = ("file", hashlib.sha1(f.read()).hexdigest())
    return found


def printable(data):
    """None if data is UTF-8 text without control characters but newline and tab (an
    invalid byte a message shows as U+FFFD, or a character not yet assigned, is text)."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        return f"a byte that is no UTF-8 at {e.start}: {data[max(e.start - 20, 0):e.start + 4]!r}"
    for at, c in enumerate(text):
        if c in "\n\t":
            continue
        if unicodedata.category(c) == "Cc":
            return f"character U+{ord(c):04X} at {at}: {text[max(at - 20, 0):at + 4]!r}"
    return None


SANITIZER_WORDS = ("terminate", "Sanitizer", "runtime error:", "Assertion", "core dumped",
                   "std::", "Segmentation")


def check(status, stdout, stderr, before, after, root, outputs, report, format_json):
    """The faults of one run: a list of texts. outputs: the files the options
    name; report: the one --output names, if any."""
    faults = []
    if status < 0:
        faults.append(f"killed by signal {-status}")
    elif status not in (0, 1, 2):
        faults.append(f"exit status {status}")
    err_text = stderr.decode("utf-8", "replace")
    for word in SANITIZER_WORDS:
        if word in err_text:
            faults.append(f"standard error says {word!r}")
    lines = err_text.splitlines()
    if status != 0:
        if not (1 <= len(lines) <= 3):
            faults.append(f"{len(lines)} lines of message after a failure")
        if stdout:
            faults.append(f"{len(stdout)} bytes on standard output after a failure")
        if before != after:
            made = sorted(set(after) - set(before))
            changed = sorted(k for k in before if k in after and before[k] != after[k])
            gone = sorted(set(before) - set(after))
            faults.append(f"the folder changed after a failure: made {made[:5]}, changed {changed[:5]}, "
                          f"removed {gone[:5]}")
    else:
        named = {os.path.normpath(path) for path in outputs}
        touched = {k for k in after if after.get(k) != before.get(k)}
        links = {k: os.path.normpath(v[1]) for k, v in before.items() if v[0] == "link"}
        allowed = named | {links[k] for k in named if k in links}
        stray = sorted(k for k in touched if k not in allowed)
        if stray:
            faults.append(f"files made or changed that no option names: {stray[:5]}")
        # the report, on standard output or in its file
        written = stdout
        if report and os.path.isfile(os.path.join(root, report)):
            with open(os.path.join(root, report), "rb") as f:
                written = f.read(16 << 20)
            bad = printable(written)
            if bad:
                faults.append(f"the --output file: {bad}")
        if format_json and written:
            try:
                json.loads(written)
            except ValueError as e:
                faults.append(f"json that does not parse: {e}")
    for what, data in (("standard output", stdout), ("standard error", stderr)):
        bad = printable(data)
        if bad:
            faults.append(f"{what}: {bad}")
    for line in lines:
        if len(line) > 2000:
            faults.append(f"a message line of {len(line)} characters")
            break
    return faults


def shell_quote(args):
    return " ".join(shlex.quote(a) for a in args)


class Campaign:
    def __init__(self, options):
        self.o = options
        self.lock = threading.Lock()
        self.counts = collections.Counter()
        self.failures = []
        self.slow = []
        self.catalogue = {s: discover(options.welkap, s) for s in SUBCOMMANDS}
        self.stacks = self.make_stacks()
        self.log = open(options.log, "w") if options.log else None

    def make_stacks(self):
        """Section stacks as profile writes them, in csv and json."""
        stacks = []
        with tempfile.TemporaryDirectory() as folder:
            for horn in (["--aperture", "2.927", "--slant", "7.259", "--band", "8.2:12.2", "--units", "in"],
                         ["--aperture", "2", "--slant", "6", "--band", "10:12", "--units", "cm",
                          "--converter-slots", "2"],
                         ["--aperture", "15", "--slant", "40", "--band", "26:40", "--units", "mm"]):
                texts = []
                for ending in (".csv", ".json"):
                    path = os.path.join(folder, "stack" + ending)
                    subprocess.run([self.o.welkap, "profile", *horn, "--write-sections", path],
                                   check=True, capture_output=True)
                    with open(path) as f:
                        texts.append(f.read())
                stacks.append(tuple(texts))
        return stacks

    def limits(self):
        os.setsid()
        if self.o.memory > 0:
            limit = self.o.memory << 20
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        resource.setrlimit(resource.RLIMIT_FSIZE, (256 << 20, 256 << 20))

    def run_case(self, index, keep=False):
        root = tempfile.mkdtemp(prefix=f"case{index}-", dir=self.o.scratch)
        try:
            sandbox = Sandbox(root, None, self.stacks)
            subcommand, args = make_case(self.o.seed, index, self.catalogue, sandbox)
            options = self.catalogue[subcommand][0]
            outputs = []
            report = None
            for i, a in enumerate(args):
                name, _, inline = a.partition("=")
                if name in options and options[name].is_output_file():
                    path = inline if "=" in a else (args[i + 1] if i + 1 < len(args) else "")
                    if path and path != "-":
                        outputs.append(path)
                    if name == "--output":
                        report = path if path != "-" else None
            fmt = [args[i + 1] for i, a in enumerate(args[:-1]) if a == "--format"]
            format_json = fmt[-1:] == ["json"] and not any(a.startswith("--format=") for a in args)
            command = [self.o.welkap, subcommand, *args]
            if keep:
                print(f"case {index}, folder {root}")
                print("command:", shell_quote(command[:1] + [os.fsdecode(a)[:300] for a in command[1:]]))
            before = snapshot(root)
            env = dict(os.environ, TMPDIR=root)
            start = time.monotonic()
            proc = subprocess.Popen(command, cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=env, preexec_fn=self.limits)
            try:
                stdout, stderr = proc.communicate(timeout=self.o.timeout)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.communicate()
                if keep:
                    print(f"killed after {self.o.timeout} s")
                with self.lock:
                    self.counts[(subcommand, "slow")] += 1
                    self.slow.append((index, subcommand, time.monotonic() - start, command))
                return None
            elapsed = time.monotonic() - start
            after = snapshot(root)
            faults = check(proc.returncode, stdout, stderr, before, after, root, outputs, report,
                           format_json)
            with self.lock:
                if self.log:
                    first = stderr.decode("utf-8", "replace").split("\n")[0][:300]
                    self.log.write(f"{index}\t{subcommand}\t{proc.returncode}\t{elapsed:.2f}\t{first}\n")
                self.counts[(subcommand, proc.returncode)] += 1
                if faults:
                    self.failures.append((index, subcommand, faults, command, stderr[:600]))
            if keep:
                print(f"{elapsed:.2f} s, status {proc.returncode}")
                print("stderr:", stderr.decode("utf-8", "replace")[:2000])
                print("stdout:", stdout[:400])
                for fault in faults:
                    print("FAULT:", fault)
            return faults
        finally:
            if not keep:
                shutil.rmtree(root, ignore_errors=True)

    def run(self):
        deadline = time.monotonic() + self.o.time
        index = self.o.first
        pending = set()
        with concurrent.futures.ThreadPoolExecutor(self.o.jobs) as pool:
            while True:
                done_runs = index - self.o.first
                if time.monotonic() >= deadline or (self.o.runs and done_runs >= self.o.runs):
                    break
                while len(pending) >= 2 * self.o.jobs:
                    finished, pending = concurrent.futures.wait(
                        pending, return_when=concurrent.futures.FIRST_COMPLETED)
                pending.add(pool.submit(self.run_case, index))
                index += 1
            concurrent.futures.wait(pending)
        return index - self.o.first


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("welkap")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--time", type=float, default=30, help="seconds of runs")
    parser.add_argument("--runs", type=int, default=0, help="stop after this many cases (0: no limit)")
    parser.add_argument("--first", type=int, default=0, help="index of the first case")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--timeout", type=float, default=20, help="seconds before a run is killed")
    parser.add_argument("--memory", type=int, default=4096,
                        help="address-space limit of a run in MB (0: none, as a sanitizer build needs)")
    parser.add_argument("--case", type=int, help="run this case alone, keep its folder, show it")
    parser.add_argument("--quiet", action="store_true")
    parser.add_argument("--log", help="write each case's status, time and first message line here")
    o = parser.parse_args()
    o.welkap = os.path.abspath(o.welkap)
    o.scratch = tempfile.mkdtemp(prefix="welkap-hostile-")
    try:
        campaign = Campaign(o)
        if o.case is not None:
            faults = campaign.run_case(o.case, keep=True)
            return 1 if faults else 0
        started = time.monotonic()
        runs = campaign.run()
        elapsed = time.monotonic() - started
    finally:
        if o.case is None:
            shutil.rmtree(o.scratch, ignore_errors=True)
    by_status = collections.Counter()
    for (subcommand, status), count in campaign.counts.items():
        by_status[status] += count
    print(f"{runs} runs in {elapsed:.0f} s (seed {o.seed}, cases {o.first} to {o.first + runs - 1}): "
          + ", ".join(f"status {k}: {v}" for k, v in sorted(by_status.items(), key=str)))
    if not o.quiet:
        for subcommand in SUBCOMMANDS:
            row = {k[1]: v for k, v in campaign.counts.items() if k[0] == subcommand}
            print(f"  {subcommand:10} " + ", ".join(f"{k}: {v}" for k, v in sorted(row.items(), key=str)))
    for index, subcommand, seconds, command in sorted(campaign.slow):
        print(f"slow: case {index} ({subcommand}) killed after {seconds:.0f} s; "
              f"reproduce with --seed {o.seed} --case {index}")
    for index, subcommand, faults, command, stderr in sorted(campaign.failures, key=lambda f: f[0]):
        print(f"FAILED: case {index} ({subcommand}): " + "; ".join(faults))
        print("  " + shell_quote(command[:1] + [os.fsdecode(a)[:200] for a in command[1:]])[:1500])
        print("  stderr: " + stderr.decode("utf-8", "replace").replace("\n", "\n          ")[:600])
        print(f"  reproduce with --seed {o.seed} --case {index}")
    return 1 if campaign.failures else 0


if __name__ == "__main__":
    sys.exit(main())
