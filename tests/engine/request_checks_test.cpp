// The export's argument checks: their order and their codes. A refused call
// opens and writes nothing.

#include "SheetSupport.h"

#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

using sheet_test::SheetCall;

struct CheckCase {
    const char *name;
    std::function<void(SheetCall &)> change;
    int32_t expected;
};

// Valid arguments; the run would start, so the output path is the test's.
SheetCall validCall() {
    SheetCall call;
    call.sheetWidth = 1024;
    call.spacing = 5;
    call.blankThreshold = 85;
    call.columns = 3;
    call.rows = 4;
    call.videoPath = "/nonexistent/video.mp4";
    return call;
}

class RequestChecks : public ::testing::TestWithParam<CheckCase> {};

// Each case applies its change after the output path is set, so a case may null or replace that
// path; the file check then runs only while the path is still this test's own pointer, since a
// null or empty path leaves no scratch file to look for.
TEST_P(RequestChecks, FirstFailingCheckGivesItsCodeAndNothingIsWritten) {
    const CheckCase &c = GetParam();
    sheet_test::ScratchDir dir;
    const std::string output = dir.file("sheet.jpg");
    SheetCall call = validCall();
    call.outputPath = output.c_str();
    c.change(call);
    EXPECT_EQ(call.run(), c.expected);
    if (call.outputPath != nullptr && call.outputPath == output.c_str()) {
        EXPECT_FALSE(sheet_test::exists(output)) << "a refused call created the output file";
    }
}

// In the cases that break two fields, the first field checked gives its code. The order is blank
// threshold, stamp position, skip begin, skip end; then rows, width, quality; then font size
// before colours; every colour length before any hex digit; and shadow hex before the output path.
const CheckCase kRefused[] = {
    {"BlankThresholdMinusOneIsHugeUnsigned", [](SheetCall &c) { c.blankThreshold = -1; },
     TAVOLIX_E_BLANK_THRESHOLD},
    {"BlankThreshold101", [](SheetCall &c) { c.blankThreshold = 101; }, TAVOLIX_E_BLANK_THRESHOLD},
    {"BlankThresholdBeforeStampPosition",
     [](SheetCall &c) {
         // Both fields are out of range, and only the blank threshold's code comes back.
         c.blankThreshold = 101;
         c.stampPosition = 9;
     },
     TAVOLIX_E_BLANK_THRESHOLD},
    {"StampPosition5", [](SheetCall &c) { c.stampPosition = 5; }, TAVOLIX_E_STAMP_POSITION},
    {"StampPositionNegative", [](SheetCall &c) { c.stampPosition = -1; }, TAVOLIX_E_STAMP_POSITION},
    {"StampPositionBeforeSkipBegin",
     [](SheetCall &c) {
         c.stampPosition = 5;
         c.skipBegin = -1;
     },
     TAVOLIX_E_STAMP_POSITION},
    {"SkipBeginNegative", [](SheetCall &c) { c.skipBegin = -1; }, TAVOLIX_E_SKIP_BEGIN},
    {"SkipBeginBeforeSkipEnd",
     [](SheetCall &c) {
         c.skipBegin = -1;
         c.skipEnd = -1;
     },
     TAVOLIX_E_SKIP_BEGIN},
    {"SkipEndNegative", [](SheetCall &c) { c.skipEnd = -1; }, TAVOLIX_E_SKIP_END},
    {"ColumnsNegative", [](SheetCall &c) { c.columns = -1; }, TAVOLIX_E_COLUMNS},
    {"RowsNegative", [](SheetCall &c) { c.rows = -1; }, TAVOLIX_E_ROWS},
    {"RowsBeforeWidth",
     [](SheetCall &c) {
         c.rows = -1;
         c.sheetWidth = -1;
     },
     TAVOLIX_E_ROWS},
    {"SheetWidthNegative", [](SheetCall &c) { c.sheetWidth = -1; }, TAVOLIX_E_WIDTH},
    {"GridWidth65001",
     [](SheetCall &c) {
         // The grid width is columns × (sheet width + spacing): 3 × (21665 + 2) = 65001, one over
         // the 65000 limit.
         c.spacing = 2;
         c.sheetWidth = 21665;
         c.columns = 3;
     },
     TAVOLIX_E_WIDTH},
    // The product is taken exactly: a column count at the top of the range
    // must not wrap around below the limit.
    {"GridWidthWouldWrapIn32Bits",
     [](SheetCall &c) {
         // 702 × INT_MAX is about 1.5 × 10^12, far over the limit. Only an exact product refuses
         // it; a 32-bit one would wrap to an unrelated value.
         c.spacing = 2;
         c.sheetWidth = 700;
         c.columns = INT_MAX;
     },
     TAVOLIX_E_WIDTH},
    {"GridWidthOfHugeSpacing",
     [](SheetCall &c) {
         // INT_MAX + 1 overflows an int sum, and the call is still refused with the width code.
         c.spacing = INT_MAX;
         c.sheetWidth = 1;
         c.columns = 1;
     },
     TAVOLIX_E_WIDTH},
    {"WidthBeforeQuality",
     [](SheetCall &c) {
         // A bad width hides a bad quality.
         c.sheetWidth = -1;
         c.jpegQuality = 101;
     },
     TAVOLIX_E_WIDTH},
    {"Quality101", [](SheetCall &c) { c.jpegQuality = 101; }, TAVOLIX_E_QUALITY},
    {"QualityNegative", [](SheetCall &c) { c.jpegQuality = -1; }, TAVOLIX_E_QUALITY},
    {"ShotIntervalNegative", [](SheetCall &c) { c.shotInterval = -1; }, TAVOLIX_E_INTERVAL},
    {"FontSize128", [](SheetCall &c) { c.fontSize = 128; }, TAVOLIX_E_FONT_SIZE},
    {"FontSizeNegative", [](SheetCall &c) { c.fontSize = -1; }, TAVOLIX_E_FONT_SIZE},
    {"FontSizeBeforeColours",
     [](SheetCall &c) {
         // A null stamp colour is a length error, yet the font size is checked before it.
         c.fontSize = 128;
         c.stampColor = nullptr;
     },
     TAVOLIX_E_FONT_SIZE},
    {"StampColourSevenCharacters", [](SheetCall &c) { c.stampColor = "1234567"; },
     TAVOLIX_E_STAMP_COLOR_LEN},
    {"StampColourFiveCharacters", [](SheetCall &c) { c.stampColor = "12345"; },
     TAVOLIX_E_STAMP_COLOR_LEN},
    {"StampColourNull", [](SheetCall &c) { c.stampColor = nullptr; }, TAVOLIX_E_STAMP_COLOR_LEN},
    {"ShadowColourShort", [](SheetCall &c) { c.shadowColor = "12"; }, TAVOLIX_E_SHADOW_COLOR_LEN},
    {"BackgroundColourNull", [](SheetCall &c) { c.backgroundColor = nullptr; },
     TAVOLIX_E_BG_COLOR_LEN},
    {"LengthsBeforeHexDigits",
     [](SheetCall &c) {
         // The stamp colour has six characters but is not hex, and the background is too short.
         // The background's length code wins, because all lengths are checked first.
         c.stampColor = "12345G";
         c.backgroundColor = "1";
     },
     TAVOLIX_E_BG_COLOR_LEN},
    {"StampColourNotHex", [](SheetCall &c) { c.stampColor = "12345G"; }, TAVOLIX_E_STAMP_COLOR_HEX},
    {"StampColourBeforeShadowColour",
     [](SheetCall &c) {
         // Both colours are six characters and neither is hex; the stamp colour is checked first.
         c.stampColor = "G00000";
         c.shadowColor = "00000G";
     },
     TAVOLIX_E_STAMP_COLOR_HEX},
    {"ShadowColourNotHex", [](SheetCall &c) { c.shadowColor = "GGGGGG"; },
     TAVOLIX_E_SHADOW_COLOR_HEX},
    {"BackgroundColourNotHex", [](SheetCall &c) { c.backgroundColor = "zz0000"; },
     TAVOLIX_E_BG_COLOR_HEX},
    {"BackgroundColourWithSpace", [](SheetCall &c) { c.backgroundColor = " 00000"; },
     TAVOLIX_E_BG_COLOR_HEX},
    {"ShadowColourBeforeMissingOutput",
     [](SheetCall &c) {
         // The output path is checked after every colour, so the shadow's hex code comes first.
         c.shadowColor = "12345G";
         c.outputPath = nullptr;
     },
     TAVOLIX_E_SHADOW_COLOR_HEX},
    {"OutputPathNull", [](SheetCall &c) { c.outputPath = nullptr; }, TAVOLIX_E_NO_OUTPUT_PATH},
    {"OutputPathEmpty", [](SheetCall &c) { c.outputPath = ""; }, TAVOLIX_E_OUTPUT},
};

// Values at the edge of a check pass it; a missing output path then shows
// that every check before it passed too.
const CheckCase kPassing[] = {
    {"BlankThreshold100", [](SheetCall &c) { c.blankThreshold = 100; }, TAVOLIX_E_NO_OUTPUT_PATH},
    {"StampPosition4", [](SheetCall &c) { c.stampPosition = 4; }, TAVOLIX_E_NO_OUTPUT_PATH},
    {"GridWidth64998",
     [](SheetCall &c) {
         // 3 × (21664 + 2) = 64998, under the limit.
         c.spacing = 2;
         c.sheetWidth = 21664;
         c.columns = 3;
     },
     TAVOLIX_E_NO_OUTPUT_PATH},
    {"ZeroWidthCountsAsZeroInTheGridCheck",
     [](SheetCall &c) {
         c.sheetWidth = 0;
         c.spacing = 10;
         c.columns = 3;
     },
     TAVOLIX_E_NO_OUTPUT_PATH},
    {"GridWidthExactly65000",
     [](SheetCall &c) {
         // 5 × (13000 + 0) = 65000: the limit itself passes.
         c.spacing = 0;
         c.sheetWidth = 13000;
         c.columns = 5;
     },
     TAVOLIX_E_NO_OUTPUT_PATH},
    // Spacing that cancels the width leaves no grid width to limit.
    {"GridWidthCancelledBySpacing",
     [](SheetCall &c) {
         // -1024 + 1024 = 0, so even INT_MAX columns make a grid width of 0.
         c.spacing = -1024;
         c.sheetWidth = 1024;
         c.columns = INT_MAX;
     },
     TAVOLIX_E_NO_OUTPUT_PATH},
    {"ZeroColumnsPassTheChecks", [](SheetCall &c) { c.columns = 0; }, TAVOLIX_E_NO_OUTPUT_PATH},
    {"Quality100", [](SheetCall &c) { c.jpegQuality = 100; }, TAVOLIX_E_NO_OUTPUT_PATH},
    {"FontSize127", [](SheetCall &c) { c.fontSize = 127; }, TAVOLIX_E_NO_OUTPUT_PATH},
    {"MixedCaseColour", [](SheetCall &c) { c.stampColor = "ff00Aa"; }, TAVOLIX_E_NO_OUTPUT_PATH},
    {"NullFontPathTakesTheDefault", [](SheetCall &c) { c.fontPath = nullptr; },
     TAVOLIX_E_NO_OUTPUT_PATH},
};

// The case's name becomes the test's name, so each name must be unique within its list and made of
// letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<CheckCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Refused, RequestChecks, ::testing::ValuesIn(kRefused), caseName);

// The checks come before the output is created: a file that was at the
// output path before a refused call (an older sheet) is still there, whole.
class RefusedOverAnOlderFile : public ::testing::TestWithParam<CheckCase> {};

// The older file is written in its own block so the stream is closed and flushed before the call
// runs. Reading the whole file back afterwards catches a call that truncated or rewrote it as well
// as one that removed it.
TEST_P(RefusedOverAnOlderFile, LeavesTheOlderFileAsItWas) {
    const CheckCase &c = GetParam();
    sheet_test::ScratchDir dir;
    const std::string output = dir.file("sheet.jpg");
    const std::string older = "an older sheet";
    {
        std::ofstream(output, std::ios::binary) << older;
    }
    SheetCall call = validCall();
    call.outputPath = output.c_str();
    c.change(call);
    EXPECT_EQ(call.run(), c.expected);
    std::ifstream in(output, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), older);
}

// The same refused cases run again here; those that null or empty the output path check only that
// the file at the scratch path is untouched.
INSTANTIATE_TEST_SUITE_P(Refused, RefusedOverAnOlderFile, ::testing::ValuesIn(kRefused), caseName);

class PassingChecks : public ::testing::TestWithParam<CheckCase> {};

// The output path is nulled after the change, overriding anything a case did to it. A case only
// gets the missing-output code if every earlier check passed, and the nonexistent video is never
// reached.
TEST_P(PassingChecks, ReachTheOutputPathCheck) {
    SheetCall call = validCall();
    GetParam().change(call);
    call.outputPath = nullptr;
    EXPECT_EQ(call.run(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(EdgeValues, PassingChecks, ::testing::ValuesIn(kPassing), caseName);

}  // namespace
