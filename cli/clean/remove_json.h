// The removal's exchange with the library: the request edclean_remove
// takes and the outcome of each path in the document it returns.
#ifndef EDCLEAN_CLI_CLEAN_REMOVE_JSON_H
#define EDCLEAN_CLI_CLEAN_REMOVE_JSON_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base.h"

namespace cli {

// The outcome of one path in the document edclean_remove returns.
struct RemoveResult {
    bool removed = false;
    std::string code;           // when refused: the library's stable code
    std::string message;        // when refused: its message
    uint64_t dev = 0, ino = 0;  // when removed: the entry the library removed
};

// The request edclean_remove takes for these files and directories;
// nullopt when a path is not valid UTF-8; std::bad_alloc when memory lacked.
std::optional<std::string> remove_request(const Paths &files, const Paths &dirs);

// The results of an edclean_remove document for the paths sent, matched by
// path, in the order sent (files, then dirs); nullopt when one has no result
// that can be read; std::bad_alloc when memory lacked to read them.
std::optional<std::vector<RemoveResult>> read_results(const std::string &doc, const Paths &files, const Paths &dirs);

}  // namespace cli

#endif
