// The engine's pure pieces: option record, colour parsing, layout plan,
// display width, clock text and the stamp drawn into a cell.

#include "engine/core.h"
#include "engine/sheet.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY
#include "engine/tavolix.h"

namespace {

using tavolix::EngineOptions;
using tavolix::Rgb;
using tavolix::SheetArguments;
using tavolix::SheetLayout;

SheetArguments validArguments() {
    SheetArguments a;
    a.columns = 3;
    a.rows = 2;
    a.stampColor = "FFFFFF";
    a.shadowColor = "000000";
    a.backgroundColor = "102030";
    a.outputPath = "out.jpg";
    return a;
}

// checkRequest fills the caller's EngineOptions from the arguments. The numeric fields
// validArguments leaves untouched come out as the engine defaults, and the background text
// "102030" is parsed into its three channels.
TEST(OptionRecord, ZeroArgumentsSelectTheDefaults) {
    EngineOptions o;
    ASSERT_EQ(tavolix::checkRequest(validArguments(), o), TAVOLIX_OK);
    EXPECT_EQ(o.sheetWidth, 1024);
    EXPECT_EQ(o.minCellHeight, 150);
    EXPECT_EQ(o.jpegQuality, 90);
    EXPECT_EQ(o.shotInterval, 120);
    EXPECT_DOUBLE_EQ(o.fontSize, 8.0);
    EXPECT_DOUBLE_EQ(o.skipBegin, 0.0);
    EXPECT_DOUBLE_EQ(o.skipEnd, 0.0);
    EXPECT_STREQ(o.fontPath, "tahomabd.ttf");
    EXPECT_EQ(o.detailStrength, 12);
    EXPECT_EQ(o.backgroundColor, (Rgb{0x10, 0x20, 0x30}));
}

// Every field is copied as passed, even a negative spacing. Only blankThreshold changes form, 85
// becoming the fraction 0.85, and the output path arrives unchanged from validArguments.
TEST(OptionRecord, ArgumentsAreTakenAsGiven) {
    SheetArguments a = validArguments();
    a.sheetWidth = 800;
    a.spacing = -3;
    a.blankThreshold = 85;
    a.skipBegin = 4;
    a.skipEnd = 7;
    a.minCellHeight = 90;
    a.jpegQuality = 75;
    a.stampPosition = 3;
    a.shotInterval = 30;
    a.fontPath = "/fonts/x.ttf";
    a.fontSize = 12;
    a.stampShadow = 1;
    EngineOptions o;
    ASSERT_EQ(tavolix::checkRequest(a, o), TAVOLIX_OK);
    EXPECT_EQ(o.sheetWidth, 800);
    EXPECT_EQ(o.spacing, -3);
    EXPECT_DOUBLE_EQ(o.blankThreshold, 0.85);
    EXPECT_DOUBLE_EQ(o.skipBegin, 4.0);
    EXPECT_DOUBLE_EQ(o.skipEnd, 7.0);
    EXPECT_EQ(o.minCellHeight, 90);
    EXPECT_EQ(o.jpegQuality, 75);
    EXPECT_EQ(o.stampPosition, 3);
    EXPECT_EQ(o.shotInterval, 30);
    EXPECT_STREQ(o.fontPath, "/fonts/x.ttf");
    EXPECT_DOUBLE_EQ(o.fontSize, 12.0);
    EXPECT_EQ(o.stampShadow, 1);
    EXPECT_STREQ(o.outputPath, "out.jpg");
}

// Reusing one EngineOptions must not keep the first call's values. A second call with untouched
// fields has to restore the defaults instead of leaving 300, 50 and a.ttf in place.
TEST(OptionRecord, NothingCarriesOverFromAnEarlierCall) {
    EngineOptions o;
    SheetArguments first = validArguments();
    first.minCellHeight = 300;
    first.jpegQuality = 50;
    first.fontPath = "a.ttf";
    ASSERT_EQ(tavolix::checkRequest(first, o), TAVOLIX_OK);
    ASSERT_EQ(o.minCellHeight, 300);
    ASSERT_EQ(tavolix::checkRequest(validArguments(), o), TAVOLIX_OK);
    EXPECT_EQ(o.minCellHeight, 150);
    EXPECT_EQ(o.jpegQuality, 90);
    EXPECT_STREQ(o.fontPath, "tahomabd.ttf");
}

// One colour text, whether parseColor should accept it, and the channels it should give when it
// does; rgb is not checked for rejected texts.
struct ColourCase {
    const char *text;
    bool ok;
    Rgb rgb;
};

class ColourParsing : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourParsing, ReadsSixHexDigitsRedFirst) {
    const ColourCase &c = GetParam();
    // Each channel starts at -1. Every expected channel lies in 0 to 255, so an accepting parse
    // that wrote no channel, or only some of them, cannot match.
    Rgb rgb{-1, -1, -1};
    ASSERT_EQ(tavolix::parseColor(c.text, rgb), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(rgb, c.rgb) << c.text;
    }
}

// Upper, lower and mixed case digits are all accepted. A non-hex letter at either end, a space, a
// sign or a 0x prefix makes the whole text fail, so no partial read is taken.
INSTANTIATE_TEST_SUITE_P(
    Texts, ColourParsing,
    ::testing::Values(ColourCase{"ff00Aa", true, {255, 0, 170}},
                      ColourCase{"000000", true, {0, 0, 0}},
                      ColourCase{"FFFFFF", true, {255, 255, 255}},
                      ColourCase{"0a1B2c", true, {10, 27, 44}}, ColourCase{"12345G", false, {}},
                      ColourCase{"g12345", false, {}}, ColourCase{"12 456", false, {}},
                      ColourCase{"-12345", false, {}}, ColourCase{"0x1234", false, {}}));

TEST(ColourParsing, LeavesTheCallersTextAlone) {
    // A writable array rather than a literal, so a parser that altered its input in place would
    // show up in the comparison below.
    char text[] = "abcdef";
    Rgb rgb;
    ASSERT_TRUE(tavolix::parseColor(text, rgb));
    EXPECT_STREQ(text, "abcdef");
}

// The worked example: 640 x 360 shown, spacing 5, three columns, 1024 wide.
EngineOptions exampleOptions() {
    // At 640 shown, three columns and four gaps of 5 need 1940 pixels, more than the 1024 given,
    // so the cells must shrink.
    EngineOptions o;
    o.spacing = 5;
    o.columns = 3;
    o.rows = 2;
    o.sheetWidth = 1024;
    return o;
}

// A named change to the worked example, the clip span in seconds, and the plan planLayout must
// return for a 640 x 360 display.
struct PlanCase {
    const char *name;
    // Applied to a fresh copy of exampleOptions on each run, so no case affects another.
    void (*change)(EngineOptions &);
    double span;
    SheetLayout expected;
};

class LayoutPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(LayoutPlan, MatchesTheWorkedExample) {
    const PlanCase &c = GetParam();
    EngineOptions o = exampleOptions();
    c.change(o);
    // First case traced: 1024 - 4 x 5 leaves 1004, and 1004 / 3 rounds to 335, made even as 334.
    // Then 334 x 360 / 640 = 187.875 rounds to 188, the 2 spare pixels give offsetX 1, the height
    // is 3 x 5 + 2 x 188 = 391, and 600 / 7 truncates to a step of 85.
    const SheetLayout plan = tavolix::planLayout(o, c.span, 640, 360);
    const SheetLayout &e = c.expected;
    EXPECT_EQ(plan.columns, e.columns);
    EXPECT_EQ(plan.rows, e.rows);
    EXPECT_EQ(plan.step, e.step);
    EXPECT_EQ(plan.sheetWidth, e.sheetWidth);
    EXPECT_EQ(plan.sheetHeight, e.sheetHeight);
    EXPECT_EQ(plan.cellWidth, e.cellWidth);
    EXPECT_EQ(plan.cellHeight, e.cellHeight);
    EXPECT_EQ(plan.offsetX, e.offsetX);
    // Both cell sides are rounded down to even numbers, as the pass-by-pass planner below does, so
    // every case also checks that.
    EXPECT_EQ(plan.cellWidth % 2, 0);
    EXPECT_EQ(plan.cellHeight % 2, 0);
}

// Expected: columns, rows, step, sheetWidth, sheetHeight, cellWidth, cellHeight, offsetX.
const PlanCase kPlans[] = {
    {"NarrowerThanNatural", [](EngineOptions &) {}, 600, {3, 2, 85, 1024, 391, 334, 188, 1}},
    {"WiderThanNaturalGivesDisplaySize",
     [](EngineOptions &o) { o.sheetWidth = 3000; },
     600,
     {3, 2, 85, 1940, 735, 640, 360, 0}},
    {"RowsFromShotInterval",
     [](EngineOptions &o) { o.rows = 0; },
     600,
     {3, 2, 85, 1024, 391, 334, 188, 1}},
    {"ShortSpanGivesOneRow",
     [](EngineOptions &o) { o.rows = 0; },
     60,
     {3, 1, 15, 1024, 198, 334, 188, 1}},
    {"TallerCellsDropAColumn",
     [](EngineOptions &o) { o.minCellHeight = 200; },
     600,
     {2, 2, 120, 1024, 583, 504, 284, 0}},
    {"UnreachableHeightStopsAtOneColumn",
     [](EngineOptions &o) { o.minCellHeight = 6000; },
     600,
     {1, 2, 200, 650, 735, 640, 360, 0}},
    {"NoSpacing", [](EngineOptions &o) { o.spacing = 0; }, 70, {3, 2, 10, 1024, 380, 340, 190, 2}},
};

// With minCellHeight 200 a second pass runs: two columns in 1024 leave 1009, giving 504 x 284
// cells and a step of 600 / 5 = 120. At 6000 no pass is tall enough, so the single column falls
// back to its natural width, 650.
INSTANTIATE_TEST_SUITE_P(Examples, LayoutPlan, ::testing::ValuesIn(kPlans),
                         [](const ::testing::TestParamInfo<PlanCase> &p) {
                             return std::string(p.param.name);
                         });

TEST(LayoutPlan, StopsWhenCellsReachDisplaySize) {
    // 320 shown, three columns fit at display size in 1024: one pass only.
    EngineOptions o = exampleOptions();
    o.minCellHeight = 1000;
    // Three columns at 320 need only 3 x 325 + 5 = 980 pixels, less than 1024. The sheet takes
    // that natural width, and cells at display size end the passes even though 240 rows is short
    // of 1000.
    const SheetLayout plan = tavolix::planLayout(o, 600, 320, 240);
    EXPECT_EQ(plan.columns, 3);
    EXPECT_EQ(plan.cellWidth, 320);
    EXPECT_EQ(plan.sheetWidth, 980);
}

// The samples reach the end of every clip: the step keeps its fraction, so
// that the last sample lies one step before the end, and whole-second stamps
// of the samples stay distinct. Truncating the step to whole seconds left a
// third of a 60-s clip out at 4 x 5 and half of a 40-s one.
struct ReachCase {
    // A clip length in seconds and the grid to sample it on.
    const char *name;
    double span;
    std::int32_t columns, rows;
};

class SampleTimes : public ::testing::TestWithParam<ReachCase> {};

TEST_P(SampleTimes, ReachOneStepBeforeTheEnd) {
    const ReachCase &c = GetParam();
    EngineOptions o = exampleOptions();
    o.columns = c.columns;
    o.rows = c.rows;
    // 4000 pixels exceeds every grid's natural width here, so no pass drops a column and the first
    // assertion holds.
    o.sheetWidth = 4000;
    const SheetLayout plan = tavolix::planLayout(o, c.span, 320, 240);
    ASSERT_EQ(plan.columns, c.columns);
    ASSERT_EQ(tavolix::checkLayout(plan), TAVOLIX_OK);
    const int cells = plan.columns * plan.rows;
    // step is the whole-second part of stepSeconds. For 60 s at 4 x 5, stepSeconds is 60 / 21 =
    // 2.857 and step is 2.
    EXPECT_EQ(plan.step, static_cast<std::int32_t>(plan.stepSeconds));
    // stepSeconds equals span / (cells + 1), so for the 60-s clip the 20th sample lies at 57.14 s,
    // one step before the end.
    const double last = plan.stepSeconds * cells;
    EXPECT_NEAR(c.span - last, plan.stepSeconds, 1e-9) << "last sample at " << last << " s";
    double previousStamp = -1;
    for (int i = 1; i <= cells; ++i) {
        // A step of at least one second makes each floor at least one above the previous. The
        // 21.5-s case at 4 x 5 just meets this with 21.5 / 21 = 1.024.
        const double stamp = std::floor(plan.stepSeconds * i);
        EXPECT_GT(stamp, previousStamp) << "sample " << i;
        previousStamp = stamp;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, SampleTimes,
                         ::testing::Values(ReachCase{"Sixty4x5", 60, 4, 5},
                                           ReachCase{"Forty4x5", 40, 4, 5},
                                           ReachCase{"Ninety6x8", 90, 6, 8},
                                           ReachCase{"Sixty2x3", 60, 2, 3},
                                           ReachCase{"TwentyOneCells21s", 21.5, 4, 5}),
                         [](const ::testing::TestParamInfo<ReachCase> &p) {
                             return std::string(p.param.name);
                         });

// Step, sheet width and sheet height put into an otherwise default plan, and the code checkLayout
// must return.
struct LayoutCheckCase {
    int32_t step;
    int32_t width;
    int32_t height;
    int32_t expected;
};

class LayoutChecks : public ::testing::TestWithParam<LayoutCheckCase> {};

TEST_P(LayoutChecks, RefuseNoStepAndOversizedSheets) {
    SheetLayout plan;
    plan.step = GetParam().step;
    plan.sheetWidth = GetParam().width;
    plan.sheetHeight = GetParam().height;
    EXPECT_EQ(tavolix::checkLayout(plan), GetParam().expected);
}

// 65500 on both sides is accepted, and 65501 on either side is refused. A zero step is reported as
// too short even on a 70000-wide sheet, so the step is judged before the size.
INSTANTIATE_TEST_SUITE_P(
    Limits, LayoutChecks,
    ::testing::Values(LayoutCheckCase{1, 65500, 65500, TAVOLIX_OK},
                      LayoutCheckCase{0, 100, 100, TAVOLIX_E_INTERVAL_TOO_SHORT},
                      LayoutCheckCase{0, 70000, 100, TAVOLIX_E_INTERVAL_TOO_SHORT},
                      LayoutCheckCase{5, 65501, 100, TAVOLIX_E_SHEET_TOO_LARGE},
                      LayoutCheckCase{5, 100, 65501, TAVOLIX_E_SHEET_TOO_LARGE}));

TEST(LayoutPlan, HugeSpacingDoesNotOverflow) {
    EngineOptions o = exampleOptions();
    o.columns = 1;
    o.rows = 7;
    o.spacing = 10000;
    o.sheetWidth = 40000;
    // The natural width 320 + 2 x 10000 = 20320 is under the 40000 asked, so it becomes the sheet
    // width. The height 8 x 10000 + 7 x 240 = 81680 must come out exact and then be refused.
    const SheetLayout plan = tavolix::planLayout(o, 12, 320, 240);
    EXPECT_EQ(plan.sheetWidth, 20320);
    EXPECT_EQ(plan.sheetHeight, 8 * 10000 + 7 * 240);
    EXPECT_EQ(tavolix::checkLayout(plan), TAVOLIX_E_SHEET_TOO_LARGE);
}

// The plan as the passes define it, run one pass after the other from the
// wanted columns down: the oracle for plans whose passes are not all run.
SheetLayout planOnePassAtATime(const EngineOptions &o, double span, std::int32_t displayWidth,
                               std::int32_t displayHeight) {
    // 64-bit arithmetic, so spacing and display width times a column count in the hundreds of
    // thousands cannot overflow.
    const std::int64_t spacing = o.spacing;
    // Height over width; each cell height is its width scaled by this, 0.5625 in the worked
    // example.
    const double aspect = static_cast<double>(displayHeight) / displayWidth;
    // Width the wanted columns need at display size, with a gap before, between and after them.
    // Each pass below takes one column off it.
    std::int64_t natural = (spacing + displayWidth) * o.columns + spacing;
    std::int64_t columns = 0, rows = 0, step = 0, sheetWidth = 0, cellWidth = 0, cellHeight = 0,
                 offsetX = 0;
    for (std::int64_t pass = o.columns; pass >= 1; --pass) {
        // A later pass runs only if the previous one missed all three ends: its cells were shorter
        // than minCellHeight, it had more than one column, and its cells were narrower than the
        // display. The first pass always runs.
        if (pass != o.columns &&
            (cellHeight >= o.minCellHeight || columns == 1 || cellWidth == displayWidth)) {
            break;
        }
        columns = pass;
        const double cols = static_cast<double>(columns);
        // A positive rows value is kept. Otherwise rows are span / columns / shotInterval rounded
        // half up, never fewer than one.
        rows = o.rows > 0 ? o.rows
                          : std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(
                                                          span / cols / o.shotInterval + 0.5)));
        // The span is cut into cells + 1 equal parts, truncated to whole seconds.
        step = static_cast<std::int64_t>(std::trunc(span / (cols * rows + 1.0)));
        // The asked width is used only when it is positive and narrower than the natural width, so
        // cells never grow past display size.
        sheetWidth = (o.sheetWidth > 0 && o.sheetWidth < natural) ? o.sheetWidth : natural;
        const double available = static_cast<double>(sheetWidth - (columns + 1) * spacing);
        // The width left after the columns + 1 gaps is shared equally and rounded half up, then
        // made even on the next line.
        cellWidth = static_cast<std::int64_t>(std::floor(available / cols + 0.5));
        cellWidth -= cellWidth % 2;
        cellHeight = static_cast<std::int64_t>(std::floor(cellWidth * aspect + 0.5));
        cellHeight -= cellHeight % 2;
        // Half the pixels left over after the even cells, truncated, centres the cells: 1004 - 3 x
        // 334 = 2 gives 1.
        offsetX = static_cast<std::int64_t>(std::trunc((available - cols * cellWidth) * 0.5));
        // One column fewer for the next pass: 1940 becomes 1295 and then 650 in the worked
        // example.
        natural -= spacing + displayWidth;
    }
    SheetLayout plan;
    plan.columns = static_cast<std::int32_t>(columns);
    plan.rows = static_cast<std::int32_t>(rows);
    plan.step = static_cast<std::int32_t>(step);
    plan.sheetWidth = static_cast<std::int32_t>(sheetWidth);
    // One gap above each row, one below the last, and the rows of cells.
    plan.sheetHeight = static_cast<std::int32_t>((rows + 1) * spacing + rows * cellHeight);
    plan.cellWidth = static_cast<std::int32_t>(cellWidth);
    plan.cellHeight = static_cast<std::int32_t>(cellHeight);
    plan.offsetX = static_cast<std::int32_t>(offsetX);
    return plan;
}

::testing::AssertionResult samePlan(const SheetLayout &a, const SheetLayout &b) {
    // Compares the eight fields a plan carries. A mismatch prints each field as first/second so
    // the differing one can be read from the message.
    if (a.columns == b.columns && a.rows == b.rows && a.step == b.step &&
        a.sheetWidth == b.sheetWidth && a.sheetHeight == b.sheetHeight &&
        a.cellWidth == b.cellWidth && a.cellHeight == b.cellHeight && a.offsetX == b.offsetX) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "columns " << a.columns << "/" << b.columns << ", rows " << a.rows << "/" << b.rows
           << ", step " << a.step << "/" << b.step << ", width " << a.sheetWidth << "/"
           << b.sheetWidth << ", height " << a.sheetHeight << "/" << b.sheetHeight << ", cell "
           << a.cellWidth << "x" << a.cellHeight << "/" << b.cellWidth << "x" << b.cellHeight
           << ", offset " << a.offsetX << "/" << b.offsetX;
}

// Many wanted columns pass the argument checks only when spacing cancels the
// width; the plan must then equal the passes run one by one, whatever the
// column count.
TEST(LayoutPlan, ManyColumnsGiveThePlanOfThePassesRunOneByOne) {
    struct Shape {
        std::int32_t spacing, sheetWidth, minCellHeight, displayWidth, displayHeight;
    };
    const Shape shapes[] = {
        {0, 1024, 150, 640, 360},    {0, 1024, 2, 640, 360},      {-3, 1024, 150, 640, 360},
        {-40, 300, 20, 101, 80},     {-7, 1024, 30, 6, 4},        {-1000, 1000, 150, 320, 240},
        {0, 65000, 10, 1920, 1080},  {-2, 0, 150, 33, 1000},      {5, 1024, 150, 640, 360},
        {-640, 1024, 400, 640, 360}, {-700, 1024, 150, 640, 360}, {0, 1024, -5, 640, 360},
    };
    for (const Shape &shape : shapes) {
        for (const std::int32_t columns : {4097, 5000, 12345, 65536, 200000}) {
            EngineOptions o = exampleOptions();
            o.spacing = shape.spacing;
            // A shape with no width still asks for 1024.
            o.sheetWidth = shape.sheetWidth > 0 ? shape.sheetWidth : 1024;
            o.minCellHeight = shape.minCellHeight;
            o.columns = columns;
            o.rows = 2;
            // A billion-second span keeps the step positive even at 200000 columns of two rows:
            // 1e9 / 400001 gives 2499.
            const double span = 1.0e9;
            EXPECT_TRUE(
                samePlan(tavolix::planLayout(o, span, shape.displayWidth, shape.displayHeight),
                         planOnePassAtATime(o, span, shape.displayWidth, shape.displayHeight)))
                << "spacing " << shape.spacing << ", width " << o.sheetWidth << ", columns "
                << columns << ", display " << shape.displayWidth << "x" << shape.displayHeight;
        }
    }
}

TEST(LayoutPlan, TopColumnCountPlansLikeAnyCountThatStopsAtTheSamePass) {
    // No gap, 1024 wide, 640 x 360 shown: only three columns give cells of
    // 150 rows or more, from 5000 wanted columns as from 2^31 - 1.
    EngineOptions o = exampleOptions();
    o.spacing = 0;
    o.minCellHeight = 150;
    o.columns = 5000;
    // Passes from 5000 down reach four columns at 256 x 144 and then three at 340 x 190, the first
    // with at least 150 rows.
    const SheetLayout few = planOnePassAtATime(o, 600, 640, 360);
    ASSERT_EQ(few.columns, 3);
    // From this count the one-pass-at-a-time planner would run about two billion passes. The plan
    // reached from 5000 wanted columns, which stops at the same pass, is the expected one.
    o.columns = std::numeric_limits<std::int32_t>::max();
    EXPECT_TRUE(samePlan(tavolix::planLayout(o, 600, 640, 360), few));
}

TEST(LayoutPlan, FewColumnsEqualThePassesRunOneByOne) {
    for (const std::int32_t spacing : {-9, 0, 3, 17}) {
        // A minimum of -1 is met by any height, so the first pass always ends the plan.
        for (const std::int32_t minCellHeight : {-1, 40, 150, 400}) {
            for (std::int32_t columns = 1; columns <= 40; ++columns) {
                EngineOptions o = exampleOptions();
                o.spacing = spacing;
                o.minCellHeight = minCellHeight;
                o.columns = columns;
                o.rows = 0;
                // rows is 0, so every pass derives its rows from the span, and 853 x 480 gives an
                // inexact aspect.
                EXPECT_TRUE(samePlan(tavolix::planLayout(o, 3600, 853, 480),
                                     planOnePassAtATime(o, 3600, 853, 480)))
                    << "spacing " << spacing << ", min height " << minCellHeight << ", columns "
                    << columns;
            }
        }
    }
}

// A coded width, a sample aspect ratio as numerator and denominator, and the width it is shown at.
struct DisplayCase {
    int32_t width;
    int num;
    int den;
    int32_t expected;
};

class DisplayWidth : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayWidth, AppliesTheSampleAspectRatio) {
    const DisplayCase &c = GetParam();
    EXPECT_EQ(tavolix::displayWidthFor(c.width, c.num, c.den), c.expected);
}

// 720 x 4/3 = 960 and 352 x 12/11 = 384 are exact. 101 x 1/2 = 50.5 gives 51, so halves go up, and
// a zero in either part of the ratio leaves the width unchanged.
INSTANTIATE_TEST_SUITE_P(Ratios, DisplayWidth,
                         ::testing::Values(DisplayCase{720, 4, 3, 960},
                                           DisplayCase{720, 16, 15, 768},
                                           DisplayCase{720, 0, 1, 720}, DisplayCase{720, 1, 0, 720},
                                           DisplayCase{720, 1, 1, 720},
                                           DisplayCase{352, 12, 11, 384},
                                           DisplayCase{101, 1, 2, 51}));

struct ClockCase {
    double seconds;
    const char *text;
};

class ClockText : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockText, TruncatesToWholeSeconds) {
    EXPECT_EQ(tavolix::formatClock(GetParam().seconds), GetParam().text);
}

// 3725.9 s is one hour, two minutes and five seconds with the fraction dropped. Hours do not wrap
// at 24, so 360000 s shows 100. Any negative time, even -0.5, which would truncate to zero, gives
// N/A, as NaN does.
INSTANTIATE_TEST_SUITE_P(
    Times, ClockText,
    ::testing::Values(ClockCase{3725.9, "01:02:05"}, ClockCase{59.99, "00:00:59"},
                      ClockCase{360000, "100:00:00"}, ClockCase{0, "00:00:00"},
                      ClockCase{-0.5, "N/A"}, ClockCase{-3600, "N/A"},
                      ClockCase{std::numeric_limits<double>::quiet_NaN(), "N/A"},
                      ClockCase{86399.5, "23:59:59"}));

// A stamp's seconds: the start is taken away before rounding to the nearest
// second, halves up.
struct StampTimeCase {
    // A stamp in ticks, the tick length as num / den seconds, the start in seconds, and the
    // expected whole seconds.
    std::int64_t ticks;
    int num;
    int den;
    double startOffset;
    double seconds;
};

class StampTime : public ::testing::TestWithParam<StampTimeCase> {};

TEST_P(StampTime, CountsFromTheStartRoundedToTheNearestSecond) {
    const StampTimeCase &c = GetParam();
    EXPECT_EQ(tavolix::stampSeconds(c.ticks, c.num, c.den, c.startOffset), c.seconds);
}

// 324484110 ticks of 1/90000 s is 3605.379 s, and 45000 ticks is half a second. 7 ticks of half a
// second is 3.5 and goes to 4, and 150 x 1001 / 30000 = 5.005 goes to 5.
INSTANTIATE_TEST_SUITE_P(
    Times, StampTime,
    ::testing::Values(
        // 90 kHz, starting at 3601.379 s: 4.0 s after the start is 4, not 3
        // (3605.379 rounded first would give 3605 - 3601.379).
        StampTimeCase{324484110, 1, 90000, 3601.379, 4},
        StampTimeCase{324484110 + 44999, 1, 90000, 3601.379, 4},  // 4.49999 s
        StampTimeCase{324484110 + 45000, 1, 90000, 3601.379, 5},  // 4.5 s goes up
        StampTimeCase{324124110, 1, 90000, 3601.379, 0},          // the start itself
        StampTimeCase{324124110 - 45000, 1, 90000, 3601.379, 0},  // half a second before
        StampTimeCase{324124110 - 45001, 1, 90000, 3601.379, -1},
        // Whole-second starts and a millisecond clock.
        StampTimeCase{9000000 + 4 * 90000, 1, 90000, 100.0, 4},
        StampTimeCase{2600, 1, 1000, 0.0, 3}, StampTimeCase{2499, 1, 1000, 0.0, 2},
        StampTimeCase{7, 1, 2, 0.0, 4}, StampTimeCase{150, 1001, 30000, 0.0, 5}));

// The stamp with its shadow, in each corner of a black cell: white text over
// a blue shadow one pixel right of and one pixel below the text, the text
// moved one pixel inward from a right or bottom edge. Offsets are from where
// the text stands without a shadow (its box touching the corner).
struct ShadowCase {
    // shadowDx and shadowDy place only the shadow's right and bottom edges; its left and top are
    // just bounded.
    const char *name;
    std::int32_t position;
    int textDx, textDy;
    int shadowDx, shadowDy;
};

// The smallest box around the pixels `inMask` picks; empty when none.
struct Box {
    // Starts inverted so the first picked pixel sets all four sides. A box that picked none keeps
    // right at -1.
    int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max();
    int right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

// Scans every pixel of a true-colour image row by row and widens the box for each one whose red
// and blue channels the mask accepts.
template <typename Mask>
Box boxOf(gdImage *cell, Mask inMask) {
    Box b;
    for (int y = 0; y < gdImageSY(cell); ++y) {
        for (int x = 0; x < gdImageSX(cell); ++x) {
            const int p = gdImageGetTrueColorPixel(cell, x, y);
            if (inMask(gdTrueColorGetRed(p), gdTrueColorGetBlue(p))) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
            }
        }
    }
    return b;
}

// The cell after drawStamp with the given options.
tavolix::ImagePtr stampedCell(std::int32_t position, bool shadow) {
    EngineOptions options;
    options.stampPosition = position;
    options.stampShadow = shadow ? 1 : 0;
    options.stampColor = Rgb{255, 255, 255};
    options.shadowColor = Rgb{0, 0, 255};
    options.fontSize = 16;
    options.fontPath = "gulim.ttc";  // not on this system: an installed face stands in
    const SheetLayout layout;
    const tavolix::Timeline timeline;
    tavolix::ImagePtr sheet;
    std::vector<std::int64_t> cells;
    tavolix::SheetComposer composer(options, layout, timeline, sheet, cells);
    tavolix::ImagePtr cell(gdImageCreateTrueColor(200, 80));  // black
    // A failure is recorded here but the cell is still returned, and the empty-box check in the
    // test reports the missing stamp.
    EXPECT_EQ(composer.drawStamp(cell.get(), "12:34:56"), TAVOLIX_OK);
    return cell;
}

class StampShadow : public ::testing::TestWithParam<ShadowCase> {};

TEST_P(StampShadow, LiesOnePixelRightAndBelowTheText) {
    const ShadowCase &c = GetParam();
    // Half covered or more: the same share of a white or a blue glyph.
    const auto white = [](int red, int) { return red >= 128; };
    // The red limit keeps out the white text and its blends with the shadow, leaving only pixels
    // that are mostly blue.
    const auto blueOnly = [](int red, int blue) { return blue >= 128 && red < 32; };
    // The same corner drawn without and then with a shadow. The plain glyph's box is the reference
    // for every offset.
    const tavolix::ImagePtr plain = stampedCell(c.position, false);
    const tavolix::ImagePtr shaded = stampedCell(c.position, true);
    const Box glyph = boxOf(plain.get(), white);
    ASSERT_FALSE(glyph.empty()) << "no stamp drawn";
    // A right edge of -1 means the box is empty: no shadow pixel at all.
    EXPECT_EQ(boxOf(plain.get(), blueOnly).right, -1) << "a shadow without stampShadow";

    // With a shadow the text keeps its size but may move one pixel up or left, as the case table
    // gives.
    const Box text = boxOf(shaded.get(), white);
    EXPECT_EQ(text.left, glyph.left + c.textDx);
    EXPECT_EQ(text.right, glyph.right + c.textDx);
    EXPECT_EQ(text.top, glyph.top + c.textDy);
    EXPECT_EQ(text.bottom, glyph.bottom + c.textDy);

    // The text covers the shadow's left and top edges, never its right and
    // bottom ones.
    const Box shadow = boxOf(shaded.get(), blueOnly);
    ASSERT_FALSE(shadow.empty()) << "no shadow drawn";
    EXPECT_EQ(shadow.right, glyph.right + c.shadowDx);
    EXPECT_EQ(shadow.bottom, glyph.bottom + c.shadowDy);
    // Only bounded, because where the text covers the shadow's left or top edge those blue pixels
    // are hidden and the box starts further in.
    EXPECT_GE(shadow.left, glyph.left + c.shadowDx);
    EXPECT_GE(shadow.top, glyph.top + c.shadowDy);
    // In every corner the visible shadow ends exactly one pixel right of and below the text.
    EXPECT_EQ(shadow.right, text.right + 1);
    EXPECT_EQ(shadow.bottom, text.bottom + 1);
}

// Bottom left: the text rises one pixel, and the shadow's right edge sits one pixel right of the
// plain glyph's, its bottom on the glyph's bottom line. Top left: nothing moves, and the shadow
// lies one pixel right and below.
const ShadowCase kShadows[] = {
    {"BottomLeft", 1, 0, -1, 1, 0},
    {"BottomRight", 2, -1, -1, 0, 0},
    {"TopRight", 3, -1, 0, 0, 1},
    {"TopLeft", 4, 0, 0, 1, 1},
};

// Test names come from the case names, as in the other tables.
INSTANTIATE_TEST_SUITE_P(Corners, StampShadow, ::testing::ValuesIn(kShadows),
                         [](const ::testing::TestParamInfo<ShadowCase> &p) {
                             return std::string(p.param.name);
                         });

}  // namespace
