// The two bits of JSON text the benchmark driver handles without a parser:
// a root path written as a one-element array, and the "empty_dirs" or
// "zero_files" array cut out of a result document.
#ifndef EDCLEAN_BENCH_JSON_TEXT_H
#define EDCLEAN_BENCH_JSON_TEXT_H

#include <string>
#include <string_view>

namespace bench {

// ["path"], with the path escaped as a JSON string.
std::string one_path_array(std::string_view path);

// The text of the array that is the value of member key ("empty_dirs" or
// "zero_files") of the document, brackets included; empty when the document
// has no such member.
std::string_view member_array(std::string_view doc, std::string_view key);

}  // namespace bench

#endif
