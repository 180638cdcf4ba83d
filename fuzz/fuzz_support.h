// What both fuzz targets share: a scratch directory of their own, fixed
// trees built from tables, the rule that keeps every path a target passes
// inside its scratch directory, and the oracle's way of failing.
#ifndef EDCLEAN_FUZZ_FUZZ_SUPPORT_H
#define EDCLEAN_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <string>
#include <vector>

namespace edfuzz {

// One entry of a fixed tree, relative to the scratch directory.
struct Entry {
    enum Kind { Dir, File, Link, TextLink } kind;
    std::string rel;
    // A file's content, a Link's target (relative to the scratch directory),
    // or a TextLink's text, as written.
    std::string data;
};

// Goes on as the only process in sight, where it can (see
// tests/support/alone.h): every scan and deletion reads the mount tables of
// all processes, which would otherwise cost a few milliseconds per input and
// change with what else runs. Call first in LLVMFuzzerInitialize.
void run_alone();

// A fresh directory under $EDCLEAN_FUZZ_TMP (else /tmp), canonical, removed
// with everything in it when the process exits normally.
std::string scratch_dir(const char *tag);

// Creates the entry below base (parents must exist); true if it is there now.
bool make(const std::string &base, const Entry &e);

// lstat says something is there.
bool exists(const std::string &path);

// The names in the directory at path, "." and ".." left out (none when it
// cannot be read).
std::vector<std::string> names_in(const std::string &path);

// True when path, resolved from cwd (which is cwd_depth levels below base),
// cannot leave base: an absolute path must start inside base, and no ".."
// may climb above it. Valid for trees whose links never point to a
// shallower place than where they stand.
bool confined(const std::string &path, const std::string &base, int cwd_depth);

// The file-system root or /usr, spelled with any number of slashes: outside
// every scratch tree, and refused by the library without a walk or removal.
bool protected_outside(const std::string &path);

// The strings of a JSON array read as the library reads requests (strict,
// up to the first NUL). Returns false when the text is not an array. *bad is
// "" when every element is a path the library takes, else the library's
// message for the first one that is not: "array elements must be strings"
// for a value of another type, "invalid json array" for a string holding an
// escaped NUL.
bool read_string_array(const char *text, std::vector<std::string> *out, std::string *bad);

// A removal request, {"junk_files":[...],"files":[...],"dirs":[...],
// "links":[...]}, read as the library reads it: the first member of each
// name, absent meaning empty; of "links", the path of each
// {"path":P,"target":T}, of "junk_files" the path of each
// {"path":P,"size":N,"sha256":H}. Returns "" when the library takes the
// request, else the library's message for it.
std::string read_remove_request(const char *text, std::vector<std::string> *files, std::vector<std::string> *dirs,
                                std::vector<std::string> *links, std::vector<std::string> *junk);

// Whether text parses as strict JSON, and the type of its root.
enum class Root { Invalid, Array, Object, Other };
Root read_root(const char *text);

// Reports an oracle violation and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const std::string &what, const unsigned char *data, size_t size);

}  // namespace edfuzz

#endif
