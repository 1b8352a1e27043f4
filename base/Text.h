#pragma once
// Small text helpers on bytes, shared by the engine and the program: ASCII
// case folding, hexadecimal digits and UTF-8 sequences. None of them looks at
// the locale: names, colours and file names are compared and cut the same
// way whatever the process's LC_CTYPE says.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kadrello {

// `c` with A-Z turned to a-z; every other byte, UTF-8 ones included, as it is.
char asciiLower(char c);

// `text` with asciiLower applied to each byte.
std::string asciiLowered(std::string_view text);

// Whole-text comparison that ignores the case of the ASCII letters only;
// every other byte (Korean text included) must match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The value of one hexadecimal digit (0-9, a-f, A-F), -1 for any other byte.
int hexDigitValue(char c);

// True for the bytes that continue a UTF-8 sequence (10xxxxxx): never the
// first byte of a character.
bool isUtf8Continuation(char c);

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at byte
// `at` of `text`: shortest form, no surrogates, at most U+10FFFF. 0 when
// the byte there starts none (or `at` is past the end).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// The code point of the well-formed sequence of `length` bytes at `at`
// (a length utf8SequenceLength gave).
char32_t utf8CodePoint(std::string_view text, std::size_t at, std::size_t length);

// `text` cut into characters: each well-formed sequence is one, and each byte
// that starts none is one of its own, so that any text is cut without
// splitting a character and the pieces join to the text again.
std::vector<std::string_view> splitUtf8Characters(std::string_view text);

// `text` as code points; a byte that starts no well-formed sequence stands
// for `substitute` (U+FFFD by default).
std::u32string utf8CodePoints(std::string_view text, char32_t substitute = 0xFFFD);

// `text` as UTF-8 that a reader shows: every well-formed sequence as it is,
// each byte that starts none as U+FFFD (the replacement character), as the
// window shows a file name that is not UTF-8 (QFile::decodeName).
std::string utf8Shown(std::string_view text);

// The largest cut at or before byte `cut` (at most text.size()) that does
// not fall inside a character: the first byte of the character cut, so that
// text.substr(0, result) holds whole characters.
std::size_t utf8CutBefore(std::string_view text, std::size_t cut);

}  // namespace kadrello
