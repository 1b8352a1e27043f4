#include "base/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kadrello {
namespace {

TEST(AsciiCase, FoldsOnlyTheAsciiLetters) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"Bit rate", "bit RATE", true},
        {"SkipBlank", "skipblank", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"a-b", "a_b", false},
        // '@' and '`' sit next to 'A' and 'a'; '[' next to 'Z'.
        {"@", "`", false},
        {"[", "{", false},
        // Bytes above 0x7F match only exactly: Latin-1 and UTF-8 letters are
        // not folded.
        {"\xC9", "\xE9", false},
        {"비디오-Format", "비디오-format", true},
        {"Ä", "ä", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(equalsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
    EXPECT_EQ(asciiLowered("AIColor-Ä-Z@["), "aicolor-Ä-z@[");
}

TEST(HexDigits, EveryByteHasItsValueOrNone) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        int expected = -1;
        if (b >= '0' && b <= '9') expected = b - '0';
        if (b >= 'a' && b <= 'f') expected = b - 'a' + 10;
        if (b >= 'A' && b <= 'F') expected = b - 'A' + 10;
        EXPECT_EQ(hexDigitValue(c), expected) << "byte " << b;
    }
}

TEST(Utf8, SequenceLengthsFollowTheWellFormedTable) {
    struct Case {
        std::string text;
        std::size_t length;
    };
    const Case cases[] = {
        {"a", 1},
        {"\x7F", 1},
        {"\xC3\xA9", 2},          // é
        {"\xC2\x80", 2},          // the first two-byte character
        {"\xC1\xBF", 0},          // overlong form of U+007F
        {"\xC3", 0},              // cut short
        {"\xC3\x61", 0},          // not continued ("a")
        {"\xEA\xB0\x80", 3},      // 가
        {"\xE0\x9F\xBF", 0},      // overlong three-byte form
        {"\xE0\xA0\x80", 3},      // U+0800
        {"\xED\xA0\x80", 0},      // a surrogate
        {"\xED\x9F\xBF", 3},      // U+D7FF
        {"\xEF\xBF\xBD", 3},      // U+FFFD
        {"\xF0\x8F\xBF\xBF", 0},  // overlong four-byte form
        {"\xF0\x9F\x8E\xAC", 4},  // 🎬
        {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
        {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"\x80", 0},  // a lone continuation byte
        {"\xFF", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(utf8SequenceLength(c.text, 0), c.length) << ::testing::PrintToString(c.text);
    EXPECT_EQ(utf8SequenceLength("ab", 2), 0u);
}

TEST(Utf8, CodePointsOfWellFormedTextAndSubstitutesForTheRest) {
    EXPECT_EQ(utf8CodePoints("a\xC3\xA9\xEA\xB0\x80\xF0\x9F\x8E\xAC"),
              (std::u32string{U'a', U'\u00E9', U'\uAC00', U'\U0001F3AC'}));
    // Each byte that starts no sequence is one substitute: a cut character
    // gives one per byte, and the text after it is read again.
    EXPECT_EQ(utf8CodePoints("\xEA\xB0\x62\x80\xED\xA0\x80"),
              (std::u32string{0xFFFD, 0xFFFD, U'b', 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(utf8CodePoints("\xFF", U'?'), U"?");
    EXPECT_EQ(utf8CodePoints(""), U"");
}

TEST(Utf8, ShownTextReplacesWhatIsNotUtf8) {
    // "영화.mp4" in CP949 bytes, then in UTF-8. Bytes that happen to form a
    // UTF-8 character (C8 AD) show as that character, as the window shows them.
    EXPECT_EQ(utf8Shown("/v/\xBF\xB5\xC8\xAD.mp4"), "/v/\uFFFD\uFFFD\u022D.mp4");
    EXPECT_EQ(utf8Shown("/v/영화.mp4"), "/v/영화.mp4");
    EXPECT_EQ(utf8Shown("caf\xE9"), "caf\uFFFD");
    EXPECT_EQ(utf8Shown(""), "");
}

TEST(Utf8, SplitsIntoCharactersThatJoinToTheText) {
    const std::string text = "$\xEA\xB0\x80\x31\xC3\x80\x80\xE0\x80\x80z";
    const std::vector<std::string_view> chars = splitUtf8Characters(text);
    const std::vector<std::string_view> expected = {
        "$", "\xEA\xB0\x80", "1", "\xC3\x80", "\x80", "\xE0", "\x80", "\x80", "z"};
    EXPECT_EQ(chars, expected);
    std::string joined;
    for (std::string_view c : chars) joined += c;
    EXPECT_EQ(joined, text);
}

TEST(Utf8, CutsFallBeforeTheCharacterCut) {
    const std::string text = "ab\xEA\xB0\x80\x63";  // a b 가 c
    struct Case {
        std::size_t cut, expected;
    };
    const Case cases[] = {{0, 0}, {2, 2}, {3, 2}, {4, 2}, {5, 5}, {6, 6}, {99, 6}};
    for (const Case &c : cases) EXPECT_EQ(utf8CutBefore(text, c.cut), c.expected) << c.cut;
    EXPECT_EQ(utf8CutBefore("\x80\x80", 1), 0u);
}

}  // namespace
}  // namespace kadrello
