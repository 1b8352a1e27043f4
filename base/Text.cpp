/*
 * Byte-level helpers that fold ASCII case, read hex digits and walk UTF-8 without consulting the
 * locale. utf8SequenceLength is the validator the other UTF-8 walkers build on.
 * splitUtf8Characters, utf8CodePoints and utf8Shown each step with it, turn a rejected byte into
 * one piece (a one-byte slice, the substitute or U+FFFD) and move on one byte, so malformed input
 * never stalls them. utf8CodePoint checks nothing and needs a length utf8SequenceLength returned.
 */
#include "base/Text.h"

#include <algorithm>

namespace kadrello {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = asciiLower(c);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Folding keeps one byte per byte, so texts of different lengths can never match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The range of the second byte: narrower after E0 (no overlong forms),
    // ED (no surrogates), F0 (no overlong forms) and F4 (nothing past U+10FFFF).
    unsigned char low = 0x80, high = 0xBF;
    // Bytes 80-BF (continuation bytes), C0, C1 and F5-FF fall to the refusal below; C0 and C1
    // would only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is checked before byte(1) is read, since byte() does no bounds check. Example: E0
    // 80 80 fails here, 0x80 being below the 0xA0 floor set for E0.
    if (at + length > text.size() || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (!isUtf8Continuation(text[at + k])) return 0;
    return length;
}

char32_t utf8CodePoint(std::string_view text, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length <= 1) return lead;
    // Keeps the lead's payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return cp;
}

std::vector<std::string_view> splitUtf8Characters(std::string_view text) {
    std::vector<std::string_view> chars;
    for (std::size_t i = 0; i < text.size();) {
        // max turns a rejected byte into a piece of its own, so the loop always advances.
        const std::size_t length = std::max<std::size_t>(1, utf8SequenceLength(text, i));
        chars.push_back(text.substr(i, length));
        i += length;
    }
    return chars;
}

std::u32string utf8CodePoints(std::string_view text, char32_t substitute) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            out.push_back(substitute);
            // Only one byte is skipped, so a good sequence right after a bad byte still decodes:
            // C3 41 gives the substitute, then 'A'.
            ++i;
        } else {
            out.push_back(utf8CodePoint(text, i, length));
            i += length;
        }
    }
    return out;
}

std::string utf8Shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::size_t utf8CutBefore(std::string_view text, std::size_t cut) {
    if (cut >= text.size()) return text.size();
    while (cut > 0 && isUtf8Continuation(text[cut])) --cut;
    return cut;
}

}  // namespace kadrello
