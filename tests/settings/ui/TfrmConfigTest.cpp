// The settings dialog: form, copy in, copy back, previews and roll-ups.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include "QtTestApp.h"
#include "base/FontFiles.h"
#include "settings/ui/ConfigWidgets.h"
#include "settings/ui/TfrmConfig.h"

namespace kadrello {
namespace {

using test::Child;

// The default time stamp shadow colour as the dialog shows it.
const QColor kGrey(128, 128, 128);

QColor textColor(const QWidget *w) { return w->palette().color(QPalette::WindowText); }

// Pixels of `image` exactly of `color`.
int countPixels(const QImage &image, const QColor &color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == color ? 1 : 0;
    return count;
}

// Each test gets a fresh dialog that is not shown unless the test shows it.
class ConfigDialogTest : public ::testing::Test {
protected:
    template <class T>
    T *get(const char *name) {
        return Child<T>(&dialog, name);
    }

    // Copies `stored` in and straight back, as OK without any edit does.
    JobSettings roundTrip(const JobSettings &stored) {
        // `back` starts as a copy of `stored`, so any field copyBack leaves alone keeps its stored
        // value, and every difference is what the controls changed.
        dialog.copyIn(stored);
        JobSettings back = stored;
        dialog.copyBack(back);
        return back;
    }

    TfrmConfig dialog;
};

// --- the form ----------------------------------------------------------------

TEST_F(ConfigDialogTest, FormFrameSizeFontAndButtons) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("설정"));
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Dialog));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinMaxButtonsHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
    // Equal minimum and maximum sizes fix the dialog at 498 by 386.
    EXPECT_EQ(dialog.minimumSize(), QSize(498, 386));
    EXPECT_EQ(dialog.maximumSize(), QSize(498, 386));
    EXPECT_EQ(dialog.font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(dialog.font().pointSize(), 8);

    auto *ok = get<QPushButton>("btnOK");
    auto *cancel = get<QPushButton>("btnCancel");
    EXPECT_EQ(ok->text(), QStringLiteral("확인"));
    EXPECT_EQ(cancel->text(), QStringLiteral("취소"));
    // Bottom right, OK left of Cancel, on one row, below the open sections.
    EXPECT_GT(cancel->geometry().right(), 498 - 20);
    EXPECT_GT(cancel->geometry().bottom(), 386 - 20);
    EXPECT_LE(cancel->geometry().right(), 497);
    EXPECT_LE(cancel->geometry().bottom(), 385);
    EXPECT_EQ(ok->y(), cancel->y());
    EXPECT_LT(ok->geometry().right(), cancel->x());
    // 325 is where the sections end: one open section (271) plus two closed ones (27 each).
    EXPECT_GE(ok->y(), 325);
}

TEST_F(ConfigDialogTest, ThreeSectionsStackFromTheTopWithTheFirstOpen) {
    struct Case {
        const char *name;
        const char *caption;
        int tag;
        bool open;
    };
    const Case cases[] = {
        {"tgb1", "스냅샷 시간", 0, true},
        {"tgb2", "상세 정보", 1, false},
        {"tgb3", "고급 설정", 2, false},
    };
    // Shown and processed so the layout has given every section its final geometry.
    dialog.show();
    QApplication::processEvents();
    int top = 0;
    for (const Case &c : cases) {
        auto *box = get<RollUpGroupBox>(c.name);
        EXPECT_EQ(box->caption(), QString::fromUtf8(c.caption)) << c.name;
        EXPECT_EQ(box->property("Tag").toInt(), c.tag) << c.name;
        EXPECT_EQ(box->isOpen(), c.open) << c.name;
        // The sections sit one under another with no gap: each begins where the previous one's
        // height ends.
        EXPECT_EQ(box->height(), c.open ? 271 : 27) << c.name;
        EXPECT_EQ(box->mapTo(&dialog, QPoint(0, 0)).y(), top) << c.name;
        top += box->height();
    }
    // 271 + 27 + 27 = 325, the top of the buttons' row.
    EXPECT_EQ(top, 325);
}

// Captions of the named controls (button text, group title or label text).
TEST_F(ConfigDialogTest, ControlsCarryTheirCaptions) {
    struct Case {
        const char *name;
        const char *caption;
    };
    const Case cases[] = {
        {"tgbTSShow", "스크린샷에 시간 표시"},
        {"cbTimeStampText", "글자 색상"},
        {"crbShadow", "그림자 표시"},
        {"cbTimeStampShadow", "그림자 색상"},
        {"srgTimeStampPosition", "시간 위치"},
        {"lblShadow", "10:00:00"},
        {"lblNormal", "10:00:00"},
        {"tgbAddInfo", "상세 정보 추가"},
        {"cbAddInfoText", "글자 색상"},
        {"cbAddInfoBG", "배경 색상"},
        {"pnlAddInfo", "상세 정보"},
        {"srgShowGI", "일반정보 표시"},
        {"srgShowVI", "비디오 정보 표시"},
        {"srgShowAI", "오디오 정보 표시"},
        {"lblSkipBlank", "% 이상 공백인 프레임은 건너뜀"},
        {"lblBegin", "초 만큼 시작부분  건너뛰기"},
        {"lblEnd", "초 만큼 끝부분  건너뛰기"},
        {"lblMinHeight", "최소 유지되는 스냅샷 높이(가로가 0 인경우)"},
        {"lblJpegQuality", "Jpeg 품질"},
        {"lblbetween", "초 마다 스크린샷 생성(세로 갯수가 0 인경우)"},
        {"lblTimeStampFont", "글꼴"},
        {"lblTimeStampSize", "글자 크기"},
        {"lblAddInfoFont", "글꼴"},
        {"lblAddInfoSize", "글자 크기"},
        {"lblPreview", "시간 예제"},
    };
    // The caption is read according to the widget's kind; any other kind leaves it empty, failing
    // the comparison.
    for (const Case &c : cases) {
        QWidget *w = get<QWidget>(c.name);
        QString caption;
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            caption = button->text();
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            caption = group->title();
        else if (auto *label = qobject_cast<QLabel *>(w))
            caption = label->text();
        EXPECT_EQ(caption, QString::fromUtf8(c.caption)) << c.name;
    }
}

// `captionCheckBox` tells whether the group's title is a check box; the position group has none
// because tgbTSShow turns the time stamp on and off.
TEST_F(ConfigDialogTest, RadioGroupsListTheirItems) {
    struct Case {
        const char *name;
        bool captionCheckBox;
        QStringList items;
    };
    const QStringList detail = {QStringLiteral("간단하게"), QStringLiteral("상세하게")};
    const Case cases[] = {
        {"srgTimeStampPosition",
         false,
         {QStringLiteral("좌측 상단"), QStringLiteral("좌측 하단"), QStringLiteral("우측 상단"),
          QStringLiteral("우측 하단")}},
        {"srgShowGI", true, detail},
        {"srgShowVI", true, detail},
        {"srgShowAI", true, detail},
    };
    for (const Case &c : cases) {
        auto *group = get<RadioGroup>(c.name);
        EXPECT_EQ(group->isCheckable(), c.captionCheckBox) << c.name;
        ASSERT_EQ(group->count(), c.items.size()) << c.name;
        for (int i = 0; i < group->count(); ++i)
            EXPECT_EQ(group->item(i)->text(), c.items[i]) << c.name << " item " << i;
    }
    // Two columns: the left positions on the left, the right ones on the right.
    dialog.show();
    QApplication::processEvents();
    auto *position = get<RadioGroup>("srgTimeStampPosition");
    // Items 0 and 1 share the left column and item 2 begins further right.
    EXPECT_EQ(position->item(0)->x(), position->item(1)->x());
    EXPECT_LT(position->item(1)->x(), position->item(2)->x());
}

// Entry i reads 7 + i, so the designed "9" is entry 2, and the list is not editable, so no other
// size can be typed.
TEST_F(ConfigDialogTest, SizeListsReadSevenToSixteenWithNineSelected) {
    for (const char *name : {"sfscbTimeStamp", "sfscbAddInfoSize"}) {
        auto *sizes = get<SizePicker>(name);
        ASSERT_EQ(sizes->count(), 10) << name;
        for (int i = 0; i < 10; ++i) EXPECT_EQ(sizes->itemText(i), QString::number(7 + i)) << name;
        EXPECT_EQ(sizes->currentText(), QStringLiteral("9")) << name;
        EXPECT_FALSE(sizes->isEditable()) << name;
    }
    auto *fonts = get<FontPicker>("sfcbAddInfo");
    EXPECT_FALSE(fonts->isEditable());
    // The picker lists exactly the fonts FontPicker::installedFonts reports.
    EXPECT_EQ(fonts->count(), FontPicker::installedFonts().size());
}

// Every value is a whole number from 0; the percentage-like fields stop at 100 and the others at
// 6000, the bounds the clamping cases below rely on.
TEST_F(ConfigDialogTest, AdvancedSpinEditsAreWholeNumbersFromZeroShownWithTheirLabels) {
    struct Case {
        const char *name;
        const char *label;
        double maximum;
    };
    const Case cases[] = {
        {"seSkipBlank", "lblSkipBlank", 100},
        {"seBegin", "lblBegin", 6000},
        {"seEnd", "lblEnd", 6000},
        {"seMinHeight", "lblMinHeight", 6000},
        {"seJpegQuality", "lblJpegQuality", 100},
        {"sebetween", "lblbetween", 6000},
    };
    auto *advanced = get<RollUpGroupBox>("tgb3");
    // The third section is opened before the dialog is shown so that its controls report as
    // visible.
    advanced->captionBar()->click();
    dialog.show();
    QApplication::processEvents();
    ASSERT_TRUE(advanced->isOpen());
    for (const Case &c : cases) {
        auto *spin = get<QDoubleSpinBox>(c.name);
        EXPECT_EQ(spin->minimum(), 0) << c.name;
        EXPECT_EQ(spin->maximum(), c.maximum) << c.name;
        EXPECT_EQ(spin->decimals(), 0) << c.name;
        EXPECT_EQ(spin->singleStep(), 1) << c.name;
        EXPECT_TRUE(spin->isVisible()) << c.name;
        auto *label = get<QLabel>(c.label);
        EXPECT_TRUE(label->isVisible()) << c.label;
        EXPECT_EQ(label->buddy(), spin) << c.label;
        // Side by side on one line: the label reads as the spin edit's unit.
        EXPECT_LT(spin->geometry().right(), label->geometry().left()) << c.name;
        EXPECT_LE(std::abs(spin->geometry().center().y() - label->geometry().center().y()), 4)
            << c.name;
        EXPECT_TRUE(advanced->isAncestorOf(spin)) << c.name;
    }
}

// The shadow label is the same size as the normal one, moved by one pixel down and right, so it
// shows as an outline behind the text.
TEST_F(ConfigDialogTest, PreviewPanelHoldsTheTwoLabelsWithTheShadowOffset) {
    auto *panel = get<QWidget>("pnlPreview");
    auto *shadow = get<QLabel>("lblShadow");
    auto *normal = get<QLabel>("lblNormal");
    EXPECT_EQ(panel->size(), QSize(150, 46));
    EXPECT_EQ(shadow->parentWidget(), panel);
    EXPECT_EQ(normal->parentWidget(), panel);
    EXPECT_EQ(shadow->geometry(), QRect(1, 1, 150, 46));
    EXPECT_EQ(normal->geometry(), QRect(0, 0, 150, 46));
    EXPECT_EQ(shadow->alignment(), Qt::AlignCenter);
    EXPECT_EQ(normal->alignment(), Qt::AlignCenter);
    // Only the shadow label paints a background, so its Window colour fills the panel behind both
    // texts.
    EXPECT_TRUE(shadow->autoFillBackground());
    EXPECT_FALSE(normal->autoFillBackground());
    // lblNormal is drawn over lblShadow.
    const QObjectList order = panel->children();
    EXPECT_GT(order.indexOf(normal), order.indexOf(shadow));
    auto *info = get<QLabel>("pnlAddInfo");
    EXPECT_EQ(info->frameShape(), QFrame::Box);
    EXPECT_EQ(info->lineWidth(), 1);
}

// --- copy in ---------------------------------------------------------------

TEST_F(ConfigDialogTest, DefaultsAreShownWithTheirPreview) {
    dialog.copyIn(JobSettings{});

    EXPECT_TRUE(get<QGroupBox>("tgbTSShow")->isChecked());
    EXPECT_EQ(get<ColorButton>("cbTimeStampText")->color(), QColor(Qt::white));
    EXPECT_TRUE(get<QCheckBox>("crbShadow")->isChecked());
    auto *shadowButton = get<ColorButton>("cbTimeStampShadow");
    EXPECT_EQ(shadowButton->color(), kGrey);
    EXPECT_TRUE(shadowButton->isEnabled());
    EXPECT_EQ(get<SizePicker>("sfscbTimeStamp")->currentText(), QStringLiteral("9"));
    auto *position = get<RadioGroup>("srgTimeStampPosition");
    // TSPosition 4 (the default) is item index 3: index is position minus one.
    EXPECT_EQ(position->itemIndex(), 3);
    EXPECT_TRUE(position->item(3)->isChecked());

    auto *shadow = get<QLabel>("lblShadow");
    auto *normal = get<QLabel>("lblNormal");
    EXPECT_EQ(normal->text(), QStringLiteral("10:00:00"));
    EXPECT_EQ(textColor(normal), QColor(Qt::white));
    EXPECT_EQ(textColor(shadow), kGrey);
    EXPECT_EQ(shadow->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_FALSE(shadow->isHidden());
    EXPECT_EQ(normal->font().pointSize(), 9);
    EXPECT_EQ(shadow->font().pointSize(), 9);
    // The preview uses whatever face the read-only time stamp font field shows.
    EXPECT_EQ(normal->font().family(), get<QLineEdit>("sfcbTimeStamp")->text());

    // Drawn: grey shadow pixels on white (smoothed at their edges, so the
    // darkest of them comes near the shadow colour).
    dialog.show();
    QApplication::processEvents();
    const QImage image = get<QWidget>("pnlPreview")->grab().toImage();
    // More than half of the panel stays the white background.
    EXPECT_GT(countPixels(image, QColor(Qt::white)), image.width() * image.height() / 2);
    // Only pure greys (equal red, green and blue) are considered; starting at 255 means white is
    // the lightest possible result.
    int darkestGrey = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() == c.green() && c.green() == c.blue())
                darkestGrey = std::min(darkestGrey, c.red());
        }
    // Nothing is darker than the shadow grey, and some pixel comes within 48 of it, so the shadow
    // is drawn.
    EXPECT_GE(darkestGrey, kGrey.red());
    EXPECT_LT(darkestGrey, kGrey.red() + 48);
}

TEST_F(ConfigDialogTest, OtherSectionsShowTheirDefaultsToo) {
    dialog.copyIn(JobSettings{});
    EXPECT_TRUE(get<QGroupBox>("tgbAddInfo")->isChecked());
    EXPECT_EQ(get<ColorButton>("cbAddInfoText")->color(), QColor(Qt::black));
    EXPECT_EQ(get<ColorButton>("cbAddInfoBG")->color(), QColor(Qt::white));
    for (const char *name : {"srgShowGI", "srgShowVI", "srgShowAI"}) {
        EXPECT_TRUE(get<RadioGroup>(name)->isChecked()) << name;
        // Item index 1 with a ticked group is stored value 2, the default of each detail field.
        EXPECT_EQ(get<RadioGroup>(name)->itemIndex(), 1) << name;
    }
    auto *info = get<QLabel>("pnlAddInfo");
    EXPECT_EQ(textColor(info), QColor(Qt::black));
    EXPECT_EQ(info->palette().color(QPalette::Window), QColor(Qt::white));
    // Spin boxes show JobSettings' defaults directly: 80, 30 and 90.
    EXPECT_EQ(get<QDoubleSpinBox>("seSkipBlank")->value(), 80);
    EXPECT_EQ(get<QDoubleSpinBox>("seMinHeight")->value(), 30);
    EXPECT_EQ(get<QDoubleSpinBox>("seJpegQuality")->value(), 90);
}

// Every dialog value that is in range survives copy in and copy back, the
// invisible ones included, and the panel's fields are not touched.
TEST_F(ConfigDialogTest, InRangeValuesPassThroughUnchanged) {
    const QStringList fonts = FontPicker::installedFonts();
    // Two distinct fonts are needed so the two font names can be told apart in the comparison.
    if (fonts.size() < 2) GTEST_SKIP() << "fewer than two scalable fonts installed";
    JobSettings stored;
    stored.SkipBlank = 55;
    // Edge values are chosen on purpose: 6000 and 0 at the spin limits, 100 as top quality, font
    // sizes 7 and 16 at both ends of the size list.
    stored.SkipBegin = 120;
    stored.SkipEnd = 6000;
    stored.MinHeight = 0;
    stored.JpegQuality = 100;
    stored.AIShow = false;
    stored.AIColor = 0x123456;
    stored.AIbgcolor = 0x00FF00;
    stored.AIfontname = fonts[1].toStdString();
    stored.AIfontsize = 16;
    stored.AIGeneralInfo = 0;
    stored.AIvideoInfo = 1;
    stored.AIAudioInfo = 2;
    stored.TSColor = 0x0000FF;
    stored.TSShadowColor = 0x654321;
    stored.TSfontname = fonts[0].toStdString();
    stored.TSfontsize = 7;
    stored.TSshadow = false;
    stored.TSPosition = 2;
    stored.SSBetween = 37;

    dialog.copyIn(stored);
    JobSettings back;
    // Fields the dialog has no control for are given values unlike `stored`; matching `expected`
    // proves copyBack leaves them alone.
    back.col = 9;
    back.width = 1234;
    back.SavePath = "/tmp/elsewhere";
    JobSettings expected = stored;
    expected.col = 9;
    expected.width = 1234;
    expected.SavePath = "/tmp/elsewhere";
    dialog.copyBack(back);
    EXPECT_EQ(back, expected);
}

// --- failure handling: what is shown and what comes back ------------------------

struct ClampCase {
    const char *name;
    std::function<void(JobSettings &)> stored;
    std::function<void(JobSettings &)> expectedBack;  // applied to the stored values
    std::function<void(TfrmConfig &)> shown;
};

// gtest prints a parameter with this, so a failure names its case.
void PrintTo(const ClampCase &c, std::ostream *os) { *os << c.name; }

class ClampTest : public ConfigDialogTest, public ::testing::WithParamInterface<ClampCase> {};

void noShownCheck(TfrmConfig &) {}

// `shown` runs after roundTrip, while the dialog still holds what was copied in.
TEST_P(ClampTest, StoredBackAsTheControlsShowIt) {
    const ClampCase &c = GetParam();
    JobSettings stored;
    c.stored(stored);
    JobSettings expected = stored;
    c.expectedBack(expected);
    EXPECT_EQ(roundTrip(stored), expected);
    c.shown(dialog);
}

template <class T>
T *in(TfrmConfig &dialog, const char *name) {
    return Child<T>(&dialog, name);
}

// Pattern of the cases: font sizes outside 7 to 16 show no selection and come back 0; positions
// above 4 become 4 and negative ones 0; detail levels above 2 become 2 and negative ones 0; spin
// values are cut to their range.
const ClampCase kClampCases[] = {
    {"TSfontsizeAbove16", [](JobSettings &s) { s.TSfontsize = 17; },
     [](JobSettings &s) { s.TSfontsize = 0; },
     [](TfrmConfig &d) {
         // -1 means no size selected.
         EXPECT_EQ(in<SizePicker>(d, "sfscbTimeStamp")->currentIndex(), -1);
         // The preview falls back on its designed size.
         EXPECT_EQ(in<QLabel>(d, "lblNormal")->font().pointSize(), 9);
     }},
    {"TSfontsizeBelow7", [](JobSettings &s) { s.TSfontsize = 6; },
     [](JobSettings &s) { s.TSfontsize = 0; }, noShownCheck},
    {"TSfontsize16Kept", [](JobSettings &s) { s.TSfontsize = 16; }, [](JobSettings &) {},
     noShownCheck},
    {"AIfontsizeNegative", [](JobSettings &s) { s.AIfontsize = -3; },
     [](JobSettings &s) { s.AIfontsize = 0; },
     [](TfrmConfig &d) { EXPECT_EQ(in<SizePicker>(d, "sfscbAddInfoSize")->currentIndex(), -1); }},
    {"AIfontsizeHuge", [](JobSettings &s) { s.AIfontsize = 100; },
     [](JobSettings &s) { s.AIfontsize = 0; }, noShownCheck},
    {"AIfontsize7Kept", [](JobSettings &s) { s.AIfontsize = 7; }, [](JobSettings &) {},
     noShownCheck},
    {"TSPositionAbove4", [](JobSettings &s) { s.TSPosition = 5; },
     [](JobSettings &s) { s.TSPosition = 4; },
     [](TfrmConfig &d) {
         EXPECT_TRUE(in<QGroupBox>(d, "tgbTSShow")->isChecked());
         // Position 5 is shown as the last corner, index 3, with the group ticked.
         EXPECT_EQ(in<RadioGroup>(d, "srgTimeStampPosition")->itemIndex(), 3);
     }},
    {"TSPositionFarAbove", [](JobSettings &s) { s.TSPosition = 1000; },
     [](JobSettings &s) { s.TSPosition = 4; }, noShownCheck},
    {"TSPositionZero", [](JobSettings &s) { s.TSPosition = 0; }, [](JobSettings &) {},
     [](TfrmConfig &d) {
         // Position 0 clears the group; the radio buttons still show the default corner, index 3.
         EXPECT_FALSE(in<QGroupBox>(d, "tgbTSShow")->isChecked());
         EXPECT_EQ(in<RadioGroup>(d, "srgTimeStampPosition")->itemIndex(), 3);
     }},
    {"TSPositionNegative", [](JobSettings &s) { s.TSPosition = -7; },
     [](JobSettings &s) { s.TSPosition = 0; },
     [](TfrmConfig &d) {
         EXPECT_FALSE(in<QGroupBox>(d, "tgbTSShow")->isChecked());
         EXPECT_EQ(in<RadioGroup>(d, "srgTimeStampPosition")->itemIndex(), 3);
     }},
    {"TSPositionTopLeft", [](JobSettings &s) { s.TSPosition = 1; }, [](JobSettings &) {},
     [](TfrmConfig &d) {
         // Position 1 is item 0, the first corner.
         EXPECT_TRUE(in<RadioGroup>(d, "srgTimeStampPosition")->item(0)->isChecked());
     }},
    {"TSPositionTopRight", [](JobSettings &s) { s.TSPosition = 3; }, [](JobSettings &) {},
     noShownCheck},
    {"GeneralInfoAbove2", [](JobSettings &s) { s.AIGeneralInfo = 3; },
     [](JobSettings &s) { s.AIGeneralInfo = 2; },
     [](TfrmConfig &d) {
         // Level 3 is shown as the ticked group with its last item selected, so it comes back as
         // 2.
         auto *group = in<RadioGroup>(d, "srgShowGI");
         EXPECT_TRUE(group->isChecked());
         EXPECT_EQ(group->item(group->itemIndex())->text(), QStringLiteral("상세하게"));
     }},
    {"VideoInfoAbove2", [](JobSettings &s) { s.AIvideoInfo = 9; },
     [](JobSettings &s) { s.AIvideoInfo = 2; }, noShownCheck},
    {"AudioInfoNegative", [](JobSettings &s) { s.AIAudioInfo = -1; },
     [](JobSettings &s) { s.AIAudioInfo = 0; },
     [](TfrmConfig &d) { EXPECT_FALSE(in<RadioGroup>(d, "srgShowAI")->isChecked()); }},
    {"GeneralInfoBrief", [](JobSettings &s) { s.AIGeneralInfo = 1; }, [](JobSettings &) {},
     [](TfrmConfig &d) { EXPECT_EQ(in<RadioGroup>(d, "srgShowGI")->itemIndex(), 0); }},
    {"VideoInfoOff", [](JobSettings &s) { s.AIvideoInfo = 0; }, [](JobSettings &) {}, noShownCheck},
    {"JpegQualityAbove100", [](JobSettings &s) { s.JpegQuality = 150; },
     [](JobSettings &s) { s.JpegQuality = 100; },
     [](TfrmConfig &d) { EXPECT_EQ(in<QDoubleSpinBox>(d, "seJpegQuality")->value(), 100); }},
    {"JpegQualityNegative", [](JobSettings &s) { s.JpegQuality = -1; },
     [](JobSettings &s) { s.JpegQuality = 0; }, noShownCheck},
    {"SkipBeginNegative", [](JobSettings &s) { s.SkipBegin = -5; },
     [](JobSettings &s) { s.SkipBegin = 0; }, noShownCheck},
    {"SkipBlankAbove100", [](JobSettings &s) { s.SkipBlank = 101; },
     [](JobSettings &s) { s.SkipBlank = 100; }, noShownCheck},
    {"SkipEndAbove6000", [](JobSettings &s) { s.SkipEnd = 6001; },
     [](JobSettings &s) { s.SkipEnd = 6000; }, noShownCheck},
    {"MinHeightNegative", [](JobSettings &s) { s.MinHeight = -30; },
     [](JobSettings &s) { s.MinHeight = 0; }, noShownCheck},
    {"SSBetweenHuge", [](JobSettings &s) { s.SSBetween = 2000000000; },
     [](JobSettings &s) { s.SSBetween = 6000; }, noShownCheck},
    // A font name the picker does not list: no selection, and the text it
    // showed before (its designed "굴림체") comes back. The time stamps' name
    // is not chosen in the dialog and comes back as it was.
    {"UnknownFontName",
     [](JobSettings &s) {
         s.TSfontname = "No Such Font 12345";
         s.AIfontname = "Another Missing Font";
     },
     [](JobSettings &s) { s.AIfontname = "굴림체"; },
     [](TfrmConfig &d) { EXPECT_EQ(in<FontPicker>(d, "sfcbAddInfo")->currentIndex(), -1); }},
};

// Each case's name becomes its test name, so names must stay unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(FailureHandling, ClampTest, ::testing::ValuesIn(kClampCases),
                         [](const ::testing::TestParamInfo<ClampCase> &param) {
                             return std::string(param.param.name);
                         });

// Clearing the group stores 0 however a corner was chosen before; reopening shows the default
// corner again, so the chosen corner is lost.
TEST_F(ConfigDialogTest, ClearedTimeStampGroupStoresZeroWhicheverCornerWasChosen) {
    dialog.copyIn(JobSettings{});
    get<RadioGroup>("srgTimeStampPosition")->item(0)->click();
    get<QGroupBox>("tgbTSShow")->setChecked(false);
    JobSettings back;
    dialog.copyBack(back);
    EXPECT_EQ(back.TSPosition, 0);

    TfrmConfig reopened;
    reopened.copyIn(back);
    EXPECT_FALSE(Child<QGroupBox>(&reopened, "tgbTSShow")->isChecked());
    EXPECT_EQ(Child<RadioGroup>(&reopened, "srgTimeStampPosition")->itemIndex(), 3);
}

TEST_F(ConfigDialogTest, EditsInTheFirstSectionAreCopiedBack) {
    dialog.copyIn(JobSettings{});
    get<ColorButton>("cbTimeStampText")->setColor(QColor(255, 0, 0));
    get<ColorButton>("cbTimeStampShadow")->setColor(QColor(0, 0, 255));
    get<QCheckBox>("crbShadow")->click();
    auto *sizes = get<SizePicker>("sfscbTimeStamp");
    sizes->setCurrentIndex(sizes->findText(QStringLiteral("12")));
    get<RadioGroup>("srgTimeStampPosition")->item(2)->click();

    JobSettings back;
    dialog.copyBack(back);
    // A colour comes back red in the low byte: red as 0x0000FF and blue as 0xFF0000.
    EXPECT_EQ(back.TSColor, 0x0000FFu);
    EXPECT_EQ(back.TSShadowColor, 0xFF0000u);
    EXPECT_FALSE(back.TSshadow);
    EXPECT_EQ(back.TSfontsize, 12);
    // Item 2 is stored as position 3.
    EXPECT_EQ(back.TSPosition, 3);
}

// The engine draws the time stamps with a face of its own (the export takes
// no other): the dialog shows that face, read only, says why, and previews
// in it; the stored name passes through untouched.
TEST_F(ConfigDialogTest, TheTimeStampFaceIsShownNotChosen) {
    JobSettings stored;
    stored.TSfontname = "Some Face Of Another System";
    // copyIn takes a name the picker cannot show; copyBack must still return it unchanged.
    dialog.copyIn(stored);
    auto *shown = get<QLineEdit>("sfcbTimeStamp");
    EXPECT_TRUE(shown->isReadOnly());
    EXPECT_EQ(shown->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(shown->toolTip().contains(QStringLiteral("바꿀 수 없습니다")))
        << shown->toolTip().toStdString();
    EXPECT_TRUE(shown->toolTip().contains(QString::fromUtf8(kTimeStampFontFile)));
    // The family of the file the engine takes for its font name (gulim.ttc
    // itself where installed, else the closest installed face).
    const std::string file = drawnFontFile(kTimeStampFontFile);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(shown->text().toStdString(), fontFileFamily(file));
    EXPECT_FALSE(shown->text().isEmpty());
    EXPECT_EQ(get<QLabel>("lblNormal")->font().family(), shown->text());
    EXPECT_EQ(get<QLabel>("lblShadow")->font().family(), shown->text());

    JobSettings back;
    dialog.copyBack(back);
    EXPECT_EQ(back.TSfontname, "Some Face Of Another System");
    // A dialog that was never copied into gives back the default name, overwriting "x", so
    // copyBack does write this field, from what was last copied in.
    TfrmConfig fresh;
    JobSettings untouched;
    untouched.TSfontname = "x";
    fresh.copyBack(untouched);
    EXPECT_EQ(untouched.TSfontname, JobSettings{}.TSfontname);
}

// --- handlers ----------------------------------------------------------------

TEST_F(ConfigDialogTest, ShadowCheckBoxDisablesColourAndHidesShadowAtOnce) {
    dialog.copyIn(JobSettings{});
    auto *shadowBox = get<QCheckBox>("crbShadow");
    auto *button = get<ColorButton>("cbTimeStampShadow");
    auto *shadow = get<QLabel>("lblShadow");

    // Unticking takes effect at once, before any copyBack: the colour button is disabled and the
    // shadow label hidden.
    shadowBox->click();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(shadow->isHidden());
    JobSettings back;
    dialog.copyBack(back);
    EXPECT_FALSE(back.TSshadow);

    // Without the shadow the panel's own background shows through: no grey.
    dialog.show();
    QApplication::processEvents();
    // No pixel has the exact shadow grey once the shadow label is hidden.
    EXPECT_EQ(countPixels(get<QWidget>("pnlPreview")->grab().toImage(), kGrey), 0);

    // Ticking again restores both.
    shadowBox->click();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(shadow->isHidden());
}

TEST_F(ConfigDialogTest, CopyInRunsTheShadowClickAlsoWhenTheStateIsUnchanged) {
    // The designed box is ticked; copying in a ticked value must still run
    // crbShadowClick, as a click notification from code would.
    auto *shadow = get<QLabel>("lblShadow");
    // Hidden first, so showing it again can only come from copyIn's shadow handling.
    shadow->hide();
    dialog.copyIn(JobSettings{});
    EXPECT_FALSE(shadow->isHidden());

    JobSettings noShadow;
    noShadow.TSshadow = false;
    dialog.copyIn(noShadow);
    // A value of false hides the shadow and disables its colour as a click would.
    EXPECT_TRUE(shadow->isHidden());
    EXPECT_FALSE(get<ColorButton>("cbTimeStampShadow")->isEnabled());
}

TEST_F(ConfigDialogTest, ClearingTheTimeStampBoxDisablesEveryControlInside) {
    dialog.copyIn(JobSettings{});
    auto *group = get<QGroupBox>("tgbTSShow");
    const char *const inside[] = {"cbTimeStampText", "crbShadow",      "cbTimeStampShadow",
                                  "sfcbTimeStamp",   "sfscbTimeStamp", "srgTimeStampPosition",
                                  "pnlPreview"};
    // An unticked checkable QGroupBox disables every child; ticking it again enables them all.
    group->setChecked(false);
    for (const char *name : inside) EXPECT_FALSE(get<QWidget>(name)->isEnabled()) << name;
    group->setChecked(true);
    for (const char *name : inside) EXPECT_TRUE(get<QWidget>(name)->isEnabled()) << name;

    // Ticking the box again keeps the shadow colour off while the shadow is.
    get<QCheckBox>("crbShadow")->click();
    group->setChecked(false);
    group->setChecked(true);
    EXPECT_FALSE(get<ColorButton>("cbTimeStampShadow")->isEnabled());
}

TEST_F(ConfigDialogTest, ShadowSettingCopiedIntoAClearedGroupStaysDisabledUntilTicked) {
    JobSettings stored;
    // Position 0 clears the group, so the shadow colour starts disabled even though the shadow
    // itself is on by default.
    stored.TSPosition = 0;
    dialog.copyIn(stored);
    EXPECT_FALSE(get<ColorButton>("cbTimeStampShadow")->isEnabled());
    get<QGroupBox>("tgbTSShow")->setChecked(true);
    EXPECT_TRUE(get<ColorButton>("cbTimeStampShadow")->isEnabled());
}

TEST_F(ConfigDialogTest, SizeSixteenEnlargesBothPreviewLabels) {
    dialog.copyIn(JobSettings{});
    auto *normal = get<QLabel>("lblNormal");
    auto *shadow = get<QLabel>("lblShadow");
    // Measured at the default size 9, so the larger font must give a taller line.
    const int heightBefore = QFontMetrics(normal->font()).height();
    auto *sizes = get<SizePicker>("sfscbTimeStamp");
    sizes->setCurrentIndex(sizes->findText(QStringLiteral("16")));
    EXPECT_EQ(normal->font().pointSize(), 16);
    EXPECT_EQ(shadow->font().pointSize(), 16);
    EXPECT_GT(QFontMetrics(normal->font()).height(), heightBefore);
    EXPECT_GT(QFontMetrics(shadow->font()).height(), heightBefore);
}

TEST_F(ConfigDialogTest, PreviewsFollowTheirControls) {
    struct ColourCase {
        const char *button;
        const char *preview;
        QPalette::ColorRole role;
    };
    const ColourCase colours[] = {
        {"cbTimeStampText", "lblNormal", QPalette::WindowText},
        {"cbTimeStampShadow", "lblShadow", QPalette::WindowText},
        {"cbAddInfoText", "pnlAddInfo", QPalette::WindowText},
        {"cbAddInfoBG", "pnlAddInfo", QPalette::Window},
    };
    const QColor picked(0x33, 0x99, 0x66);
    for (const ColourCase &c : colours) {
        auto *button = get<ColorButton>(c.button);
        // A colour is picked once through the palette menu's swatch and once through setColor; the
        // preview must follow both ways.
        Child<QToolButton>(button->paletteMenu(), "swatch_339966")->click();
        EXPECT_EQ(get<QWidget>(c.preview)->palette().color(c.role), picked) << c.button;
        button->setColor(QColor(1, 2, 3));
        EXPECT_EQ(get<QWidget>(c.preview)->palette().color(c.role), QColor(1, 2, 3)) << c.button;
    }

    auto *infoSizes = get<SizePicker>("sfscbAddInfoSize");
    infoSizes->setCurrentIndex(infoSizes->findText(QStringLiteral("14")));
    EXPECT_EQ(get<QLabel>("pnlAddInfo")->font().pointSize(), 14);

    const QStringList fonts = FontPicker::installedFonts();
    if (fonts.isEmpty()) GTEST_SKIP() << "no scalable fonts installed";
    // The last listed font is picked, so a fallback to the first would fail the check.
    get<FontPicker>("sfcbAddInfo")->setCurrentIndex(fonts.size() - 1);
    EXPECT_EQ(get<QLabel>("pnlAddInfo")->font().family(), fonts.back());
}

TEST_F(ConfigDialogTest, CopiedInColoursReachThePreviews) {
    JobSettings stored;
    stored.TSColor = 0x0000FF;        // red
    stored.TSShadowColor = 0xFF0000;  // blue
    stored.AIColor = 0x00FF00;
    stored.AIbgcolor = 0x000080;
    dialog.copyIn(stored);
    EXPECT_EQ(textColor(get<QLabel>("lblNormal")), QColor(255, 0, 0));
    EXPECT_EQ(textColor(get<QLabel>("lblShadow")), QColor(0, 0, 255));
    EXPECT_EQ(textColor(get<QLabel>("pnlAddInfo")), QColor(0, 255, 0));
    // 0x000080 has 0x80 in its low byte, red, so it is shown as QColor(128, 0, 0).
    EXPECT_EQ(get<QLabel>("pnlAddInfo")->palette().color(QPalette::Window), QColor(128, 0, 0));
}

// --- roll-ups ----------------------------------------------------------------

class RollUpTest : public ConfigDialogTest {
protected:
    // The counters are connected before the dialog is shown, and the buttons' geometry is recorded
    // so each step can check they never move.
    void SetUp() override {
        boxes = {get<RollUpGroupBox>("tgb1"), get<RollUpGroupBox>("tgb2"),
                 get<RollUpGroupBox>("tgb3")};
        for (int i = 0; i < 3; ++i)
            QObject::connect(boxes[i], &RollUpGroupBox::rollUpChanged, [this, i] { ++changes[i]; });
        dialog.show();
        QApplication::processEvents();
        buttonsBefore = {get<QPushButton>("btnOK")->geometry(),
                         get<QPushButton>("btnCancel")->geometry()};
    }

    // Events are processed first so the layout reflects the last click before the stacking and
    // button positions are checked.
    void expectOpen(bool a, bool b, bool c) {
        const bool open[3] = {a, b, c};
        QApplication::processEvents();
        int top = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(boxes[i]->isOpen(), open[i]) << "tgb" << i + 1;
            EXPECT_EQ(boxes[i]->height(), open[i] ? 271 : 27) << "tgb" << i + 1;
            EXPECT_EQ(boxes[i]->mapTo(&dialog, QPoint(0, 0)).y(), top) << "tgb" << i + 1;
            top += boxes[i]->height();
        }
        EXPECT_EQ(get<QPushButton>("btnOK")->geometry(), buttonsBefore[0]);
        EXPECT_EQ(get<QPushButton>("btnCancel")->geometry(), buttonsBefore[1]);
    }

    std::vector<RollUpGroupBox *> boxes;
    // Count of rollUpChanged signals per section, indexed like `boxes`.
    int changes[3] = {0, 0, 0};
    std::vector<QRect> buttonsBefore;
};

TEST_F(RollUpTest, AtMostOneSectionIsOpen) {
    // Were the closing of tgb1 handled again (no RollUpBusy), its Tag 0
    // would close tgb2 right after it opened.
    boxes[1]->captionBar()->click();  // open "상세 정보"
    // Opening the second section closes the first, whose counter reaches 1.
    expectOpen(false, true, false);
    EXPECT_EQ(changes[0], 1);
    EXPECT_EQ(changes[2], 0);  // already closed: no notification

    boxes[2]->captionBar()->click();  // open "고급 설정"
    expectOpen(false, false, true);

    boxes[2]->captionBar()->click();  // close it again
    // Closing the only open section leaves all three closed: at most one is open, not always
    // exactly one.
    expectOpen(false, false, false);
    EXPECT_EQ(changes[0], 1);
    // The second section changed twice, opened then closed by the third; the third opened and then
    // closed itself.
    EXPECT_EQ(changes[1], 2);
    EXPECT_EQ(changes[2], 2);

    boxes[0]->captionBar()->click();
    expectOpen(true, false, false);
}

TEST_F(RollUpTest, SecondAndThirdSectionsShowEveryControlInsideTheDialog) {
    const std::vector<std::vector<const char *>> named = {
        {},
        {"tgbAddInfo", "cbAddInfoText", "cbAddInfoBG", "pnlAddInfo", "sfcbAddInfo",
         "sfscbAddInfoSize", "srgShowGI", "srgShowVI", "srgShowAI"},
        {"seSkipBlank", "seBegin", "seEnd", "seMinHeight", "seJpegQuality", "sebetween"},
    };
    dialog.show();
    QApplication::processEvents();
    const QRect buttons = get<QPushButton>("btnOK")->geometry();
    // Only the second and third sections are checked; the first list is empty.
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        boxes[i]->captionBar()->click();
        QApplication::processEvents();
        // The open section's content must be on screen before its controls are checked.
        ASSERT_TRUE(boxes[i]->content()->isVisible());
        for (const char *name : named[static_cast<std::size_t>(i)]) {
            auto *w = get<QWidget>(name);
            EXPECT_TRUE(w->isVisible()) << name;
            // Whole inside the dialog and above its buttons, never clipped.
            const QRect at(w->mapTo(&dialog, QPoint(0, 0)), w->size());
            EXPECT_TRUE(dialog.rect().contains(at)) << name;
            EXPECT_LT(at.bottom(), buttons.top()) << name;
            // No control is squeezed below its minimum size hint.
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name;
            EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name;
            // Radio items read whole, not squeezed under their group's caption.
            if (auto *group = qobject_cast<RadioGroup *>(w)) {
                for (int item = 0; item < group->count(); ++item)
                    EXPECT_GE(group->item(item)->height(), group->item(item)->sizeHint().height())
                        << name << " item " << item;
            }
        }
    }
}

TEST_F(RollUpTest, UnknownTagClosesNothing) {
    // The sections' tags are 0, 1 and 2; 7 matches none, so opening the third section leaves the
    // first open as well.
    boxes[2]->setTag(7);
    boxes[2]->captionBar()->click();
    expectOpen(true, false, true);
}

}  // namespace
}  // namespace kadrello
