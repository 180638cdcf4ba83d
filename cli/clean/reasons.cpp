#include "clean/reasons.h"

#include <cstring>
#include <string_view>

#include "common/messages.h"

namespace cli {

namespace {

static_assert(sizeof kOwnReasons / sizeof kOwnReasons[0] == static_cast<size_t>(Own::inside_kept) + 1);

struct Words {
    const char *code;  // the library's code for a refusal
    const char *plain;
};

// The library's refusals, as a person would say them.
constexpr Words kWords[] = {
    {"no_longer_empty", "something was added to it since the scan"},
    {"file_not_empty", "something was written to it since the scan"},
    {"file_in_use", "in use by a running program"},
    {"path_not_found", "it was gone before it could be removed"},
    {"symlink", "it was replaced by a symbolic link"},
    {"not_a_directory", "it is no longer a directory"},
    {"not_a_regular_file", "it is no longer a regular file"},
    {"system_root", "it is a protected directory"},
    {"outside_scanned_roots", "it now leads outside the scanned directories"},
    {"mount_point", "it is a mount point"},
    {"mount_table_unreadable", "the mount table could not be read, so it may be a mount point"},
    {"pseudo_file_system", "it is on a file system of the kernel's own"},
    {"cannot_remove_safely", "this file system cannot remove it safely"},
    {"too_many_open_files", "too many files were open to check it"},
};

}  // namespace

const char *library_words(const std::string &code) {
    for (const Words &w : kWords) {
        if (code == w.code) return w.plain;
    }
    return nullptr;
}

std::string policy_words(const std::string &message) {
    static constexpr std::string_view kPrefix = "refused: protected (";
    if (!message.starts_with(kPrefix) || !message.ends_with(')')) return "";
    return "left alone: " + message.substr(kPrefix.size(), message.size() - kPrefix.size() - 1);
}

const char *refusal_code(const char *message) {
    for (const ed::MsgText &m : ed::kMessages) {
        if (m.msg != ed::Msg::None && std::strcmp(m.text, message) == 0) return m.code;
    }
    return nullptr;
}

bool for_want_of_memory(const std::string &code) {
    return code == ed::kMessages[static_cast<size_t>(ed::Msg::OutOfMemory)].code;
}

}  // namespace cli
