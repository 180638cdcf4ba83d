#include "json_text.h"

#include <cstdio>

namespace bench {

std::string one_path_array(std::string_view path) {
    std::string out = "[\"";
    for (unsigned char c : path) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += "\"]";
    return out;
}

namespace {

// Index just past the string that starts with the quote at i, or npos.
size_t skip_string(std::string_view t, size_t i) {
    for (i++; i < t.size(); i++) {
        if (t[i] == '\\') {
            i++;
        } else if (t[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string_view member_array(std::string_view doc, std::string_view key) {
    // The document is compact and its members are strings, arrays of strings
    // and one integer, so a key is a string followed by ':' at depth 1.
    int depth = 0;
    for (size_t i = 0; i < doc.size();) {
        char c = doc[i];
        if (c == '"') {
            size_t end = skip_string(doc, i);
            if (end == std::string_view::npos) return {};
            bool is_key = depth == 1 && end < doc.size() && doc[end] == ':' && doc.substr(i + 1, end - i - 2) == key;
            i = end;
            if (!is_key || i + 1 >= doc.size() || doc[i + 1] != '[') continue;
            size_t start = i + 1;
            for (size_t j = start + 1; j < doc.size();) {
                if (doc[j] == '"') {
                    j = skip_string(doc, j);
                    if (j == std::string_view::npos) return {};
                } else if (doc[j] == ']') {
                    return doc.substr(start, j + 1 - start);
                } else {
                    j++;
                }
            }
            return {};
        }
        if (c == '{' || c == '[') depth++;
        if (c == '}' || c == ']') depth--;
        i++;
    }
    return {};
}

}  // namespace bench
