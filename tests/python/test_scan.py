"""edclean.scan on small real trees: what it finds, in which types, and how
it refuses."""
from __future__ import annotations

import ctypes
import dataclasses
import json
import os
import pathlib
import unittest

import edclean
from support import TreeTest


def library_refusal(roots_json: bytes) -> str:
    """The message the library itself gives for a scan of roots_json."""
    lib = ctypes.CDLL(os.environ["EDCLEAN_BUILT_LIBRARY"])
    lib.edclean_scan.restype = ctypes.c_void_p
    lib.edclean_scan.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    lib.edclean_last_error.restype = ctypes.c_char_p
    doc = lib.edclean_scan(roots_json, b"{}")
    assert not doc, "the library accepted a request the test expects it to refuse"
    return lib.edclean_last_error().decode("utf-8")


class BytesPath:
    """A path-like object whose path is bytes."""

    def __init__(self, path: bytes) -> None:
        self._path = path

    def __fspath__(self) -> bytes:
        return self._path


class ScanResults(TreeTest):
    def setUp(self) -> None:
        super().setUp()
        self.make(dirs=["a/b/c", "keep/empty"], empty=["z", "keep/z2"], data=["keep/f"])

    def test_empty_dirs_come_inner_first_with_the_zero_files_and_the_count(self) -> None:
        r = edclean.scan([self.root])
        want = [self.path(p) for p in ("a/b/c", "a/b", "a", "keep/empty")]
        self.assertCountEqual(r.empty_dirs, want)
        listed = list(r.empty_dirs)
        for inner, outer in [("a/b/c", "a/b"), ("a/b", "a")]:
            self.assertLess(listed.index(self.path(inner)), listed.index(self.path(outer)))
        self.assertCountEqual(r.zero_files, [self.path("z"), self.path("keep/z2")])
        self.assertEqual(r.scanned_dirs, 6)
        self.assertIsNone(r.unreadable_dirs)
        self.assertIsNone(r.skipped_entries)

    def test_the_result_is_a_frozen_dataclass_of_tuples(self) -> None:
        r = edclean.scan([self.root])
        self.assertIsInstance(r, edclean.ScanResult)
        self.assertIsInstance(r.empty_dirs, tuple)
        self.assertIsInstance(r.zero_files, tuple)
        with self.assertRaises(dataclasses.FrozenInstanceError):
            r.scanned_dirs = 0  # type: ignore[misc]

    def test_paths_come_back_in_the_type_of_the_roots(self) -> None:
        as_str = edclean.scan([self.root])
        for roots in ([os.fsencode(self.root)], [BytesPath(os.fsencode(self.root))]):
            with self.subTest(roots=roots):
                r = edclean.scan(roots)
                self.assertEqual(r.empty_dirs, tuple(os.fsencode(p) for p in as_str.empty_dirs))
                self.assertEqual(r.zero_files, tuple(os.fsencode(p) for p in as_str.zero_files))
        for roots in ([pathlib.Path(self.root)], (self.root,), iter([self.root])):
            with self.subTest(roots=roots):
                self.assertEqual(edclean.scan(roots), as_str)

    def test_several_roots_are_scanned_in_one_call(self) -> None:
        r = edclean.scan([self.path("a/b"), self.path("keep")], protect=False)
        # A root that holds nothing else is listed itself by the library,
        # never by the protections.
        self.assertCountEqual(r.empty_dirs, [self.path("a/b/c"), self.path("a/b"), self.path("keep/empty")])
        self.assertEqual(r.scanned_dirs, 4)
        r = edclean.scan([self.path("a/b"), self.path("keep")])
        self.assertCountEqual(r.empty_dirs, [self.path("a/b/c"), self.path("keep/empty")])

    def test_a_relative_root_comes_back_canonical(self) -> None:
        cwd = os.getcwd()
        os.chdir(self.root)
        self.addCleanup(os.chdir, cwd)
        self.assertIn(self.path("a/b/c"), edclean.scan(["a"]).empty_dirs)


class ScanRefusals(TreeTest):
    def test_a_refused_scan_carries_the_librarys_message_unchanged(self) -> None:
        self.make(data=["file"])
        os.symlink(self.path("file"), self.path("link"))
        cases = [
            [self.path("missing")],
            [self.path("file")],
            [self.path("link")],
            ["/"],
            [self.root + "/../" + os.path.basename(self.root)],
            [self.root, self.path("missing")],
            [],
        ]
        for roots in cases:
            with self.subTest(roots=roots):
                want = library_refusal(json.dumps(roots).encode())
                with self.assertRaises(edclean.ScanRefused) as caught:
                    edclean.scan(roots, protect=False)
                self.assertIsInstance(caught.exception, edclean.Error)
                self.assertEqual(caught.exception.message, want)
                self.assertEqual(str(caught.exception), want)

    def test_one_path_or_mixed_types_where_a_collection_belongs_are_type_errors(self) -> None:
        cases = [
            lambda: edclean.scan(self.root),  # type: ignore[arg-type]
            lambda: edclean.scan(os.fsencode(self.root)),  # type: ignore[arg-type]
            lambda: edclean.scan(pathlib.Path(self.root)),  # type: ignore[arg-type]
            lambda: edclean.scan([self.root, os.fsencode(self.root)]),  # type: ignore[list-item]
            lambda: edclean.scan([self.root], exclude="node_modules"),
            lambda: edclean.scan([42]),  # type: ignore[list-item]
            lambda: edclean.delete_dirs(self.root),
            lambda: edclean.delete_files(os.fsencode(self.root)),
        ]
        for i, call in enumerate(cases):
            with self.subTest(case=i):
                with self.assertRaises(TypeError):
                    call()


class OddNames(TreeTest):
    NAMES = ["new\nline", 'quo"te', "back\\slash", "tab\there", " lead and trail ",
             "ctrl\x01\x1f", "caf\u00e9", "\u65e5\u672c", "emoji-\U0001F600", "\u2028sep"]

    def test_odd_names_come_back_exactly_and_can_be_removed(self) -> None:
        self.make(dirs=[f"d/{n}" for n in self.NAMES], empty=[f"f/{n}" for n in self.NAMES],
                  data=["d/keep", "f/keep"])
        r = edclean.scan([self.root])
        self.assertCountEqual(r.empty_dirs, [self.path(f"d/{n}") for n in self.NAMES])
        self.assertCountEqual(r.zero_files, [self.path(f"f/{n}") for n in self.NAMES])
        rb = edclean.scan([os.fsencode(self.root)])
        self.assertCountEqual(rb.zero_files, [os.fsencode(self.path(f"f/{n}")) for n in self.NAMES])

        n = len(self.NAMES)
        self.assertEqual(edclean.delete_dirs(r.empty_dirs), edclean.Removal(n, n, None))
        self.assertEqual(edclean.delete_files(rb.zero_files), edclean.Removal(n, n, None))
        self.assertEqual(sorted(os.listdir(self.path("d"))), ["keep"])
        self.assertEqual(sorted(os.listdir(self.path("f"))), ["keep"])

    def test_a_root_with_an_odd_name_is_scanned(self) -> None:
        root = self.path('odd "root"\nwith \u00e9')
        self.make(dirs=[os.path.join(root, "empty")], data=[os.path.join(root, "keep")])
        self.assertEqual(edclean.scan([root]).empty_dirs, (os.path.join(root, "empty"),))
        self.assertEqual(edclean.scan([os.fsencode(root)]).empty_dirs, (os.fsencode(os.path.join(root, "empty")),))


if __name__ == "__main__":
    unittest.main()
