#include "settings/Convert.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace kadrello {

namespace {

// Splits a UTF-8 text into characters (code points); a byte that does not
// start a well-formed sequence counts as one character of its own, so that
// any text can be cut into pairs without splitting a character.
std::vector<std::string_view> splitCharacters(std::string_view text) {
    std::vector<std::string_view> chars;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t len = 1;
        if (lead >= 0xC2 && lead <= 0xDF)
            len = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            len = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            len = 4;
        if (len > 1) {
            if (i + len > text.size()) {
                len = 1;
            } else {
                for (std::size_t k = 1; k < len; ++k) {
                    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                        len = 1;
                        break;
                    }
                }
            }
        }
        chars.push_back(text.substr(i, len));
        i += len;
    }
    return chars;
}

int hexDigit(std::string_view ch) {
    if (ch.size() != 1) return -1;
    const char c = ch[0];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads characters [first, first + 2) as a hexadecimal number, the way a
// dollar-prefixed integer text is read: empty or non-hexadecimal is an error
// that quotes the text with its dollar sign.
TColor readPair(const std::vector<std::string_view> &chars, std::size_t first) {
    std::string pair;
    TColor value = 0;
    bool valid = first < chars.size();
    for (std::size_t k = first; k < first + 2 && k < chars.size(); ++k) {
        pair += chars[k];
        const int digit = hexDigit(chars[k]);
        if (digit < 0)
            valid = false;
        else
            value = value * 16 + static_cast<TColor>(digit);
    }
    if (!valid) throw ConvertError("'$" + pair + "' is not a valid integer value");
    return value;
}

}  // namespace

std::string ColorToHex(TColor color) {
    char text[7];
    std::snprintf(text, sizeof text, "%02X%02X%02X", static_cast<unsigned>(color & 0xFF),
                  static_cast<unsigned>((color >> 8) & 0xFF),
                  static_cast<unsigned>((color >> 16) & 0xFF));
    return text;
}

TColor HexToColor(std::string_view text) {
    const std::vector<std::string_view> chars = splitCharacters(text);
    const TColor red = readPair(chars, 0);
    const TColor green = readPair(chars, 2);
    const TColor blue = readPair(chars, 4);
    return red + green * 256 + blue * 65536;
}

std::int64_t RoundHalfUp(double value) {
    // Out-of-range and NaN inputs have no integer; keep the conversion defined.
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    const double whole = std::trunc(value);
    const auto result = static_cast<std::int64_t>(whole);
    return value - whole >= 0.5 ? result + 1 : result;
}

}  // namespace kadrello
