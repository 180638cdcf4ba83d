"""Scans one directory, shows what it found and removes the empty directories."""
import sys

import edclean


def main() -> int:
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} DIR", file=sys.stderr)
        return 2
    try:
        found = edclean.scan([sys.argv[1]])
    except edclean.ScanRefused as e:
        print(f"scan refused: {e.message}", file=sys.stderr)
        return 1
    for path in found.empty_dirs:
        print(f"empty directory  {path!r}")
    for path in found.zero_files:
        print(f"zero-byte file   {path!r}")
    print(f"{found.scanned_dirs} directories scanned")

    # Each directory is checked again when it is removed: one that gained
    # content since the scan is kept, and last_error says why.
    removal = edclean.delete_dirs(found.empty_dirs)
    print(f"removed {removal.removed} of {removal.requested} empty directories")
    if removal.last_error:
        print(f"kept one: {removal.last_error}", file=sys.stderr)
    return 0 if removal.removed == removal.requested else 1


if __name__ == "__main__":
    sys.exit(main())
