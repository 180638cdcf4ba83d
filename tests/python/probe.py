"""The record of the probe library (probe.c) that the package loads in the
tests that check how it calls libedclean."""
from __future__ import annotations

import ctypes
import json
import os
from typing import Any

_TEXT_MAX = 65536
_lib = ctypes.CDLL(os.environ["EDCLEAN_PROBE"])
for _name in ("calls", "overlaps", "stale_reads", "bad_frees", "unfreed", "holding"):
    getattr(_lib, f"probe_{_name}").restype = ctypes.c_int
for _name in ("roots", "options", "paths"):
    getattr(_lib, f"probe_last_{_name}").argtypes = [ctypes.c_char_p, ctypes.c_size_t]


def count(name: str) -> int:
    """probe_<name>(): calls, overlaps, stale_reads, bad_frees or unfreed."""
    return getattr(_lib, f"probe_{name}")()


def last_text(name: str) -> bytes:
    """The latest request text of the kind name: roots, options or paths."""
    buf = ctypes.create_string_buffer(_TEXT_MAX)
    getattr(_lib, f"probe_last_{name}")(buf, _TEXT_MAX)
    return buf.value


def last_json(name: str) -> Any:
    return json.loads(last_text(name))


def refuse_next_delete() -> None:
    _lib.probe_refuse_next_delete()


def spoil_next_scan() -> None:
    _lib.probe_spoil_next_scan()


def hold_next_scan() -> None:
    """The next scan waits inside the library call until release()."""
    _lib.probe_hold_next_scan()


def holding() -> bool:
    return _lib.probe_holding() == 1


def release() -> None:
    _lib.probe_release()


def require_probe() -> None:
    """Stops at once unless the package loads the probe."""
    if os.path.realpath(os.environ.get("EDCLEAN_LIBRARY", "")) != os.path.realpath(os.environ["EDCLEAN_PROBE"]):
        raise SystemExit("these tests need EDCLEAN_LIBRARY set to the probe library")
