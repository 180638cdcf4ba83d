// The one table of junk: the files desktop systems leave behind in the
// directories they show, each known by its name and by what its content
// looks like, never by a host's pattern (a pattern such as "*" would let
// any host remove any small file). A directory that holds only such files
// (and directories empty in this sense) is clutter like an empty one.
//
// Nothing here allocates; every function may be called from several
// threads at once.
#ifndef EDCLEAN_ED_SCAN_JUNK_H
#define EDCLEAN_ED_SCAN_JUNK_H

#include <cstddef>

namespace ed {

// The largest junk file, in bytes: a bigger file of a junk name is content.
constexpr size_t kJunkMaxSize = 1024 * 1024;

// One kind of junk.
struct JunkKind {
    const char *name;  // the name, or with prefix its beginning
    bool prefix;       // "._": AppleDouble files beside the file they describe
    // Whether content of len bytes (1 to kJunkMaxSize) is of this kind.
    bool (*looks_like)(const unsigned char *data, size_t len);
};

// The kind the name `name` is of, or NULL when it is no junk name:
//   ".DS_Store"    the Finder's, with its "Bud1" header
//   "Thumbs.db"    Windows' thumbnail cache, a compound file
//   "desktop.ini"  Windows' folder settings, text (UTF-8, or UTF-16 with its
//                  byte-order mark)
//   "._*"          AppleDouble resource forks, with their magic number
//   ".directory"   KDE's folder settings, a desktop entry (groups, keys,
//                  comments)
const JunkKind *junk_kind_of(const char *name);

}  // namespace ed

#endif
