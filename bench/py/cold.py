"""Cold-cache runs: the kernel's page, dentry and inode caches are dropped
before every run of every contestant, so each one reads the tree from the
disk as a user's first scan does. Only root can drop them."""
import os

from measure import run_timed

DROP = "/proc/sys/vm/drop_caches"


def why_not():
    """Why caches cannot be dropped here, or "" when they can."""
    if os.geteuid() != 0:
        return "dropping the kernel's caches needs root (%s)" % DROP
    if not os.path.exists(DROP):
        return "%s does not exist here" % DROP
    try:
        drop()
    except OSError as e:
        return "cannot write %s: %s" % (DROP, e.strerror)
    return ""


def drop():
    """Writes dirty data back, then drops clean pages, dentries and inodes.
    This affects the whole machine."""
    os.sync()
    with open(DROP, "w", encoding="ascii") as f:
        f.write("3\n")


def cold_rounds(entries, reps, cwd):
    """entries: [(key, argv)]. reps rounds, the order rotated by one every
    round, caches dropped before each run; no warm-up run."""
    result = {key: [] for key, _ in entries}
    for rep in range(reps):
        k = rep % len(entries)
        for key, argv in entries[k:] + entries[:k]:
            drop()
            result[key].append(run_timed(argv, cwd))
    return result
