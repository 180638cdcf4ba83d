/*
 * Turns bytes into base64 text and back, three bytes to four digits at a time through a 24-bit
 * value. The decoder accepts only the exact text the encoder would produce.
 */
#include "journal/base64.h"

#include <cstdint>

namespace cli {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a base64 digit, or -1.
int digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64_encode(const std::string &bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t v = 0;
        for (size_t k = 0; k < 3; k++) {
            // Without the unsigned cast, a byte of 0x80 or more could be sign-extended and
            // overwrite the bits of those before it.
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (size_t k = 0; k < 4; k++) {
            // n bytes fill n + 1 digits: the single byte "M" gives v = 0x4D0000 and "TQ==".
            out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
        }
    }
    return out;
}

std::optional<std::string> base64_decode(const std::string &text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        size_t pad = 0;
        while (pad < 2 && last && text[i + 3 - pad] == '=') pad++;
        uint32_t v = 0;
        for (size_t k = 0; k < 4; k++) {
            // Only counted padding reads as zero; any other '=' goes to digit, which gives -1, so
            // "====" is refused.
            int d = k < 4 - pad ? digit(text[i + k]) : 0;
            if (d < 0) return std::nullopt;
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        // The bits after the last whole byte must be zero, so that every
        // value has exactly one text.
        if ((pad == 1 && (v & 0xff)) || (pad == 2 && (v & 0xffff))) return std::nullopt;
        // "TQ==" has pad 2 and yields one byte, while "TR==" leaves 0x1000 in the low bits and was
        // refused above.
        for (size_t k = 0; k < 3 - pad; k++) out += static_cast<char>((v >> (16 - 8 * k)) & 0xff);
    }
    return out;
}

}  // namespace cli
