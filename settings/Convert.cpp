#include "settings/Convert.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "base/Text.h"

namespace kadrello {

namespace {

int hexDigit(std::string_view ch) { return ch.size() == 1 ? hexDigitValue(ch[0]) : -1; }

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
    const std::vector<std::string_view> chars = splitUtf8Characters(text);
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
