// The per-thread error slot, and the table of the library's messages.
#include <cstdarg>
#include <cstdio>

#include "common/messages.h"
#include "edclean_module.h"

namespace {

constexpr int kSlotSize = 512;
thread_local char g_err[kSlotSize];

struct MsgText {
    ed::Msg msg;
    const char *text;  // a printf format with at most one %s
};

constexpr MsgText kMessages[] = {
    {ed::Msg::NullDirsJson, "NULL dirs_json"},
    {ed::Msg::NullFilesJson, "NULL files_json"},
    {ed::Msg::NullJsonArray, "NULL json array"},
    {ed::Msg::InvalidJsonArray, "invalid json array"},
    {ed::Msg::ExpectedJsonArray, "expected JSON array"},
    {ed::Msg::ElementsMustBeStrings, "array elements must be strings"},
    {ed::Msg::InvalidOptionsJson, "invalid options_json"},
    {ed::Msg::OptionsMustBeObject, "options_json must be object"},
    {ed::Msg::ExcludeNotStrings, "exclude must be an array of strings"},
    {ed::Msg::OutOfMemory, "out of memory"},
    {ed::Msg::EmptyDirsList, "empty dirs list"},
    {ed::Msg::EmptyPathInDirs, "empty path in dirs"},
    {ed::Msg::RootDotDot, "refused: path contains .."},
    {ed::Msg::RootSystemRoot, "refused: system root (%s)"},
    {ed::Msg::RootNotFound, "root not found: %s"},
    {ed::Msg::RootSymlink, "refused: symlink root"},
    {ed::Msg::RootNotDirectory, "not a directory: %s"},
    {ed::Msg::RootRealpathFailed, "realpath failed: %s"},
    {ed::Msg::ResultJsonFailed, "failed to build result JSON"},
    {ed::Msg::InvalidDirsList, "invalid dirs list"},
    {ed::Msg::InvalidFilesList, "invalid files list"},
    {ed::Msg::PathDotDot, "refused: path contains .."},
    {ed::Msg::OutsideRoots, "refused: outside scanned roots"},
    {ed::Msg::PathNotFound, "path not found"},
    {ed::Msg::Symlink, "refused: symlink"},
    {ed::Msg::NotDirectory, "refused: not a directory"},
    {ed::Msg::SystemRoot, "refused: system root"},
    {ed::Msg::NoLongerEmpty, "refused: directory no longer empty (TOCTOU)"},
    {ed::Msg::RmdirFailed, "rmdir failed"},
    {ed::Msg::NotRegularFile, "refused: not a regular file"},
    {ed::Msg::FileNotEmpty, "refused: file size != 0"},
    {ed::Msg::FileInUse, "refused: file in use"},
    {ed::Msg::UnlinkFailed, "unlink failed"},
};

const char *text_of(ed::Msg m) {
    for (const MsgText &t : kMessages) {
        if (t.msg == m) return t.text;
    }
    return "unknown error";
}

}  // namespace

namespace ed {

void set_error(Msg m, const char *arg) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format comes from the table above; a path only ever enters as the
    // argument of its %s, so a '%' in a path is printed as it stands.
    ed_set_error(text_of(m), arg ? arg : "");
#pragma GCC diagnostic pop
}

}  // namespace ed

extern "C" {

void ed_clear_error(void) { g_err[0] = '\0'; }

void ed_set_error(const char *fmt, ...) {
    if (!fmt) {
        g_err[0] = '\0';
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(g_err, sizeof g_err, fmt, ap);
    va_end(ap);
    if (n < 0) g_err[0] = '\0';
}

const char *edclean_last_error(void) { return g_err[0] ? g_err : ""; }

}  // extern "C"
