"""The package installs offline from python/ with pip and the system's
setuptools, and works from where it was installed."""
from __future__ import annotations

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from support import run_python

SOURCE = os.environ["EDCLEAN_SOURCE_DIR"]


class Install(unittest.TestCase):
    def setUp(self) -> None:
        for module in ("pip", "setuptools"):
            if run_python(f"import {module}").returncode != 0:
                self.skipTest(f"{sys.executable} has no {module}")
        self.work = tempfile.mkdtemp(prefix="edclean-py-install-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def test_pip_installs_the_package_offline_and_it_imports_from_there(self) -> None:
        # A copy: the build writes its by-products beside the sources.
        source = os.path.join(self.work, "python")
        shutil.copytree(os.path.join(SOURCE, "python"), source)
        target = os.path.join(self.work, "target")
        env = dict(os.environ, PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_CACHE_DIR="1", HOME=self.work)
        done = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                               "--no-deps", "--quiet", "--target", target, source],
                              capture_output=True, text=True, timeout=240, env=env, cwd=self.work)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

        self.assertTrue(os.path.isfile(os.path.join(target, "edclean", "py.typed")))
        info = glob.glob(os.path.join(target, "edclean-*.dist-info"))
        self.assertEqual([os.path.basename(i) for i in info], [f"edclean-{os.environ['EDCLEAN_VERSION']}.dist-info"])

        env = dict(os.environ, PYTHONPATH=target)
        done = run_python("import edclean, tempfile\n"
                          "with tempfile.TemporaryDirectory() as d:\n"
                          "    print(edclean.__file__, edclean.scan([d]).scanned_dirs)\n", env, cwd=self.work)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, f"{os.path.join(target, 'edclean', '__init__.py')} 1\n")


if __name__ == "__main__":
    unittest.main()
