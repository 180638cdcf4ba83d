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


def scan_contestants(driver, floor, cli):
    threads = os.cpu_count() or 1
    fd = shutil.which("fdfind")
    rmlint = shutil.which("rmlint")
    find = shutil.which("find")
    fd_args = ["--type", "empty", "--hidden", "--no-ignore"]
    return [
        Contestant("lib", "edclean_scan (driver)", lambda r: [driver, "scan", r]),
        Contestant("lib-exclude", "edclean_scan, 30 exclusions (driver)", lambda r: [driver, "scan-excluding", r]),
        Contestant("cli", "edclean scan --json", lambda r: [cli, "scan", "--json", r],
                   "" if cli and os.access(cli, os.X_OK) else "n/a: the edclean command is not built"),
        Contestant("find", "find -empty", lambda r: [find, r, "-empty"], "" if find else "n/a: no find"),
        Contestant("fd1", "fdfind -j1", lambda r: [fd] + fd_args + ["-j1", ".", r], "" if fd else "n/a: no fdfind"),
        Contestant("fdN", "fdfind (%d threads)" % threads, lambda r: [fd] + fd_args + [".", r],
                   "" if fd else "n/a: no fdfind"),
        Contestant("rmlint", "rmlint -T ed,ef -t 1",
                   lambda r: [rmlint, "-T", "ed,ef", "-t", "1", "-o", "fdupes:stdout", r],
                   "" if rmlint else "n/a: no rmlint"),
        Contestant("floor", "floor walker", lambda r: [floor, r]),
    ]


def delete_contestants(driver, floor):
    find = shutil.which("find")
    return [
        Contestant("floor", "floor walker --delete", lambda r: [floor, "--delete", r]),
        Contestant("lib", "edclean_scan + edclean_delete_dirs", lambda r: [driver, "delete", r]),
        Contestant("find", "find -depth -type d -empty -delete",
                   lambda r: [find, r, "-depth", "-type", "d", "-empty", "-delete"]),
    ]
