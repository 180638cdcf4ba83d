// JSON text as the program writes it, always with yyjson so that any name
// (quotes, backslashes, newlines, non-ASCII) travels unchanged: the writer's
// rule, one document on one line, and a list of paths as an array.
#ifndef EDCLEAN_CLI_JSON_TEXT_H
#define EDCLEAN_CLI_JSON_TEXT_H

#include <optional>
#include <string>

#include "base.h"

struct yyjson_mut_doc;

namespace cli {

// The document written compactly, on one line; nullopt when the writer
// refuses it (a string that is not valid UTF-8); std::bad_alloc when memory
// lacked.
std::optional<std::string> write_compact(yyjson_mut_doc *doc);

// True when s can travel as a JSON string (it is valid UTF-8).
bool json_writable(const std::string &s);

// A JSON array of the given strings. nullopt when one of them cannot be
// written (it is not valid UTF-8); *unwritable then names the first such string.
// std::bad_alloc when memory lacked.
std::optional<std::string> json_array(const Paths &paths, std::string *unwritable = nullptr);

}  // namespace cli

#endif
