"""The options of edclean.scan on small real trees."""
from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import edclean
from support import TreeTest


class Options(TreeTest):
    def setUp(self) -> None:
        super().setUp()
        self.make(dirs=["a/node_modules", "a/keep", "b/build/x/cache", "b/builds/y/cache", "c/.hidden"],
                  empty=["z.log", "d/.z", "e/z.txt"], data=["keep"])

    def found(self, **options) -> tuple:
        """The relative paths scan lists with options: (dirs, files)."""
        r = edclean.scan([self.root], protect=False, **options)
        rel = lambda paths: sorted(os.path.relpath(p, self.root) for p in paths)  # noqa: E731
        return rel(r.empty_dirs), rel(r.zero_files)

    def test_each_option_changes_what_is_listed(self) -> None:
        base_dirs = ["a", "a/keep", "a/node_modules", "b", "b/build", "b/build/x", "b/build/x/cache",
                     "b/builds", "b/builds/y", "b/builds/y/cache"]
        base_files = ["e/z.txt", "z.log"]
        without = lambda paths, *gone: sorted(set(paths) - set(gone))  # noqa: E731
        cases = [
            ({}, base_dirs, base_files),
            ({"include_hidden": True}, sorted(base_dirs + ["c", "c/.hidden"]), sorted(base_files + ["d/.z"])),
            ({"include_zero_byte": False}, base_dirs, []),
            # A name pattern holds its directory back from counting as empty.
            ({"exclude": ["node_modules"]}, without(base_dirs, "a", "a/node_modules"), base_files),
            ({"exclude": ["[n]ode_*"]}, without(base_dirs, "a", "a/node_modules"), base_files),
            ({"exclude": ["*.log"]}, base_dirs, ["e/z.txt"]),
            ({"exclude": [b"*.log"]}, base_dirs, ["e/z.txt"]),
            # A pattern with '/' is anchored at the root, '*' stops at '/'.
            ({"exclude": ["b/build/*/cache"]},
             without(base_dirs, "b", "b/build", "b/build/x", "b/build/x/cache"), base_files),
            ({"exclude": ["build/*/cache"]}, base_dirs, base_files),
            ({"exclude": ["b/build*"]},
             without(base_dirs, "b", "b/build", "b/build/x", "b/build/x/cache",
                     "b/builds", "b/builds/y", "b/builds/y/cache"), base_files),
            ({"exclude": ["a"]}, without(base_dirs, "a", "a/keep", "a/node_modules"), base_files),
            ({"exclude": [".hidden"], "include_hidden": True}, base_dirs, sorted(base_files + ["d/.z"])),
            ({"exclude": ["matches-nothing", "*.none"]}, base_dirs, base_files),
            ({"exclude": ()}, base_dirs, base_files),
        ]
        for options, dirs, files in cases:
            with self.subTest(options=options):
                self.assertEqual(self.found(**options), (dirs, files))

    def test_without_report_skipped_the_result_has_no_skipped_members(self) -> None:
        r = edclean.scan([self.root], exclude=["a"], one_file_system=True, protect=False)
        self.assertIsNone(r.unreadable_dirs)
        self.assertIsNone(r.skipped_entries)

    def test_report_skipped_counts_names_that_cannot_travel(self) -> None:
        self.make(dirs=["bad"], empty=[b"bad/\xff.txt"])
        r = edclean.scan([self.root], report_skipped=True)
        self.assertEqual(r.unreadable_dirs, ())
        self.assertEqual(r.skipped_entries, 1)
        self.assertNotIn("bad", [os.path.relpath(p, self.root) for p in r.empty_dirs])
        rb = edclean.scan([os.fsencode(self.root)], report_skipped=True)
        self.assertEqual(rb.unreadable_dirs, ())
        self.assertEqual(rb.skipped_entries, 1)

    def env_nobody_reaches(self) -> dict:
        """An environment in which an unprivileged user finds this package and
        the library: copies of both in a directory anyone may enter, since the
        build may lie below a directory only its owner can enter."""
        top = tempfile.mkdtemp(prefix="edclean-py-")
        self.addCleanup(shutil.rmtree, top, True)
        os.chmod(top, 0o755)
        shutil.copytree(os.path.dirname(edclean.__file__), os.path.join(top, "edclean"))
        env = dict(os.environ, PYTHONPATH=top)
        library = os.environ.get("EDCLEAN_LIBRARY")
        if library:
            env["EDCLEAN_LIBRARY"] = shutil.copy(library, top)
        for dirpath, dirnames, filenames in os.walk(top):
            for name in dirnames + filenames:
                os.chmod(os.path.join(dirpath, name), 0o755)
        return env

    def test_report_skipped_lists_a_directory_that_cannot_be_read(self) -> None:
        self.make(dirs=["locked/inner"])
        os.chmod(self.path("locked"), 0)
        self.addCleanup(os.chmod, self.path("locked"), 0o755)
        code = ("import edclean, json, sys; r = edclean.scan([sys.argv[1]], report_skipped=True); "
                "print(json.dumps([r.empty_dirs, r.unreadable_dirs, r.skipped_entries]))")
        if os.geteuid() == 0:
            # Root reads any directory: look as an unprivileged user.
            os.chmod(self.root, 0o755)
            done = subprocess.run([sys.executable, "-B", "-c", code, self.root], capture_output=True,
                                  text=True, timeout=60, user=65534, group=65534, cwd="/",
                                  env=self.env_nobody_reaches())
            if done.returncode != 0:
                self.fail(f"unprivileged scan failed: {done.stderr}")
            empty, unreadable, skipped = json.loads(done.stdout)
        else:
            r = edclean.scan([self.root], report_skipped=True)
            empty, unreadable, skipped = r.empty_dirs, list(r.unreadable_dirs), r.skipped_entries
        self.assertEqual(unreadable, [self.path("locked")])
        self.assertNotIn(self.path("locked"), empty)
        self.assertEqual(skipped, 0)

    def test_one_file_system_stays_off_a_mount_inside_the_root(self) -> None:
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("mounting a tmpfs needs root and unshare(1)")
        # In a chroot the root is no mount point, and its propagation cannot
        # be changed: no private mount namespace to be had.
        probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"], capture_output=True,
                               text=True, timeout=60)
        if probe.returncode != 0:
            self.skipTest(f"no private mount namespace: {probe.stderr.strip()}")
        self.make(dirs=["mnt"])
        code = (
            "import edclean, json, subprocess, sys, os\n"
            "root = sys.argv[1]\n"
            "subprocess.run(['mount', '-t', 'tmpfs', 'edclean-test', os.path.join(root, 'mnt')], check=True)\n"
            "os.makedirs(os.path.join(root, 'mnt', 'inner'))\n"
            "rel = lambda r: sorted(os.path.relpath(p, root) for p in r.empty_dirs)\n"
            "print(json.dumps([rel(edclean.scan([root])), rel(edclean.scan([root], one_file_system=True))]))\n")
        done = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable, "-B", "-c",
                               code, self.root], capture_output=True, text=True, timeout=60)
        if done.returncode != 0 and "unshare failed" in done.stderr:
            self.skipTest(f"no private mount namespace: {done.stderr.strip()}")
        self.assertEqual(done.returncode, 0, done.stderr)
        crossing, staying = json.loads(done.stdout)
        # Walked into, but a mount point itself is never listed.
        self.assertIn("mnt/inner", crossing)
        self.assertNotIn("mnt", crossing)
        self.assertNotIn("mnt", staying)
        self.assertNotIn("mnt/inner", staying)
        self.assertIn("a/keep", staying)
        self.assertEqual(os.listdir(self.path("mnt")), [])


if __name__ == "__main__":
    unittest.main()
