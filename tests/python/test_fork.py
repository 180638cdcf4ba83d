"""A process forked while another of its threads is inside an edclean call
can use the package: the child does not inherit the module's lock held.
Seen through the probe library, which keeps a scan waiting inside the call."""
from __future__ import annotations

import os
import signal
import threading
import time
import unittest

import edclean
import probe
from support import TreeTest

probe.require_probe()

ROUNDS = 3
CHILD_SECONDS = 10


def wait_for(pred, seconds: float) -> bool:
    deadline = time.monotonic() + seconds
    while not pred():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.001)
    return True


class Fork(TreeTest):
    def child_status(self, pid: int) -> int:
        """The child's exit status, or -1 when it had to be killed."""
        deadline = time.monotonic() + CHILD_SECONDS
        while time.monotonic() < deadline:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.01)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        return -1

    def test_a_child_forked_during_another_threads_call_scans(self) -> None:
        self.make(dirs=["a/b"], empty=["z"])
        for round_ in range(ROUNDS):
            with self.subTest(round=round_):
                probe.hold_next_scan()
                held = threading.Thread(target=edclean.scan, args=([self.root],))
                held.start()
                try:
                    self.assertTrue(wait_for(probe.holding, 30), "the scan never reached the library")
                    pid = os.fork()
                    if pid == 0:  # the child: one scan, then out without cleanup
                        ok = False
                        try:
                            ok = edclean.scan([self.root]).empty_dirs == (self.path("a/b"), self.path("a"))
                        finally:
                            os._exit(0 if ok else 1)
                    status = self.child_status(pid)
                finally:
                    probe.release()
                    held.join(60)
                self.assertFalse(held.is_alive())
                self.assertEqual(status, 0, "the child hung on the module's lock" if status == -1 else
                                 "the child's scan went wrong")

if __name__ == "__main__":
    unittest.main()
