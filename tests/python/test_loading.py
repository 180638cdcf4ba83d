"""How the package finds libedclean, and what it says when it cannot; each
case in a fresh interpreter with its own environment."""
from __future__ import annotations

import os
import tempfile
import unittest
from typing import Dict

from support import run_python

BUILT = os.environ["EDCLEAN_BUILT_LIBRARY"]

# Prints how the first call ended, then the library file the process mapped.
# The core alone: the protections' library loads as the core does (below).
SCAN_AND_REPORT = """
import edclean, tempfile
try:
    with tempfile.TemporaryDirectory() as root:
        print("scanned", edclean.scan([root], protect=False).scanned_dirs == 1)
except edclean.LibraryNotFound as e:
    print("not found:", e.message, isinstance(e, edclean.Error))
    try:
        edclean.delete_dirs(["/nonexistent"], protect=False)
    except edclean.LibraryNotFound as again:
        print("again:", again.message == e.message)
maps = open("/proc/self/maps").read().split()
print("mapped:", sorted({m for m in maps if "libedclean" in m}))
"""


def environment(**changes: str) -> Dict[str, str]:
    """This environment without EDCLEAN_LIBRARY and LD_LIBRARY_PATH, plus changes."""
    env = {k: v for k, v in os.environ.items() if k not in ("EDCLEAN_LIBRARY", "LD_LIBRARY_PATH")}
    env.update(changes)
    return env


class Loading(unittest.TestCase):
    def run_case(self, env: Dict[str, str]) -> str:
        done = run_python(SCAN_AND_REPORT, env)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_edclean_library_names_the_file_to_load(self) -> None:
        out = self.run_case(environment(EDCLEAN_LIBRARY=BUILT))
        self.assertIn("scanned True", out)
        self.assertIn(os.path.realpath(BUILT), out)

    def test_a_missing_library_fails_the_first_call_saying_what_was_tried(self) -> None:
        with tempfile.TemporaryDirectory() as empty:
            missing = os.path.join(empty, "libedclean.so.1")
            out = self.run_case(environment(EDCLEAN_LIBRARY=missing))
        self.assertIn("not found: cannot load libedclean: tried EDCLEAN_LIBRARY=", out)
        self.assertIn(repr(missing), out)
        self.assertIn("No such file", out)
        self.assertIn(" True\n", out)
        self.assertIn("again: True", out)
        self.assertIn("mapped: []", out)

    def test_a_library_without_the_functions_is_named_with_what_it_lacks(self) -> None:
        out = self.run_case(environment(EDCLEAN_LIBRARY="libc.so.6"))
        self.assertIn("not found: cannot use the library loaded from EDCLEAN_LIBRARY='libc.so.6'", out)
        self.assertIn("edclean_scan", out)

    def test_without_edclean_library_the_soname_is_found_on_the_linker_path(self) -> None:
        out = self.run_case(environment(LD_LIBRARY_PATH=os.path.dirname(BUILT)))
        self.assertIn("scanned True", out)
        self.assertIn(f"mapped: [{os.path.realpath(BUILT)!r}]", out)

    def test_the_protections_library_is_named_by_its_own_variable(self) -> None:
        code = "import edclean,tempfile\ntry:\n    edclean.scan([tempfile.gettempdir()])\n" \
               "except edclean.LibraryNotFound as e:\n    print('not found:', e.message)\n" \
               "print('mapped:', sorted({m for m in open('/proc/self/maps').read().split() if 'libedclean' in m}))"
        with tempfile.TemporaryDirectory() as empty:
            missing = os.path.join(empty, "libedclean-protect.so.1")
            done = run_python(code, environment(EDCLEAN_LIBRARY=BUILT, EDCLEAN_PROTECT_LIBRARY=missing))
        self.assertIn("not found: cannot load libedclean-protect: tried EDCLEAN_PROTECT_LIBRARY=", done.stdout)
        self.assertIn(repr(missing), done.stdout)
        done = run_python(code, environment(EDCLEAN_LIBRARY=BUILT))
        self.assertNotIn("not found", done.stdout)
        self.assertIn(os.path.realpath(os.environ["EDCLEAN_PROTECT_LIBRARY"]), done.stdout)
        self.assertIn(os.path.realpath(BUILT), done.stdout)

    def test_without_edclean_library_a_missing_soname_says_what_to_do(self) -> None:
        probe = run_python("import ctypes; ctypes.CDLL('libedclean.so.1')", environment())
        if probe.returncode == 0:
            self.skipTest("libedclean.so.1 is installed on this system, so it cannot be missing")
        out = self.run_case(environment())
        self.assertIn("not found: cannot load libedclean: tried 'libedclean.so.1' through the dynamic linker", out)
        self.assertIn("set EDCLEAN_LIBRARY", out)


if __name__ == "__main__":
    unittest.main()
