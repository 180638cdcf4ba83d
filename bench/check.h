// Checks a scan of a generated tree against the generator's manifest.
#ifndef EDCLEAN_BENCH_CHECK_H
#define EDCLEAN_BENCH_CHECK_H

namespace bench {

// Scans root with the default options and compares the document with the
// manifest: the same empty directories and zero-byte files (no duplicate,
// none missing, none extra), every empty directory listed after the empty
// directories below it, and the same count of scanned directories. With
// remove, then passes both arrays back for deletion and checks that every
// listed entry is gone. Prints what differs; returns the exit status.
int check(const char *root, const char *manifest, bool remove);

}  // namespace bench

#endif
