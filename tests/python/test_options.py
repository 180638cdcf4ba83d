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
from edclean import _request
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
        self.assertIsNone(r.excluded)

    def test_report_skipped_counts_what_each_pattern_left_out_in_its_order(self) -> None:
        # Name patterns decide before path patterns, and a repeated pattern
        # counts nothing after its first.
        cases = [
            ((), ()),
            (["b/build*", "*.log", "node_modules", "matches-nothing", "*.log"], (2, 1, 1, 0, 0)),
            ([b"node_modules", "a"], (0, 1)),
        ]
        for patterns, counts in cases:
            with self.subTest(patterns=patterns):
                r = edclean.scan([self.root], exclude=patterns, report_skipped=True, protect=False)
                self.assertEqual(r.excluded, counts)

    def test_a_document_without_the_pattern_counts_gives_none_and_a_wrong_one_is_refused(self) -> None:
        # The library leaves the counts out when it has no memory for them.
        base = b'{"empty_dirs":[],"zero_files":[],"scanned_dirs":1,"unreadable_dirs":[],"skipped_entries":0'
        self.assertIsNone(_request.read_document(base + b"}", False, True, 2)["excluded"])
        self.assertEqual(_request.read_document(base + b',"excluded":[3,0]}', False, True, 2)["excluded"], (3, 0))
        for wrong in (b"[3]", b"[3,0,1]", b'[3,"0"]', b"[3,true]", b"{}"):
            with self.subTest(excluded=wrong):
                with self.assertRaises(edclean.Error):
                    _request.read_document(base + b',"excluded":' + wrong + b"}", False, True, 2)

    def test_cascade_lists_a_directory_of_listed_files_after_them_so_remove_takes_it_all(self) -> None:
        self.make(dirs=["f/sub"], empty=["f/z", "f/sub/z"])
        f, files = self.path("f"), (self.path("f/sub/z"), self.path("f/z"))
        cases = [({}, (), files), ({"cascade": True}, (self.path("f/sub"), f), files),
                 ({"cascade": True, "include_zero_byte": False}, (), ())]
        for options, dirs, zero_files in cases:
            with self.subTest(options=options):
                r = edclean.scan([f], protect=False, **options)
                self.assertEqual((r.empty_dirs, r.zero_files), (dirs, zero_files))
        r = edclean.scan([f], cascade=True, protect=False)
        results = edclean.remove(files=r.zero_files, dirs=r.empty_dirs, protect=False)
        self.assertEqual([x.removed for x in results], [True] * 4, results)
        self.assertFalse(os.path.exists(f))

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
        # The library's own report: the child may not load the policy from a private build tree.
        code = ("import edclean, json, sys; r = edclean.scan([sys.argv[1]], report_skipped=True, protect=False); "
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
