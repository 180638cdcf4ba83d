"""Loads libedclean and libedclean-protect and makes every call into them
under one lock.

The library's calls must never overlap (its scanned roots and hidden-entry
setting are process-wide and unguarded), and its error text lives in a
per-thread slot that the next call clears. So each function here takes the
module's lock, makes exactly one library call (or, for the policy, one run:
open, one call, close) and, before letting go, reads the error text on the
same thread and copies and frees any returned document.
"""
from __future__ import annotations

import ctypes
import os
import threading
from typing import Any, Dict, Optional, Tuple

from ._errors import LibraryNotFound

SONAME = "libedclean.so.1"
LIBRARY_ENV = "EDCLEAN_LIBRARY"
PROTECT_SONAME = "libedclean-protect.so.1"
PROTECT_LIBRARY_ENV = "EDCLEAN_PROTECT_LIBRARY"

_lock = threading.Lock()
_functions: Optional["_Functions"] = None
_policy: Optional["_Policy"] = None


def _new_lock_in_child() -> None:
    """A forked child has only the thread that forked: a lock that another
    thread held at the fork would never be let go of there."""
    global _lock
    _lock = threading.Lock()


os.register_at_fork(after_in_child=_new_lock_in_child)


def _declare(target: object, lib: ctypes.CDLL, prefix: str, signatures: Dict[str, tuple]) -> None:
    """Sets on target, under each name, the library's function prefix+name
    with its C result type and argument types declared."""
    for name, (restype, *argtypes) in signatures.items():
        f = getattr(lib, prefix + name)
        f.restype = restype
        f.argtypes = argtypes
        setattr(target, name, f)


class _Calls:
    """A library's functions with their C signatures declared, and its
    error text. A document is returned as c_void_p, not c_char_p: the pointer
    itself must reach free_string; the error text is library-owned, so
    c_char_p copies it and never frees it."""

    last_error: Any

    def message(self) -> str:
        text: Optional[bytes] = self.last_error()
        return text.decode("utf-8", "replace") if text else ""


class _Functions(_Calls):
    """The core library's six functions."""

    def __init__(self, lib: ctypes.CDLL) -> None:
        _declare(self, lib, "edclean_", {
            "scan": (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p),
            "free_string": (None, ctypes.c_void_p),
            "delete_dirs": (ctypes.c_int, ctypes.c_char_p),
            "delete_files": (ctypes.c_int, ctypes.c_char_p),
            "remove": (ctypes.c_void_p, ctypes.c_char_p),
            "last_error": (ctypes.c_char_p,),
        })


class _Policy(_Calls):
    """The policy library's six functions."""

    def __init__(self, lib: ctypes.CDLL) -> None:
        _declare(self, lib, "edclean_protect_", {
            "open": (ctypes.c_void_p, ctypes.c_char_p),
            "close": (None, ctypes.c_void_p),
            "scan": (ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p),
            "remove": (ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p),
            "free_string": (None, ctypes.c_void_p),
            "last_error": (ctypes.c_char_p,),
        })


def _open_library(what: str, soname: str, env: str, package: str, wrap: type) -> object:
    """Opens the library named by the variable env, or else by its soname.

    A set variable is the only thing tried: falling back to another copy
    would hide the mistake.
    """
    chosen = os.environ.get(env, "")
    if chosen:
        tried = f"{env}={chosen!r}"
        hint = "fix or unset it"
    else:
        tried = (f"{soname!r} through the dynamic linker's search path "
                 "(LD_LIBRARY_PATH, /etc/ld.so.cache, the system library directories)")
        hint = f"install {package} or set {env} to the library's file"
    try:
        lib = ctypes.CDLL(chosen or soname)
    except OSError as e:
        raise LibraryNotFound(f"cannot load {what}: tried {tried}: {e}; {hint}") from None
    try:
        return wrap(lib)
    except AttributeError as e:
        raise LibraryNotFound(f"cannot use the library loaded from {tried}: {e}; {hint}") from None


def _loaded() -> _Functions:
    """The library's functions, opened on first use. Call with the lock held.

    A failure is not remembered, so a later call tries again.
    """
    global _functions
    if _functions is None:
        _functions = _open_library("libedclean", SONAME, LIBRARY_ENV, "libedclean", _Functions)  # type: ignore
    return _functions


def _policy_loaded() -> _Policy:
    """The policy library's functions, opened on first use, after the core
    (which it links by soname, so that it calls the copy loaded here). Call
    with the lock held."""
    global _policy
    _loaded()
    if _policy is None:
        _policy = _open_library("libedclean-protect", PROTECT_SONAME, PROTECT_LIBRARY_ENV,
                                "libedclean-protect", _Policy)  # type: ignore
    return _policy


def _text_of(f: _Calls, doc: Optional[int]) -> Tuple[Optional[bytes], str]:
    """The text of a document f returned, freed: (its text, "") or, for NULL,
    (None, f's reason). Call with the lock held."""
    if not doc:
        return None, f.message()
    try:
        return ctypes.string_at(doc), ""
    finally:
        f.free_string(doc)  # type: ignore[attr-defined]


def _document(name: str, *args: bytes) -> Tuple[Optional[bytes], str]:
    """Calls the library function that returns a document: (its text, "") or
    (None, the library's reason)."""
    with _lock:
        f = _loaded()
        return _text_of(f, getattr(f, name)(*args))


def scan(roots_json: bytes, options_json: bytes) -> Tuple[Optional[bytes], str]:
    """Runs one scan: (the document's text, "") or (None, the library's reason)."""
    return _document("scan", roots_json, options_json)


def remove(request_json: bytes) -> Tuple[Optional[bytes], str]:
    """Runs edclean_remove: (the document's text, "") or (None, the reason)."""
    return _document("remove", request_json)


def _policy_document(open_json: bytes, name: str, *args: bytes) -> Tuple[Optional[bytes], str]:
    """Opens a run of the policy with open_json, makes the one call name
    ("scan" or "remove") and closes the run: (the document's text, "") or
    (None, the reason)."""
    with _lock:
        f = _policy_loaded()
        handle = f.open(open_json)  # type: ignore[attr-defined]
        if not handle:
            return None, f.message()
        try:
            return _text_of(f, getattr(f, name)(handle, *args))
        finally:
            f.close(handle)  # type: ignore[attr-defined]


def protected_scan(open_json: bytes, roots_json: bytes, options_json: bytes) -> Tuple[Optional[bytes], str]:
    """Runs one scan through the policy: (the document's text, "") or (None,
    the reason)."""
    return _policy_document(open_json, "scan", roots_json, options_json)


def protected_remove(open_json: bytes, request_json: bytes) -> Tuple[Optional[bytes], str]:
    """Runs one removal through the policy: (the document's text, "") or
    (None, the reason)."""
    return _policy_document(open_json, "remove", request_json)


def delete(kind: str, paths_json: bytes) -> Tuple[int, str]:
    """Runs edclean_delete_dirs or edclean_delete_files (kind "dirs" or
    "files"): the count it returned and the error text it left."""
    with _lock:
        f = _loaded()
        call = f.delete_dirs if kind == "dirs" else f.delete_files
        return call(paths_json), f.message()
