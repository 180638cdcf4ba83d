// How a name is shown to a person: on one line, and unable to hide, reorder
// or fake what is around it.
#ifndef EDCLEAN_CLI_ESCAPE_H
#define EDCLEAN_CLI_ESCAPE_H

#include <string>

namespace cli {

// The path unchanged when it is plain. Otherwise quoted, with C-style
// escapes for control characters (\n, \t, \x1b), quotes and backslashes,
// \uXXXX for C1 controls and the invisible format characters (zero-width
// and bidirectional ones, line and paragraph separators), and \xNN for
// bytes that are not valid UTF-8. A path is plain when it is not empty,
// needs none of these escapes, and neither begins nor ends with a blank nor
// begins with a quote.
std::string shown(const std::string &path);

}  // namespace cli

#endif
