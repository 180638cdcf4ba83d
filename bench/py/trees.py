"""The benchmark trees: generated once per scale and kept (the generator
is deterministic), plus fresh copies for the deletion runs."""
import os
import subprocess

SCAN_SHAPES = ["photos", "flat-zero", "empty-forest", "deep", "fifth"]
# Shapes measured again at a tenth of the size, for the growth of time; their
# system calls are counted on that smaller tree too (strace slows every call
# down many times, and calls per entry do not depend on the size).
SCALING_SHAPES = ["photos", "flat-zero", "empty-forest", "fifth"]


def remove(path):
    """rm -rf: Python's rmtree recurses once per level and cannot remove
    the deep tree."""
    subprocess.run(["rm", "-rf", "--", path], check=True)


class Trees:
    def __init__(self, gen, base, scale):
        self.gen = gen
        self.base = base
        self.scale = scale
        self.scratch = os.path.join(base, "scratch")
        self.copies = 0

    def _dir(self, scale):
        return os.path.join(self.base, "scale-%g" % scale)

    def get(self, shape, scale=None):
        """(root, manifest) of a kept tree, made if missing or older than the
        generator."""
        scale = self.scale if scale is None else scale
        where = self._dir(scale)
        root = os.path.join(where, shape)
        manifest = root + ".manifest"
        fresh = os.path.exists(manifest) and os.path.getmtime(manifest) >= os.path.getmtime(self.gen)
        if not fresh:
            os.makedirs(where, exist_ok=True)
            if os.path.exists(manifest):
                os.unlink(manifest)
            if os.path.exists(root):
                remove(root)
            subprocess.run([self.gen, shape, "%g" % scale, root, manifest + ".part"], check=True,
                           stdout=subprocess.DEVNULL)
            os.rename(manifest + ".part", manifest)
        return root, manifest

    def copy(self, shape, scale=None):
        """A fresh tree of the shape, by default at the run's scale, to be
        destroyed."""
        scale = self.scale if scale is None else scale
        os.makedirs(self.scratch, exist_ok=True)
        self.copies += 1
        root = os.path.join(self.scratch, "%s-%d" % (shape, self.copies))
        if os.path.exists(root):
            remove(root)
        subprocess.run([self.gen, shape, "%g" % scale, root], check=True, stdout=subprocess.DEVNULL)
        return root

    def drop_scratch(self):
        if os.path.exists(self.scratch):
            remove(self.scratch)


def read_manifest_header(manifest):
    """{"entries": N, "scanned_dirs": N, "dirs": N, "files": N}."""
    info = {"dirs": 0, "files": 0}
    with open(manifest, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition(" ")
            if key in ("entries", "scanned_dirs"):
                info[key] = int(value)
            elif key == "D":
                info["dirs"] += 1
            elif key == "F":
                info["files"] += 1
    return info
