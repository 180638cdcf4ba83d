// Base64 (RFC 4648, standard alphabet, with padding) for the binary values
// the journal keeps in JSON strings.
#ifndef EDCLEAN_CLI_BASE64_H
#define EDCLEAN_CLI_BASE64_H

#include <optional>
#include <string>

namespace cli {

std::string base64_encode(const std::string &bytes);

// nullopt for anything base64_encode cannot have written: a length that is
// not a multiple of 4, a byte outside the alphabet, misplaced padding, or
// padding bits that are not zero.
std::optional<std::string> base64_decode(const std::string &text);

}  // namespace cli

#endif
