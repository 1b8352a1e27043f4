/*
 * Checks the language table given to the media library. rows() splits it on CRLF and cuts each row
 * at its first semicolon into a key and a text. The tests then check its byte form, its row count,
 * that keys are unique, the order and shape of each family of rows, and the exact texts the
 * program relies on. The family sizes below set where each family starts, and every family test
 * indexes rows from those starts. Resizing a family therefore means changing its constant and the
 * literal total of 784 together. The width test measures the newest texts with InfoFonts against
 * the layout constants.
 */
#include "media/LanguageTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/InfoHeader.h"
#include "media/MediaReport.h"

namespace kadrello {
namespace {

// hasText tells a row with a semicolon and an empty text apart from a row with no semicolon at
// all; the key-only family depends on that difference.
struct Row {
    std::string key;
    std::string text;
    bool hasText = false;
};

// Only the first semicolon splits a row. For example, "Width;폭" becomes key "Width", text "폭",
// hasText true, and "Interleaved" becomes key "Interleaved" with no text. A second semicolon stays
// in the text, where the count test reports it.
std::vector<Row> rows() {
    std::vector<std::string> lines;
    SplitText("\r\n", LanguageTable(), lines);
    std::vector<Row> out;
    for (const std::string &line : lines) {
        const std::size_t semi = line.find(';');
        if (semi == std::string::npos)
            out.push_back({line, "", false});
        else
            out.push_back({line.substr(0, semi), line.substr(semi + 1), true});
    }
    return out;
}

// Family boundaries in table order. The last family holds the field names
// and value words of the library's present reports that the older terms
// lack; five of its keys (bit depth, the two colour terms, original width
// and height) used to be rows without text, which left them in English.
constexpr std::size_t kUnits = 92, kGenres = 148, kKeyOnly = 7, kHidden = 6, kOther = 403,
                      kNewer = 128;
// Each start is the running sum of the earlier sizes: genres start at row 92, key-only rows at
// 240, hidden rows at 247, other terms at 253 and newer terms at 656, for 784 rows in all.
constexpr std::size_t kGenreStart = kUnits;
constexpr std::size_t kKeyOnlyStart = kGenreStart + kGenres;
constexpr std::size_t kHiddenStart = kKeyOnlyStart + kKeyOnly;
constexpr std::size_t kOtherStart = kHiddenStart + kHidden;
constexpr std::size_t kNewerStart = kOtherStart + kOther;
constexpr std::size_t kRows = kNewerStart + kNewer;

// Looks only at bit patterns: the lead byte gives the sequence length, and each following byte
// must have the form 10xxxxxx. For example, a lead of 0xEB shifted right by 4 is 0xE, so the
// sequence is 3 bytes long.
bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80           ? 1
                                : (c >> 5) == 0x6  ? 2
                                : (c >> 4) == 0xE  ? 3
                                : (c >> 3) == 0x1E ? 4
                                                   : 0;
        // A stray continuation byte or a lead of 0xF8 or above gives length 0 and fails. A
        // sequence that would run past the end fails too.
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

TEST(LanguageTable, IsCrLfJoinedUtf8WithNothingAfterTheLastRow) {
    const std::string_view t = LanguageTable();
    ASSERT_FALSE(t.empty());
    EXPECT_TRUE(isValidUtf8(t));
    // The last row must end without a line break. These three checks together rule out a trailing
    // CRLF, LF or CR.
    EXPECT_NE(t.substr(t.size() - 2), "\r\n");
    EXPECT_NE(t.back(), '\n');
    EXPECT_NE(t.back(), '\r');
    // Each LF must follow a CR and each CR must precede an LF, so CRLF pairs are the only line
    // breaks.
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\n') {
            ASSERT_TRUE(i > 0 && t[i - 1] == '\r') << "bare LF at byte " << i;
        }
        if (t[i] == '\r') {
            ASSERT_TRUE(i + 1 < t.size() && t[i + 1] == '\n') << "bare CR at byte " << i;
        }
    }
    // An embedded NUL would end the C text early for the library. The terminator must sit just
    // past kLanguageTableDataSize instead.
    EXPECT_EQ(t.find('\0'), std::string_view::npos);
    EXPECT_EQ(kLanguageTableData[kLanguageTableDataSize], '\0')
        << "handed to the library as a C text";
}

TEST(LanguageTable, Has784RowsWithUniqueKeysAndAtMostOneSemicolon) {
    const std::vector<Row> all = rows();
    EXPECT_EQ(all.size(), kRows);
    EXPECT_EQ(all.size(), 784u);
    std::set<std::string> keys;
    for (const Row &r : all) {
        EXPECT_FALSE(r.key.empty());
        // set::insert returns false in .second when the key is already present, which flags the
        // duplicate.
        EXPECT_TRUE(keys.insert(r.key).second) << "duplicate key " << r.key;
        EXPECT_EQ(r.text.find(';'), std::string::npos) << r.key;
    }
}

// Any byte from 0xEA to 0xED that has two bytes after it counts. For example, "비" is EB B9 84, so
// its first byte matches.
bool holdsHangul(std::string_view s) {
    // Hangul syllables (U+AC00 to U+D7A3) begin with a lead byte from EA to ED in UTF-8.
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead >= 0xEA && lead <= 0xED) return true;
    }
    return false;
}

TEST(LanguageTable, FamiliesComeInOrderWithTheirForms) {
    const std::vector<Row> all = rows();
    ASSERT_EQ(all.size(), kRows);
    // Every row in the unit family carries text, and both its key and its text begin with a space.
    for (std::size_t i = 0; i < kGenreStart; ++i) {
        EXPECT_TRUE(all[i].hasText && all[i].key.starts_with(' ') && all[i].text.starts_with(' '))
            << "unit word row " << i << ": " << all[i].key;
    }
    for (std::size_t i = 0; i < kGenres; ++i) {
        char key[16];
        // %03zu pads the index to three digits, giving Genre_000 through Genre_147; the 16-byte
        // buffer holds the 9 characters and the NUL.
        std::snprintf(key, sizeof key, "Genre_%03zu", i);
        EXPECT_EQ(all[kGenreStart + i].key, key);
        EXPECT_TRUE(all[kGenreStart + i].hasText);
    }
    // Fields the library leaves out of its report, so no text is needed.
    const std::vector<std::string> keyOnly{
        "Delay_Source", "Delay_Source_Container", "Delay_Source_Stream", "Format_Commercial",
        "Interleaved",  "InternetMediaType",      "SamplingCount"};
    // Key-only rows must have no semicolon at all, not merely an empty text.
    for (std::size_t i = 0; i < kKeyOnly; ++i) {
        EXPECT_EQ(all[kKeyOnlyStart + i].key, keyOnly[i]);
        EXPECT_FALSE(all[kKeyOnlyStart + i].hasText) << keyOnly[i];
    }
    // CompleteName's text begins with a space and the other five do not; the test pins each text
    // byte for byte.
    const std::vector<std::pair<std::string, std::string>> hidden{
        {"CompleteName", " __SKIP_TITLEX__"},
        {"Format_Settings_Mode", "__SKIP_TITLEX__"},
        {"Format_Settings_FrameMode", "__SKIP_TITLEX__"},
        {"Format_Settings_Emphasis", "__SKIP_TITLEX__"},
        {"Format_Settings_ModeExtension", "__SKIP_TITLEX__"},
        {"Format_Settings_GOP", "__SKIP_TITLEX__"}};
    for (std::size_t i = 0; i < kHidden; ++i) {
        EXPECT_EQ(all[kHiddenStart + i].key, hidden[i].first);
        EXPECT_EQ(all[kHiddenStart + i].text, hidden[i].second);
    }
    // The named keys at both ends of the other and newer families catch a row moved across a
    // family boundary, which a bare count would miss.
    EXPECT_EQ(all[kOtherStart].key, "About");
    EXPECT_EQ(all[kOtherStart + 1].key, "About_Hint");
    EXPECT_EQ(all[kNewerStart - 1].key, "CompressionRatio");
    EXPECT_EQ(all[kNewerStart - 2].key, "Your system");
    EXPECT_EQ(all[kNewerStart].key, "Default");
    EXPECT_EQ(all.back().key, "Language_mul");
    for (std::size_t i = kNewerStart; i < all.size(); ++i) {
        EXPECT_TRUE(holdsHangul(all[i].text))
            << "the newer terms are all in Korean: " << all[i].key;
    }
    // Every row from the other family to the end needs non-empty text. No key there may look like
    // a unit or genre key, and no text may hold the skip marker or the report separators listed
    // below.
    for (std::size_t i = kOtherStart; i < all.size(); ++i) {
        const Row &r = all[i];
        EXPECT_TRUE(r.hasText && !r.text.empty()) << r.key;
        EXPECT_FALSE(r.key.starts_with(' ') || r.key.starts_with("Genre_")) << r.key;
        EXPECT_EQ(r.text.find("__SKIP_TITLEX__"), std::string::npos) << r.key;
        // Texts become report names: "=" ends a name, "  : " ends a field, "-" splits section and
        // field.
        EXPECT_EQ(r.text.find('='), std::string::npos) << r.key;
        EXPECT_EQ(r.text.find("  : "), std::string::npos) << r.key;
        EXPECT_EQ(r.text.find('-'), std::string::npos) << r.key;
    }
}

TEST(LanguageTable, NewerTermsFitTheNameColumnOfTheBand) {
    // A field name wider than its column would be cut; the Korean texts are
    // chosen short enough to be read whole.
    InfoFonts fonts;
    const std::vector<Row> all = rows();
    ASSERT_EQ(all.size(), kRows);
    // The limit is the room from the name's start to the value column, less the gap between the
    // columns, measured at the report's line size.
    for (std::size_t i = kNewerStart; i < all.size(); ++i) {
        EXPECT_LE(fonts.textWidth(all[i].text, kInfoLinePoints, false),
                  kInfoValueX - kInfoColumnGap - kInfoTextX)
            << all[i].key << ": " << all[i].text;
    }
}

TEST(LanguageTable, UnitWordsAreTheStemsWithTheirForms) {
    struct Unit {
        std::string stem, forms;
        std::vector<std::string> texts;  // one per form, or one for all
    };
    const std::vector<Unit> units{
        {" audio stream", "123", {" 오디오 스트림"}},
        {" bit", "123", {" 비트"}},
        {" bps", "", {" bps"}},
        {" Bps", "", {" Bps"}},
        {" Byte", "123", {" 바이트"}},
        {" channel", "123", {" 채널"}},
        {" chapter", "123", {" 챕터"}},
        {" chapters stream", "123", {" 챕터 스트림"}},
        {" day", "123", {" 일"}},
        {" dB", "123", {" dB"}},
        {" file", "123", {" 파일"}},
        {" frame", "123", {" 프레임"}},
        {" fps", "123", {" fps"}},
        {" GB", "", {" GB"}},
        {" Gb", "", {" Gb"}},
        {" Gbps", "", {" Gbps"}},
        {" GBps", "", {" GBps"}},
        {" GHz", "", {" GHz"}},
        {" GiB", "", {" GiB"}},
        {" GibiByte", "123", {" GibiBytes"}},
        {" GiBps", "", {" GiBps"}},
        {" GigaBit", "123", {" GigaBit", " GigaBits", " GigaBits"}},
        {" GigaByte", "123", {" GigaByte", " GigaBytes", " GigaBytes"}},
        {" hour", "123", {" 시간"}},
        {" Hz", "", {" Hz"}},
        {" image stream", "123", {" 이미지 스트림"}},
        {" milisecond", "123", {" 미리초"}},
        {" minute", "123", {" 분"}},
        {" month", "123", {" 월"}},
        {" pixel", "123", {" 픽셀"}},
        {" second", "123", {" 초"}},
        {" text stream", "123", {" 텍스트 스트림"}},
        {" video frames", "123", {" 비디오 프레임"}},
        {" video stream", "123", {" 비디오 스트림"}},
        {" warppoint", "0123", {" 워프포인트 없음", " 워프포인트", " 워프포인트", " 워프포인트"}},
        {" week", "123", {" 주"}},
        {" year", "123", {" 년"}}};
    // A stem with no forms gives one row keyed by the stem itself. Otherwise each form character
    // is appended to the stem, and the row takes the single text or the text at that form's
    // position. For example, " warppoint" with "0123" gives " warppoint0" → " 워프포인트 없음", then
    // three rows with " 워프포인트". The 10 formless stems, 26 three-form stems and one four-form stem
    // add up to 92 rows.
    std::vector<std::pair<std::string, std::string>> expected;
    for (const Unit &u : units) {
        if (u.forms.empty()) expected.emplace_back(u.stem, u.texts[0]);
        for (std::size_t i = 0; i < u.forms.size(); ++i)
            expected.emplace_back(u.stem + u.forms[i],
                                  u.texts.size() == 1 ? u.texts[0] : u.texts[i]);
    }
    // If the expansion disagrees with kUnits, the row-by-row comparison would be misaligned, so
    // the test stops here.
    ASSERT_EQ(expected.size(), kUnits);
    const std::vector<Row> all = rows();
    ASSERT_GE(all.size(), kUnits);
    for (std::size_t i = 0; i < kUnits; ++i) {
        EXPECT_EQ(all[i].key, expected[i].first) << "row " << i;
        EXPECT_EQ(all[i].text, expected[i].second) << "row " << i;
    }
}

TEST(LanguageTable, GenresFollowTheExtendedListWithThreeExceptions) {
    // Texts pinned at their genre numbers, including a few spellings that must stay exactly as
    // written.
    const std::map<std::size_t, std::string> spot{{0, "Blues"},
                                                  {1, "Classic Rock"},
                                                  {7, "Hip-Hop"},
                                                  {14, "R&B"},
                                                  {29, "Jazz+Funk"},
                                                  {62, "Pop/Funk"},
                                                  {67, "Psychadelic"},
                                                  {78, "Rock & Roll"},
                                                  {92, "Progressive Rock"},
                                                  {115, "Folklore"},
                                                  {123, "A capella"},
                                                  {127, "Drum & Bass"},
                                                  {131, "Indie"},
                                                  {132, "Britpop"},
                                                  {133, "Negerpunk"},
                                                  {140, "Contemporary Christian"},
                                                  {141, "Christian Rock "},
                                                  {142, "Merengue"},
                                                  {144, "Trash Metal"},
                                                  {145, "Anime"},
                                                  {147, "Synthpop"}};
    const std::vector<Row> all = rows();
    ASSERT_EQ(all.size(), kRows);
    for (const auto &[number, name] : spot)
        EXPECT_EQ(all[kGenreStart + number].text, name) << number;
    for (std::size_t i = 0; i < kGenres; ++i) {
        const std::string &g = all[kGenreStart + i].text;
        EXPECT_FALSE(g.empty());
        // Genre 141, "Christian Rock ", is the only genre whose text may end in a space.
        if (i != 141) {
            EXPECT_NE(g.back(), ' ') << i;
        }
    }
}

TEST(LanguageTable, HoldsTheTextsTheProgramReliesOn) {
    const std::map<std::string, std::string> relied{
        {"General", "일반"},
        {"Video", "비디오"},
        {"Audio", "오디오"},
        {"Movie", "영화 이름"},
        {"Mastered_Date", "마스터 날짜"},
        {"Genre", "장르"},
        {"OriginalSourceForm", "원본 소스 폼"},
        {"Name", "이름"},
        {"Country", "국가"},
        {"LawRating", "법률 등급"},
        {"Duration", "길이"},
        {"FileSize", "파일 크기"},
        {"OverallBitRate", "총 비트레이트"},
        {"Copyright", "저작권"},
        {"EncodedBy", "인코딩"},
        {"Url", "Url"},
        {"Encoded_Application", "인코딩 프로그램"},
        {"Format", "형식"},
        {"Info", "정보"},
        {"Title", "제목"},
        {"Subject", "제목"},
        {"Format_Profile", "포맷 프로파일"},
        {"Format_Settings_RefFrames", "포맷 설정, RefFrames"},
        {"CodecID", "코덱 ID"},
        {"BitRate", "비트레이트"},
        {"Width", "폭"},
        {"Height", "높이"},
        {"DisplayAspectRatio", "화면 종횡비"},
        {"FrameRate", "프레임레이트"},
        {"ScanType", "스캔 방식"},
        {"Channel(s)", "채널"},
        {"ChannelPositions", "채널 위치"},
        {"Language", "언어"},
    };
    std::map<std::string, Row> byKey;
    // Keys were already shown to be unique, so no row is overwritten while the map is built.
    for (const Row &r : rows()) byKey[r.key] = r;
    for (const auto &[key, text] : relied) {
        const auto it = byKey.find(key);
        ASSERT_NE(it, byKey.end()) << key;
        EXPECT_TRUE(it->second.hasText) << key;
        EXPECT_EQ(it->second.text, text) << key;
    }
    // The table must hold no IMIU row at all.
    EXPECT_EQ(byKey.count("IMIU"), 0u) << "the library shows IMIU under its own name";
}

}  // namespace
}  // namespace kadrello
