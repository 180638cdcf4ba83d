// The JSON that edclean exchanges with the library, always built and read
// with yyjson so that any name (quotes, backslashes, newlines, non-ASCII)
// travels unchanged.
#ifndef EDCLEAN_CLI_JSON_IO_H
#define EDCLEAN_CLI_JSON_IO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base.h"
#include "findings.h"

struct yyjson_mut_doc;

namespace cli {

// The document written compactly, on one line; nullopt when the writer
// refuses it (a string that is not valid UTF-8).
std::optional<std::string> write_compact(yyjson_mut_doc *doc);

// True when s can travel as a JSON string (it is valid UTF-8).
bool json_writable(const std::string &s);

// A JSON array of the given strings. nullopt when one of them cannot be
// written (it is not valid UTF-8); *unwritable then names the first such string.
std::optional<std::string> json_array(const Paths &paths, std::string *unwritable = nullptr);

// What the program asks the library to scan.
struct ScanRequest {
    Paths roots;  // canonical
    bool hidden = false;
    bool zero_files = true;
    Paths excludes;  // glob patterns
    bool one_file_system = false;
    bool cascade = false;  // a directory of listed files counts as empty
    // Not sent to the library: the threads that warm the caches while it
    // scans (-1: the default, 0: none).
    int prefetch_threads = -1;
};

// The scan options object for a request (directories that cannot be read
// and entries left out are always reported). nullopt when a pattern is not
// valid UTF-8; *unwritable then names it.
std::optional<std::string> scan_options(const ScanRequest &r, std::string *unwritable = nullptr);

// The outcome of one path in the document edclean_remove returns.
struct RemoveResult {
    bool removed = false;
    std::string code;           // when refused: the library's stable code
    std::string message;        // when refused: its message
    uint64_t dev = 0, ino = 0;  // when removed: the entry the library removed
};

// The request edclean_remove takes for these files and directories;
// nullopt when a path is not valid UTF-8.
std::optional<std::string> remove_request(const Paths &files, const Paths &dirs);

// The results of an edclean_remove document for the paths sent, matched by
// path, in the order sent (files, then dirs); nullopt when one has no result
// that can be read.
std::optional<std::vector<RemoveResult>> read_results(const std::string &doc, const Paths &files, const Paths &dirs);

// The result document with its path lists ("empty_dirs", "zero_files" and,
// when present, "unreadable_dirs") replaced by those of f, every other
// member as it was; nullopt when it cannot be rebuilt.
std::optional<std::string> with_lists(const std::string &doc, const Findings &f);

}  // namespace cli

#endif
