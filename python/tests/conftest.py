"""Shared helpers: the built welkap program, run with a scripted keyboard."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
E2E_CASES = REPO / "tests" / "e2e" / "cases"


def _program():
    named = os.environ.get("WELKAP_BINARY")
    if named:
        return Path(named)
    for folder in ("build-python", "build"):
        candidate = REPO / folder / "welkap"
        if candidate.is_file():
            return candidate
    found = shutil.which("welkap")
    return Path(found) if found else None


@pytest.fixture(scope="session")
def welkap_program():
    program = _program()
    if program is None or not program.is_file():
        pytest.skip("the welkap program is not built (set WELKAP_BINARY)")
    return program


@pytest.fixture
def run_dialogue(welkap_program, tmp_path):
    """Runs the dialogue with the given answers, one per line, after the report
    name; returns (report path, exit status)."""

    def run(answers):
        keyboard = "report.txt\n" + "".join(f"{line}\n" for line in answers)
        done = subprocess.run([str(welkap_program)], input=keyboard.encode(), cwd=tmp_path,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        return tmp_path / "report.txt", done.returncode

    return run


def command_line(program, *arguments, cwd=None):
    """Runs a command-line subcommand; the completed process."""
    return subprocess.run([str(program), *arguments], stdin=subprocess.DEVNULL, cwd=cwd,
                          capture_output=True, text=True, timeout=600)


@pytest.fixture(scope="session")
def subcommand(welkap_program, tmp_path_factory):
    """A function that checks the program has a subcommand, or skips."""

    def need(name):
        # A program without subcommands takes the name for a report name and runs
        # the dialogue, which ends at once on the empty keyboard.
        done = command_line(welkap_program, name, "--help", cwd=tmp_path_factory.mktemp("help"))
        if done.returncode != 0 or name not in done.stdout:
            pytest.skip(f"the built welkap has no '{name}' subcommand yet")

    return need
