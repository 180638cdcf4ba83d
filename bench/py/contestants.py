"""Who is measured, and the command line each one runs on a tree."""
import os
import shutil
from dataclasses import dataclass


@dataclass
class Contestant:
    key: str
    label: str
    argv: object  # root -> list of arguments
    missing: str = ""  # why it cannot run here, or ""


def pool_threads_for(cpus):
    """The edclean program's default on this many CPUs: one fewer, at most 8, none on 1 or 2."""
    return 0 if cpus <= 2 else min(8, cpus - 1)


def default_pool_threads():
    return pool_threads_for(len(os.sched_getaffinity(0)))


def two_cpus():
    """The first two CPUs this process may run on, for taskset, or "" on one."""
    cpus = sorted(os.sched_getaffinity(0))
    return "%d,%d" % (cpus[0], cpus[1]) if len(cpus) >= 2 else ""


def on_two_cpus(cli, extra):
    """The program scanning with extra options, held to two CPUs as on a small machine."""
    return lambda r: ["taskset", "-c", two_cpus(), cli, "scan", "--json"] + extra + [r]


def scan_contestants(driver, floor, cli):
    threads = os.cpu_count() or 1
    cli_missing = "" if cli and os.access(cli, os.X_OK) else "n/a: the edclean command is not built"
    fd = shutil.which("fdfind")
    rmlint = shutil.which("rmlint")
    find = shutil.which("find")
    fd_args = ["--type", "empty", "--hidden", "--no-ignore"]
    return [
        Contestant("lib", "edclean_scan (driver)", lambda r: [driver, "scan", r]),
        Contestant("lib-exclude", "edclean_scan, 30 exclusions (driver)", lambda r: [driver, "scan-excluding", r]),
        Contestant("cli", "edclean scan --json (%d threads warming)" % default_pool_threads(),
                   lambda r: [cli, "scan", "--json", r], cli_missing),
        Contestant("cli0", "edclean scan --json --threads 0", lambda r: [cli, "scan", "--json", "--threads", "0", r],
                   cli_missing),
        Contestant("cli-2cpu", "edclean scan --json on 2 CPUs (default: %s)" % (
            "%d threads warming" % pool_threads_for(2) if pool_threads_for(2) else "no pool"), on_two_cpus(cli, []),
                   cli_missing or ("" if two_cpus() and shutil.which("taskset") else "n/a: fewer than 2 CPUs")),
        Contestant("cli0-2cpu", "edclean scan --json --threads 0 on 2 CPUs", on_two_cpus(cli, ["--threads", "0"]),
                   cli_missing or ("" if two_cpus() and shutil.which("taskset") else "n/a: fewer than 2 CPUs")),
        Contestant("find", "find -empty", lambda r: [find, r, "-empty"], "" if find else "n/a: no find"),
        Contestant("fd1", "fdfind -j1", lambda r: [fd] + fd_args + ["-j1", ".", r], "" if fd else "n/a: no fdfind"),
        Contestant("fdN", "fdfind (%d threads)" % threads, lambda r: [fd] + fd_args + [".", r],
                   "" if fd else "n/a: no fdfind"),
        Contestant("rmlint", "rmlint -T ed,ef -t 1",
                   lambda r: [rmlint, "-T", "ed,ef", "-t", "1", "-o", "fdupes:stdout", r],
                   "" if rmlint else "n/a: no rmlint"),
        Contestant("floor", "floor walker", lambda r: [floor, r]),
    ]


# Deletion shapes whose root is not itself removed: it held files when it
# was scanned. A run there is done when nothing is left below the root.
KEEPS_ROOT = {"flat-zero"}


def delete_contestants(driver, floor, shape, against=""):
    """Who removes a fresh copy of the shape. With `against` (the directory
    of another build's libedclean), the same driver runs once more on that
    library, for a side-by-side ratio."""
    find = shutil.which("find")
    if shape in KEEPS_ROOT:
        find_args, find_label = ["-mindepth", "1", "-type", "f", "-empty", "-delete"], "find -type f -empty -delete"
    else:
        find_args, find_label = ["-depth", "-type", "d", "-empty", "-delete"], "find -depth -type d -empty -delete"
    cast = [
        Contestant("floor", "floor walker --delete", lambda r: [floor, "--delete", r]),
        Contestant("lib", "edclean_scan + edclean_delete_files + edclean_delete_dirs",
                   lambda r: [driver, "delete", r]),
        Contestant("find", find_label, lambda r: [find, r] + find_args),
    ]
    if against:
        cast.insert(2, Contestant("base", "the same driver on the library in " + against,
                                  lambda r: ["env", "LD_LIBRARY_PATH=" + against, driver, "delete", r]))
    return cast


def cold_contestants(driver, cli, pool):
    """Who runs on a cold cache: the program with and without its pool, the
    library alone, the peers, and the pool's alternatives through its bench
    program (pool: scan|alone THREADS steal|fifo ROOT)."""
    threads = os.cpu_count() or 1
    n = default_pool_threads()
    scan = [c for c in scan_contestants(driver, "", cli) if c.key in ("cli", "cli0", "cli-2cpu", "cli0-2cpu", "lib", "find", "fd1", "fdN")]
    pool_missing = "" if pool and os.access(pool, os.X_OK) else "n/a: the pool's bench program is not built"

    def variant(key, label, mode, k, sharing):
        return Contestant(key, label, lambda r: [pool, mode, str(k), sharing, r], pool_missing)

    return scan + [
        variant("steal-N", "pool, stealing, %d threads + scan" % n, "scan", n, "steal"),
        variant("steal-all", "pool, stealing, %d threads + scan" % threads, "scan", threads, "steal"),
        variant("fifo-N", "pool, one queue breadth first, %d threads + scan" % n, "scan", n, "fifo"),
        variant("alone-steal", "pool alone, stealing, %d threads" % n, "alone", n, "steal"),
        variant("alone-fifo", "pool alone, one queue breadth first, %d threads" % n, "alone", n, "fifo"),
    ]
