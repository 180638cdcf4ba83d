"""edclean.remove on small real trees: one call for files and directories,
one result per path."""
from __future__ import annotations

import dataclasses
import os
import pathlib
import unittest

import edclean
from support import TreeTest


class Remove(TreeTest):
    def setUp(self) -> None:
        super().setUp()
        self.make(dirs=["a/b", "c"], empty=["z1", "d/z2"], data=["keep"])
        self.found = edclean.scan([self.root])

    def test_files_then_directories_each_with_what_became_of_it(self) -> None:
        before = {p: os.lstat(p) for p in (self.path("z1"), self.path("a/b"), self.path("d"))}
        results = edclean.remove(files=[self.path("z1"), self.path("keep"), self.path("d/z2")],
                                 dirs=[self.path("d"), self.path("a"), self.path("a/b")])
        self.assertEqual([r.path for r in results],
                         [self.path("z1"), self.path("keep"), self.path("d/z2"),
                          self.path("a/b"), self.path("d"), self.path("a")])
        self.assertEqual([r.removed for r in results], [True, False, True, True, True, True])
        kept = results[1]
        self.assertEqual((kept.code, kept.message, kept.dev, kept.ino),
                         ("file_not_empty", "refused: file size != 0", None, None))
        for r in results:
            if r.path in before:
                self.assertEqual((r.dev, r.ino), (before[r.path].st_dev, before[r.path].st_ino), r.path)
                self.assertIsNone(r.code)
                self.assertIsNone(r.message)
        self.assertEqual(sorted(os.listdir(self.root)), ["c", "keep"])

    def test_a_path_that_changed_since_the_scan_is_kept_with_its_code(self) -> None:
        with open(self.path("a/b/new"), "wb") as f:
            f.write(b"x")
        results = edclean.remove(dirs=self.found.empty_dirs)
        codes = {r.path: r.code for r in results}
        self.assertEqual(codes, {self.path("a/b"): "no_longer_empty", self.path("a"): "no_longer_empty",
                                 self.path("c"): None})
        self.assertTrue(os.path.isfile(self.path("a/b/new")))

    def test_bytes_come_back_as_bytes_and_path_likes_as_str(self) -> None:
        results = edclean.remove(files=[os.fsencode(self.path("z1"))], dirs=[os.fsencode(self.path("c"))])
        self.assertEqual([r.path for r in results], [os.fsencode(self.path("z1")), os.fsencode(self.path("c"))])
        results = edclean.remove(files=[pathlib.Path(self.path("d/z2"))])
        self.assertEqual(results[0].path, self.path("d/z2"))
        self.assertTrue(results[0].removed)

    def test_no_paths_remove_nothing(self) -> None:
        self.assertEqual(edclean.remove(), ())
        self.assertEqual(edclean.remove(files=[], dirs=()), ())

    def test_unusable_paths_are_refused_before_the_library_is_called(self) -> None:
        rows = [
            ({"files": [""]}, ValueError),
            ({"dirs": ["a\0b"]}, ValueError),
            ({"files": [self.path("z1")], "dirs": [os.fsencode(self.path("c"))]}, TypeError),
            ({"files": self.path("z1")}, TypeError),
        ]
        for kwargs, error in rows:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(error):
                    edclean.remove(**kwargs)
        self.assertTrue(os.path.exists(self.path("z1")) and os.path.isdir(self.path("c")))

    def test_a_result_is_a_frozen_dataclass(self) -> None:
        result = edclean.remove(files=[self.path("z1")])[0]
        self.assertIsInstance(result, edclean.RemovalResult)
        with self.assertRaises(dataclasses.FrozenInstanceError):
            result.removed = False  # type: ignore[misc]


if __name__ == "__main__":
    unittest.main()
