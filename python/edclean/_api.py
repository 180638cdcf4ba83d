"""scan, delete_dirs, delete_files and remove, and the values they return."""
from __future__ import annotations

import json
import os
import threading
from dataclasses import dataclass
from typing import Any, AnyStr, Generic, Iterable, List, Optional, Tuple, Union, overload

from . import _library, _request
from ._errors import RequestRefused, ScanRefused
from ._request import PathArg


@dataclass(frozen=True)
class Protected(Generic[AnyStr]):
    """An entry the scan found but the protections left alone.

    path    the entry (str, or bytes when the roots were bytes)
    code    the policy's stable name for why, such as "git_tracked",
            "maildir" or "holds_protected"
    reason  the words for it, such as "tracked by git"
    """

    path: AnyStr
    code: str
    reason: str


@dataclass(frozen=True)
class ScanResult(Generic[AnyStr]):
    """What a scan found. Paths are str, or bytes when the roots were bytes.

    empty_dirs       directories that are empty or hold only such
                     directories, inner ones before outer ones
    zero_files       zero-byte regular files
    scanned_dirs     how many directories were visited
    unreadable_dirs  (report_skipped only, else None) directories that were
                     counted but could not be opened or read to the end
    skipped_entries  (report_skipped only, else None) how many entries were
                     left out because their path is too long or not UTF-8
    excluded         (report_skipped only, else None) how many entries each
                     exclude pattern left out, one count per pattern in the
                     order given (name patterns decide before path patterns,
                     the earliest matching one of each kind; a repeated
                     pattern counts 0); None too when the library had no
                     memory for the counts
    protected        (protect only, else None) the entries the lists would
                     hold but the protections left alone, by path
    """

    empty_dirs: Tuple[AnyStr, ...]
    zero_files: Tuple[AnyStr, ...]
    scanned_dirs: int
    unreadable_dirs: Optional[Tuple[AnyStr, ...]] = None
    skipped_entries: Optional[int] = None
    excluded: Optional[Tuple[int, ...]] = None
    protected: Optional[Tuple[Protected[AnyStr], ...]] = None


# The roots of this process's protected scans: a later removal keeps them
# and every directory above what it keeps, as the scan did.
_scanned_roots: List[str] = []
_roots_lock = threading.Lock()


def _anchors() -> bytes:
    with _roots_lock:
        return _request.policy_options(_scanned_roots)


def _remember_roots(roots_json: bytes) -> None:
    with _roots_lock:
        for r in json.loads(roots_json):
            if r not in _scanned_roots:
                _scanned_roots.append(r)


@dataclass(frozen=True)
class Removal:
    """The outcome of a deletion request.

    removed     how many of the paths were removed
    requested   how many paths were sent
    last_error  when fewer were removed than requested, the library's reason
                for the last path it kept; otherwise None
    """

    removed: int
    requested: int
    last_error: Optional[str] = None


@overload
def scan(roots: Iterable[Union[str, "os.PathLike[str]"]], *, include_hidden: bool = ...,
         include_zero_byte: bool = ..., exclude: Iterable[PathArg] = ...,
         one_file_system: bool = ..., report_skipped: bool = ...,
         cascade: bool = ..., protect: bool = ...) -> ScanResult[str]: ...
@overload
def scan(roots: Iterable[Union[bytes, "os.PathLike[bytes]"]], *, include_hidden: bool = ...,
         include_zero_byte: bool = ..., exclude: Iterable[PathArg] = ...,
         one_file_system: bool = ..., report_skipped: bool = ...,
         cascade: bool = ..., protect: bool = ...) -> ScanResult[bytes]: ...


def scan(roots: Iterable[PathArg], *, include_hidden: bool = False,
         include_zero_byte: bool = True, exclude: Iterable[PathArg] = (),
         one_file_system: bool = False, report_skipped: bool = False,
         cascade: bool = False, protect: bool = True) -> ScanResult[Any]:
    """Scans the directory trees under roots (str, bytes or path-like; all
    str or all bytes) and returns what it found.

    include_hidden     also look at entries whose names begin with "."; without
                       it such an entry is never listed and keeps its directory
                       from counting as empty
    include_zero_byte  look for zero-byte files
    exclude            glob patterns: one without "/" matches entry names, one
                       with "/" matches paths relative to the root; an
                       excluded entry is never listed and keeps its directory
    one_file_system    do not descend into other file systems
    report_skipped     also fill unreadable_dirs, skipped_entries and excluded
    cascade            a directory also counts as empty when all it holds is
                       zero-byte files this scan lists and directories empty
                       in this sense; it is listed after what it holds, so
                       remove(files=r.zero_files, dirs=r.empty_dirs) takes
                       it all. No effect without include_zero_byte; each
                       directory is still removed only once it is empty
    protect            (default) leave alone what software needs, as the
                       edclean program does in every command: files git
                       tracks and a repository's own directories, layouts
                       such as a Maildir's cur/new/tmp, a Trash, a virtual
                       or conda environment and the trees of package and
                       toolchain managers, names that matter by existing
                       (__init__.py, py.typed, .gitkeep, node_modules, ...),
                       homes and what lies directly in them, mount points
                       /etc/fstab names, network file systems, a system's
                       root file system, and edclean's journals; a root in
                       a system area (/usr, /etc, /var, ...) is refused.
                       What was left alone is in the result's protected.
                       False gives the library's plain answer: every empty
                       directory and zero-byte file

    The accepted roots confine later deletions in this process, and the
    include_hidden of the latest scan decides how directory deletions judge
    hidden entries.

    Raises ScanRefused with the library's reason when it refuses the roots
    or the options, ValueError (before the library is called) for a path or
    pattern that is empty, holds a NUL or is not valid UTF-8, LibraryNotFound
    when a library cannot be loaded (libedclean-protect too, with protect).
    """
    roots_json, _, as_bytes = _request.paths_request(roots, "root", one_type=True)
    options_json, patterns = _request.options_request(
        include_hidden=bool(include_hidden), include_zero_byte=bool(include_zero_byte),
        exclude=exclude, one_file_system=bool(one_file_system),
        report_skipped=bool(report_skipped), cascade=bool(cascade))
    if not protect:
        text, message = _library.scan(roots_json, options_json)
        if text is None:
            raise ScanRefused(message)
        return ScanResult(**_request.read_document(text, as_bytes, bool(report_skipped), patterns))
    text, message = _library.protected_scan(_anchors(), roots_json, options_json)
    if text is None:
        raise ScanRefused(message)
    fields = _request.read_document(text, as_bytes, bool(report_skipped), patterns, protected=True)
    fields["protected"] = tuple(Protected(**p) for p in fields["protected"])
    _remember_roots(roots_json)
    return ScanResult(**fields)


def _delete(kind: str, paths: Iterable[PathArg], protect: bool) -> Removal:
    paths_json, requested, _ = _request.paths_request(paths)
    if requested == 0:
        return Removal(0, 0)
    if protect:
        request = b'{"' + kind.encode() + b'":' + paths_json + b"}"
        text, message = _library.protected_remove(_anchors(), request)
        if text is None:
            raise RequestRefused(message)
        kept = [r for r in _request.read_removal(text, False, requested) if not r["removed"]]
        return Removal(requested - len(kept), requested, kept[-1]["message"] if kept else None)
    removed, message = _library.delete(kind, paths_json)
    if removed < 0:
        raise RequestRefused(message)
    return Removal(removed, requested, message if removed < requested else None)


def delete_dirs(paths: Iterable[PathArg], *, protect: bool = True) -> Removal:
    """Removes the directories (usually a scan's empty_dirs) that are still
    empty, deepest first, each checked again when it is removed.

    Only paths under roots of an earlier scan in this process are touched.
    With protect (the default) the protections judge every path again first
    and keep what scan's protect keeps (last_error then reads "refused:
    protected (REASON)" when that was the last path kept); protect=False
    asks the library alone. An empty collection removes nothing and calls
    nothing. Raises RequestRefused when the library refuses the request as a
    whole, ValueError as scan does.
    """
    return _delete("dirs", paths, protect)


def delete_files(paths: Iterable[PathArg], *, protect: bool = True) -> Removal:
    """Removes the regular files (usually a scan's zero_files) that still have
    zero bytes, with the rules, the protections and the results of
    delete_dirs."""
    return _delete("files", paths, protect)


@dataclass(frozen=True)
class RemovalResult(Generic[AnyStr]):
    """What became of one path sent to remove.

    path     the path as sent (str, or bytes when the paths were bytes)
    removed  whether it was removed
    dev      (removed only, else None) the device number (st_dev) it had
             just before its removal
    ino      (removed only, else None) its inode number (st_ino) then
    code     (kept only, else None) the library's stable name for the
             reason, such as "file_in_use" or "no_longer_empty"
    message  (kept only, else None) the library's text for it, such as
             "refused: file in use"
    """

    path: AnyStr
    removed: bool
    dev: Optional[int] = None
    ino: Optional[int] = None
    code: Optional[str] = None
    message: Optional[str] = None


def remove(*, files: Iterable[PathArg] = (), dirs: Iterable[PathArg] = (),
           protect: bool = True) -> Tuple[RemovalResult[Any], ...]:
    """Removes, in one library call, the files that still have zero bytes (in
    the order given) and then the directories that are still empty (deepest
    first), each checked again when it is removed, and returns one
    RemovalResult per path in that order.

    With protect (the default) the protections first judge every path again,
    reading what they read afresh (a file git tracks since the scan is kept),
    and keep what scan's protect keeps, and the roots of this process's
    protected scans with every directory above what they keep: each of those
    comes first in the results, in the order given, with its code (such as
    "git_tracked") and the message "refused: protected (REASON)".
    protect=False asks the library alone.

    The paths are str, bytes or path-like, all str or all bytes. Only paths
    under roots of an earlier scan in this process are touched; the
    directories follow the include_hidden of the latest scan. No paths at all
    remove nothing and call nothing. Raises RequestRefused when the library
    refuses the request as a whole (nothing was removed then), ValueError as
    scan does, TypeError when str and bytes are mixed.
    """
    request, requested, as_bytes = _request.remove_request(files, dirs)
    if requested == 0:
        return ()
    if protect:
        text, message = _library.protected_remove(_anchors(), request)
    else:
        text, message = _library.remove(request)
    if text is None:
        raise RequestRefused(message)
    return tuple(RemovalResult(**fields) for fields in _request.read_removal(text, as_bytes, requested))
