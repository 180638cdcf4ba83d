"""The README's Python example: quoted there exactly, and doing what the
README shows on the same tree."""
from __future__ import annotations

import os
import re
import subprocess
import sys
import unittest

from support import TreeTest

SOURCE = os.environ["EDCLEAN_SOURCE_DIR"]
EXAMPLE = os.path.join(SOURCE, "examples", "clean_dir.py")


def readme_blocks(language: str) -> list:
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        return re.findall(rf"^```{language}\n(.*?)^```$", f.read(), re.S | re.M)


class Example(TreeTest):
    def run_example(self, *args: str) -> subprocess.CompletedProcess:
        return subprocess.run([sys.executable, "-B", EXAMPLE, *args], capture_output=True, text=True,
                              timeout=60, cwd=self.root)

    def test_the_readme_quotes_the_example_exactly(self) -> None:
        with open(EXAMPLE, encoding="utf-8") as f:
            self.assertIn(f.read(), readme_blocks("python"))

    def test_the_example_shows_the_findings_and_removes_the_empty_directories(self) -> None:
        # The tree of the README's sample run.
        self.make(dirs=["sample/photos/2023/empty-album", "sample/docs/old/drafts", "sample/music/new\nline"],
                  empty=["sample/cache/lock", "sample/docs/notes.txt"],
                  data=["sample/photos/2023/img.jpg", "sample/music/song.ogg"])
        done = self.run_example("sample")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        shown = [b for b in readme_blocks("text") if "directories scanned" in b and "removed" in b]
        self.assertEqual(len(shown), 1, "the README shows one sample run")
        want = shown[0].replace("/tmp/t/sample", self.path("sample"))
        # The order of entries within a directory is the file system's.
        self.assertCountEqual(done.stdout.splitlines(), want.splitlines())
        remaining = sorted(os.path.relpath(os.path.join(d, n), self.root)
                           for d, dirs, files in os.walk(self.root) for n in dirs + files)
        self.assertEqual(remaining, ["sample", "sample/cache", "sample/cache/lock", "sample/docs",
                                     "sample/docs/notes.txt", "sample/music", "sample/music/song.ogg",
                                     "sample/photos", "sample/photos/2023", "sample/photos/2023/img.jpg"])

    def test_the_example_reports_a_refusal_and_a_usage_error(self) -> None:
        done = self.run_example("missing")
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertEqual(done.stderr, "scan refused: root not found: missing\n")
        self.assertEqual(self.run_example().returncode, 2)


if __name__ == "__main__":
    unittest.main()
