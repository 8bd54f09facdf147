"""What every function of the package checks alike, and how a message shows a
value: its repr, or beyond 80 characters its first 60 and its length, so that a
bad argument of a megabyte gives a message of a line."""

from __future__ import annotations

import warnings as _warnings

_LONGEST_SHOWN = 80
_SHOWN_OF_LONGER = 60
UNITS = ("mm", "cm", "in")


class ArgumentTypeError(TypeError, ValueError):
    """An argument of a type it never takes (``units=5``): a TypeError, and a
    ValueError like every other bad argument of the package (as numpy's AxisError
    is both a ValueError and an IndexError)."""


def shown(value) -> str:
    """repr(value) for a message: 'abc', 5, or 'aaaa…' (100002 characters)."""
    try:
        text = repr(value)
    except Exception:  # a repr that fails is no reason to hide the real error
        text = f"<{type(value).__name__}>"
    if len(text) <= _LONGEST_SHOWN:
        return text
    return f"{text[:_SHOWN_OF_LONGER]}… ({len(text)} characters)"


def units(value, name: str = "units") -> str:
    """The unit of lengths: "mm", "cm" or "in"; ArgumentTypeError for what is no text."""
    message = f'{name} must be "mm", "cm" or "in", got {shown(value)}'
    if not isinstance(value, str):
        raise ArgumentTypeError(message)
    if value not in UNITS:
        raise ValueError(message)
    return value


def client(value):
    """None, or what runs tasks as a dask.distributed.Client does."""
    if value is not None and not all(callable(getattr(value, method, None))
                                     for method in ("submit", "gather", "nthreads")):
        raise ArgumentTypeError(f"client must be a dask.distributed.Client (or None for the local cores), "
                        f"got {shown(value)}")
    return value


def renamed(new_name: str, new_value, old_name: str, old_value, stacklevel: int = 3):
    """The value of an argument given by its name or its former one, which warns."""
    if old_value is None:
        return new_value
    if new_value is not None:
        raise TypeError(f"{new_name} and {old_name} (its former name) cannot both be given")
    _warnings.warn(f"{old_name}= is now {new_name}=; {old_name}= goes in the next release", DeprecationWarning,
                   stacklevel=stacklevel)
    return old_value
