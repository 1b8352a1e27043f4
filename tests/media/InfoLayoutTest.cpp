#include "media/InfoLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kadrello {
namespace {

TEST(InfoColumns, WideBandsKeepTheValueColumnNarrowOnesPutValuesUnderTheirNames) {
    struct Case {
        int bandWidth;
        InfoColumns expected;
    };
    // {narrow, left, titleWidth, fieldWidth, valueX, valueWidth}
    const Case cases[] = {
        {4000, {false, 20, 3960, 195, 220, 3760}},
        {700, {false, 20, 660, 195, 220, 460}},
        // The last width with a value column of 80 pixels, and the first
        // without.
        {320, {false, 20, 280, 195, 220, 80}},
        {319, {true, 4, 311, 311, 12, 303}},
        {100, {true, 4, 92, 92, 12, 84}},
        {20, {true, 4, 12, 12, 12, 4}},
    };
    for (const Case &c : cases) {
        const InfoColumns columns = infoColumnsFor(c.bandWidth);
        EXPECT_EQ(columns, c.expected) << "band " << c.bandWidth;
        // Every text ends short of the right edge by the form's margin.
        const int margin = columns.narrow ? kInfoNarrowMargin : kInfoRightMargin;
        EXPECT_EQ(columns.left + columns.titleWidth, c.bandWidth - margin);
        EXPECT_EQ(columns.valueX + columns.valueWidth, c.bandWidth - margin);
    }
}

TEST(InfoSections, NumberedSectionsAreOfTheirKind) {
    struct Case {
        std::string_view section, kind;
    };
    const Case cases[] = {
        {"비디오", "비디오"},
        {"비디오 #1", "비디오"},
        {"오디오 #12", "오디오"},
        {"콘텐츠 정보", "콘텐츠 정보"},
        // Only a space, '#' and digits to the end make a number.
        {"오디오 #", "오디오 #"},
        {"오디오 #x", "오디오 #x"},
        {"오디오 #1a", "오디오 #1a"},
        {"오디오#1", "오디오#1"},
        {"오디오 #1 #2", "오디오 #1"},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(infoSectionKind(c.section), c.kind) << c.section;
}

}  // namespace
}  // namespace kadrello
