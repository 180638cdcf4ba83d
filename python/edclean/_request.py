"""Request texts for the library and the reading of its result document.

Paths travel as JSON strings, so they must be valid UTF-8 without a NUL.
A str path means what the operating system would make of it: it is encoded
with os.fsencode, and a str coming back is os.fsdecode of the path's bytes.
A bytes path travels as its bytes.
"""
from __future__ import annotations

import codecs
import json
import os
import sys
from typing import Any, Dict, Iterable, List, Optional, Set, Tuple, Union

from ._errors import Error

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# Where the file system encoding is UTF-8 (nearly everywhere), a str from the
# document already is os.fsdecode of its bytes.
_FS_IS_UTF8 = codecs.lookup(sys.getfilesystemencoding()).name == "utf-8"


def _compact(value: Any) -> bytes:
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def _travelling_text(value: PathArg, what: str) -> Tuple[str, bool]:
    """The text that carries one path or pattern, and whether it was bytes.

    Raises ValueError for a value that cannot travel, TypeError for one that
    is no path at all.
    """
    raw = os.fspath(value)
    data: bytes
    if isinstance(raw, bytes):
        data = raw
    else:
        try:
            data = os.fsencode(raw)
        except UnicodeError:
            raise ValueError(f"{what} {raw!r} cannot be encoded for the file system") from None
    if b"\0" in data:
        raise ValueError(f"{what} {raw!r} contains a NUL byte")
    try:
        return data.decode("utf-8"), isinstance(raw, bytes)
    except UnicodeDecodeError:
        raise ValueError(f"{what} {raw!r} is not valid UTF-8") from None


def _each(values: Iterable[PathArg], what: str) -> List[PathArg]:
    """The values as a list, refusing a single path where a collection belongs
    (iterating a str would send its characters one by one)."""
    if isinstance(values, (str, bytes, bytearray, os.PathLike)):
        raise TypeError(f"{what}s must be given as a collection, not as a single {type(values).__name__}")
    return list(values)


def paths_request(paths: Iterable[PathArg], what: str = "path",
                  one_type: bool = False) -> Tuple[bytes, int, bool]:
    """The JSON array for paths, their number, and whether they were bytes.

    Raises ValueError for an empty path (it names nothing), and with one_type
    TypeError when str and bytes are mixed (paths given back must all have
    one type).
    """
    kinds: Set[bool] = set()
    texts = _path_texts(paths, what, kinds)
    if one_type and len(kinds) > 1:
        raise TypeError(f"{what}s mix str and bytes")
    return _compact(texts), len(texts), True in kinds


def _path_texts(paths: Iterable[PathArg], what: str, kinds: Set[bool]) -> List[str]:
    """The travelling texts of paths; adds to kinds whether each was bytes.
    Raises ValueError for an empty path (it names nothing)."""
    texts: List[str] = []
    for value in _each(paths, what):
        text, was_bytes = _travelling_text(value, what)
        if not text:
            raise ValueError(f"an empty {what} names nothing")
        texts.append(text)
        kinds.add(was_bytes)
    return texts


def remove_request(files: Iterable[PathArg], dirs: Iterable[PathArg]) -> Tuple[bytes, int, bool]:
    """The request object for files and dirs, the number of paths, and
    whether they were bytes. Raises as paths_request does, and TypeError
    when str and bytes are mixed across both."""
    kinds: Set[bool] = set()
    texts = {"files": _path_texts(files, "path", kinds), "dirs": _path_texts(dirs, "path", kinds)}
    if len(kinds) > 1:
        raise TypeError("paths mix str and bytes")
    return _compact(texts), len(texts["files"]) + len(texts["dirs"]), True in kinds


def options_request(*, include_hidden: bool, include_zero_byte: bool,
                    exclude: Iterable[PathArg], one_file_system: bool,
                    report_skipped: bool, cascade: bool) -> Tuple[bytes, int]:
    """The options object, holding only the members that differ from the
    library's defaults (so the defaults send exactly {}), and the number of
    exclude patterns in it."""
    options: Dict[str, Any] = {}
    if include_hidden:
        options["include_hidden"] = True
    if not include_zero_byte:
        options["include_zero_byte"] = False
    patterns = [_travelling_text(p, "exclude pattern")[0] for p in _each(exclude, "exclude pattern")]
    if patterns:
        options["exclude"] = patterns
    if one_file_system:
        options["one_file_system"] = True
    if report_skipped:
        options["report_skipped"] = True
    if cascade:
        options["cascade"] = True
    return _compact(options), len(patterns)


def policy_options(anchors: Iterable[str]) -> bytes:
    """The options that open a run of the policy: the roots of earlier scans
    stay (anchors), the rest as the policy's defaults."""
    return _compact({"anchors": list(anchors)})


def _protected(doc: Dict[str, Any], as_bytes: bool) -> Tuple[Dict[str, Any], ...]:
    """The entries a policy's document says it left alone.

    Raises Error for a document without them: only the policy writes the
    member, so a document without it was not judged by the policy.
    """
    values = doc.get("protected")
    if not isinstance(values, list):
        raise Error("the scan's document says nothing of what was protected, so it is not used")
    out = []
    for v in values:
        if not isinstance(v, dict) or not all(isinstance(v.get(k), str) for k in ("path", "code", "reason")):
            raise Error("the scan's document has a protected entry without a path, code or reason")
        out.append({"path": _given_back(v["path"], as_bytes), "code": v["code"], "reason": v["reason"]})
    return tuple(out)


def _paths(doc: Dict[str, Any], key: str, as_bytes: bool) -> Tuple[Any, ...]:
    values = doc.get(key)
    if not isinstance(values, list) or not all(isinstance(v, str) for v in values):
        raise Error(f"the library's document has no list of paths {key!r}")
    return tuple(_given_back(v, as_bytes) for v in values)


def _given_back(value: str, as_bytes: bool) -> Any:
    """A path of a document in the type the request's paths had."""
    if as_bytes:
        return value.encode("utf-8")
    return value if _FS_IS_UTF8 else os.fsdecode(value.encode("utf-8"))


def _is_count(value: Any) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


def _count(doc: Dict[str, Any], key: str) -> int:
    value = doc.get(key)
    if not _is_count(value):
        raise Error(f"the library's document has no count {key!r}")
    return value


def _pattern_counts(doc: Dict[str, Any], patterns: int) -> Optional[Tuple[int, ...]]:
    """The document's count for each of the request's exclude patterns, or
    None where the library left them out (it does without memory for them)."""
    if "excluded" not in doc:
        return None
    values = doc["excluded"]
    if not isinstance(values, list) or len(values) != patterns or not all(_is_count(v) for v in values):
        raise Error("the library's document has not one count per exclude pattern in 'excluded'")
    return tuple(values)


def read_document(text: bytes, as_bytes: bool, report_skipped: bool, patterns: int,
                  protected: bool = False) -> Dict[str, Any]:
    """The members of a scan's document, paths in the type the roots had;
    patterns is the number of exclude patterns the request sent. With
    protected, what the policy left alone ("protected": a tuple of dicts
    with path, code and reason).

    Raises Error for a document without the members asked for: with
    report_skipped, a library too old to know the option leaves them out,
    and an empty answer must not pass for "nothing skipped"; with protected,
    a document the policy did not judge.
    """
    try:
        doc = json.loads(text)
    except ValueError:
        raise Error("the library's document is not valid JSON") from None
    if not isinstance(doc, dict):
        raise Error("the library's document is not a JSON object")
    fields: Dict[str, Any] = {
        "empty_dirs": _paths(doc, "empty_dirs", as_bytes),
        "zero_files": _paths(doc, "zero_files", as_bytes),
        "scanned_dirs": _count(doc, "scanned_dirs"),
    }
    if report_skipped:
        if "unreadable_dirs" not in doc or "skipped_entries" not in doc:
            raise Error("this libedclean does not report skipped entries (it is older than the package)")
        fields["unreadable_dirs"] = _paths(doc, "unreadable_dirs", as_bytes)
        fields["skipped_entries"] = _count(doc, "skipped_entries")
        fields["excluded"] = _pattern_counts(doc, patterns)
    if protected:
        fields["protected"] = _protected(doc, as_bytes)
    return fields


def _result(value: Any, as_bytes: bool) -> Dict[str, Any]:
    """The fields of one result of a removal document."""
    if not isinstance(value, dict) or not isinstance(value.get("path"), str) \
            or not isinstance(value.get("removed"), bool):
        raise Error("the library's removal document has a result without a path or an outcome")
    fields: Dict[str, Any] = {"path": _given_back(value["path"], as_bytes), "removed": value["removed"]}
    if value["removed"]:
        fields["dev"], fields["ino"] = _count(value, "dev"), _count(value, "ino")
    else:
        for key in ("code", "message"):
            if not isinstance(value.get(key), str):
                raise Error(f"the library's removal document has a refusal without a {key!r}")
            fields[key] = value[key]
    return fields


def read_removal(text: bytes, as_bytes: bool, requested: int) -> List[Dict[str, Any]]:
    """The fields of each result of a removal document, in its order.

    Raises Error for a document that is not one result per path asked for.
    """
    try:
        doc = json.loads(text)
    except ValueError:
        raise Error("the library's removal document is not valid JSON") from None
    results = doc.get("results") if isinstance(doc, dict) else None
    if not isinstance(results, list) or len(results) != requested:
        raise Error("the library's removal document has not one result per path")
    return [_result(r, as_bytes) for r in results]
