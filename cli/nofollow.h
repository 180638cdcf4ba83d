// Reaching a directory by its absolute path without following a symbolic
// link anywhere on the way, as the library does before it removes an entry.
#ifndef EDCLEAN_CLI_NOFOLLOW_H
#define EDCLEAN_CLI_NOFOLLOW_H

#include <string>

#include "common/fd.h"

namespace cli {

// The directory at the absolute path, opened O_PATH; not ok (errno ELOOP or
// ENOTDIR) when any component of the path is a symbolic link, so that what
// is read through the descriptor is never another directory that a link
// led to.
ed::Fd open_dir_no_links(const std::string &abs_path);

}  // namespace cli

#endif
