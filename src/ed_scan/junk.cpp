#include "ed_scan/junk.h"

#include <cstring>

#include "common/utf8.h"

namespace {

bool starts(const unsigned char *data, size_t len, const unsigned char *magic, size_t n) {
    return len >= n && std::memcmp(data, magic, n) == 0;
}

// The Finder's store: a big-endian 1, then "Bud1".
bool ds_store(const unsigned char *d, size_t len) {
    static const unsigned char kMagic[] = {0, 0, 0, 1, 'B', 'u', 'd', '1'};
    return starts(d, len, kMagic, sizeof kMagic);
}

// A compound file (OLE2) header.
bool compound_file(const unsigned char *d, size_t len) {
    static const unsigned char kMagic[] = {0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1};
    return starts(d, len, kMagic, sizeof kMagic);
}

// AppleDouble version 2: magic 0x00051607, version 0x00020000.
bool apple_double(const unsigned char *d, size_t len) {
    static const unsigned char kMagic[] = {0, 5, 0x16, 7, 0, 2, 0, 0};
    return starts(d, len, kMagic, sizeof kMagic);
}

// A control character other than tab, line feed and carriage return.
bool is_control(unsigned c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f; }

// Text: well-formed UTF-8 without control characters (a byte-order mark
// allowed), or UTF-16LE after its byte-order mark, no unit a control one.
bool text(const unsigned char *d, size_t len) {
    if (len >= 2 && d[0] == 0xff && d[1] == 0xfe) {
        if (len % 2 != 0) return false;
        for (size_t i = 2; i < len; i += 2) {
            if (d[i + 1] == 0 && is_control(d[i])) return false;
        }
        return true;
    }
    for (size_t i = 0; i < len; i++) {
        if (is_control(d[i])) return false;
    }
    return ed::utf8_valid(reinterpret_cast<const char *>(d), len);
}

// A desktop entry: text whose every line is blank, a comment ('#'), a group
// header ("[...]") or a key=value, with at least one group.
bool desktop_entry(const unsigned char *d, size_t len) {
    if (!text(d, len) || (len >= 2 && d[0] == 0xff)) return false;
    bool group = false;
    for (size_t at = 0; at < len;) {
        size_t end = at;
        while (end < len && d[end] != '\n') end++;
        size_t b = at, e = end;
        while (b < e && (d[b] == ' ' || d[b] == '\t' || d[b] == '\r')) b++;
        while (e > b && (d[e - 1] == ' ' || d[e - 1] == '\t' || d[e - 1] == '\r')) e--;
        if (b < e && d[b] != '#') {
            if (d[b] == '[') {
                if (d[e - 1] != ']') return false;
                group = true;
            } else if (!group || !std::memchr(d + b, '=', e - b)) {
                return false;
            }
        }
        at = end + 1;
    }
    return group;
}

constexpr ed::JunkKind kKinds[] = {
    {".DS_Store", false, ds_store}, {"Thumbs.db", false, compound_file},  {"desktop.ini", false, text},
    {"._", true, apple_double},     {".directory", false, desktop_entry},
};

}  // namespace

namespace ed {

const JunkKind *junk_kind_of(const char *name) {
    for (const JunkKind &k : kKinds) {
        if (k.prefix) {
            size_t n = std::strlen(k.name);
            if (std::strncmp(name, k.name, n) == 0 && name[n] != '\0') return &k;
        } else if (std::strcmp(name, k.name) == 0) {
            return &k;
        }
    }
    return nullptr;
}

}  // namespace ed
