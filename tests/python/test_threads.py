"""Calls from several Python threads at once, seen through the probe
library: they never overlap in libedclean and each reads its own error."""
from __future__ import annotations

import os
import threading
import unittest
from typing import List

import edclean
import probe
from support import TreeTest

probe.require_probe()

THREADS = 8
ROUNDS = 15


class Threads(TreeTest):
    def worker(self, n: int, start: threading.Barrier, failures: List[str]) -> None:
        root = self.path(f"t{n}")
        missing = self.path(f"t{n}-missing")
        start.wait()
        try:
            for _ in range(ROUNDS):
                os.makedirs(os.path.join(root, "a", "b"))
                open(os.path.join(root, "z"), "wb").close()
                found = edclean.scan([root])
                want = (os.path.join(root, "a", "b"), os.path.join(root, "a"))
                if found.empty_dirs != want or found.zero_files != (os.path.join(root, "z"),):
                    failures.append(f"thread {n} found {found}")
                try:
                    edclean.scan([missing])
                    failures.append(f"thread {n}: a missing root was accepted")
                except edclean.ScanRefused as e:
                    if e.message != f"root not found: {missing}":
                        failures.append(f"thread {n} read another error: {e.message!r}")
                removal = edclean.delete_files(found.zero_files)
                if removal != edclean.Removal(1, 1, None):
                    failures.append(f"thread {n} removed files: {removal}")
                removal = edclean.delete_dirs(found.empty_dirs)
                if removal != edclean.Removal(2, 2, None):
                    failures.append(f"thread {n} removed dirs: {removal}")
                os.makedirs(os.path.join(root, "a", "b"))
                open(os.path.join(root, "z"), "wb").close()
                results = edclean.remove(files=found.zero_files, dirs=found.empty_dirs)
                if [(r.path, r.removed) for r in results] != [(p, True) for p in found.zero_files + want]:
                    failures.append(f"thread {n} removed in one call: {results}")
        except Exception as e:  # noqa: BLE001 - reported below as a failure
            failures.append(f"thread {n} raised {e!r}")

    def test_many_threads_never_overlap_in_the_library_and_read_their_own_errors(self) -> None:
        failures: List[str] = []
        start = threading.Barrier(THREADS)
        threads = [threading.Thread(target=self.worker, args=(n, start, failures)) for n in range(THREADS)]
        calls = probe.count("calls")
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=120)
        self.assertFalse(any(t.is_alive() for t in threads), "a thread did not finish in time")
        self.assertEqual(failures, [])
        self.assertGreaterEqual(probe.count("calls") - calls, THREADS * ROUNDS * 4)
        self.assertEqual(probe.count("overlaps"), 0)
        self.assertEqual(probe.count("stale_reads"), 0)
        self.assertEqual(probe.count("unfreed"), 0)


if __name__ == "__main__":
    unittest.main()
