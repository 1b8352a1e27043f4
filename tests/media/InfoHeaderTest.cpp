/*
 * Tests the info band added below a contact sheet, from laying out a media report through painting
 * pixels to rewriting the JPEG file. layoutInfoBand turns report entries of the form
 * "section-field=value" into positioned text commands and a band height. The width function it is
 * given decides where texts are cut, wrapped or moved under their field names, and sets how many
 * lines fit under the height bound. paintInfoBand grows an RGB picture by the band and draws the
 * commands with a real face. drawInfoBand does the same on a JPEG file: it keeps whole 8-row block
 * rows of a quality-90 sheet, refuses results over 65500 rows, and leaves the old file unchanged
 * on any failure.
 */
#include "media/InfoHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "SheetFiles.h"
#include "tests/support/FileSizeLimit.h"

namespace kadrello {
namespace {

using namespace kadrello::testing;
namespace fs = std::filesystem;

// The simple lists as the job object fills them.
const std::vector<std::string> kSimpleGeneral{
    "콘텐츠 이름",          "콘텐츠 제작날짜", "콘텐츠 장르",     "콘텐츠 제작업체",
    "콘텐츠 제작국가",      "콘텐츠 등급",     "콘텐츠 재생시간", "콘텐츠 크기",
    "콘텐츠 비트레이트",    "저작권 보유업체", "인코딩업체 이름", "인코딩업체 URL",
    "인코딩 프로그램 이름", "콘텐츠 형식",     "DB정보 URL"};
// The simple lists hold the fields shown when a section is set to 1; a field name must equal an
// entry as a whole, with only Latin case ignored.
const std::vector<std::string> kSimpleVideo{
    "형식/정보", "포맷 프로파일", "포맷 설정, RefFrames", "코덱 ID",      "비트레이트",
    "폭",        "높이",          "화면 종횡비",          "프레임레이트", "스캔 방식"};
const std::vector<std::string> kSimpleAudio{"형식/정보", "비트레이트", "채널", "채널 위치", "언어"};

// Each string becomes one report entry in the given order; the layout keeps that order.
MediaReport reportOf(const std::vector<std::string> &entries) {
    MediaReport report;
    for (const std::string &entry : entries) report.append(entry);
    return report;
}

InfoTextCommand title(const std::string &text, int y) { return {text, 20, y, 12, true}; }
InfoTextCommand field(const std::string &text, int y) { return {text, 20, y, 9, false}; }
InfoTextCommand value(const std::string &text, int y) { return {": " + text, 220, y, 9, false}; }

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "가" is three bytes and one
// character, so every fake width is per character and not per byte.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A stand-in face: every character of a line 10 pixels wide, of a title 16.
int fakeWidth(std::string_view text, int points, bool bold) {
    // Widths are per character whatever its script, so a Hangul syllable, an emoji and a Latin
    // letter each take 10 pixels; the EXPECT catches layout code asking for a size other than the
    // two the band uses.
    const int each = bold ? 16 : 10;
    EXPECT_EQ(points, bold ? 12 : 9) << "titles are 12 points bold, lines 9 points regular";
    return each * static_cast<int>(characters(text));
}

// Lays a report out in a band wide enough for every text of the cases below
// (at 5 pixels a character nothing there needs cutting).
InfoBandLayout layoutUncut(const MediaReport &report, int general, int video, int audio) {
    // At 5 pixels a character in a 4000-pixel band every text fits, and 4000 keeps the layout in
    // its wide form, so these cases test placement alone.
    return layoutInfoBand(
        report, kSimpleGeneral, kSimpleVideo, kSimpleAudio, general, video, audio, 4000,
        [](std::string_view text, int, bool) { return 5 * static_cast<int>(characters(text)); });
}

// ---------------------------------------------------------------- layout

struct LayoutCase {
    const char *what;
    std::vector<std::string> entries;
    // Per-section settings: below 1 the section is off, 1 shows only the fields in its simple
    // list, and above 1 shows every field.
    int general, video, audio;
    std::vector<InfoTextCommand> commands;
    // Height of the whole band, including the rows after the last line.
    std::int64_t bandHeight;
};

// Gives gtest the case's description as the parameter's printed name.
void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.what; }

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, PlacesTitlesAndLinesAtTheirPitches) {
    const LayoutCase &c = GetParam();
    const InfoBandLayout layout = layoutUncut(reportOf(c.entries), c.general, c.video, c.audio);
    EXPECT_EQ(layout.commands, c.commands);
    EXPECT_EQ(layout.bandHeight, c.bandHeight);
}

// The "고유 ID", "비트레이트 모드" and "압축 모드" fields are in none of the simple lists, so they appear only
// in detailed sections; this is what sets the two cases below apart.
const std::vector<std::string> kTypicalReport{
    "콘텐츠 정보-콘텐츠 이름=시험 영상",
    "콘텐츠 정보-콘텐츠 재생시간=6초",
    "콘텐츠 정보-고유 ID=1234",
    "비디오-형식/정보=Advanced Video Codec",
    "비디오-폭=640",
    "비디오-비트레이트 모드=가변",
    "오디오-채널=2 채널",
    "오디오-압축 모드=손실",
};

// A band with nothing drawn, because every section is off or the report is empty, is 15 rows.
// Otherwise a section whose fields all drop out still shows its title: in the third case the title
// alone takes 35 rows before the next title at 50. Only sections named as a general, video or
// audio section, or one of these with " #" and digits, are drawn.
INSTANTIATE_TEST_SUITE_P(
    Sections, LayoutTest,
    ::testing::Values(
        LayoutCase{"all three sections off: a plain band of 15", kTypicalReport, 0, 0, 0, {}, 15},
        LayoutCase{"an empty report", {}, 2, 2, 2, {}, 15},
        LayoutCase{
            "detailed: one line per field",
            kTypicalReport,
            2,
            2,
            2,
            {title("콘텐츠 정보", 15), field("콘텐츠 이름", 35), value("시험 영상", 35),
             field("콘텐츠 재생시간", 50), value("6초", 50), field("고유 ID", 65),
             value("1234", 65), title("비디오", 95), field("형식/정보", 115),
             value("Advanced Video Codec", 115), field("폭", 130), value("640", 130),
             field("비트레이트 모드", 145), value("가변", 145), title("오디오", 175),
             field("채널", 195), value("2 채널", 195), field("압축 모드", 210), value("손실", 210)},
            240},
        LayoutCase{
            "simple: only the listed fields",
            kTypicalReport,
            1,
            1,
            1,
            {title("콘텐츠 정보", 15), field("콘텐츠 이름", 35), value("시험 영상", 35),
             field("콘텐츠 재생시간", 50), value("6초", 50), title("비디오", 80),
             field("형식/정보", 100), value("Advanced Video Codec", 100), field("폭", 115),
             value("640", 115), title("오디오", 145), field("채널", 165), value("2 채널", 165)},
            195},
        LayoutCase{
            "simple general without content tags: the title alone, then the next section",
            {"콘텐츠 정보-고유 ID=1234", "콘텐츠 정보-형식 버전=4", "비디오-폭=640"},
            1,
            2,
            2,
            {title("콘텐츠 정보", 15), title("비디오", 50), field("폭", 70), value("640", 70)},
            100},
        LayoutCase{"general off, the other two detailed",
                   {"콘텐츠 정보-콘텐츠 이름=a", "비디오-폭=640", "오디오-채널=2"},
                   0,
                   2,
                   2,
                   {title("비디오", 15), field("폭", 35), value("640", 35), title("오디오", 65),
                    field("채널", 85), value("2", 85)},
                   115},
        LayoutCase{"any setting below 1 is off, any above 1 detailed",
                   {"콘텐츠 정보-콘텐츠 이름=a", "비디오-비트레이트 모드=가변"},
                   -1,
                   7,
                   0,
                   {title("비디오", 15), field("비트레이트 모드", 35), value("가변", 35)},
                   65},
        LayoutCase{"a numbered section is of its kind, a foreign one is never drawn",
                   {"오디오 #1-채널=2", "오디오 #1-언어=Korean", "텍스트-형식=UTF-8", "-이름=x",
                    "오디오-언어=English", "오디오 #x-언어=x", "오디오 #-언어=x"},
                   2,
                   2,
                   2,
                   {title("오디오 #1", 15), field("채널", 35), value("2", 35), field("언어", 50),
                    value("Korean", 50), title("오디오", 80), field("언어", 100),
                    value("English", 100)},
                   130},
        LayoutCase{"two video and two audio tracks: each section under its own title, "
                   "by the settings of its kind",
                   {"비디오 #1-폭=1920", "비디오 #1-비트레이트 모드=가변", "비디오 #2-폭=640",
                    "오디오 #1-채널=2", "오디오 #2-채널=6", "오디오 #12-채널=1"},
                   0,
                   1,
                   2,
                   {title("비디오 #1", 15), field("폭", 35), value("1920", 35),
                    title("비디오 #2", 65), field("폭", 85), value("640", 85),
                    title("오디오 #1", 115), field("채널", 135), value("2", 135),
                    title("오디오 #2", 165), field("채널", 185), value("6", 185),
                    title("오디오 #12", 215), field("채널", 235), value("1", 235)},
                   265},
        LayoutCase{"simple lists match whole texts and ignore only Latin case",
                   {"비디오-코덱 id=avc1", "비디오-포맷 설정, REFFRAMES=4 프레임",
                    "비디오-프레임레이트 모드=고정", "비디오-폭 원본=640", "오디오-CHANNEL=2",
                    "오디오-언어=Korean"},
                   1,
                   1,
                   1,
                   {title("비디오", 15), field("코덱 id", 35), value("avc1", 35),
                    field("포맷 설정, REFFRAMES", 50), value("4 프레임", 50), title("오디오", 80),
                    field("언어", 100), value("Korean", 100)},
                   130},
        LayoutCase{"a section that comes back gets its title again",
                   {"비디오-폭=640", "오디오-채널=2", "비디오-높이=360"},
                   2,
                   2,
                   0,
                   {title("비디오", 15), field("폭", 35), value("640", 35), title("비디오", 65),
                    field("높이", 85), value("360", 85)},
                   115},
        LayoutCase{"the field is all of the name after its first '-'; the value all after the "
                   "first '='",
                   {"비디오-화면-비율=16:9=1.778",
                    "비디오-빈 값=", "비디오-Maximum Frame-Average Light Level=400 cd/m2"},
                   2,
                   2,
                   2,
                   {title("비디오", 15), field("화면-비율", 35), value("16:9=1.778", 35),
                    field("빈 값", 50), value("", 50),
                    field("Maximum Frame-Average Light Level", 65), value("400 cd/m2", 65)},
                   95}));

// ---------------------------------------------------------------- fitting

struct FitCase {
    const char *what;
    std::string text;
    // Number of leading bytes that are never cut, such as the ": " in front of a value.
    std::size_t keep;
    int maxWidth;
    std::string fitted;
    friend void PrintTo(const FitCase &c, std::ostream *os) { *os << c.what; }
};

class FitTextTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTextTest, CutsWholeCharactersAndEndsInAnEllipsis) {
    const FitCase &c = GetParam();
    // 9 points regular with the fake face: every character, the ellipsis included, is 10 pixels
    // wide.
    const std::string fitted = fitInfoText(c.text, c.keep, c.maxWidth, 9, false, fakeWidth);
    EXPECT_EQ(fitted, c.fitted);
    // Only when the kept bytes and an ellipsis fit can a cut text be held to the room; otherwise,
    // as in ": …" at 10 pixels, the kept bytes alone are wider than the room.
    if (fitted != c.text && fakeWidth(c.text.substr(0, c.keep) + "…", 9, false) <= c.maxWidth) {
        EXPECT_LE(fakeWidth(fitted, 9, false), c.maxWidth) << "a cut text fits";
    }
}

// Ten pixels a character.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitTextTest,
    ::testing::Values(FitCase{"a text that fits stays", "abc", 0, 30, "abc"},
                      FitCase{"one pixel short: cut before the ellipsis", "abcd", 0, 39, "ab…"},
                      FitCase{"Hangul is cut between syllables", "가나다라마바", 0, 45, "가나다…"},
                      FitCase{"four-byte characters stay whole", "ab😀😀cd", 0, 40, "ab😀…"},
                      FitCase{"blanks at the cut go", "ab   cdefgh", 0, 60, "ab…"},
                      FitCase{"the kept bytes are never cut", ": 가나다라", 2, 40, ": 가…"},
                      FitCase{"nothing behind the kept bytes fits", ": 가나다", 2, 10, ": …"},
                      FitCase{"kept bytes alone stay as they are", ": ", 2, 10, ": "},
                      FitCase{"no room at all", "abc", 0, -5, "…"},
                      FitCase{"an empty text", "", 0, 0, ""}));

// Checks the cut against every room, one pixel at a time, rather than against a few chosen widths.
TEST(FitText, TakesTheLongestCutThatFits) {
    // Every length from nothing to the whole settings text, in a room that
    // grows by one pixel at a time: the cut grows with the room and never
    // leaves a character out that would have fitted.
    const std::string text = "cabac=1 / ref=5 / deblock=1:-1:-1 / 가나다";
    // Starts at 10 pixels, enough for an ellipsis alone, and ends 10 past the whole text, so both
    // cut and uncut results are covered.
    for (int room = 10; room <= fakeWidth(text, 9, false) + 10; ++room) {
        const std::string fitted = fitInfoText(text, 0, room, 9, false, fakeWidth);
        if (fitted == text) {
            EXPECT_GE(room, fakeWidth(text, 9, false));
            continue;
        }
        ASSERT_TRUE(fitted.ends_with("…")) << room;
        // Removes the three bytes of the UTF-8 ellipsis to get the kept part of the text.
        const std::string head = fitted.substr(0, fitted.size() - std::string("…").size());
        ASSERT_TRUE(text.starts_with(head)) << room;
        EXPECT_LE(fakeWidth(fitted, 9, false), room);
        // One more character (with the blanks before it) would not fit.
        std::size_t next = head.size();
        while (next < text.size() && text[next] == ' ') ++next;
        // Moves past the next character and all its continuation bytes, so a Hangul syllable or
        // "가" counts as one step just as the cut treats it.
        do {
            ++next;
        } while (next < text.size() && (text[next] & 0xC0) == 0x80);
        EXPECT_GT(fakeWidth(text.substr(0, next) + "…", 9, false), room) << room;
    }
}

struct FitLayoutCase {
    const char *what;
    int bandWidth;
    std::vector<std::string> entries;
    std::vector<InfoTextCommand> commands;
};

void PrintTo(const FitLayoutCase &c, std::ostream *os) { *os << c.what; }

class FitLayoutTest : public ::testing::TestWithParam<FitLayoutCase> {};

// Cutting must change only the texts and never the line count, so the band height still follows
// titles and line pairs.
TEST_P(FitLayoutTest, EveryTextStaysOnOneLineInsideItsPlace) {
    const FitLayoutCase &c = GetParam();
    const InfoBandLayout layout = layoutInfoBand(reportOf(c.entries), kSimpleGeneral, kSimpleVideo,
                                                 kSimpleAudio, 2, 2, 2, c.bandWidth, fakeWidth);
    EXPECT_EQ(layout.commands, c.commands);
    std::int64_t lines = 0, titles = 0;
    for (const InfoTextCommand &command : layout.commands) (command.bold ? titles : lines) += 1;
    // Each title takes 35 rows (its own 15 plus 20 to its first line), each name-and-value pair 15
    // rows, and the band ends 15 further down; for the typical detailed report 3 × 35 + 8 × 15 +
    // 15 = 240.
    EXPECT_EQ(layout.bandHeight, titles * 35 + lines / 2 * 15 + 15) << "cutting adds no lines";
}

// Ten pixels a character, sixteen in a title. A field name has 195 pixels,
// ": value" the band's width less 240, a title the width less 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitLayoutTest,
    ::testing::Values(
        FitLayoutCase{"long values and field names in a band 400 wide",
                      400,
                      {"비디오-인코딩 설정=cabac=1 / ref=5 / deblock=1:-1:-1",
                       "비디오-Mastering display color primaries=Display P3",
                       "비디오-abcdefghijklmnopqrs=19 characters",
                       "비디오-abcdefghijklmnopqrst=20 characters"},
                      {title("비디오", 15), field("인코딩 설정", 35), value("cabac=1 / ref…", 35),
                       field("Mastering display…", 50), value("Display P3", 50),
                       field("abcdefghijklmnopqrs", 65), value("19 characters", 65),
                       field("abcdefghijklmnopqr…", 80), value("20 characters", 80)}},
        FitLayoutCase{"a value exactly as wide as its room stays whole",
                      400,
                      {"오디오-a=12345678901234", "오디오-b=123456789012345"},
                      {title("오디오", 15), field("a", 35), value("12345678901234", 35),
                       field("b", 50), value("1234567890123…", 50)}}));

// The simple video list names the long field in full; it is drawn although only its cut form is
// shown, and "폭", in no list here, is dropped.
TEST(FitLayout, SimpleListsMatchTheWholeFieldNameOfACutOne) {
    const std::string longName = "Mastering display color primaries";
    // Empty general and audio lists are harmless because those sections are off (0) here; video is
    // 1, so only the listed field may appear.
    const InfoBandLayout layout =
        layoutInfoBand(reportOf({"비디오-" + longName + "=Display P3", "비디오-폭=640 픽셀"}), {},
                       {longName}, {}, 0, 1, 0, 400, fakeWidth);
    EXPECT_EQ(layout.commands,
              (std::vector<InfoTextCommand>{title("비디오", 15), field("Mastering display…", 35),
                                            value("Display P3", 35)}));
}

// ---------------------------------------------------------------- narrow bands

struct WrapCase {
    const char *what;
    std::string text;
    int maxWidth;
    int maxLines;
    std::vector<std::string> lines;
};

void PrintTo(const WrapCase &c, std::ostream *os) { *os << c.what; }

class WrapTextTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTextTest, FillsLinesWithWholeCharactersAndCutsTheLast) {
    const WrapCase &c = GetParam();
    // At most maxLines lines come back; an empty text still gives one empty line, so a value
    // always keeps its row.
    EXPECT_EQ(wrapInfoText(c.text, c.maxWidth, c.maxLines, 9, false, fakeWidth), c.lines);
}

// Ten pixels a character.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTextTest,
    ::testing::Values(
        WrapCase{"a text that fits is one line", "abc", 30, 3, {"abc"}},
        WrapCase{"an empty text is one empty line", "", 30, 3, {""}},
        WrapCase{"lines break after their last blank", "ab cd ef", 50, 3, {"ab cd", "ef"}},
        WrapCase{"a blank right after the room breaks there", "abc def", 30, 3, {"abc", "def"}},
        WrapCase{"the blanks at a break are dropped", "ab   cd", 30, 3, {"ab", "cd"}},
        WrapCase{"a word longer than a line breaks inside", "abcdefgh", 30, 3,
                 {"abc", "def", "gh"}},
        WrapCase{"the last line takes the rest, cut", "aaa bbb ccc ddd", 30, 2, {"aaa", "bb…"}},
        WrapCase{"Hangul breaks between whole characters", "가나다라마", 20, 3,
                 {"가나", "다라", "마"}},
        WrapCase{"a character wider than a line still takes one", "ab", 5, 3, {"a", "b"}}));

// Narrow-form commands: titles and field names at x 4, values at x 12 on their own line under the
// name, with no ": " in front.
InfoTextCommand narrowTitle(const std::string &text, int y) { return {text, 4, y, 12, true}; }
InfoTextCommand narrowField(const std::string &text, int y) { return {text, 4, y, 9, false}; }
InfoTextCommand narrowValue(const std::string &text, int y) { return {text, 12, y, 9, false}; }

struct NarrowCase {
    const char *what;
    int bandWidth;
    std::vector<std::string> entries;
    std::vector<InfoTextCommand> commands;
    std::int64_t bandHeight;
    // Rows the narrow form adds over the wide one: the first case's wide band would be 130 rows
    // against 205, hence 75.
    std::int64_t addedHeight;
};

void PrintTo(const NarrowCase &c, std::ostream *os) { *os << c.what; }

class NarrowLayoutTest : public ::testing::TestWithParam<NarrowCase> {};

// At sections set to 2, the band's width alone decides between the wide and the narrow form.
TEST_P(NarrowLayoutTest, ValuesGoUnderTheirFieldNames) {
    const NarrowCase &c = GetParam();
    const InfoBandLayout layout = layoutInfoBand(reportOf(c.entries), kSimpleGeneral, kSimpleVideo,
                                                 kSimpleAudio, 2, 2, 2, c.bandWidth, fakeWidth);
    EXPECT_EQ(layout.commands, c.commands);
    EXPECT_EQ(layout.bandHeight, c.bandHeight);
    EXPECT_EQ(layout.addedHeight, c.addedHeight);
}

// Ten pixels a character, sixteen in a title. Narrow: titles and field names
// have the width less 8, values the width less 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, NarrowLayoutTest,
    ::testing::Values(
        NarrowCase{"the 134-pixel sheet of a 64x48 video",
                   134,
                   {"콘텐츠 정보-콘텐츠 재생시간=8 s", "비디오-폭=64 픽셀",
                    "비디오-인코딩 설정=cabac=1 / ref=3 / deblock=1:0:0 / analyse=0x1:0x111"},
                   {narrowTitle("콘텐츠 정보", 15), narrowField("콘텐츠 재생시간", 35),
                    narrowValue("8 s", 50), narrowTitle("비디오", 80), narrowField("폭", 100),
                    narrowValue("64 픽셀", 115), narrowField("인코딩 설정", 130),
                    narrowValue("cabac=1 /", 145), narrowValue("ref=3 /", 160),
                    narrowValue("deblock=1:…", 175)},
                   205,
                   75},
        NarrowCase{"a band too narrow for titles: they are cut, the value keeps its line",
                   100,
                   {"콘텐츠 정보-길이=3초"},
                   {narrowTitle("콘텐츠…", 15), narrowField("길이", 35), narrowValue("3초", 50)},
                   80,
                   15},
        NarrowCase{"an empty value keeps its line",
                   134,
                   {"비디오-빈 값="},
                   {narrowTitle("비디오", 15), narrowField("빈 값", 35), narrowValue("", 50)},
                   80,
                   15},
        NarrowCase{"319 pixels are narrow",
                   319,
                   {"비디오-폭=640"},
                   {narrowTitle("비디오", 15), narrowField("폭", 35), narrowValue("640", 50)},
                   80,
                   15},
        NarrowCase{"320 pixels keep the value column",
                   320,
                   {"비디오-폭=640"},
                   {title("비디오", 15), field("폭", 35), value("640", 35)},
                   65,
                   0}));

// ---------------------------------------------------------------- bounded bands

std::vector<std::string> numberedFields(const std::string &section, int count,
                                        const std::string &value = "1") {
    // Makes count entries named 필드0, 필드1, … in one section, all with the same value; numbered
    // names let a test check which entries were drawn and in what order.
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(section + "-필드" + std::to_string(i) + "=" + value);
    return entries;
}

// One case for the height bound: the report, the band width, and how many entries must be reported
// as left out.
struct BoundCase {
    const char *what;
    std::vector<std::string> entries;
    int bandWidth;
    std::size_t omitted;  // drawable entries left out
};

void PrintTo(const BoundCase &c, std::ostream *os) { *os << c.what; }

class BoundedBandTest : public ::testing::TestWithParam<BoundCase> {};

// A band that reaches the bound ends with a line counting the entries left out, and must still
// stay within kInfoBandMaxHeight plus the bottom margin.
TEST_P(BoundedBandTest, StopsAtTheHeightBoundAndCountsTheRest) {
    const BoundCase &c = GetParam();
    const InfoBandLayout layout = layoutInfoBand(reportOf(c.entries), kSimpleGeneral, kSimpleVideo,
                                                 kSimpleAudio, 2, 2, 2, c.bandWidth, fakeWidth);
    EXPECT_LE(layout.bandHeight, kInfoBandMaxHeight + kInfoBottomMargin);
    ASSERT_FALSE(layout.commands.empty());
    const InfoTextCommand &last = layout.commands.back();
    if (c.omitted == 0) {
        EXPECT_FALSE(last.text.ends_with("생략")) << last.text;
        return;
    }
    // The count line is the band's last command, 30 rows above the band's end, in 9-point regular
    // text.
    EXPECT_EQ(last, (InfoTextCommand{omittedEntriesText(c.omitted), last.x,
                                     static_cast<int>(layout.bandHeight - 30), 9, false}));
    // The entries drawn are the first ones, in report order, up to the bound.
    std::size_t fields = 0;
    // Field names must run 필드0, 필드1, … without a gap, so the band is the report's first lines and
    // never a selection.
    for (const InfoTextCommand &command : layout.commands)
        if (command.text.starts_with("필드")) {
            EXPECT_EQ(command.text, "필드" + std::to_string(fields)) << "field line " << fields;
            ++fields;
        }
    // A band that stopped far short of its bound would waste room; it must come within 100 rows of
    // the bound.
    EXPECT_GT(layout.bandHeight, kInfoBandMaxHeight - 100) << "the room is used";
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The expected counts show the bound counts lines, not entries: 296 one-line fields fit, and in
// the narrow form a field with three value lines takes four lines, so 296 / 4 = 74 fit. Sections
// that are not drawn, such as a menu section, add nothing to the count.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedBandTest,
    ::testing::Values(
        BoundCase{"300 lines and fewer are all drawn", numberedFields("비디오", 290), 1024, 0},
        BoundCase{"5000 fields of one section", numberedFields("비디오", 5000), 1024, 5000 - 296},
        BoundCase{"sections past the bound count their fields but undrawn sections nothing",
                  joined({numberedFields("비디오", 400), numberedFields("메뉴", 1000),
                          numberedFields("오디오", 10)}),
                  1024, 400 - 296 + 10},
        BoundCase{"the narrow form's value lines count toward the bound",
                  numberedFields("비디오", 2000, "a long value that wraps to three lines"), 134,
                  2000 - 74}));

// Worked: 15 × 40 + 110 = 710.
TEST(InfoBand, DrawingHeightIsFifteenPerEntryPlus110) {
    EXPECT_EQ(drawingBandHeight(0), 110);
    EXPECT_EQ(drawingBandHeight(1), 125);
    EXPECT_EQ(drawingBandHeight(40), 710);
}

// ---------------------------------------------------------------- the band's size

TEST(InfoBandSize, EveryMeasureFollowsTheSize) {
    // 9 points is the band's own size, so it gives the default geometry.
    EXPECT_EQ(infoGeometryFor(9), InfoGeometry{});
    // Outside the sizes offered (0: none chosen) the band keeps its own.
    for (const std::int32_t outside : {0, -3, 6, 17, 100})
        EXPECT_EQ(infoGeometryFor(outside), InfoGeometry{}) << outside;
    struct Case {
        std::int32_t points;
        InfoGeometry expected;
    };
    // size / 9 of each measure, rounded; the value column's margin stays 20.
    const Case cases[] = {
        {7, {7, 9, 12, 12, 16, 12, 176, 62, 86, 3500}},
        {12, {12, 16, 20, 20, 27, 20, 287, 107, 147, 6000}},
        {16, {16, 21, 27, 27, 36, 27, 376, 142, 196, 8000}},
    };
    // At 12 points each measure scales by 12/9: the 15-row pitch becomes 20 and 110 becomes 147.
    // The value column at 220 becomes 20 + 200 × 12/9 ≈ 287, because its 20-pixel margin is kept
    // and only the rest scales.
    for (const Case &c : cases) EXPECT_EQ(infoGeometryFor(c.points), c.expected) << c.points;
}

TEST(InfoBandSize, LayoutTakesTheSizesAndPitchesOfItsFont) {
    // Same 5-pixel-a-character width as layoutUncut, so at 4000 pixels nothing is cut and only the
    // geometry changes.
    const auto width = [](std::string_view text, int, bool) {
        return 5 * static_cast<int>(characters(text));
    };
    const MediaReport report = reportOf({"비디오-폭=640", "비디오-높이=360"});
    // Worked at 16 points: the title is at 27 (15 × 16/9 rounded) in 21 points bold, and the first
    // line is 36 below at 63. The second line is 27 further at 90, and the value column is at 20 +
    // 200 × 16/9 ≈ 376.
    const InfoBandLayout large =
        layoutInfoBand(report, {}, {}, {}, 0, 2, 0, 4000, width, {"NanumMyeongjo", 16});
    const std::vector<InfoTextCommand> expected{
        {"비디오", 20, 27, 21, true}, {"폭", 20, 63, 16, false},     {": 640", 376, 63, 16, false},
        {"높이", 20, 90, 16, false},  {": 360", 376, 90, 16, false},
    };
    EXPECT_EQ(large.commands, expected);
    // The band ends two 27-row pitches below the last line, as it ends 30 rows below at 9 points.
    EXPECT_EQ(large.bandHeight, 90 + 27 + 27);
    EXPECT_EQ(large.font, (InfoBandFont{"NanumMyeongjo", 16}));
    // The same report at the band's own size is laid out as always.
    const InfoBandLayout own = layoutInfoBand(report, {}, {}, {}, 0, 2, 0, 4000, width);
    EXPECT_EQ(own.commands.front(), (InfoTextCommand{"비디오", 20, 15, 12, true}));
    // 15 for the title, 20 to the first line, 15 to the second, and 30 after it: 80 rows.
    EXPECT_EQ(own.bandHeight, 15 + 20 + 2 * 15 + 15);
    // A band wide enough for values beside their names at 9 points puts them
    // under the names at 16, where the value column starts further right.
    EXPECT_FALSE(infoColumnsFor(500).narrow);
    EXPECT_TRUE(infoColumnsFor(500, infoGeometryFor(16)).narrow);
    EXPECT_FALSE(infoColumnsFor(560, infoGeometryFor(16)).narrow);
}

// ---------------------------------------------------------------- painting

constexpr TColor kText = 0x204080;  // red 0x80, green 0x40, blue 0x20
constexpr TColor kBand = 0xE0F0FF;  // red 0xFF, green 0xF0, blue 0xE0
// Byte order of the text colour as it appears in an RgbPicture, used to find pixels painted fully
// in that colour.
const std::uint8_t kTextRgb[3] = {0x80, 0x40, 0x20};
const std::uint8_t kBandRgb[3] = {0xFF, 0xF0, 0xE0};
// A sheet colour far from both the text and band colours, so any pixel of it left inside the band
// stands out.
const std::uint8_t kSheetRgb[3] = {10, 200, 30};

// Pixels are stored row by row, three bytes (red, green, blue) each.
RgbPicture plainSheet(int width, int height) {
    RgbPicture picture{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        picture.pixels.insert(picture.pixels.end(), std::begin(kSheetRgb), std::end(kSheetRgb));
    return picture;
}

// Compares one pixel with an RGB triple; p.at gives the pixel's first byte.
bool is(const RgbPicture &p, int x, int y, const std::uint8_t rgb[3]) {
    const std::uint8_t *q = p.at(x, y);
    return q[0] == rgb[0] && q[1] == rgb[1] && q[2] == rgb[2];
}

// Summary of ink found in a rectangle: how many pixels, how many exactly in the text colour, and
// their bounding box.
struct Ink {
    int count = 0;
    int solid = 0;  // pixels fully in the text colour
    // Start values beyond any picture, so the first ink pixel sets the box; an empty rectangle
    // leaves right and bottom at -1.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// Pixels that are not band colour inside [x0, x1) x [y0, y1).
Ink inkIn(const RgbPicture &p, int x0, int y0, int x1, int y1) {
    Ink ink;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (is(p, x, y, kBandRgb)) continue;
            ++ink.count;
            ink.solid += is(p, x, y, kTextRgb);
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

// Paints one command at (20, 15) in a 60-row band under a 10-row sheet, so the text's top lies at
// picture row 25.
RgbPicture paintOne(const std::string &text, int points, bool bold, int width = 400) {
    RgbPicture picture = plainSheet(width, 10);
    // The command is given directly, without layoutInfoBand, so painting is tested apart from
    // layout.
    InfoBandLayout layout{{{text, 20, 15, points, bold}}, 60};
    paintInfoBand(picture, layout, 1, kText, kBand);
    return picture;
}

TEST(InfoBand, AllOffLeavesTheSheetAndAddsFifteenRowsOfBandColour) {
    RgbPicture picture = plainSheet(40, 30);
    paintInfoBand(picture, layoutUncut(reportOf(kTypicalReport), 0, 0, 0), kTypicalReport.size(),
                  kText, kBand);
    ASSERT_EQ(picture.width, 40);
    // With every section off the band is 15 rows, so 30 + 15 = 45 rows, and no pixel of it may
    // carry ink.
    ASSERT_EQ(picture.height, 45);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            ASSERT_TRUE(is(picture, x, y, y < 30 ? kSheetRgb : kBandRgb)) << x << "," << y;
}

TEST(InfoBand, KoreanTitleLeavesInkOfTheTextColourInItsBoxOnly) {
    RgbPicture picture = plainSheet(300, 20);
    // The only entry is in no simple list, so the general section set to 1 yields its title alone,
    // and the band is 15 + 35 = 50 rows.
    const InfoBandLayout layout = layoutUncut(reportOf({"콘텐츠 정보-고유 ID=1"}), 1, 0, 0);
    ASSERT_EQ(layout.commands.size(), 1u);
    paintInfoBand(picture, layout, 1, kText, kBand);
    ASSERT_EQ(picture.height, 20 + 50);

    // The title's top-left corner is at (20, H + 15); 12 points are 16 pixels.
    const Ink ink = inkIn(picture, 0, 20, 300, picture.height);
    EXPECT_GT(ink.solid, 40) << "the bold title leaves solid strokes of AIColor";
    EXPECT_GE(ink.top, 20 + 15);
    EXPECT_LE(ink.top, 20 + 15 + 5);
    EXPECT_LE(ink.bottom, 20 + 15 + 19);
    EXPECT_GE(ink.left, 19);
    EXPECT_LE(ink.left, 23);
    // Five Hangul syllables and a blank at 16 pixels run about 80 pixels.
    EXPECT_GT(ink.right, 20 + 60);
    EXPECT_LT(ink.right, 20 + 110);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_TRUE(is(picture, x, y, kSheetRgb)) << "the sheet is kept at " << x << "," << y;
}

TEST(InfoBand, HangulGlyphsAreRealGlyphsNotBoxes) {
    // A face without Hangul draws the same empty box for every syllable.
    const RgbPicture ga = paintOne("가", 12, true);
    const RgbPicture hih = paintOne("힣", 12, true);
    const RgbPicture regular = paintOne("굴", 9, false);
    // A bold 12-point syllable must leave more than 20 ink pixels, a regular 9-point one more than
    // 10.
    EXPECT_GT(inkIn(ga, 0, 10, 400, ga.height).count, 20);
    EXPECT_GT(inkIn(regular, 0, 10, 400, regular.height).count, 10);
    // Two different syllables must give different pixels; a face lacking Hangul would draw the
    // same box for both.
    EXPECT_NE(ga.pixels, hih.pixels);
    // An empty family asks for the band's own face; its file must exist on this machine.
    const InfoFace face = findInfoFace("", false);
    EXPECT_TRUE(fs::exists(face.file)) << face.file;
}

TEST(InfoBand, NinePointsAreTwelvePixelsAndTwelvePointsSixteen) {
    const RgbPicture small = paintOne("한글높이", 9, false);
    const RgbPicture large = paintOne("한글높이", 12, false);
    const Ink s = inkIn(small, 0, 10, 400, small.height);
    const Ink l = inkIn(large, 0, 10, 400, large.height);
    // Rows from the topmost to the lowest ink pixel, both inclusive.
    const int smallHeight = s.bottom - s.top + 1;
    const int largeHeight = l.bottom - l.top + 1;
    // Hangul fills most of the em square: 12 and 16 pixels give ink of about
    // 10 to 12 and 14 to 16 rows.
    EXPECT_GE(smallHeight, 9);
    EXPECT_LE(smallHeight, 13);
    EXPECT_GE(largeHeight, 13);
    EXPECT_LE(largeHeight, 17);
    EXPECT_GE(s.top, 10 + 15);
    EXPECT_GE(l.top, 10 + 15);
    // Width of the ink must scale with the size: 16 over 12 pixels per em, within 0.15.
    EXPECT_NEAR(static_cast<double>(l.right - l.left) / (s.right - s.left), 16.0 / 12.0, 0.15);
}

TEST(InfoBand, ValueBackgroundCoversAFieldNameRunningIntoIt) {
    // At 10 pixels or more a syllable this name runs well past the value column at x 220.
    const std::string longField = "아주 길고 긴 필드 이름이 값의 칸까지 넘어갑니다";
    RgbPicture both = plainSheet(500, 10);
    // Three paintings of the same field: with its value, alone, and the value alone; comparing
    // them shows what the value's box covers.
    paintInfoBand(both, InfoBandLayout{{field(longField, 15), value("1", 15)}, 60}, 1, kText,
                  kBand);
    RgbPicture fieldOnly = plainSheet(500, 10);
    paintInfoBand(fieldOnly, InfoBandLayout{{field(longField, 15)}, 60}, 1, kText, kBand);
    RgbPicture valueOnly = plainSheet(500, 10);
    paintInfoBand(valueOnly, InfoBandLayout{{value("1", 15)}, 60}, 1, kText, kBand);

    // The field alone reaches past x 220 ...
    ASSERT_GT(inkIn(fieldOnly, 221, 10, 227, 10 + 35).count, 0);
    // ... but under ": 1" only the value's own pixels remain.
    for (int y = 10; y < 10 + 30; ++y)
        for (int x = 220; x < 227; ++x)
            ASSERT_TRUE(std::equal(both.at(x, y), both.at(x, y) + 3, valueOnly.at(x, y)))
                << x << "," << y;
    // Further right the field's ink shows again.
    EXPECT_GT(inkIn(both, 260, 10, 500, 10 + 30).count, 0);
}

TEST(InfoBand, TextBelowTheDrawingBandIsLostAndGrownRowsArePlain) {
    // Every entry changes the section: 50 rows each, while only 15 N + 110 are drawn on.
    const std::vector<std::string> entries{"비디오-a=1", "오디오-b=2", "비디오-c=3",
                                           "오디오-d=4", "비디오-e=5", "오디오-f=6"};
    const InfoBandLayout layout = layoutUncut(reportOf(entries), 2, 2, 2);
    ASSERT_EQ(layout.bandHeight, 6 * 50 + 15);
    ASSERT_EQ(drawingBandHeight(6), 200);
    RgbPicture picture = plainSheet(300, 10);
    // The entry count decides how many of the band's rows are drawn on; the picture still grows by
    // the whole band height.
    paintInfoBand(picture, layout, entries.size(), kText, kBand);
    ASSERT_EQ(picture.height, 10 + 315);
    EXPECT_GT(inkIn(picture, 0, 10, 300, 10 + 200).count, 0);
    EXPECT_EQ(inkIn(picture, 0, 10 + 200, 300, picture.height).count, 0);
}

TEST(InfoBand, TheDrawingBandGrowsWithTheSize) {
    // As above at 16 points: 90 rows an entry, 27 N + 196 drawn on.
    const std::vector<std::string> entries{"비디오-a=1", "오디오-b=2", "비디오-c=3",
                                           "오디오-d=4", "비디오-e=5", "오디오-f=6"};
    const InfoBandLayout layout = layoutInfoBand(
        reportOf(entries), kSimpleGeneral, kSimpleVideo, kSimpleAudio, 2, 2, 2, 4000,
        [](std::string_view text, int, bool) { return 5 * static_cast<int>(characters(text)); },
        {"", 16});
    // 16 points scale a section's 50 rows to 90 and the final 15 to 27.
    ASSERT_EQ(layout.bandHeight, 6 * 90 + 27);
    // 27 × 6 + 196 = 358.
    ASSERT_EQ(drawingBandHeight(6, infoGeometryFor(16)), 358);
    RgbPicture picture = plainSheet(300, 10);
    paintInfoBand(picture, layout, entries.size(), kText, kBand);
    ASSERT_EQ(picture.height, 10 + 567);
    // The fourth section's title (at 3 * 90 + 27) is drawn, below 200 rows.
    EXPECT_GT(inkIn(picture, 0, 10 + 297, 300, 10 + 297 + 21).count, 0);
    EXPECT_EQ(inkIn(picture, 0, 10 + 358, 300, picture.height).count, 0);
}

TEST(InfoBand, AFaceWithoutHangulOrNotInstalledGivesWayToAKoreanFace) {
    // The band's own face, which the named family must differ from.
    const InfoFace own = findInfoFace("", false);
    const InfoFace myeongjo = findInfoFace("NanumMyeongjo", false);
    EXPECT_NE(myeongjo.file.find("Myeongjo"), std::string::npos) << myeongjo.file;
    EXPECT_NE(myeongjo.file, own.file);
    // DejaVu Sans is installed but holds no Hangul.
    const InfoFace latin = findInfoFace("DejaVu Sans", false);
    EXPECT_EQ(latin.file.find("DejaVu"), std::string::npos) << latin.file;
    EXPECT_EQ(findInfoFace("No Such Font 12345", false).file.find("DejaVu"), std::string::npos);
    // Titles of a family with a bold face take it.
    const InfoFace bold = findInfoFace("NanumMyeongjo", true);
    EXPECT_TRUE(bold.isBold) << bold.file;
}

TEST(InfoBand, LongTextsEndInAnEllipsisInsideTheirPlaceWithTheRealFace) {
    // InfoFonts measures with the faces paintInfoBand uses, so the cuts below are made with the
    // face that draws them.
    InfoFonts fonts;
    const InfoTextWidth width = [&fonts](std::string_view text, int points, bool bold) {
        return fonts.textWidth(text, points, bold);
    };
    const std::string settings =
        "cabac=1 / ref=5 / deblock=1:-1:-1 / analyse=0x3:0x113 / me=umh / subme=8 / psy=1 / "
        "psy_rd=1.00:0.15 / mixed_ref=1 / me_range=16 / chroma_me=1 / trellis=2 / 8x8dct=1";
    const std::string longField = "마스터링 디스플레이 색 공간과 최대 콘텐츠 밝기 수준";
    constexpr int kWidth = 500;
    // General and audio are off, so the three commands are the video title, the cut field name and
    // the cut value.
    const InfoBandLayout layout =
        layoutInfoBand(reportOf({"비디오-" + longField + "=" + settings}), kSimpleGeneral,
                       kSimpleVideo, kSimpleAudio, 0, 2, 0, kWidth, width);
    ASSERT_EQ(layout.commands.size(), 3u);
    const std::string &shownField = layout.commands[1].text;
    const std::string &shownValue = layout.commands[2].text;
    EXPECT_TRUE(shownField.ends_with("…")) << shownField;
    EXPECT_TRUE(shownValue.ends_with("…")) << shownValue;
    EXPECT_TRUE(shownValue.starts_with(": cabac=1 / ref=5")) << shownValue;
    // With the wide-form rooms, a field name has 195 pixels and ": value" the band width less 240,
    // here 260; each must fit yet come within 20 pixels of its room.
    EXPECT_LE(width(shownField, 9, false), 195);
    EXPECT_GT(width(shownField, 9, false), 195 - 20) << "the name fills its room";
    EXPECT_LE(width(shownValue, 9, false), kWidth - 240);
    EXPECT_GT(width(shownValue, 9, false), kWidth - 240 - 20) << "the value fills its room";

    RgbPicture picture = plainSheet(kWidth, 10);
    // Passing the same fonts paints with the faces that measured the texts, so measured and drawn
    // widths agree.
    paintInfoBand(picture, layout, 1, kText, kBand, &fonts);
    // The first field line is 35 rows into the band, which starts under the 10-row sheet.
    const int top = 10 + 35, bottom = 10 + 35 + 15;
    const Ink name = inkIn(picture, 0, top, 220, bottom);
    EXPECT_GT(name.count, 0);
    EXPECT_LE(name.right, 20 + 195);
    const Ink shown = inkIn(picture, 220, top, kWidth, bottom);
    EXPECT_GT(shown.count, 0);
    EXPECT_LE(shown.right, kWidth - 20);
    EXPECT_GT(shown.right, kWidth - 20 - 20);

    // The ellipsis is a glyph of the face (dots on the baseline), not the
    // box a face shows for a character it lacks.
    const Ink dots = inkIn(paintOne("…", 9, false), 0, 10, 400, 10 + 60);
    EXPECT_GT(dots.count, 0);
    // An ellipsis of three dots has ink at most four rows high; a box for a missing glyph would be
    // taller.
    EXPECT_LE(dots.bottom - dots.top, 3);
}

TEST(InfoBand, ASheetOf65500RowsWithItsBandIsAcceptedAndOneRowMoreRefused) {
    const MediaReport report = reportOf({"비디오-폭=640 픽셀"});
    const InfoBandLayout layout = layoutUncut(report, 0, 2, 0);
    // A title 15 rows down, one line at 35, and 30 rows after it: 65.
    ASSERT_EQ(layout.bandHeight, 65);

    // 65435 + 65 = 65500 rows, the largest height a JPEG from libjpeg may have.
    RgbPicture fits = plainSheet(8, 65500 - 65);
    paintInfoBand(fits, layout, report.size(), kText, kBand);
    EXPECT_EQ(fits.height, 65500);
    EXPECT_TRUE(is(fits, 0, 65499, kBandRgb));

    // One row more: 65501 must throw InfoHeaderError before the picture is touched.
    RgbPicture tooTall = plainSheet(8, 65501 - 65);
    const std::vector<std::uint8_t> before = tooTall.pixels;
    EXPECT_THROW(paintInfoBand(tooTall, layout, report.size(), kText, kBand), InfoHeaderError);
    EXPECT_EQ(tooTall.height, 65501 - 65) << "a refused band leaves the picture alone";
    EXPECT_EQ(tooTall.pixels, before);
}

TEST(InfoBand, RefusesABandTallerThanAJpegCanHold) {
    // Laid out, a band stops at kInfoBandMaxHeight; painting still refuses
    // whatever would not fit a JPEG.
    RgbPicture picture = plainSheet(20, 10);
    // 10 sheet rows + 65491 band rows = 65501, one over the JPEG limit, although a layout would
    // never make such a band.
    const InfoBandLayout layout{{{"비디오", 20, 15, 12, true}}, 65500 - 9};
    EXPECT_THROW(paintInfoBand(picture, layout, 4400, kText, kBand), InfoHeaderError);
    EXPECT_EQ(picture.height, 10);
}

TEST(InfoBand, NarrowValueLinesBelowTheDrawingBandAreDrawnToo) {
    // Six fields whose values wrap to three lines each: the last lines lie
    // far below 15 N + 110 rows.
    const MediaReport report =
        reportOf(numberedFields("비디오", 6, "abcdefghij klmnopqrst uvwxyzabcd efghijklmn"));
    InfoFonts fonts;
    const InfoBandLayout layout =
        layoutInfoBand(report, {}, {}, {}, 0, 2, 0, 134,
                       [&fonts](std::string_view text, int points, bool bold) {
                           return fonts.textWidth(text, points, bold);
                       });
    // The wrapped lines reach past 15 N + 110 rows, where other text is not drawn.
    ASSERT_GT(layout.bandHeight, drawingBandHeight(report.size()));
    RgbPicture picture = plainSheet(134, 10);
    paintInfoBand(picture, layout, report.size(), kText, kBand, &fonts);
    for (const InfoTextCommand &command : layout.commands) {
        // Each command's 12 rows below its y must hold ink that starts at its x and stays inside
        // the narrow margin on the right.
        const Ink ink = inkIn(picture, 0, 10 + command.y, 134, 10 + command.y + 12);
        EXPECT_GT(ink.count, 0) << command.text << " at " << command.y;
        EXPECT_GE(ink.left, command.x) << command.text;
        EXPECT_LE(ink.right, 134 - kInfoNarrowMargin) << command.text;
    }
}

// ---------------------------------------------------------------- the sheet file

class SheetFileTest : public ::testing::Test {
protected:
    // Each test gets its own folder named after it, so files from one test never meet another's.
    SheetFileTest() : m_folder(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    fs::path sheet() const { return m_folder.path() / "sheet.jpg"; }
    const fs::path &folder() const { return m_folder.path(); }

    // Rewrites sheet.jpg in place with the typical report and the test's text and band colours.
    void draw(int general, int video, int audio) {
        drawInfoBand(sheet().string(), reportOf(kTypicalReport), kSimpleGeneral, kSimpleVideo,
                     kSimpleAudio, kText, kBand, general, video, audio);
    }

private:
    TempFolder m_folder;
};

constexpr int kSheetGd = 0x0AC81E;  // gd's 0xRRGGBB of kSheetRgb
// gd's 0xRRGGBB of the band colour, red FF, green F0, blue E0.
constexpr int kBandGd = 0xFFF0E0;

TEST_F(SheetFileTest, AllOffGivesAPlainFifteenPixelBand) {
    writeSheet(sheet(), 64, 48, kSheetGd, 50);
    // Every section off: the file must come back 15 rows taller and otherwise show only sheet
    // colour above and band colour below.
    draw(0, 0, 0);
    GdImage result = readSheet(sheet());
    ASSERT_TRUE(result);
    ASSERT_EQ(gdImageSX(result.get()), 64);
    ASSERT_EQ(gdImageSY(result.get()), 48 + 15);
    for (int y = 0; y < 63; ++y)
        for (int x = 0; x < 64; ++x) {
            // Rows next to the seam share JPEG blocks with the other colour.
            if (y >= 40 && y < 56) continue;
            // Rows 0–47 are the sheet and 48–62 the band; compression lets each pixel differ by up
            // to 12.
            const int expected = y < 48 ? kSheetGd : kBandGd;
            ASSERT_TRUE(near(gdImageTrueColorPixel(result.get(), x, y), expected, 12))
                << x << "," << y;
        }
    // Only sheet.jpg is left, so no temporary file outlives the rewrite.
    EXPECT_EQ(listFolder(folder()), std::vector<std::string>{"sheet.jpg"});
}

TEST_F(SheetFileTest, BandShowsTextColourUnderTitlesAndBandColourElsewhere) {
    writeSheet(sheet(), 320, 40, kSheetGd, 90);
    draw(2, 2, 2);
    GdImage result = readSheet(sheet());
    ASSERT_TRUE(result);
    // The typical report fully detailed makes a 240-row band, the same as in the layout cases.
    ASSERT_EQ(gdImageSY(result.get()), 40 + 240);

    // Reddish-brown text on a pale band: count text-like pixels where the
    // video title stands (y 95 in the band) and in an empty stretch.
    auto textLike = [&](int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += near(gdImageTrueColorPixel(result.get(), x, y), 0x804020, 48);
        return count;
    };
    // 0x804020 is the text colour in gd's order; at least 15 pixels within 48 of it must lie where
    // the video title starts, 95 rows into the band.
    EXPECT_GT(textLike(20, 40 + 95, 80, 40 + 95 + 18), 15);
    // The last 12 rows lie below the last line, so nothing there may look like text.
    EXPECT_EQ(textLike(0, 40 + 240 - 12, 320, 40 + 240), 0);
    int band = 0;
    for (int x = 0; x < 320; ++x)
        band += near(gdImageTrueColorPixel(result.get(), x, 40 + 240 - 6), kBandGd, 10);
    EXPECT_EQ(band, 320);
}

TEST_F(SheetFileTest, WritesASequentialColourJpegAtQuality90WhateverTheSheetHad) {
    // The reference holds the quantisation tables libjpeg makes at quality 90.
    const JpegFacts reference = referenceFacts(90);
    ASSERT_TRUE(reference.ok);
    ASSERT_EQ(reference.luminance.at(0), 3u) << "libjpeg's quality 90 puts 3 at the DC step";
    for (int engineQuality : {10, 50, 100}) {
        // The sheet's own quality changes from 10 to 100, but every result must carry the
        // quality-90 tables and be baseline YCbCr with three components.
        writeSheet(sheet(), 200, 60, kSheetGd, engineQuality);
        draw(2, 2, 2);
        const JpegFacts facts = jpegFacts(readBytes(sheet()));
        ASSERT_TRUE(facts.ok);
        EXPECT_FALSE(facts.progressive);
        EXPECT_EQ(facts.components, 3);
        EXPECT_EQ(facts.colorSpace, JCS_YCbCr);
        EXPECT_EQ(facts.luminance, reference.luminance) << "sheet at " << engineQuality;
        EXPECT_EQ(facts.chrominance, reference.chrominance) << "sheet at " << engineQuality;
    }
}

// A sheet with something in every block: stripes of two colours across it.
void writeStripedSheet(const fs::path &path, int width, int height, int quality) {
    // GdImage owns the gd image; the test stops at once if creation fails.
    GdImage image(gdImageCreateTrueColor(width, height));
    ASSERT_TRUE(image);
    // Vertical stripes three pixels wide, alternating two colours.
    for (int x = 0; x < width; ++x)
        gdImageLine(image.get(), x, 0, x, height - 1, (x / 3) % 2 ? kSheetGd : 0x3050F0);
    // A white row every seventh row, so every 8 × 8 block holds detail to compare.
    for (int y = 0; y < height; y += 7) gdImageLine(image.get(), 0, y, width - 1, y, 0xFFFFFF);
    int size = 0;
    // gd encodes the picture at the given quality into memory that must go back through gdFree.
    void *data = gdImageJpegPtr(image.get(), &size, quality);
    ASSERT_NE(data, nullptr);
    writeBytes(path, data, static_cast<std::size_t>(size));
    gdFree(data);
}

TEST_F(SheetFileTest, ASheetAtQuality90KeepsItsCodedRowsAndGetsTheBandOfAWholeEncode) {
    // At quality 90 gd, like the engine, codes colour without subsampling: a
    // row of blocks is 8 pixels high. Sheets that end on such a row and
    // sheets that end inside one.
    for (int height : {32, 44, 47, 8, 5}) {
        SCOPED_TRACE("height " + std::to_string(height));
        // Heights 32 and 8 end on a block row; 44, 47 and 5 end inside one, and 5 leaves no whole
        // block row at all.
        writeStripedSheet(sheet(), 200, height, 90);
        const std::vector<unsigned char> before = readBytes(sheet());
        {
            // Only the complete 8-row block rows are kept coded: at height 44, rows 0–39 stay and
            // a 4-row strip is decoded, to be joined by the band.
            ExtendedJpeg opened(sheet().string(), kInfoJpegQuality);
            EXPECT_TRUE(opened.keepsCodedRows());
            EXPECT_EQ(opened.stripTop(), height / 8 * 8);
            EXPECT_EQ(opened.strip().height, height % 8);
        }
        // The same band painted on the whole decoded sheet.
        RgbPicture whole = readJpegPicture(sheet().string());
        // The comparison picture is the whole decoded sheet with the band painted on, laid out at
        // the sheet's width with the real faces as drawInfoBand does.
        const MediaReport report = reportOf(kTypicalReport);
        InfoFonts fonts;
        const InfoBandLayout layout =
            layoutInfoBand(report, kSimpleGeneral, kSimpleVideo, kSimpleAudio, 2, 2, 2, whole.width,
                           [&fonts](std::string_view text, int points, bool bold) {
                               return fonts.textWidth(text, points, bold);
                           });
        paintInfoBand(whole, layout, report.size(), kText, kBand, &fonts);

        // drawInfoBand runs on the very file the comparison was made from.
        draw(2, 2, 2);
        const std::vector<unsigned char> after = readBytes(sheet());
        const JpegFacts facts = jpegFacts(after);
        ASSERT_TRUE(facts.ok);
        EXPECT_EQ(facts.luminance, referenceFacts(90).luminance);
        // The kept block rows are the sheet's own coefficients, bit for bit.
        const int keptBlockRows = height / 8;
        std::vector<JCOEF> original, kept;
        ASSERT_TRUE(readCoefficients(&before, keptBlockRows, &original));
        ASSERT_TRUE(readCoefficients(&after, keptBlockRows, &kept));
        EXPECT_TRUE(original == kept);
        // Below them, the band as painted, through one JPEG generation.
        GdImage result = readSheet(sheet());
        ASSERT_TRUE(result);
        ASSERT_EQ(gdImageSX(result.get()), 200);
        ASSERT_EQ(gdImageSY(result.get()), whole.height);
        double difference = 0;
        int counted = 0;
        // Starts at the first row that was re-encoded, the strip and the band; the kept rows were
        // checked bit for bit above.
        for (int y = height / 8 * 8; y < whole.height; ++y)
            for (int x = 0; x < 200; ++x, ++counted) {
                const int rgb = gdImageTrueColorPixel(result.get(), x, y);
                for (int c = 0; c < 3; ++c)
                    difference += std::abs(channel(rgb, 16 - 8 * c) - whole.at(x, y)[c]);
            }
        // Mean difference per channel under 2 of 255: one encode at quality 90 and nothing more.
        EXPECT_LT(difference / (3.0 * counted), 2.0);
    }
}

TEST_F(SheetFileTest, ASheetAtAnotherQualityIsDecodedWhole) {
    // Any quality other than 90, even 91, means the kept blocks would be coded with other tables,
    // so the sheet is decoded whole and no row is kept.
    for (int quality : {50, 91, 100}) {
        writeStripedSheet(sheet(), 64, 40, quality);
        ExtendedJpeg opened(sheet().string(), kInfoJpegQuality);
        EXPECT_FALSE(opened.keepsCodedRows()) << quality;
        EXPECT_EQ(opened.stripTop(), 0) << quality;
        EXPECT_EQ(opened.strip().height, 40) << quality;
    }
}

TEST_F(SheetFileTest, KeepsThePermissionBitsOfTheSheet) {
    writeSheet(sheet(), 64, 48, kSheetGd, 90);
    // owner read and write, group read: 0640; the rewritten file must keep these bits and not the
    // default for new files.
    fs::permissions(sheet(),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    draw(2, 2, 2);
    EXPECT_EQ(fs::status(sheet()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

struct NotAJpeg {
    const char *what;
    std::vector<unsigned char> bytes;
};

std::vector<unsigned char> pngBytes() {
    // An 8 × 8 black PNG, a real picture file that is not a JPEG.
    GdImage image(gdImageCreateTrueColor(8, 8));
    int size = 0;
    void *data = gdImagePngPtr(image.get(), &size);
    std::vector<unsigned char> bytes(static_cast<unsigned char *>(data),
                                     static_cast<unsigned char *>(data) + size);
    gdFree(data);
    return bytes;
}

TEST_F(SheetFileTest, ASheetThatIsNotAJpegThrowsAndStaysAsItWas) {
    const std::string text = "this is not a picture";
    // Neither plain text, nothing at all, another format nor a JPEG that stops after its first
    // marker may be taken for a sheet.
    const std::vector<NotAJpeg> cases{
        {"text", {text.begin(), text.end()}},
        {"empty file", {}},
        {"PNG picture", pngBytes()},
        {"JPEG start marker only", {0xFF, 0xD8, 0xFF}},
    };
    for (const NotAJpeg &c : cases) {
        writeBytes(sheet(), c.bytes.data(), c.bytes.size());
        EXPECT_THROW(draw(2, 2, 2), InfoHeaderError) << c.what;
        // The failed draw must leave the file's bytes as they were and add nothing to the folder.
        EXPECT_EQ(readBytes(sheet()), c.bytes) << c.what;
        EXPECT_EQ(listFolder(folder()), std::vector<std::string>{"sheet.jpg"}) << c.what;
    }
}

using kadrello::test::FileSizeLimit;

TEST_F(SheetFileTest, AFailedWriteLeavesTheOldSheetIntactAndNoTemporaryFile) {
    writeSheet(sheet(), 320, 200, kSheetGd, 90);
    const std::vector<unsigned char> before = readBytes(sheet());
    {
        // The file-size limit is in force only inside this block, so the draw fails while writing
        // its output.
        FileSizeLimit limit(512);
        ASSERT_TRUE(limit.ok());
        EXPECT_THROW(draw(2, 2, 2), InfoHeaderError);
    }
    EXPECT_EQ(readBytes(sheet()), before);
    EXPECT_EQ(listFolder(folder()), std::vector<std::string>{"sheet.jpg"});
}

TEST_F(SheetFileTest, AnUnwritableFolderLeavesTheOldSheetIntact) {
    // Folder permissions do not stop root, so the failure this test needs would not happen.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop writes";
    writeSheet(sheet(), 64, 48, kSheetGd, 90);
    const std::vector<unsigned char> before = readBytes(sheet());
    fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(draw(2, 2, 2), InfoHeaderError);
    // Write permission comes back before the checks, so the folder can still be changed and
    // removed afterwards.
    fs::permissions(folder(), fs::perms::owner_all);
    EXPECT_EQ(readBytes(sheet()), before);
    EXPECT_EQ(listFolder(folder()), std::vector<std::string>{"sheet.jpg"});
}

TEST_F(SheetFileTest, AResultOfExactly65500RowsIsWrittenAndOneRowMoreRefused) {
    // The band of a sheet 16 pixels wide (the narrow form, its value wrapped
    // a character or two a line), as the real face lays it out.
    const MediaReport report = reportOf({"비디오-폭=640 픽셀"});
    InfoFonts fonts;
    // The band's height is taken from the layout itself, so the sheet below can be made exactly
    // 65500 rows minus the band.
    const int band = static_cast<int>(
        layoutInfoBand(report, kSimpleGeneral, kSimpleVideo, kSimpleAudio, 0, 2, 0, 16,
                       [&fonts](std::string_view text, int points, bool bold) {
                           return fonts.textWidth(text, points, bold);
                       })
            .bandHeight);
    // Sheet plus band is exactly 65500 rows, the largest height allowed.
    writeSheet(sheet(), 16, 65500 - band, kSheetGd, 90);
    drawInfoBand(sheet().string(), report, kSimpleGeneral, kSimpleVideo, kSimpleAudio, kText, kBand,
                 0, 2, 0);
    GdImage result = readSheet(sheet());
    ASSERT_TRUE(result);
    EXPECT_EQ(gdImageSY(result.get()), 65500);

    // One row taller: drawInfoBand must throw and leave the file byte for byte as it was.
    writeSheet(sheet(), 16, 65501 - band, kSheetGd, 90);
    const std::vector<unsigned char> before = readBytes(sheet());
    EXPECT_THROW(drawInfoBand(sheet().string(), report, kSimpleGeneral, kSimpleVideo, kSimpleAudio,
                              kText, kBand, 0, 2, 0),
                 InfoHeaderError);
    EXPECT_EQ(readBytes(sheet()), before);
    EXPECT_EQ(listFolder(folder()), std::vector<std::string>{"sheet.jpg"});
}

TEST_F(SheetFileTest, AReportOfThousandsOfFieldsGivesABandOfBoundedHeight) {
    // 4400 lines would make a band of 66,000 rows; the band stops at its bound.
    writeSheet(sheet(), 400, 32, kSheetGd, 90);
    // At 15 rows a line, 4400 lines would need 66000 rows, past the 65500-row limit.
    const MediaReport report = reportOf(numberedFields("비디오", 4400));
    drawInfoBand(sheet().string(), report, kSimpleGeneral, kSimpleVideo, kSimpleAudio, kText, kBand,
                 2, 2, 2);
    GdImage result = readSheet(sheet());
    ASSERT_TRUE(result);
    // The band must use nearly all its room, within 100 rows of the bound, without going past the
    // bound and its bottom margin.
    EXPECT_GT(gdImageSY(result.get()), 32 + kInfoBandMaxHeight - 100);
    EXPECT_LE(gdImageSY(result.get()), 32 + kInfoBandMaxHeight + kInfoBottomMargin);
    EXPECT_EQ(listFolder(folder()), std::vector<std::string>{"sheet.jpg"});
}

}  // namespace
}  // namespace kadrello
