"""Every example of --help, the man page and the README runs as shown: the
shell sessions of the README give exactly the output printed under them, its
Python blocks give the values in their comments, its dialogue gives its tables,
and no example warns unless the text around it says so."""

import math
import os
import re
import shlex
import shutil
import subprocess
import sys
import warnings
from pathlib import Path

import numpy as np
import pytest

from conftest import REPO, command_line

README = (REPO / "README.md").read_text()
MANUAL = (REPO / "cli" / "welkap.1").read_text()


def fences(kind):
    """The README's fenced blocks of a kind ('' for plain), with the paragraph before each."""
    blocks = []
    for match in re.finditer(r"(?:^|\n)((?:[^\n]+\n)*)\n?```(\w*)\n(.*?)\n```", README, re.S):
        if match.group(2) == kind:
            blocks.append((match.group(1), match.group(3)))
    return blocks


# ---------------------------------------------------------------------------
# Commands of --help and the man page: they run, and warn of nothing.

def help_examples(program, tmp_path):
    examples = []
    for name in ("design", "gain", "pattern", "feed", "profile", "analyse", "optimise", "tolerance"):
        text = command_line(program, name, "--help", cwd=tmp_path).stdout
        for line in text.splitlines():
            command = re.sub(r"^\s*(Examples?:)?\s*", "", line)
            if command.startswith("welkap ") and (line.strip().startswith("Example") or line.startswith(" ")):
                examples.append(command)
    return examples


def manual_examples():
    section = MANUAL.split(".SH EXAMPLES", 1)[1].split(".SH ", 1)[0]
    blocks = re.findall(r"\.RS\n(.*?)\n\.RE", section, re.S)
    return [" ".join(block.split("\n")).replace("\\-", "-") for block in blocks]


def test_help_and_manual_examples_run_without_a_warning(welkap_program, tmp_path):
    examples = help_examples(welkap_program, tmp_path) + manual_examples()
    assert len(examples) >= 9, examples
    for example in examples:
        arguments = shlex.split(example)[1:]
        done = command_line(welkap_program, *arguments, cwd=tmp_path)
        assert done.returncode == 0, (example, done.stderr)
        assert done.stderr == "", (example, done.stderr)
        assert done.stdout or "--output" in arguments, example


# ---------------------------------------------------------------------------
# The README.

@pytest.fixture(scope="module")
def session(tmp_path_factory, welkap_program):
    """A folder where the README's examples run in order, the program on the PATH:
    WELKAP_README_FOLDER (emptied first) when set, where the files stay for
    tests/builds_agree.sh to compare with another build's."""
    kept = os.environ.get("WELKAP_README_FOLDER")
    if kept:
        folder = Path(kept)
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
    else:
        folder = tmp_path_factory.mktemp("readme")
    package = Path(__import__("welkap").__file__).resolve().parents[1]
    environment = dict(os.environ, PATH=f"{welkap_program.parent}{os.pathsep}{os.environ['PATH']}",
                       PYTHONPATH=str(package), MPLBACKEND="Agg")
    return folder, environment


# The dialogue's prompts: what follows one on a transcript line is typed.
PROMPTS = ("Enter output file ", "Enter units: 1 cm, 2 inches ",
           "Enter Frequency (GHz), Gain (dB) (0 terminates) ", "     Start,Stop,Step (0 terminates) ",
           "Enter Aperture Radius, Slant Radius (0 terminates) ",
           "Enter Frequency (GHz)  Start,Stop,Step (0 terminates) ")


def number_rows(text):
    rows = []
    for line in text.replace("\r", "").splitlines():
        tokens = line.split()
        if tokens and all(re.fullmatch(r"-?\d+\.\d+", t) for t in tokens):
            rows.append(tokens)
    return rows


def test_the_dialogue_gives_its_tables(session, welkap_program):
    folder, _ = session
    (_, transcript), = [b for b in fences("") if "Conical Corrugated Horn Design" in b[1]]
    answers = []
    for line in transcript.splitlines():
        for prompt in PROMPTS:
            if line.startswith(prompt) and line[len(prompt):].strip():
                answers.append(line[len(prompt):])
    done = subprocess.run([str(welkap_program)], input="\n".join(answers) + "\n", cwd=folder,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    shown = number_rows(transcript)
    assert len(shown) == 9 and number_rows(done.stdout) == shown
    assert (folder / "horn.txt").is_file()


def shell_sessions():
    """(command, output shown) of every '$ ' line of the README, in order; a
    command goes on over lines while a quote is open."""
    sessions = []
    for _, block in fences(""):
        lines = block.split("\n")
        i = 0
        while i < len(lines):
            if not lines[i].startswith("$ "):
                i += 1
                continue
            command = lines[i][2:]
            i += 1
            while command.count("'") % 2 == 1:
                command += "\n" + lines[i]
                i += 1
            output = []
            while i < len(lines) and not lines[i].startswith("$ "):
                output.append(lines[i])
                i += 1
            sessions.append((command, "\n".join(output)))
    return sessions


SESSIONS = shell_sessions()


def test_the_readme_has_shell_sessions():
    assert len(SESSIONS) >= 10


@pytest.mark.parametrize("index", range(len(SESSIONS)))
def test_shell_session_prints_what_the_readme_shows(session, index):
    folder, environment = session
    command, shown = SESSIONS[index]
    # An optimisation of the worked horn takes a minute or so on two busy cores.
    done = subprocess.run(["bash", "-c", command], cwd=folder, env=environment, capture_output=True,
                          text=True, timeout=600)
    status = 2 if "--aperture -2" in command else 0
    assert done.returncode == status, (command, done.stderr)
    assert (done.stdout + done.stderr).rstrip("\n") == shown.rstrip("\n"), command


def inline_commands():
    """Commands quoted in the README's paragraphs: `welkap SUBCOMMAND ...`."""
    commands = []
    for paragraph in re.split(r"\n\n", re.sub(r"```.*?```", "", README, flags=re.S)):
        for command in re.findall(r"`(welkap (?:design|gain|pattern|feed|profile|analyse|optimise|tolerance) [^`]+)`", paragraph.replace("\n", " ")):
            commands.append((command, paragraph))
    return commands


def test_commands_in_the_text_run_and_warn_only_where_the_text_says(welkap_program, tmp_path):
    commands = inline_commands()
    assert len(commands) >= 2
    for command, paragraph in commands:
        done = command_line(welkap_program, *shlex.split(command)[1:], cwd=tmp_path)
        assert done.returncode == 0, (command, done.stderr)
        if done.stderr:
            assert "warn" in paragraph, (command, done.stderr)


def numbers(text):
    return [float(x) for x in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", text)]


def decimals(text):
    return [len(x.split(".")[1]) if "." in x else 0 for x in re.findall(r"-?\d+(?:\.\d+)?", text)]


def flat(value):
    if isinstance(value, dict):
        return [x for key, item in value.items() for x in [float(key), *flat(item)]]
    return [float(x) for x in np.ravel(value)]


@pytest.mark.parametrize("index", range(len(fences("python"))))
def test_python_block_gives_the_values_in_its_comments(session, index):
    folder, _ = session
    around, block = fences("python")[index]
    namespace = {}
    cwd = os.getcwd()
    os.chdir(folder)
    try:
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            exec(compile(block, f"README python block {index}", "exec"), namespace)
    finally:
        os.chdir(cwd)
    # A warning only where the block says it comes.
    for warning in seen:
        assert str(warning.message) in block or str(warning.message) in around, str(warning.message)
    checked = 0
    for line in block.splitlines():
        match = re.match(r"\s*# (.+?) -> (.*)$", line)
        if not match:
            continue
        expression, shown = match.groups()
        shown = shown.split("], with")[0]
        actual = flat(eval(expression, namespace))
        wanted = numbers(shown)
        assert len(actual) == len(wanted), (expression, actual, shown)
        for value, number, places in zip(actual, wanted, decimals(shown)):
            assert math.isclose(value, number, abs_tol=0.5 * 10 ** -places * (1 + 1e-9)), (expression, value, number)
        checked += 1
    assert checked > 0
