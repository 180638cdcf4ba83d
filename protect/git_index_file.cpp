#include "protect/git_index_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/fd.h"

namespace edp {

namespace {

uint32_t be32(const unsigned char *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The whole file; nullopt when it cannot be read, "" when it is missing.
std::optional<std::string> file_bytes(const std::string &file) {
    ed::Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.ok()) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string data(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = read(fd.get(), data.data() + got, data.size() - got);
        if (n <= 0) return std::nullopt;
        got += static_cast<size_t>(n);
    }
    return data;
}

// The offset-to-remove of a version 4 entry (git's varint: seven bits a
// byte, each continuation adding one); false past the end.
bool varint(const unsigned char *&p, const unsigned char *end, size_t *out) {
    if (p >= end) return false;
    size_t v = *p & 0x7f;
    while (*p++ & 0x80) {
        if (p >= end || v > (SIZE_MAX >> 8)) return false;
        v = ((v + 1) << 7) | (*p & 0x7f);
    }
    *out = v;
    return true;
}

}  // namespace

bool IndexNames::lists(const std::string &path) const {
    auto less = [this](uint32_t start, const std::string &p) {
        return std::strcmp(arena_.c_str() + start, p.c_str()) < 0;
    };
    auto it = std::lower_bound(starts_.begin(), starts_.end(), path, less);
    return it != starts_.end() && path == arena_.c_str() + *it;
}

std::optional<IndexNames> read_index_file(const std::string &file) {
    std::optional<std::string> data = file_bytes(file);
    if (!data) return std::nullopt;
    IndexNames out;
    if (data->empty()) return out;
    const auto *p = reinterpret_cast<const unsigned char *>(data->data());
    const unsigned char *end = p + data->size();
    // A header, the entries, extensions, and a checksum of at least 20 bytes.
    if (data->size() < 12 + 20 || std::memcmp(p, "DIRC", 4) != 0) return std::nullopt;
    const uint32_t version = be32(p + 4), count = be32(p + 8);
    if (version < 2 || version > 4) return std::nullopt;
    end -= 20;
    p += 12;
    constexpr size_t kFixed = 62;  // times, ids, mode, size, object name (SHA-1), flags
    std::string name;
    for (uint32_t i = 0; i < count; i++) {
        const unsigned char *entry = p;
        if (end - p < static_cast<long>(kFixed)) return std::nullopt;
        const unsigned flags = (unsigned{p[60]} << 8) | p[61];
        p += kFixed;
        if (flags & 0x4000) {  // extended flags (version 3 and later)
            if (version < 3 || end - p < 2) return std::nullopt;
            p += 2;
        }
        if (version == 4) {
            size_t drop = 0;
            if (!varint(p, end, &drop) || drop > name.size()) return std::nullopt;
            name.resize(name.size() - drop);
        } else {
            name.clear();
        }
        const auto *nul = static_cast<const unsigned char *>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
        if (!nul) return std::nullopt;
        name.append(reinterpret_cast<const char *>(p), static_cast<size_t>(nul - p));
        p = nul + 1;
        // Versions 2 and 3 pad each entry with NULs to a multiple of eight.
        if (version < 4) {
            size_t len = static_cast<size_t>(p - entry);
            p = entry + ((len + 7) & ~size_t{7});
            if (p > end) return std::nullopt;
        }
        if (out.arena_.size() > UINT32_MAX - name.size() - 1) return std::nullopt;
        out.starts_.push_back(static_cast<uint32_t>(out.arena_.size()));
        out.arena_.append(name);
        out.arena_.push_back('\0');
    }
    // An index whose entries lie in a shared file ("link") lists only its
    // changes here.
    for (const unsigned char *x = p; end - x >= 8;) {
        if (std::memcmp(x, "link", 4) == 0) return std::nullopt;
        const uint32_t size = be32(x + 4);
        if (static_cast<size_t>(end - x - 8) < size) return std::nullopt;
        x += 8 + size;
    }
    // git keeps the entries in byte order of their names; a file that does
    // not is put in order rather than misread.
    const char *a = out.arena_.c_str();
    auto before = [a](uint32_t l, uint32_t r) { return std::strcmp(a + l, a + r) < 0; };
    if (!std::is_sorted(out.starts_.begin(), out.starts_.end(), before))
        std::sort(out.starts_.begin(), out.starts_.end(), before);
    return out;
}

}  // namespace edp
