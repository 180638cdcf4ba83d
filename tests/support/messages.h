// The texts the library leaves in the error slot when it refuses a path, as
// the tests expect them written (not read from the library, so that a
// reworded message fails here).
#ifndef EDCLEAN_TESTS_SUPPORT_MESSAGES_H
#define EDCLEAN_TESTS_SUPPORT_MESSAGES_H

#include <set>
#include <string>

namespace edtest {
namespace messages {

constexpr const char *kNone = "";
constexpr const char *kDotDot = "refused: path contains ..";
constexpr const char *kOutside = "refused: outside scanned roots";
constexpr const char *kNotFound = "path not found";
constexpr const char *kSymlink = "refused: symlink";
constexpr const char *kNotDir = "refused: not a directory";
constexpr const char *kSystemRoot = "refused: system root";
constexpr const char *kNotEmpty = "refused: directory no longer empty (TOCTOU)";
constexpr const char *kRmdirFailed = "rmdir failed";
constexpr const char *kNotRegular = "refused: not a regular file";
constexpr const char *kNotZero = "refused: file size != 0";
constexpr const char *kInUse = "refused: file in use";
constexpr const char *kUnlinkFailed = "unlink failed";
constexpr const char *kOutOfMemory = "out of memory";
constexpr const char *kMountPoint = "refused: mount point";
constexpr const char *kMountTableUnreadable = "refused: mount table unreadable";
constexpr const char *kCannotRemoveSafely = "refused: cannot remove safely here";
// Said by the batch call alone.
constexpr const char *kTooManyOpenFiles = "refused: too many open files";

// Every message a deletion may leave for a refused path.
inline const std::set<std::string> kRefusals = {
    kDotDot,
    kOutside,
    kNotFound,
    kSymlink,
    kNotDir,
    kSystemRoot,
    kNotEmpty,
    kRmdirFailed,
    kNotRegular,
    kNotZero,
    kInUse,
    kUnlinkFailed,
    kOutOfMemory,
    kMountPoint,
    kMountTableUnreadable,
    kCannotRemoveSafely,
};

}  // namespace messages
}  // namespace edtest

#endif
