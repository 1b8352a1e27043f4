/*
 * These tests cover three pieces of the media report. SplitText cuts text at a delimiter.
 * MediaReport is an ordered list of "name=value" entries whose lookup folds Latin case only.
 * ParseReportText turns the library's CR LF text report into "section-field=value" entries. The
 * helpers crlf and parse build the input text and run the parser into a fresh report.
 * parseLineByLine rebuilds the expected result as one setValue per line, so the parser can be
 * checked against write-by-name semantics. Parameterised suites pin splitting, the value length
 * limit, the section/field split of names and the verbatim keeping of units.
 */
#include "media/MediaReport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kadrello {
namespace {

// ---------------------------------------------------------------- SplitText

struct SplitCase {
    // Shown by PrintTo as the case's label, so a failing instance names its case instead of
    // dumping bytes.
    const char *what;
    std::string delimiter;
    std::string text;
    std::vector<std::string> pieces;
    // Declared as a friend so argument-dependent lookup finds it; gtest calls it to print the
    // parameter.
    friend void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.what; }
};

class SplitTextTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextTest, YieldsThePiecesBetweenDelimiters) {
    const SplitCase &c = GetParam();
    std::vector<std::string> out;
    // SplitText appends to `out` (see AppendsWithoutClearing), so a fresh vector is needed for the
    // comparison to hold.
    SplitText(c.delimiter, c.text, out);
    EXPECT_EQ(out, c.pieces) << c.what;
}

// n delimiters give n+1 pieces, so empty text gives one empty piece. With "aa" in "aaa" the match
// at 0 is consumed and the search resumes at byte 2, leaving "" and "a", with no overlapping
// second match. An empty delimiter yields the text as one piece.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTextTest,
    ::testing::Values(SplitCase{"no delimiter", "-", "abc", {"abc"}},
                      SplitCase{"empty text", "-", "", {""}},
                      SplitCase{"trailing delimiter", "-", "a-", {"a", ""}},
                      SplitCase{"leading delimiter", "-", "-a", {"", "a"}},
                      SplitCase{"several", "-", "a-b--c", {"a", "b", "", "c"}},
                      SplitCase{"only the delimiter", "\r\n", "\r\n", {"", ""}},
                      SplitCase{
                          "multi-byte delimiter", "  : ", "폭  : 640  : x", {"폭", "640", "x"}},
                      SplitCase{"search resumes behind a match", "aa", "aaa", {"", "a"}},
                      SplitCase{"lone CR is not CR LF", "\r\n", "a\rb\r\nc", {"a\rb", "c"}},
                      SplitCase{"empty delimiter keeps the text whole", "", "abc", {"abc"}}));

// Pieces go after what the vector already holds; nothing is cleared.
TEST(SplitText, AppendsWithoutClearing) {
    std::vector<std::string> out{"kept"};
    SplitText(",", "a,b", out);
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "a", "b"}));
}

// ---------------------------------------------------------------- MediaReport

TEST(MediaReport, NameAndValueSplitAtTheFirstEquals) {
    // Only the first '=' divides: "a-b=c=d" gives name "a-b" and value "c=d". Without '=' the
    // whole text is the name and the value is empty.
    EXPECT_EQ(MediaReport::nameOf("a-b=c=d"), "a-b");
    EXPECT_EQ(MediaReport::valueOf("a-b=c=d"), "c=d");
    EXPECT_EQ(MediaReport::nameOf("plain"), "plain");
    EXPECT_EQ(MediaReport::valueOf("plain"), "");
}

// Matching compares whole names and folds only ASCII letters, so "Url", "URL" and "url" all find
// index 0.
TEST(MediaReport, LookupIgnoresLatinCaseOnly) {
    MediaReport r;
    r.setValue("콘텐츠 정보-영화 이름/Url", "x");
    r.setValue("비디오-폭", "640");
    EXPECT_EQ(r.indexOf("콘텐츠 정보-영화 이름/URL"), 0);
    EXPECT_EQ(r.indexOf("콘텐츠 정보-영화 이름/url"), 0);
    EXPECT_EQ(r.indexOf("비디오-폭"), 1);
    // An absent name gives -1 from indexOf and an empty string from value.
    EXPECT_EQ(r.indexOf("비디오-높이"), -1);
    // A prefix of a stored name is no match: "비디오" does not find "비디오-폭".
    EXPECT_EQ(r.indexOf("비디오"), -1) << "whole names only";
    EXPECT_EQ(r.value("비디오-폭"), "640");
    EXPECT_EQ(r.value("absent"), "");
}

TEST(MediaReport, LookupDoesNotFoldNonLatinBytes) {
    // Latin-1 letters in UTF-8 differ from their capitals in more than the 0x20 bit.
    MediaReport r;
    r.setValue("a-é", "1");
    // "é" and "É" differ in their UTF-8 bytes, so folding leaves them apart. The ASCII "A" folds
    // to "a", which is why the next line matches.
    EXPECT_EQ(r.indexOf("A-É"), -1);
    EXPECT_EQ(r.indexOf("A-é"), 0);
}

// setValue with a name already present replaces that entry at its position; a new name is
// appended; an empty value erases the entry.
TEST(MediaReport, WriteByNameReplacesInPlaceAppendsAndRemoves) {
    MediaReport r;
    r.setValue("a", "1");
    r.setValue("b", "2");
    r.setValue("c", "3");
    // "B" matches "b" at index 1. The entry keeps its place but takes the new spelling, giving
    // "B=20".
    r.setValue("B", "20");
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"a=1", "B=20", "c=3"}));
    r.setValue("d", "4");
    EXPECT_EQ(r.entries().back(), "d=4");
    r.setValue("a", "");
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"B=20", "c=3", "d=4"}));
    r.setValue("zzz", "");
    EXPECT_EQ(r.size(), 3u) << "an empty value for an absent name appends nothing";
}

// Positions out of range are tolerated: an insert past the end appends, and an erase past the end
// does nothing.
TEST(MediaReport, InsertAndEraseStayInRange) {
    MediaReport r;
    r.append("a=1");
    r.insert(0, "b=2");
    r.insert(99, "c=3");
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"b=2", "a=1", "c=3"}));
    // With three entries, index 7 is out of range and nothing is removed. erase(1) then drops
    // "a=1".
    r.erase(7);
    r.erase(1);
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"b=2", "c=3"}));
}

// ---------------------------------------------------------------- report parsing

std::string crlf(std::initializer_list<const char *> lines) {
    // Joins the lines with CR LF between them and none after the last; an empty list gives "".
    std::string text;
    bool first = true;
    for (const char *line : lines) {
        if (!first) text += "\r\n";
        text += line;
        first = false;
    }
    return text;
}

MediaReport parse(const std::string &text) {
    MediaReport r;
    ParseReportText(text, r);
    return r;
}

// A line without the "  : " separator is a section header, and the section named "일반" is written
// as "콘텐츠 정보". Padding around names and values is trimmed, and blank lines add nothing.
TEST(ParseReportText, FilesFieldsUnderTheirSectionsAndRenamesGeneral) {
    const MediaReport r =
        parse(crlf({"일반", "고유 ID                                  : 123", "", "비디오",
                    "ID                                       : 1", "오디오 #1",
                    "ID                                       : 2", ""}));
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"콘텐츠 정보-고유 ID=123", "비디오-ID=1",
                                                     "오디오 #1-ID=2"}));
}

// Under the general section, 제목 and 형식/정보 lines are dropped. The same fields under other sections
// are kept.
TEST(ParseReportText, DropsTitleAndFormatInfoOnlyInTheGeneralSection) {
    const MediaReport r = parse(crlf({"일반", "제목  : 시험", "형식/정보  : Matroska", "비디오",
                                      "형식/정보  : Advanced Video Codec", "제목  : v", "오디오",
                                      "형식/정보  : Advanced Audio Codec"}));
    EXPECT_EQ(r.entries(),
              (std::vector<std::string>{"비디오-형식/정보=Advanced Video Codec", "비디오-제목=v",
                                        "오디오-형식/정보=Advanced Audio Codec"}));
}

// A line holding the marker anywhere, with or without separator, leaves no entry.
TEST(ParseReportText, DropsEveryLineHoldingTheHiddenMarker) {
    const MediaReport r =
        parse(crlf({"일반", " __SKIP_TITLEX__  : /tmp/a.mkv", "비디오", "x__SKIP_TITLEX__y  : 1",
                    "폭  : 640 픽셀", "__SKIP_TITLEX__"}));
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"비디오-폭=640 픽셀"}));
}

// "00:00:00.000" holds colons but not the two-space separator, so only "메뉴" acts as a header here.
TEST(ParseReportText, ALineWithoutSeparatorStartsANewSectionEvenMidway) {
    const MediaReport r = parse(crlf({"비디오", "폭  : 640 픽셀", "메뉴", "00:00:00.000  : 1장"}));
    EXPECT_EQ(r.entries(),
              (std::vector<std::string>{"비디오-폭=640 픽셀", "메뉴-00:00:00.000=1장"}));
}

// A repeated field goes through write by name: "ID" is replaced at index 0 and the order stays.
TEST(ParseReportText, LaterDuplicateReplacesEarlierInPlace) {
    const MediaReport r = parse(crlf({"비디오", "ID  : 1", "언어  : 영어", "ID  : 7"}));
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"비디오-ID=7", "비디오-언어=영어"}));
}

// Blanks are trimmed from "  ", leaving an empty value, which erases the earlier 언어. "빈칸  : " adds
// nothing.
TEST(ParseReportText, EmptyValueLeavesNoEntryAndRemovesAnEarlierOne) {
    const MediaReport r =
        parse(crlf({"비디오", "ID  : 1", "언어  : 영어", "언어  :  ", "빈칸  : "}));
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"비디오-ID=1"}));
}

// The line splits into "제목", "a", "b", "c"; only the second piece becomes the value.
TEST(ParseReportText, AValueHoldingTheSeparatorIsCutAtItsFirstOccurrence) {
    const MediaReport r = parse(crlf({"오디오", "제목  : a  : b  : c"}));
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"오디오-제목=a"}));
}

// Before any header the section is empty, so the name is "" + "-" + "ID".
TEST(ParseReportText, FieldsBeforeAnyHeaderGetANameStartingWithAHyphen) {
    const MediaReport r = parse(crlf({"ID  : 5", "일반", "ID  : 6"}));
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"-ID=5", "콘텐츠 정보-ID=6"}));
}

// Only the ends of each piece lose spaces, tabs and control bytes such as \x01, \x02 and \x1f; the
// \x01 inside the name stays. The trailing "\r" is trimmed as well, and lines holding only blanks
// give nothing.
TEST(ParseReportText, TrimsBlanksAndControlCharacters) {
    const MediaReport r = parse(crlf({"  비디오\t", "\t폭\x01폭 \x01  : \x02x\x1f",
                                      "높이                  :  \t360 픽셀 \r", "   ", "\t"}));
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"비디오-폭\x01폭=x", "비디오-높이=360 픽셀"}))
        << "only the ends of each piece are trimmed";
}

TEST(ParseReportText, EmptyTextGivesAnEmptyReport) {
    EXPECT_TRUE(parse("").empty());
    // This text splits into three empty lines, none of which makes an entry.
    EXPECT_TRUE(parse("\r\n\r\n").empty());
}

TEST(ParseReportText, AddsToWhatTheReportAlreadyHolds) {
    MediaReport r;
    r.append("x-y=1");
    ParseReportText(crlf({"비디오", "ID  : 1"}), r);
    // The parser appends after existing entries and does not clear the report.
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"x-y=1", "비디오-ID=1"}));
}

// The parse as one write by name per line (MediaReport::setValue), for texts
// without a general section (so without content tags to move).
MediaReport parseLineByLine(const std::vector<std::string> &held,
                            const std::vector<std::pair<std::string, std::string>> &lines) {
    MediaReport r;
    for (const std::string &entry : held) r.append(entry);
    std::string section;
    // "<section>" marks a header line. The generated headers never include "일반", so no rename or
    // content-tag move has to be modelled.
    for (const auto &[field, value] : lines) {
        if (value == "<section>") {
            section = field;
            continue;
        }
        // Here "ID"/"id" and "Bit Rate"/"bit rate" collide under Latin folding, and values[0]
        // (empty) erases.
        r.setValue(section + "-" + field, value);
    }
    return r;
}

TEST(ParseReportText, EachLineWritesByNameAsSetValueDoes) {
    // Several streams of one kind, fields met again in other letter cases,
    // empty values that remove, entries the report held before (one name
    // twice), in a few thousand lines drawn from a fixed seed.
    std::uint32_t state = 12345;
    // A linear congruential step mod 2^32 through uint32 wraparound, so every run draws the same
    // lines. The shift by 8 drops the low bits, whose cycles are short in a power-of-two
    // generator.
    auto next = [&state](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    // "비디오-ID=0" and "비디오-id=00" share a name under folding. Matching the model pins down which of
    // the two a write by name reaches.
    const std::vector<std::string> held{"비디오-ID=0", "오디오 #1-언어=영어", "비디오-id=00"};
    const char *const sections[] = {"비디오", "오디오 #1", "오디오 #2", "메뉴"};
    const char *const fields[] = {"ID", "id", "언어", "채널", "Bit Rate", "bit rate"};
    const char *const values[] = {"", "1", "2 채널", "Korean", "338 kb/s"};
    std::vector<std::pair<std::string, std::string>> lines;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        // About one line in eight is a header.
        if (next(8) == 0) {
            const std::string section = sections[next(4)];
            lines.emplace_back(section, "<section>");
            text += section + "\r\n";
            continue;
        }
        const std::string field = fields[next(6)];
        const std::string value = values[next(5)];
        lines.emplace_back(field, value);
        // Every line ends with CR LF, so the final piece is empty and is ignored, as in
        // EmptyTextGivesAnEmptyReport.
        text += field + "  : " + value + "\r\n";
    }
    MediaReport r;
    for (const std::string &entry : held) r.append(entry);
    ParseReportText(text, r);
    EXPECT_EQ(r.entries(), parseLineByLine(held, lines).entries());
}

struct LongValueCase {
    const char *what;
    std::string value;
    std::string kept;
};

// A free function in the same namespace, found by argument-dependent lookup like the friend
// versions.
void PrintTo(const LongValueCase &c, std::ostream *os) { *os << c.what; }

class LongValueTest : public ::testing::TestWithParam<LongValueCase> {};

TEST_P(LongValueTest, KeepsAtMostTheLimitOfWholeCharactersAndMarksTheCut) {
    const LongValueCase &c = GetParam();
    const MediaReport r = parse(crlf({"비디오", ("인코딩 설정  : " + c.value).c_str()}));
    EXPECT_EQ(r.entries(), std::vector<std::string>{"비디오-인코딩 설정=" + c.kept});
}

// "가" is three bytes: 1365 of them and one Latin letter fill 4096 bytes;
// behind two letters the 1365th ends two bytes past the limit.
std::string hangul(std::size_t count) {
    std::string text;
    // Each "가" is three bytes in UTF-8, so hangul(n) is 3n bytes.
    for (std::size_t i = 0; i < count; ++i) text += "가";
    return text;
}

// By the helper's comment the limit is 4096 bytes. "ab" plus 1364 of "가" is 2+4092 = 4094 bytes,
// and the next character would reach 4097, so it is left out and "…" is appended. "a" plus 1365 of
// "가" is exactly 4096 bytes, so all of it stays and only "b" is cut. 10 << 20 is ten mebibytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongValueTest,
    ::testing::Values(
        LongValueCase{"exactly the limit stays whole", std::string(kReportValueLimit, 'x'),
                      std::string(kReportValueLimit, 'x')},
        LongValueCase{"one byte more is cut at the limit", std::string(kReportValueLimit + 1, 'x'),
                      std::string(kReportValueLimit, 'x') + "…"},
        LongValueCase{"ten megabytes keep the limit", std::string(10 << 20, 'y'),
                      std::string(kReportValueLimit, 'y') + "…"},
        LongValueCase{"a character across the limit is left out whole", "ab" + hangul(1400),
                      "ab" + hangul(1364) + "…"},
        LongValueCase{"a character ending at the limit is kept", "a" + hangul(1365) + "b",
                      "a" + hangul(1365) + "…"}));

// Content tags of the general section are renamed to their labels and moved ahead of every other
// entry in the order of ContentLabels. Other general fields, such as 고유 ID, follow in library
// order. For example, 영화 이름 becomes 콘텐츠 이름, 마스터 날짜 becomes 콘텐츠 제작날짜, 인코딩 becomes 인코딩업체 이름, and
// IMIU becomes DB정보 URL.
TEST(ParseReportText, MovesContentTagsToTheFrontInTableOrder) {
    // The tags appear in the library's order, scattered among other fields.
    const MediaReport r = parse(crlf({
        "일반",
        "고유 ID  : 42",
        "형식  : Matroska",
        "파일 크기  : 1.2 MiB",
        "길이  : 6 초",
        "총 비트레이트  : 1 000 kb/s",
        "영화 이름  : 시험 영상",
        "장르  : Drama",
        "인코딩  : Kadrello Encoder",
        "저작권  : Kadrello Test",
        "IMIU  : http://db",
        "마스터 날짜  : 2001",
        "원본 소스 폼/이름  : 스튜디오",
        "영화 이름/국가  : 한국",
        "법률 등급  : 15",
        "영화 이름/Url  : http://enc",
        "인코딩 프로그램  : ffmpeg",
        "비디오",
        "폭  : 640 픽셀",
    }));
    // All fifteen labels come first, then 고유 ID. 형식 is kept as 콘텐츠 형식; only 형식/정보 is dropped.
    EXPECT_EQ(r.entries(), (std::vector<std::string>{
                               "콘텐츠 정보-콘텐츠 이름=시험 영상",
                               "콘텐츠 정보-콘텐츠 제작날짜=2001",
                               "콘텐츠 정보-콘텐츠 장르=Drama",
                               "콘텐츠 정보-콘텐츠 제작업체=스튜디오",
                               "콘텐츠 정보-콘텐츠 제작국가=한국",
                               "콘텐츠 정보-콘텐츠 등급=15",
                               "콘텐츠 정보-콘텐츠 재생시간=6 초",
                               "콘텐츠 정보-콘텐츠 크기=1.2 MiB",
                               "콘텐츠 정보-콘텐츠 비트레이트=1 000 kb/s",
                               "콘텐츠 정보-저작권 보유업체=Kadrello Test",
                               "콘텐츠 정보-인코딩업체 이름=Kadrello Encoder",
                               "콘텐츠 정보-인코딩업체 URL=http://enc",
                               "콘텐츠 정보-인코딩 프로그램 이름=ffmpeg",
                               "콘텐츠 정보-콘텐츠 형식=Matroska",
                               "콘텐츠 정보-DB정보 URL=http://db",
                               "콘텐츠 정보-고유 ID=42",
                               "비디오-폭=640 픽셀",
                           }));
}

TEST(ParseReportText, ContentTagLookupIgnoresLatinCase) {
    const MediaReport r =
        parse(crlf({"일반", "ID  : 1", "영화 이름/URL  : http://enc", "imiu  : x"}));
    // "URL" and "imiu" match their table names despite their case, and both tags move ahead of the
    // plain "ID".
    EXPECT_EQ(r.entries(),
              (std::vector<std::string>{"콘텐츠 정보-인코딩업체 URL=http://enc",
                                        "콘텐츠 정보-DB정보 URL=x", "콘텐츠 정보-ID=1"}));
}

TEST(ParseReportText, ContentTagsOnlyComeFromTheGeneralSection) {
    const MediaReport r = parse(crlf({"일반", "ID  : 1", "오디오", "길이  : 6 초", "장르  : Pop"}));
    // Under 오디오, 길이 and 장르 keep their names and places.
    EXPECT_EQ(r.entries(), (std::vector<std::string>{"콘텐츠 정보-ID=1", "오디오-길이=6 초",
                                                     "오디오-장르=Pop"}));
}

TEST(ParseReportText, WithoutContentTagsTheLibraryOrderStays) {
    const MediaReport r =
        parse(crlf({"비디오", "ID  : 1", "일반", "고유 ID  : 2", "오디오", "ID  : 3"}));
    // With no tags to move, the renamed general entry stays between the others.
    EXPECT_EQ(r.entries(),
              (std::vector<std::string>{"비디오-ID=1", "콘텐츠 정보-고유 ID=2", "오디오-ID=3"}));
}

struct SplitNameCase {
    const char *section;  // header line of the library's text
    const char *line;     // one field line under it
    const char *entry;    // the report entry it becomes
    const char *sectionName;
    const char *fieldName;
    friend void PrintTo(const SplitNameCase &c, std::ostream *os) { *os << c.entry; }
};

class SplitNameTest : public ::testing::TestWithParam<SplitNameCase> {};

// The section ends at the first "-" of a name; everything behind it, hyphens
// included, is the field.
TEST_P(SplitNameTest, FieldNamesStayWholeAndTheSectionEndsAtTheFirstHyphen) {
    const SplitNameCase &c = GetParam();
    const MediaReport r = parse(crlf({c.section, c.line}));
    // ASSERT stops the test on a mismatch, so entries()[0] below is only read when exactly one
    // entry exists.
    ASSERT_EQ(r.entries(), std::vector<std::string>{c.entry});
    EXPECT_EQ(MediaReport::sectionOf(r.entries()[0]), c.sectionName);
    EXPECT_EQ(MediaReport::fieldOf(r.entries()[0]), c.fieldName);
    // sectionOf and fieldOf give the same split for a bare name as for a whole entry, since the
    // name ends at the first '='.
    EXPECT_EQ(MediaReport::sectionOf(MediaReport::nameOf(c.entry)), c.sectionName)
        << "a bare name splits the same way";
    EXPECT_EQ(MediaReport::fieldOf(MediaReport::nameOf(c.entry)), c.fieldName);
}

// Hyphens inside field names ("x264-opts-extra") or inside values ("a=1-2", "-19밀리초") stay where
// they are. With an empty header the entry starts with "-", and its section is "".
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitNameTest,
    ::testing::Values(SplitNameCase{"비디오", "Maximum Frame-Average Light Level  : 400 cd/m2",
                                    "비디오-Maximum Frame-Average Light Level=400 cd/m2", "비디오",
                                    "Maximum Frame-Average Light Level"},
                      SplitNameCase{"비디오", "x264-opts-extra  : a=1-2",
                                    "비디오-x264-opts-extra=a=1-2", "비디오", "x264-opts-extra"},
                      SplitNameCase{"오디오 #1", "Source_Duration_LastFrame  : -19밀리초",
                                    "오디오 #1-Source_Duration_LastFrame=-19밀리초", "오디오 #1",
                                    "Source_Duration_LastFrame"},
                      SplitNameCase{"비디오", "비트/(픽셀*프레임)  : 0.087",
                                    "비디오-비트/(픽셀*프레임)=0.087", "비디오",
                                    "비트/(픽셀*프레임)"},
                      SplitNameCase{"일반", "최대 프레임 평균 밝기  : 400 cd/m2",
                                    "콘텐츠 정보-최대 프레임 평균 밝기=400 cd/m2", "콘텐츠 정보",
                                    "최대 프레임 평균 밝기"},
                      SplitNameCase{"", "ID  : 5", "-ID=5", "", "ID"}));

TEST(MediaReport, ANameWithoutHyphenIsAllSection) {
    // Without a hyphen before the '=', the whole name is the section and the field is empty. A
    // hyphen behind the '=' belongs to the value, and "비디오-" has an empty field.
    EXPECT_EQ(MediaReport::sectionOf("비디오=1"), "비디오");
    EXPECT_EQ(MediaReport::fieldOf("비디오=1"), "");
    EXPECT_EQ(MediaReport::sectionOf("비디오=a-b"), "비디오")
        << "a hyphen in the value is no split";
    EXPECT_EQ(MediaReport::fieldOf("비디오=a-b"), "");
    EXPECT_EQ(MediaReport::fieldOf("비디오-"), "");
}

struct UnitCase {
    const char *section;
    const char *field;
    const char *raw;
    const char *name;
    const char *shown;
    friend void PrintTo(const UnitCase &c, std::ostream *os) { *os << c.name << " " << c.raw; }
};

class UnitsStayTest : public ::testing::TestWithParam<UnitCase> {};

// Every value keeps its unit as the library prints it: the bit rate of the
// video the same as that of the audio, the width and height in pixels like
// every other size in the band.
TEST_P(UnitsStayTest, ValuesKeepTheirUnits) {
    // The value text is kept verbatim, with no unit conversion; even a bare "kbps" survives. 총
    // 비트레이트 under 일반 also becomes a content tag, as the last case expects.
    const UnitCase &c = GetParam();
    const MediaReport r = parse(crlf({c.section, (std::string(c.field) + "  : " + c.raw).c_str()}));
    EXPECT_EQ(r.entries(), (std::vector<std::string>{std::string(c.name) + "=" + c.shown}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnitsStayTest,
    ::testing::Values(
        UnitCase{"비디오", "폭", "1 920 픽셀", "비디오-폭", "1 920 픽셀"},
        UnitCase{"비디오", "높이", "1 080 픽셀", "비디오-높이", "1 080 픽셀"},
        UnitCase{"비디오", "비트레이트", "338 kb/s", "비디오-비트레이트", "338 kb/s"},
        UnitCase{"비디오", "비트레이트", "2 500 Kbps", "비디오-비트레이트", "2 500 Kbps"},
        UnitCase{"비디오", "비트레이트", "12.5 Mb/s", "비디오-비트레이트", "12.5 Mb/s"},
        UnitCase{"비디오", "비트레이트", "kbps", "비디오-비트레이트", "kbps"},
        UnitCase{"비디오", "최대 비트레이트", "1 000 kb/s", "비디오-최대 비트레이트", "1 000 kb/s"},
        UnitCase{"비디오", "프레임레이트", "25.000 FPS", "비디오-프레임레이트", "25.000 FPS"},
        UnitCase{"오디오", "비트레이트", "64.0 Kbps", "오디오-비트레이트", "64.0 Kbps"},
        UnitCase{"이미지", "폭", "10 픽셀", "이미지-폭", "10 픽셀"},
        UnitCase{"일반", "총 비트레이트", "1 102 kb/s", "콘텐츠 정보-콘텐츠 비트레이트",
                 "1 102 kb/s"}));

TEST(ContentLabels, AreTheFifteenLabelsInOrder) {
    // The fixed order into which MovesContentTagsToTheFrontInTableOrder sorts the moved tags.
    EXPECT_EQ(ContentLabels(),
              (std::vector<std::string>{"콘텐츠 이름", "콘텐츠 제작날짜", "콘텐츠 장르",
                                        "콘텐츠 제작업체", "콘텐츠 제작국가", "콘텐츠 등급",
                                        "콘텐츠 재생시간", "콘텐츠 크기", "콘텐츠 비트레이트",
                                        "저작권 보유업체", "인코딩업체 이름", "인코딩업체 URL",
                                        "인코딩 프로그램 이름", "콘텐츠 형식", "DB정보 URL"}));
}

}  // namespace
}  // namespace kadrello
