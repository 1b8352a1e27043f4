#pragma once
// Colour and number conversions of the settings.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "settings/JobSettings.h"

namespace kadrello {

// Error raised by HexToColor: "'$xx' is not a valid integer value".
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "RRGGBB", upper case; the top byte is dropped.
std::string ColorToHex(TColor color);
// Reads "RRGGBB" (either case); characters after the sixth are ignored.
// Throws ConvertError for a pair that is empty or not hexadecimal.
TColor HexToColor(std::string_view text);
// Whole part toward zero, plus one when the fraction is 0.5 or more.
std::int64_t RoundHalfUp(double value);

}  // namespace kadrello
