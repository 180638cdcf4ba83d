// Every message the library writes into the error slot: each value of Msg
// with its meaning, then its text and its code, in a table indexed by the
// value. A code is the message's stable snake_case name, the one that
// documents carry beside the text (edclean_remove's results), so a host can
// tell refusals apart without reading English.
#ifndef EDCLEAN_COMMON_MESSAGES_H
#define EDCLEAN_COMMON_MESSAGES_H

#include <cstddef>

namespace ed {

enum class Msg {
    None,  // no refusal: removed, or every check so far passed
    // requests
    NullDirsJson,           // edclean_scan or edclean_delete_dirs got NULL
    NullFilesJson,          // edclean_delete_files got NULL
    InvalidJsonArray,       // not strict JSON, or a string with an escaped NUL
    ExpectedJsonArray,      // JSON, but not an array
    ElementsMustBeStrings,  // an element of the array is not a string
    InvalidOptionsJson,     // the options are not strict JSON
    OptionsMustBeObject,    // the options are JSON, but not an object
    ExcludeNotStrings,      // "exclude" is not an array of strings without NUL
    SubtreesNotPlain,       // "subtrees" is not an array of plain relative paths
    BudgetNotPositive,      // "budget" is not a positive integer
    BoundedNeedsOneRoot,    // "subtrees" or "budget" with more roots than one
    NullRequestJson,        // edclean_remove got NULL
    InvalidRequestJson,     // the removal request is not strict JSON
    RequestMustBeObject,    // the removal request is JSON, but not an object
    FilesNotStrings,        // "files" is not an array of strings without NUL
    DirsNotStrings,         // "dirs" is not an array of strings without NUL
    OutOfMemory,            // an allocation failed; nothing was done
    EmptyDirsList,          // the roots array is empty
    // scan roots (the %s ones take the root as the host wrote it)
    EmptyPathInDirs,     // a root is ""
    RootDotDot,          // a root has a ".." component
    RootSystemRoot,      // a root is "/", "/usr" or home, however spelled
    RootNotFound,        // a root cannot be opened or described
    RootSymlink,         // a root is a symbolic link
    RootNotDirectory,    // a root is not a directory
    RootRealpathFailed,  // a root cannot be canonicalised, or moved meanwhile
    ResultJsonFailed,    // the result document cannot be built or written
    // deletion
    InvalidDirsList,       // ed_delete_dirs_list got NULL or a negative count
    InvalidFilesList,      // ed_delete_files_list got NULL or a negative count
    PathDotDot,            // a listed path has a ".." component
    OutsideRoots,          // a listed path is not under a scanned root
    PathNotFound,          // a listed path names nothing
    Symlink,               // a listed path is a symbolic link
    NotDirectory,          // a listed directory is something else
    SystemRoot,            // a listed directory is "/", "/usr" or home
    NoLongerEmpty,         // a listed directory is not known empty by the rule now
    RmdirFailed,           // rmdir refused, or the directory was named through a link
    NotRegularFile,        // a listed file is not a regular file
    FileNotEmpty,          // a listed file is not empty now
    FileInUse,             // a listed file is held open or locked by another process
    UnlinkFailed,          // unlink of the checked file failed
    MountPoint,            // a listed entry is a mount point in some visible namespace
    MountTableUnreadable,  // a mount table was opened but could not be read whole
    PseudoFileSystem,      // a listed entry lies on a pseudo file system (%s: its type)
    CannotRemoveSafely,    // the file system cannot move a file aside without replacing
    TooManyOpenFiles,      // a descriptor the check needs could not be opened (EMFILE, ENFILE)
    // dangling links
    LinksNotObjects,   // "links" is not an array of {"path","target"} objects of strings without NUL
    NotSymlink,        // a listed link is something else now
    LinkChanged,       // a listed link's target text is not the one expected
    LinkNotDangling,   // a listed link's target is found now, or cannot be told missing
    LinkNeverOffered,  // a listed link is of a kind that is never offered
    // junk files
    JunkNotObjects,  // "junk_files" is not an array of {"path","size","sha256"} objects
    NotJunk,         // a listed junk file has no junk name
    JunkOverBound,   // a listed junk file is larger than junk can be, or past the call's bound
    JunkChanged,     // a listed junk file's size or content is not the one expected
    Count            // not a message: the number of values above
};

struct MsgText {
    Msg msg;
    const char *text;  // a printf format with at most one %s
    const char *code;  // lower-case letters and '_', unique; "" for Msg::None only
};

// One row per value of Msg, in the enum's order (checked below).
inline constexpr MsgText kMessages[] = {
    {Msg::None, "", ""},
    {Msg::NullDirsJson, "NULL dirs_json", "null_dirs_json"},
    {Msg::NullFilesJson, "NULL files_json", "null_files_json"},
    {Msg::InvalidJsonArray, "invalid json array", "invalid_json_array"},
    {Msg::ExpectedJsonArray, "expected JSON array", "expected_json_array"},
    {Msg::ElementsMustBeStrings, "array elements must be strings", "elements_must_be_strings"},
    {Msg::InvalidOptionsJson, "invalid options_json", "invalid_options_json"},
    {Msg::OptionsMustBeObject, "options_json must be object", "options_must_be_object"},
    {Msg::ExcludeNotStrings, "exclude must be an array of strings", "exclude_not_strings"},
    {Msg::SubtreesNotPlain, "subtrees must be an array of relative paths below the root", "subtrees_not_plain"},
    {Msg::BudgetNotPositive, "budget must be a positive integer", "budget_not_positive"},
    {Msg::BoundedNeedsOneRoot, "subtrees and budget take exactly one root", "bounded_needs_one_root"},
    {Msg::NullRequestJson, "NULL request_json", "null_request_json"},
    {Msg::InvalidRequestJson, "invalid request_json", "invalid_request_json"},
    {Msg::RequestMustBeObject, "request_json must be object", "request_must_be_object"},
    {Msg::FilesNotStrings, "files must be an array of strings", "files_not_strings"},
    {Msg::DirsNotStrings, "dirs must be an array of strings", "dirs_not_strings"},
    {Msg::OutOfMemory, "out of memory", "out_of_memory"},
    {Msg::EmptyDirsList, "empty dirs list", "empty_dirs_list"},
    {Msg::EmptyPathInDirs, "empty path in dirs", "empty_path_in_dirs"},
    {Msg::RootDotDot, "refused: path contains ..", "root_contains_dotdot"},
    {Msg::RootSystemRoot, "refused: system root (%s)", "root_is_system_root"},
    {Msg::RootNotFound, "root not found: %s", "root_not_found"},
    {Msg::RootSymlink, "refused: symlink root", "root_is_symlink"},
    {Msg::RootNotDirectory, "not a directory: %s", "root_not_a_directory"},
    {Msg::RootRealpathFailed, "realpath failed: %s", "root_realpath_failed"},
    {Msg::ResultJsonFailed, "failed to build result JSON", "result_json_failed"},
    {Msg::InvalidDirsList, "invalid dirs list", "invalid_dirs_list"},
    {Msg::InvalidFilesList, "invalid files list", "invalid_files_list"},
    {Msg::PathDotDot, "refused: path contains ..", "path_contains_dotdot"},
    {Msg::OutsideRoots, "refused: outside scanned roots", "outside_scanned_roots"},
    {Msg::PathNotFound, "path not found", "path_not_found"},
    {Msg::Symlink, "refused: symlink", "symlink"},
    {Msg::NotDirectory, "refused: not a directory", "not_a_directory"},
    {Msg::SystemRoot, "refused: system root", "system_root"},
    {Msg::NoLongerEmpty, "refused: directory no longer empty (TOCTOU)", "no_longer_empty"},
    {Msg::RmdirFailed, "rmdir failed", "rmdir_failed"},
    {Msg::NotRegularFile, "refused: not a regular file", "not_a_regular_file"},
    {Msg::FileNotEmpty, "refused: file size != 0", "file_not_empty"},
    {Msg::FileInUse, "refused: file in use", "file_in_use"},
    {Msg::UnlinkFailed, "unlink failed", "unlink_failed"},
    {Msg::MountPoint, "refused: mount point", "mount_point"},
    {Msg::MountTableUnreadable, "refused: mount table unreadable", "mount_table_unreadable"},
    {Msg::PseudoFileSystem, "refused: pseudo file system (%s)", "pseudo_file_system"},
    {Msg::CannotRemoveSafely, "refused: cannot remove safely here", "cannot_remove_safely"},
    {Msg::TooManyOpenFiles, "refused: too many open files", "too_many_open_files"},
    {Msg::LinksNotObjects, "links must be an array of path and target objects", "links_not_objects"},
    {Msg::NotSymlink, "refused: not a symbolic link", "not_a_symlink"},
    {Msg::LinkChanged, "refused: link target changed", "link_target_changed"},
    {Msg::LinkNotDangling, "refused: link no longer dangles", "link_not_dangling"},
    {Msg::LinkNeverOffered, "refused: link never offered", "link_never_offered"},
    {Msg::JunkNotObjects, "junk_files must be an array of path, size and sha256 objects", "junk_not_objects"},
    {Msg::NotJunk, "refused: not a junk name", "not_junk"},
    {Msg::JunkOverBound, "refused: junk over the size bound", "junk_over_bound"},
    {Msg::JunkChanged, "refused: junk file changed", "junk_changed"},
};

constexpr bool every_message_has_its_row() {
    if (sizeof kMessages / sizeof kMessages[0] != static_cast<size_t>(Msg::Count)) return false;
    for (size_t i = 0; i < static_cast<size_t>(Msg::Count); i++) {
        if (kMessages[i].msg != static_cast<Msg>(i) || kMessages[i].text == nullptr) return false;
    }
    return true;
}
static_assert(every_message_has_its_row(), "kMessages needs one row per Msg, in the enum's order");

constexpr bool same_text(const char *a, const char *b) {
    for (; *a && *a == *b; a++, b++) {
    }
    return *a == *b;
}

constexpr bool is_code(const char *c) {
    if (*c == '\0' || *c == '_') return false;
    for (; *c; c++) {
        if (!((*c >= 'a' && *c <= 'z') || *c == '_')) return false;
    }
    return true;
}

// Every message but Msg::None has a code of its own.
constexpr bool every_message_has_its_code() {
    if (kMessages[0].code == nullptr || kMessages[0].code[0] != '\0') return false;
    for (size_t i = 1; i < static_cast<size_t>(Msg::Count); i++) {
        if (kMessages[i].code == nullptr || !is_code(kMessages[i].code)) return false;
        for (size_t j = 1; j < i; j++) {
            if (same_text(kMessages[i].code, kMessages[j].code)) return false;
        }
    }
    return true;
}
static_assert(every_message_has_its_code(), "every message needs a unique snake_case code");

// The text of m (a printf format with at most one %s); m is never Count.
constexpr const char *message_text(Msg m) { return kMessages[static_cast<size_t>(m)].text; }

// The code of m ("" for Msg::None); m is never Count.
constexpr const char *message_code(Msg m) { return kMessages[static_cast<size_t>(m)].code; }

// Msg::TooManyOpenFiles is said by edclean_remove alone. The calls that
// came before it (edclean_scan and the two delete functions) keep their own
// words for it: of the mount tables, that they could not be read (this
// function); of an entry, the message of the check it stopped
// (RemoveCall::older_refusal).
constexpr Msg as_older_calls_say(Msg m) { return m == Msg::TooManyOpenFiles ? Msg::MountTableUnreadable : m; }

}  // namespace ed

#endif
