"""Find and remove empty directories and zero-byte files with libedclean.

    import edclean

    found = edclean.scan(["/home/me/Photos"])
    edclean.delete_dirs(found.empty_dirs)
    # or both lists in one call, with what became of each path:
    for result in edclean.remove(files=found.zero_files, dirs=found.empty_dirs):
        print(result.path, result.removed, result.code)

Every call applies the protections of the edclean program by default: what
software needs (files git tracks, a Maildir's cur/new/tmp, a virtual
environment, names such as __init__.py, homes, a system's root file system,
...) is never listed or removed; scan's result names it in protected. Pass
protect=False to scan, remove, delete_dirs or delete_files for the library's
plain answer.

Every call goes through one lock, so threads may use the package freely (a
forked child gets a lock of its own, free whatever the parent's threads were
doing). The library is not part of the package: it is loaded on first use,
from EDCLEAN_LIBRARY when that is set, else as libedclean.so.1 through the
dynamic linker (the libedclean1 package installs it there); the protections'
library the same way, from EDCLEAN_PROTECT_LIBRARY or as
libedclean-protect.so.1 (libedclean-protect1).
"""
__version__ = "1.1.0"

from ._api import Protected, Removal, RemovalResult, ScanResult, delete_dirs, delete_files, remove, scan
from ._errors import Error, LibraryNotFound, RequestRefused, ScanRefused

__all__ = [
    "__version__",
    "Error",
    "LibraryNotFound",
    "Protected",
    "Removal",
    "RemovalResult",
    "RequestRefused",
    "ScanRefused",
    "ScanResult",
    "delete_dirs",
    "delete_files",
    "remove",
    "scan",
]
