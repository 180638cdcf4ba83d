#ifndef EDCLEAN_COMMON_LIMITS_H
#define EDCLEAN_COMMON_LIMITS_H

#include <cstddef>

namespace ed {
// Every buffer a path is built or canonicalised in holds this many bytes,
// the terminating NUL included.
constexpr size_t kPathMax = 4096;
}  // namespace ed

#endif
