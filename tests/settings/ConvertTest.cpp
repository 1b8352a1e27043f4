/*
 * Checks the colour and rounding helpers. TColor keeps red in its lowest byte, green in the next
 * and blue in the third, while the hex text is written red first. HexToColor reads two-character
 * pairs and throws ConvertError naming the first pair it cannot read. RoundHalfUp maps a double
 * onto a 64-bit integer, saturating at both ends and giving 0 for NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "settings/Convert.h"

namespace kadrello {
namespace {

TEST(ColorToHex, WritesRedGreenBlueAsUpperCasePairs) {
    const struct {
        TColor color;
        const char *hex;
    } cases[] = {
        {clBlack, "000000"},  {clWhite, "FFFFFF"},
        {clGray, "808080"},   {0x0000FF, "FF0000"},    // pure red lives in the lowest byte
        {0x00FF00, "00FF00"}, {0xFF0000, "0000FF"},    // blue in the third byte
        {0x0080FF, "FF8000"},                          // orange
        {0x0A0B0C, "0C0B0A"}, {0xFF123456, "563412"},  // the top byte is dropped
    };
    for (const auto &c : cases) EXPECT_EQ(ColorToHex(c.color), c.hex) << std::hex << c.color;
}

TEST(HexToColor, ReadsPairsRedFirstInEitherCase) {
    const struct {
        const char *text;
        TColor color;
    } cases[] = {
        {"000000", clBlack},    {"FFFFFF", clWhite},     {"808080", clGray},
        {"FF0000", 0x0000FF},   {"ff8000", 0x0080FF},    {"Ff8000", 0x0080FF},
        {"0C0B0A", 0x0A0B0C},   {"123456789", 0x563412},  // characters after the sixth are ignored
        {"123456zz", 0x563412}, {"12345", 0x053412},  // five characters: blue from the fifth alone
        {"1234f", 0x0F3412},
    };
    for (const auto &c : cases) EXPECT_EQ(HexToColor(c.text), c.color) << c.text;
}

TEST(HexToColor, RoundTripsEveryChannelValue) {
    for (TColor v = 0; v < 256; ++v) {
        // Each channel differs: red is v, green is 255 - v, blue is 7v mod 256; for v = 3 that is
        // 0x15FC03, written "03FC15".
        const TColor color = v | ((255 - v) << 8) | (((v * 7) & 0xFF) << 16);
        EXPECT_EQ(HexToColor(ColorToHex(color)), color) << v;
    }
}

TEST(HexToColor, NamesTheFailingPairWithADollarSign) {
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"", "'$' is not a valid integer value"},
        {"f", "'$' is not a valid integer value"},  // green pair empty
        {"ff", "'$' is not a valid integer value"},
        {"abc", "'$' is not a valid integer value"},  // blue pair empty
        {"abcd", "'$' is not a valid integer value"},
        {"zz0000", "'$zz' is not a valid integer value"},
        {"0g0000", "'$0g' is not a valid integer value"},
        {"00 000", "'$ 0' is not a valid integer value"},
        {"0000-1", "'$-1' is not a valid integer value"},
        {"00x1ff", "'$x1' is not a valid integer value"},
        {"zzx1ff", "'$zz' is not a valid integer value"},  // the first failing pair
        {"1234g", "'$g' is not a valid integer value"},
        {"굴림체", "'$굴림' is not a valid integer value"},  // pairs are characters, not bytes
        {"00굴림체", "'$굴림' is not a valid integer value"},
    };
    // The message quotes '$' followed by the failing pair, which is empty when the text runs out.
    // For example, "abc" reads red "ab" and a one-character green "c", then fails on the empty
    // blue pair.
    for (const auto &c : cases) {
        try {
            HexToColor(c.text);
            ADD_FAILURE() << "no error for '" << c.text << "'";
        } catch (const ConvertError &e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

TEST(RoundHalfUp, RoundsHalvesAwayFromTheWholePartOnlyUpward) {
    const struct {
        double value;
        std::int64_t result;
    } cases[] = {
        {0.0, 0},
        {1.0, 1},
        {2.4, 2},
        {2.5, 3},
        {2.5000001, 3},
        {2.4999999, 2},
        {2.7, 3},
        {-0.4, 0},
        {-2.5, -2},
        {-2.7, -2},
        {-3.0, -3},
        {1920.0, 1920},
        {399.5, 400},
        {4294967296.5, 4294967297},
        {-4294967296.5, -4294967296},
    };
    for (const auto &c : cases) EXPECT_EQ(RoundHalfUp(c.value), c.result) << c.value;
}

TEST(RoundHalfUp, StaysDefinedOutsideTheIntegerRange) {
    // Values beyond the int64 range clamp to its ends instead of overflowing.
    EXPECT_EQ(RoundHalfUp(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(RoundHalfUp(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(RoundHalfUp(std::nan("")), 0);
}

}  // namespace
}  // namespace kadrello
