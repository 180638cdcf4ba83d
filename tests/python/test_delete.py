"""edclean.delete_dirs and edclean.delete_files on small real trees."""
from __future__ import annotations

import os
import pathlib
import shutil
import tempfile
import unittest

import edclean
from support import TreeTest


class Deletion(TreeTest):
    def setUp(self) -> None:
        super().setUp()
        self.make(dirs=["a/b", "c"], empty=["z1", "d/z2"], data=["keep"])
        self.found = edclean.scan([self.root])

    def test_what_a_scan_listed_is_removed_and_counted(self) -> None:
        self.assertEqual(edclean.delete_dirs(self.found.empty_dirs), edclean.Removal(3, 3, None))
        self.assertEqual(edclean.delete_files(self.found.zero_files), edclean.Removal(2, 2, None))
        self.assertEqual(sorted(os.listdir(self.root)), ["d", "keep"])
        self.assertEqual(os.listdir(self.path("d")), [])

    def test_bytes_str_and_path_like_paths_are_removed_together(self) -> None:
        dirs = [os.fsencode(self.path("a/b")), pathlib.Path(self.path("c"))]
        self.assertEqual(edclean.delete_dirs(dirs), edclean.Removal(2, 2, None))
        files = [os.fsencode(self.path("z1")), self.path("d/z2")]
        self.assertEqual(edclean.delete_files(files), edclean.Removal(2, 2, None))
        self.assertFalse(os.path.exists(self.path("a/b")) or os.path.exists(self.path("c")))
        self.assertFalse(os.path.exists(self.path("z1")) or os.path.exists(self.path("d/z2")))

    def test_entries_that_changed_since_the_scan_are_kept_with_the_reason(self) -> None:
        with open(self.path("a/b/new"), "wb") as f:
            f.write(b"x")
        with open(self.path("z1"), "ab") as f:
            f.write(b"x")
        dirs = edclean.delete_dirs(self.found.empty_dirs)
        files = edclean.delete_files(self.found.zero_files)
        # a/b and so a are no longer empty, c still is; z1 has grown.
        for removal, counts in [(dirs, (1, 3)), (files, (1, 2))]:
            with self.subTest(removal=removal):
                self.assertEqual((removal.removed, removal.requested), counts)
                self.assertIsInstance(removal.last_error, str)
                self.assertTrue(removal.last_error.startswith("refused"), removal.last_error)
        self.assertTrue(os.path.isfile(self.path("a/b/new")))
        self.assertEqual(os.path.getsize(self.path("z1")), 1)
        self.assertFalse(os.path.exists(self.path("c")))

    def test_paths_outside_every_scanned_root_are_kept(self) -> None:
        elsewhere = os.path.realpath(tempfile.mkdtemp(prefix="edclean-py-unscanned-"))
        self.addCleanup(shutil.rmtree, elsewhere, ignore_errors=True)
        os.mkdir(os.path.join(elsewhere, "empty"))
        open(os.path.join(elsewhere, "zero"), "wb").close()
        self.assertEqual(edclean.delete_dirs([os.path.join(elsewhere, "empty")]),
                         edclean.Removal(0, 1, "refused: outside scanned roots"))
        self.assertEqual(edclean.delete_files([os.path.join(elsewhere, "zero")]),
                         edclean.Removal(0, 1, "refused: outside scanned roots"))
        self.assertTrue(os.path.isdir(os.path.join(elsewhere, "empty")))
        self.assertTrue(os.path.isfile(os.path.join(elsewhere, "zero")))

    def test_the_wrong_kind_of_entry_is_kept(self) -> None:
        self.assertEqual(edclean.delete_files([self.path("c")]).removed, 0)
        self.assertEqual(edclean.delete_dirs([self.path("z1")]).removed, 0)
        self.assertTrue(os.path.isdir(self.path("c")) and os.path.isfile(self.path("z1")))

    def test_an_empty_collection_removes_nothing(self) -> None:
        for call in (edclean.delete_dirs, edclean.delete_files):
            with self.subTest(call=call.__name__):
                self.assertEqual(call([]), edclean.Removal(0, 0, None))
                self.assertEqual(call(iter(())), edclean.Removal(0, 0, None))

    def test_the_removal_is_a_frozen_dataclass(self) -> None:
        removal = edclean.delete_dirs([self.path("c")])
        with self.assertRaises(AttributeError):
            removal.removed = 5  # type: ignore[misc]


if __name__ == "__main__":
    unittest.main()
