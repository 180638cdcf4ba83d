// Every message the library writes into the error slot, in one table, and
// the single place where an internal result becomes error-slot text.
#ifndef EDCLEAN_COMMON_MESSAGES_H
#define EDCLEAN_COMMON_MESSAGES_H

namespace ed {

enum class Msg {
    // requests
    NullDirsJson,
    NullFilesJson,
    NullJsonArray,
    InvalidJsonArray,
    ExpectedJsonArray,
    ElementsMustBeStrings,
    InvalidOptionsJson,
    OptionsMustBeObject,
    ExcludeNotStrings,
    OutOfMemory,
    EmptyDirsList,
    // scan roots (the %s ones take the root as the host wrote it)
    EmptyPathInDirs,
    RootDotDot,
    RootSystemRoot,
    RootNotFound,
    RootSymlink,
    RootNotDirectory,
    RootRealpathFailed,
    ResultJsonFailed,
    // deletion
    InvalidDirsList,
    InvalidFilesList,
    PathDotDot,
    OutsideRoots,
    PathNotFound,
    Symlink,
    NotDirectory,
    SystemRoot,
    NoLongerEmpty,
    RmdirFailed,
    NotRegularFile,
    FileNotEmpty,
    FileInUse,
    UnlinkFailed,
};

// No refusal: the entry was removed (or, inside, the checks so far passed).
constexpr Msg kPass = static_cast<Msg>(-1);

// Writes the message of m into the calling thread's error slot; arg fills the
// message's %s, if it has one.
void set_error(Msg m, const char *arg = nullptr);

}  // namespace ed

#endif
