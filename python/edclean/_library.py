"""Loads libedclean and makes every call into it under one lock.

The library's calls must never overlap (its scanned roots and hidden-entry
setting are process-wide and unguarded), and its error text lives in a
per-thread slot that the next call clears. So each function here takes the
module's lock, makes exactly one library call and, before letting go, reads
the error text on the same thread and copies and frees any returned document.
"""
from __future__ import annotations

import ctypes
import os
import threading
from typing import Optional, Tuple

from ._errors import LibraryNotFound

SONAME = "libedclean.so.1"
LIBRARY_ENV = "EDCLEAN_LIBRARY"

_lock = threading.Lock()
_functions: Optional["_Functions"] = None


def _new_lock_in_child() -> None:
    """A forked child has only the thread that forked: a lock that another
    thread held at the fork would never be let go of there."""
    global _lock
    _lock = threading.Lock()


os.register_at_fork(after_in_child=_new_lock_in_child)


class _Functions:
    """The library's six functions with their C signatures declared."""

    def __init__(self, lib: ctypes.CDLL) -> None:
        self.scan = lib.edclean_scan
        # c_void_p, not c_char_p: the pointer itself must reach free_string.
        self.scan.restype = ctypes.c_void_p
        self.scan.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.free_string = lib.edclean_free_string
        self.free_string.restype = None
        self.free_string.argtypes = [ctypes.c_void_p]
        self.delete_dirs = lib.edclean_delete_dirs
        self.delete_dirs.restype = ctypes.c_int
        self.delete_dirs.argtypes = [ctypes.c_char_p]
        self.delete_files = lib.edclean_delete_files
        self.delete_files.restype = ctypes.c_int
        self.delete_files.argtypes = [ctypes.c_char_p]
        self.remove = lib.edclean_remove
        self.remove.restype = ctypes.c_void_p
        self.remove.argtypes = [ctypes.c_char_p]
        # Library-owned text: c_char_p copies it and never frees it.
        self.last_error = lib.edclean_last_error
        self.last_error.restype = ctypes.c_char_p
        self.last_error.argtypes = []

    def message(self) -> str:
        text: Optional[bytes] = self.last_error()
        return text.decode("utf-8", "replace") if text else ""


def _open() -> _Functions:
    """Opens the library named by EDCLEAN_LIBRARY, or else by its soname.

    A set EDCLEAN_LIBRARY is the only thing tried: falling back to another
    copy would hide the mistake.
    """
    chosen = os.environ.get(LIBRARY_ENV, "")
    if chosen:
        tried = f"{LIBRARY_ENV}={chosen!r}"
        hint = "fix or unset it"
    else:
        tried = (f"{SONAME!r} through the dynamic linker's search path "
                 "(LD_LIBRARY_PATH, /etc/ld.so.cache, the system library directories)")
        hint = f"install libedclean or set {LIBRARY_ENV} to the library's file"
    try:
        lib = ctypes.CDLL(chosen or SONAME)
    except OSError as e:
        raise LibraryNotFound(f"cannot load libedclean: tried {tried}: {e}; {hint}") from None
    try:
        return _Functions(lib)
    except AttributeError as e:
        raise LibraryNotFound(f"cannot use the library loaded from {tried}: {e}; {hint}") from None


def _loaded() -> _Functions:
    """The library's functions, opened on first use. Call with the lock held.

    A failure is not remembered, so a later call tries again.
    """
    global _functions
    if _functions is None:
        _functions = _open()
    return _functions


def _document(name: str, *args: bytes) -> Tuple[Optional[bytes], str]:
    """Calls the library function that returns a document: (its text, "") or
    (None, the library's reason)."""
    with _lock:
        f = _loaded()
        doc = None
        try:
            doc = getattr(f, name)(*args)
            if not doc:
                return None, f.message()
            return ctypes.string_at(doc), ""
        finally:
            if doc:
                f.free_string(doc)


def scan(roots_json: bytes, options_json: bytes) -> Tuple[Optional[bytes], str]:
    """Runs one scan: (the document's text, "") or (None, the library's reason)."""
    return _document("scan", roots_json, options_json)


def remove(request_json: bytes) -> Tuple[Optional[bytes], str]:
    """Runs edclean_remove: (the document's text, "") or (None, the reason)."""
    return _document("remove", request_json)


def delete(kind: str, paths_json: bytes) -> Tuple[int, str]:
    """Runs edclean_delete_dirs or edclean_delete_files (kind "dirs" or
    "files"): the count it returned and the error text it left."""
    with _lock:
        f = _loaded()
        call = f.delete_dirs if kind == "dirs" else f.delete_files
        return call(paths_json), f.message()
