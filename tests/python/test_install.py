"""The package installs offline from python/ with pip and the system's
setuptools, and as the wheel scripts/build-wheel.sh builds into a plain
venv, and works from where it was installed."""
from __future__ import annotations

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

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


class Wheel(unittest.TestCase):
    def setUp(self) -> None:
        if run_python("import ensurepip, venv").returncode != 0:
            self.skipTest(f"{sys.executable} cannot make a venv with pip (install python3-venv)")
        self.work = tempfile.mkdtemp(prefix="edclean-py-wheel-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        # Nothing may come from an index: any attempt fails at once.
        self.env = dict(os.environ, PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_CACHE_DIR="1", HOME=self.work,
                        TMPDIR=self.work, PIP_INDEX_URL="http://127.0.0.1:9/", PYTHONPATH="")

    def run_step(self, argv, env=None) -> str:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=240, env=env or self.env, cwd=self.work)
        self.assertEqual(done.returncode, 0, f"{argv}: {done.stdout}{done.stderr}")
        return done.stdout

    def test_the_wheel_installs_into_a_plain_venv_offline_and_loads_the_library_it_is_given(self) -> None:
        built = self.run_step(["bash", os.path.join(SOURCE, "scripts", "build-wheel.sh"),
                               os.path.join(self.work, "dist")])
        wheel = built.splitlines()[-1]
        version = os.environ["EDCLEAN_VERSION"]
        self.assertEqual(os.path.basename(wheel), f"edclean-{version}-py3-none-any.whl")
        self.assertEqual(os.path.dirname(wheel), os.path.join(self.work, "dist"))
        self.assertEqual([n for n in os.listdir(self.work) if n.startswith("edclean-wheel-build-")], [],
                         "the build's scratch directory was left behind")
        again = self.run_step(["bash", os.path.join(SOURCE, "scripts", "build-wheel.sh"),
                               os.path.join(self.work, "again")]).splitlines()[-1]
        with open(wheel, "rb") as one, open(again, "rb") as other:
            self.assertEqual(one.read(), other.read(), "two builds of one tree differ")

        venv = os.path.join(self.work, "v")
        self.run_step([sys.executable, "-m", "venv", venv])
        self.run_step([os.path.join(venv, "bin", "pip"), "install", "--no-index", "--quiet", wheel])
        code = ("import edclean, os, tempfile\n"
                "with tempfile.TemporaryDirectory() as d:\n"
                "    print(edclean.__version__, edclean.__file__.startswith(os.environ['VENV']),"
                " edclean.scan([d]).scanned_dirs)\n")
        python = os.path.join(venv, "bin", "python")
        env = dict(self.env, VENV=venv, EDCLEAN_LIBRARY=os.environ["EDCLEAN_BUILT_LIBRARY"])
        self.assertEqual(self.run_step([python, "-B", "-c", code], env), f"{version} True 1\n")

        # No library bundled: without one to load, the first call says so.
        with zipfile.ZipFile(wheel) as z:
            self.assertEqual([n for n in z.namelist() if ".so" in n], [])
        env = {k: v for k, v in self.env.items() if k not in ("EDCLEAN_LIBRARY", "LD_LIBRARY_PATH")}
        done = subprocess.run([python, "-B", "-c", "import edclean; edclean.scan(['/'])"], capture_output=True,
                              text=True, timeout=60, env=env, cwd=self.work)
        if "LibraryNotFound" not in done.stderr:
            self.skipTest("a libedclean.so.1 is installed on this system, so the wheel's lack of one cannot show")
        self.assertIn("install libedclean or set EDCLEAN_LIBRARY", done.stderr)


if __name__ == "__main__":
    unittest.main()
