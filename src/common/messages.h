// Every message the library writes into the error slot: each value of Msg
// with its meaning, then its text, in a table indexed by the value.
#ifndef EDCLEAN_COMMON_MESSAGES_H
#define EDCLEAN_COMMON_MESSAGES_H

#include <cstddef>

namespace ed {

enum class Msg {
    None,                   // no refusal: removed, or every check so far passed
    // requests
    NullDirsJson,           // edclean_scan or edclean_delete_dirs got NULL
    NullFilesJson,          // edclean_delete_files got NULL
    NullJsonArray,          // the module layer's array reader got NULL
    InvalidJsonArray,       // not strict JSON, or a string with an escaped NUL
    ExpectedJsonArray,      // JSON, but not an array
    ElementsMustBeStrings,  // an element of the array is not a string
    InvalidOptionsJson,     // the options are not strict JSON
    OptionsMustBeObject,    // the options are JSON, but not an object
    ExcludeNotStrings,      // "exclude" is not an array of strings without NUL
    OutOfMemory,            // an allocation failed; nothing was done
    EmptyDirsList,          // the roots array is empty
    // scan roots (the %s ones take the root as the host wrote it)
    EmptyPathInDirs,        // a root is ""
    RootDotDot,             // a root has a ".." component
    RootSystemRoot,         // a root is "/", "/usr" or home, however spelled
    RootNotFound,           // a root cannot be opened or described
    RootSymlink,            // a root is a symbolic link
    RootNotDirectory,       // a root is not a directory
    RootRealpathFailed,     // a root cannot be canonicalised, or moved meanwhile
    ResultJsonFailed,       // the result document cannot be built or written
    // deletion
    InvalidDirsList,        // ed_delete_dirs_list got NULL or a negative count
    InvalidFilesList,       // ed_delete_files_list got NULL or a negative count
    PathDotDot,             // a listed path has a ".." component
    OutsideRoots,           // a listed path is not under a scanned root
    PathNotFound,           // a listed path names nothing
    Symlink,                // a listed path is a symbolic link
    NotDirectory,           // a listed directory is something else
    SystemRoot,             // a listed directory is "/", "/usr" or home
    NoLongerEmpty,          // a listed directory is not known empty by the rule now
    RmdirFailed,            // rmdir refused, or the directory was named through a link
    NotRegularFile,         // a listed file is not a regular file
    FileNotEmpty,           // a listed file is not empty now
    FileInUse,              // a listed file is held open or locked by another process
    UnlinkFailed,           // unlink of the checked file failed
    MountPoint,             // a listed entry is a mount point in some visible namespace
    MountTableUnreadable,   // a mount table was opened but could not be read whole
    PseudoFileSystem,       // a listed entry lies on a pseudo file system (%s: its type)
    CannotRemoveSafely,     // the file system cannot move a file aside without replacing
    Count                   // not a message: the number of values above
};

struct MsgText {
    Msg msg;
    const char *text;  // a printf format with at most one %s
};

// One row per value of Msg, in the enum's order (checked below).
inline constexpr MsgText kMessages[] = {
    {Msg::None, ""},
    {Msg::NullDirsJson, "NULL dirs_json"},
    {Msg::NullFilesJson, "NULL files_json"},
    {Msg::NullJsonArray, "NULL json array"},
    {Msg::InvalidJsonArray, "invalid json array"},
    {Msg::ExpectedJsonArray, "expected JSON array"},
    {Msg::ElementsMustBeStrings, "array elements must be strings"},
    {Msg::InvalidOptionsJson, "invalid options_json"},
    {Msg::OptionsMustBeObject, "options_json must be object"},
    {Msg::ExcludeNotStrings, "exclude must be an array of strings"},
    {Msg::OutOfMemory, "out of memory"},
    {Msg::EmptyDirsList, "empty dirs list"},
    {Msg::EmptyPathInDirs, "empty path in dirs"},
    {Msg::RootDotDot, "refused: path contains .."},
    {Msg::RootSystemRoot, "refused: system root (%s)"},
    {Msg::RootNotFound, "root not found: %s"},
    {Msg::RootSymlink, "refused: symlink root"},
    {Msg::RootNotDirectory, "not a directory: %s"},
    {Msg::RootRealpathFailed, "realpath failed: %s"},
    {Msg::ResultJsonFailed, "failed to build result JSON"},
    {Msg::InvalidDirsList, "invalid dirs list"},
    {Msg::InvalidFilesList, "invalid files list"},
    {Msg::PathDotDot, "refused: path contains .."},
    {Msg::OutsideRoots, "refused: outside scanned roots"},
    {Msg::PathNotFound, "path not found"},
    {Msg::Symlink, "refused: symlink"},
    {Msg::NotDirectory, "refused: not a directory"},
    {Msg::SystemRoot, "refused: system root"},
    {Msg::NoLongerEmpty, "refused: directory no longer empty (TOCTOU)"},
    {Msg::RmdirFailed, "rmdir failed"},
    {Msg::NotRegularFile, "refused: not a regular file"},
    {Msg::FileNotEmpty, "refused: file size != 0"},
    {Msg::FileInUse, "refused: file in use"},
    {Msg::UnlinkFailed, "unlink failed"},
    {Msg::MountPoint, "refused: mount point"},
    {Msg::MountTableUnreadable, "refused: mount table unreadable"},
    {Msg::PseudoFileSystem, "refused: pseudo file system (%s)"},
    {Msg::CannotRemoveSafely, "refused: cannot remove safely here"},
};

constexpr bool every_message_has_its_row() {
    if (sizeof kMessages / sizeof kMessages[0] != static_cast<size_t>(Msg::Count)) return false;
    for (size_t i = 0; i < static_cast<size_t>(Msg::Count); i++) {
        if (kMessages[i].msg != static_cast<Msg>(i) || kMessages[i].text == nullptr) return false;
    }
    return true;
}
static_assert(every_message_has_its_row(), "kMessages needs one row per Msg, in the enum's order");

// The text of m (a printf format with at most one %s); m is never Count.
constexpr const char *message_text(Msg m) { return kMessages[static_cast<size_t>(m)].text; }

}  // namespace ed

#endif
