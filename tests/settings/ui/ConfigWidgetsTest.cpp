// The dialog's own small controls on their own.

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QFontDatabase>
#include <QMenu>
#include <QRadioButton>
#include <QSet>
#include <QToolButton>

#include "QtTestApp.h"
#include "settings/ui/ConfigWidgets.h"

namespace kadrello {
namespace {

using test::Child;

// TColor keeps red in the lowest byte and blue in the third, so 0x563412 becomes red 0x12, green
// 0x34, blue 0x56. Each case is checked in both directions, so the two conversions must undo each
// other on these values.
TEST(ColorConversion, RedLivesInTheLowestByte) {
    struct Case {
        TColor value;
        QColor color;
    };
    const Case cases[] = {
        {0x000000, QColor(0, 0, 0)},          {0xFFFFFF, QColor(255, 255, 255)},
        {0x808080, QColor(128, 128, 128)},    {0x0000FF, QColor(255, 0, 0)},
        {0x00FF00, QColor(0, 255, 0)},        {0xFF0000, QColor(0, 0, 255)},
        {0x563412, QColor(0x12, 0x34, 0x56)},
    };
    for (const Case &c : cases) {
        // The value is streamed in hex so that a failure names the case as it is written in the
        // table.
        EXPECT_EQ(ToQColor(c.value), c.color) << std::hex << c.value;
        EXPECT_EQ(FromQColor(c.color), c.value) << std::hex << c.value;
    }
    // The top byte is not part of the colour.
    EXPECT_EQ(ToQColor(0x01563412), QColor(0x12, 0x34, 0x56));
}

class RollUpGroupBoxTest : public ::testing::Test {
protected:
    RollUpGroupBoxTest() {
        // The connection is made after the box is built, so only the changes made by the test
        // bodies are counted, starting from zero.
        QObject::connect(&box, &RollUpGroupBox::rollUpChanged, [this] { ++notifications; });
    }

    RollUpGroupBox box{QStringLiteral("스냅샷 시간")};
    int notifications = 0;
};

// A new box is open, and its minimum and maximum heights are both fixed at the open height, so a
// layout can neither stretch nor shrink it.
TEST_F(RollUpGroupBoxTest, StartsOpenWithTheOpenHeight) {
    EXPECT_TRUE(box.isOpen());
    EXPECT_EQ(box.height(), RollUpGroupBox::kOpenHeight);
    EXPECT_EQ(box.minimumHeight(), 271);
    EXPECT_EQ(box.maximumHeight(), 271);
    EXPECT_EQ(box.caption(), QStringLiteral("스냅샷 시간"));
    EXPECT_FALSE(box.content()->isHidden());
}

TEST_F(RollUpGroupBoxTest, CaptionBarClickClosesAndOpensWithOneNotificationEach) {
    // A caption-bar click toggles the state. When rolled up, the box keeps only the asserted 27
    // pixels and its content is hidden.
    box.captionBar()->click();
    EXPECT_TRUE(box.isRolledUp());
    EXPECT_EQ(box.height(), 27);
    EXPECT_TRUE(box.content()->isHidden());
    EXPECT_EQ(notifications, 1);

    box.captionBar()->click();
    EXPECT_TRUE(box.isOpen());
    EXPECT_EQ(box.height(), 271);
    EXPECT_FALSE(box.content()->isHidden());
    EXPECT_EQ(notifications, 2);
}

// Only a real change notifies: setRolledUp(false) on an open box and a repeated setRolledUp(true)
// raise nothing. Writing the rolledUp property counts as a change, so it notifies and reopens the
// box.
TEST_F(RollUpGroupBoxTest, SettingTheSameStateRaisesNothing) {
    box.setRolledUp(false);
    EXPECT_EQ(notifications, 0);
    box.setRolledUp(true);
    box.setRolledUp(true);
    EXPECT_EQ(notifications, 1);
    box.setProperty("rolledUp", false);
    EXPECT_EQ(notifications, 2);
    EXPECT_TRUE(box.isOpen());
}

// Tag starts at 0, and a value written through the property system is read back by tag().
TEST_F(RollUpGroupBoxTest, TagIsAProperty) {
    EXPECT_EQ(box.property("Tag").toInt(), 0);
    box.setProperty("Tag", 2);
    EXPECT_EQ(box.tag(), 2);
}

class ColorButtonTest : public ::testing::Test {
protected:
    ColorButtonTest() {
        // seen keeps each colour that colorChanged carried, in order, so the tests can check both
        // the count and the values.
        QObject::connect(&button, &ColorButton::colorChanged,
                         [this](const QColor &c) { seen.push_back(c); });
    }

    ColorButton button{QStringLiteral("글자 색상")};
    std::vector<QColor> seen;
};

// Unlike the roll-up box, setColor notifies on every call, so two calls with white give two
// entries. The button text stays the caption it was built with.
TEST_F(ColorButtonTest, SetFromCodeNotifiesEvenWhenTheColourStaysTheSame) {
    button.setColor(Qt::white);
    button.setColor(Qt::white);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], QColor(Qt::white));
    EXPECT_EQ(button.color(), QColor(Qt::white));
    EXPECT_EQ(button.text(), QStringLiteral("글자 색상"));
}

// Palette swatches are found by object name, "swatch_" followed by the colour's hex. The automatic
// entry sets black. Exactly two notifications mean each choice notified once. The more-colours
// entry only has to exist.
TEST_F(ColorButtonTest, PaletteSwatchAndAutomaticEntrySetTheColour) {
    ASSERT_NE(button.paletteMenu(), nullptr);
    Child<QToolButton>(button.paletteMenu(), "swatch_FF0000")->click();
    EXPECT_EQ(button.color(), QColor(255, 0, 0));

    auto *automatic = Child<QAction>(button.paletteMenu(), "automatic");
    EXPECT_EQ(automatic->text(), QStringLiteral("자동"));
    automatic->trigger();
    EXPECT_EQ(button.color(), QColor(0, 0, 0));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_NE(button.paletteMenu()->findChild<QAction *>(QStringLiteral("moreColors")), nullptr);
}

// The list is checked against QFontDatabase rather than a fixed set, because the installed fonts
// differ from machine to machine. An empty list skips the test instead of passing without checking
// anything.
TEST(FontPickerList, ScalableNonSymbolFontsSortedByName) {
    const QStringList fonts = FontPicker::installedFonts();
    if (fonts.isEmpty()) GTEST_SKIP() << "no scalable fonts installed";
    for (const QString &family : fonts) {
        EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(family)) << family.toStdString();
        const auto systems = QFontDatabase::writingSystems(family);
        // Only a family whose single writing system is Symbol is rejected; a family that lists
        // Symbol among other systems may stay.
        EXPECT_FALSE(systems.size() == 1 && systems.front() == QFontDatabase::Symbol)
            << family.toStdString();
    }
    // The order is case-insensitive, and the set comparison below rejects duplicate names.
    EXPECT_TRUE(std::is_sorted(fonts.begin(), fonts.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    }));
    EXPECT_EQ(fonts.size(), QSet<QString>(fonts.begin(), fonts.end()).size());
}

class FontPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests below use the first two items, so machines with fewer fonts skip them. The
        // counter is connected only after that check.
        if (picker.count() < 2) GTEST_SKIP() << "fewer than two scalable fonts installed";
        QObject::connect(&picker, &FontPicker::changed, [this] { ++notifications; });
    }

    FontPicker picker{QStringLiteral("굴림체")};
    int notifications = 0;
};

TEST_F(FontPickerTest, FreshPickerShowsItsDesignedTextWithoutSelection) {
    EXPECT_FALSE(picker.isEditable());
    EXPECT_EQ(picker.count(), FontPicker::installedFonts().size());
    // If the designed font is installed it would be selected, and the no-selection case could not
    // be checked.
    if (picker.findText(QStringLiteral("굴림체")) >= 0)
        GTEST_SKIP() << "the designed font is installed";
    EXPECT_EQ(picker.currentIndex(), -1);
    // With no selection, fontName gives the name the picker was built with, not an empty string.
    EXPECT_EQ(picker.fontName(), QStringLiteral("굴림체"));
}

TEST_F(FontPickerTest, ListedNameIsSelected) {
    const QString second = picker.itemText(1);
    picker.setFontName(second);
    EXPECT_EQ(picker.currentIndex(), 1);
    EXPECT_EQ(picker.fontName(), second);
    EXPECT_EQ(notifications, 1);
    picker.setFontName(second);  // unchanged, still notifies like an edit
    EXPECT_EQ(notifications, 2);
}

// An unlisted name clears the selection, but the picker keeps showing the previous item as
// placeholder text, and fontName reports that item. The count is 2 because setCurrentIndex(0)
// notifies as well as setFontName.
TEST_F(FontPickerTest, UnlistedNameLeavesNoSelectionAndTheTextShownBefore) {
    const QString first = picker.itemText(0);
    picker.setCurrentIndex(0);
    picker.setFontName(QStringLiteral("No Such Font 12345"));
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(picker.fontName(), first);
    EXPECT_EQ(picker.placeholderText(), first);
    EXPECT_EQ(notifications, 2);
}

// A stored face that is not installed (GulimChe, a Windows font) shows the
// installed face drawn in its place, as normal text, and keeps the stored name
// as its value.
TEST_F(FontPickerTest, NameNotInstalledShowsTheFaceDrawnInstead) {
    const QString stored = QStringLiteral("No Such Font 12345");
    FontPicker fresh(stored);
    EXPECT_EQ(fresh.currentIndex(), -1);
    EXPECT_EQ(fresh.fontName(), stored);
    const QString used = fresh.usedFamily();
    EXPECT_NE(used, stored);
    EXPECT_TRUE(FontPicker::installedFonts().contains(used)) << used.toStdString();
    EXPECT_EQ(fresh.placeholderText(), used);
    EXPECT_TRUE(fresh.toolTip().contains(stored));
    EXPECT_TRUE(fresh.toolTip().contains(used));
    // The placeholder is drawn in the normal text colour, so the face used in place of the stored
    // one does not look like an empty-field hint.
    EXPECT_EQ(fresh.palette().color(QPalette::PlaceholderText),
              fresh.palette().color(QPalette::Text));

    // An installed name is shown as itself.
    picker.setFontName(picker.itemText(1));
    EXPECT_EQ(picker.usedFamily(), picker.itemText(1));
    EXPECT_TRUE(picker.toolTip().isEmpty());
}

// selectText selects only an exact listed text. "17" lies outside 7 to 16, so the selection is
// cleared and selectedSize falls back to 0. Every call notifies, including the repeated "12" and
// the miss, which gives 3.
TEST(SizePickerTest, SelectsOnlyListedTextsAndReportsZeroWithoutSelection) {
    SizePicker sizes;
    for (int i = 7; i <= 16; ++i) sizes.addItem(QString::number(i));
    int notifications = 0;
    QObject::connect(&sizes, &SizePicker::changed, [&] { ++notifications; });

    sizes.selectText(QStringLiteral("12"));
    EXPECT_EQ(sizes.selectedSize(), 12);
    sizes.selectText(QStringLiteral("12"));
    EXPECT_EQ(notifications, 2);
    sizes.selectText(QStringLiteral("17"));
    EXPECT_EQ(sizes.currentIndex(), -1);
    EXPECT_EQ(sizes.selectedSize(), 0);
    EXPECT_EQ(notifications, 3);
    EXPECT_FALSE(sizes.isEditable());
}

TEST(RadioGroupTest, ClampsItemIndexAndFillsColumnsFromTheTop) {
    RadioGroup group(
        QStringLiteral("시간 위치"),
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}, 2,
        false);
    // The group is sized and shown so that its items are laid out before their positions are
    // compared.
    group.resize(300, 100);
    group.show();
    EXPECT_FALSE(group.isCheckable());
    EXPECT_EQ(group.count(), 4);

    struct Case {
        int set;
        int shown;
    };
    // Indexes outside the range are clamped to the nearest end: 9 with four items gives 3, and -4
    // gives 0. The item at the clamped index must then be the checked one.
    for (const Case c : {Case{2, 2}, Case{9, 3}, Case{-4, 0}, Case{1, 1}}) {
        group.setItemIndex(c.set);
        EXPECT_EQ(group.itemIndex(), c.shown) << c.set;
        EXPECT_TRUE(group.item(c.shown)->isChecked());
    }
    // Two columns: a and b on the left, c and d on the right.
    EXPECT_EQ(group.item(0)->x(), group.item(1)->x());
    EXPECT_EQ(group.item(2)->x(), group.item(3)->x());
    EXPECT_LT(group.item(0)->x(), group.item(2)->x());
    EXPECT_LT(group.item(0)->y(), group.item(1)->y());
}

}  // namespace
}  // namespace kadrello
