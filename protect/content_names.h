// Zero-byte files whose name says they are content: a placeholder, a data
// store's file, and, where code lives, a source file or a project's own
// document. What names none of these (a *.part, a *.tmp, an empty file with
// no telling name) is clutter as before.
#ifndef EDCLEAN_PROTECT_CONTENT_NAMES_H
#define EDCLEAN_PROTECT_CONTENT_NAMES_H

#include <string>

#include "protect/dir_view.h"

namespace edp {

constexpr const char *kContentNameCode = "content_name";

// The reason a zero-byte file named name is content, or nullptr. in_code
// says it lies in a source tree or a git work tree; dir is the directory
// that holds it, asked only when the name alone does not settle it (a
// non-empty file of the same extension beside it, a table's .frm or db.opt).
const char *content_name(const std::string &name, bool in_code, const DirView &dir);

}  // namespace edp

#endif
