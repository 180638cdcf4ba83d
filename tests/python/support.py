"""Shared fixtures of the Python package's tests: small real trees in a
temporary directory, and a way to run Python code in a fresh interpreter."""
from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from typing import Dict, Iterable, Optional, Union

Path = Union[str, bytes]


def run_python(code: str, env: Optional[Dict[str, str]] = None, **kwargs) -> subprocess.CompletedProcess:
    """Runs code in a fresh interpreter (this one), with env replacing the
    environment when given."""
    return subprocess.run([sys.executable, "-B", "-c", code], env=env, capture_output=True,
                          text=True, timeout=120, **kwargs)


class TreeTest(unittest.TestCase):
    """A test with its own temporary directory (self.root, canonical),
    removed afterwards whatever the test left in it."""

    def setUp(self) -> None:
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="edclean-py-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

    def path(self, rel: Path) -> Path:
        """rel under the tree, as bytes when rel is bytes."""
        if isinstance(rel, bytes):
            return os.path.join(os.fsencode(self.root), rel)
        return os.path.join(self.root, rel)

    def make(self, dirs: Iterable[Path] = (), empty: Iterable[Path] = (),
             data: Iterable[Path] = ()) -> None:
        """Creates directories, zero-byte files and files holding data."""
        for d in dirs:
            os.makedirs(self.path(d), exist_ok=True)
        for f, content in [(f, b"") for f in empty] + [(f, b"data\n") for f in data]:
            os.makedirs(os.path.dirname(self.path(f)), exist_ok=True)
            with open(self.path(f), "wb") as out:
                out.write(content)
