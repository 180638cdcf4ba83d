// A project's source tree, known by the manifest at its top, and the build
// output inside one, which is not source.
#ifndef EDCLEAN_PROTECT_SOURCE_TREES_H
#define EDCLEAN_PROTECT_SOURCE_TREES_H

#include "protect/dir_view.h"

namespace edp {

constexpr const char *kSourceTreeCode = "source_tree";

// The reason the directory v is a source tree's top ("source tree
// (Cargo.toml)"), or nullptr.
const char *source_manifest(const DirView &v);

// True when the directory v holds what a build writes at the top of its
// output (CMakeCache.txt, build.ninja, config.status, CACHEDIR.TAG).
bool is_build_output(const DirView &v);

}  // namespace edp

#endif
