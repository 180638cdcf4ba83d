#include "ui/escape.h"

#include <cstdio>

namespace cli {

namespace {

// The code point of the UTF-8 sequence at s[i], with its length in *len;
// -1 (and *len 1) when the bytes there are not valid UTF-8.
long decode(const std::string &s, size_t i, size_t *len) {
    const auto *b = reinterpret_cast<const unsigned char *>(s.data());
    size_t n = s.size();
    *len = 1;
    unsigned char c = b[i];
    if (c < 0x80) return c;
    size_t need = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    if (need == 0 || c > 0xf4 || i + need >= n) return -1;
    long cp = c & (0x3f >> need);
    for (size_t k = 1; k <= need; k++) {
        if ((b[i + k] & 0xc0) != 0x80) return -1;
        cp = (cp << 6) | (b[i + k] & 0x3f);
    }
    static const long kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[need] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return -1;
    *len = need + 1;
    return cp;
}

// Characters that are invisible or change how the text around them shows.
bool invisible(long cp) {
    return (cp >= 0x80 && cp <= 0x9f) || (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x202a && cp <= 0x202e) ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029 || cp == 0x061c || cp == 0xfeff;
}

// The escape for the character at s[i] (of *len bytes), or "" when it
// stands for itself.
std::string escape_at(const std::string &s, size_t i, size_t *len) {
    long cp = decode(s, i, len);
    char buf[16] = "";
    if (cp < 0) {
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
    } else if (cp == '\n') {
        return "\\n";
    } else if (cp == '\t') {
        return "\\t";
    } else if (cp == '\r') {
        return "\\r";
    } else if (cp < 0x20 || cp == 0x7f) {
        std::snprintf(buf, sizeof buf, "\\x%02lx", cp);
    } else if (invisible(cp)) {
        std::snprintf(buf, sizeof buf, "\\u%04lx", cp);
    }
    return buf;
}

bool plain(const std::string &path) {
    if (path.empty() || path.front() == ' ' || path.back() == ' ' || path.front() == '"') return false;
    for (size_t i = 0, len = 0; i < path.size(); i += len) {
        if (!escape_at(path, i, &len).empty()) return false;
    }
    return true;
}

}  // namespace

std::string shown(const std::string &path) {
    if (plain(path)) return path;
    std::string out = "\"";
    for (size_t i = 0, len = 0; i < path.size(); i += len) {
        std::string e = escape_at(path, i, &len);
        if (e.empty() && (path[i] == '"' || path[i] == '\\')) e = std::string("\\") + path[i];
        out += e.empty() ? path.substr(i, len) : e;
    }
    return out + "\"";
}

}  // namespace cli
