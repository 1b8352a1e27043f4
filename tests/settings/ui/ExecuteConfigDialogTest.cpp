// ExecuteConfigDialog driven through its modal loop: a timer finds the open
// dialog, edits it and closes it with one of its buttons.

#include <exception>
#include <functional>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "QtTestApp.h"
#include "settings/RegistryStore.h"
#include "settings/StoredSettings.h"
#include "settings/ui/ConfigWidgets.h"
#include "settings/ui/TfrmConfig.h"

namespace kadrello {
namespace {

using test::Child;

// Every top-level TfrmConfig is collected, hidden ones included, so an empty result after a run
// means the dialog was destroyed, not merely closed.
std::vector<TfrmConfig *> openDialogs() {
    std::vector<TfrmConfig *> dialogs;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<TfrmConfig *>(w)) dialogs.push_back(dialog);
    return dialogs;
}

// Filled from inside the modal loop: `found` is set once a visible dialog was seen, and `modal`
// and `parent` are read at that moment because the dialog may be gone by the time
// ExecuteConfigDialog returns.
struct DialogRun {
    bool result = false;
    bool found = false;
    bool modal = false;
    QWidget *parent = nullptr;
};

// Runs ExecuteConfigDialog(owner, settings). Once the dialog is shown, `act`
// edits it; then the button named `button` closes it (none: `act` must).
DialogRun runDialog(QWidget *owner, JobSettings &settings,
                    const std::function<void(TfrmConfig &)> &act, const char *button) {
    // Written by the timer callback, which runs inside ExecuteConfigDialog's modal loop, so every
    // field is final before that call returns.
    DialogRun run;
    QTimer timer;
    // Polling every 10 ms; with the cap of 1000 empty ticks below, a run that never finds its
    // dialog is forced closed after about ten seconds.
    timer.setInterval(10);
    int attempts = 0;
    // The callback captures locals by reference; the timer is destroyed when this function
    // returns, so the callback cannot run after that.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (TfrmConfig *dialog : openDialogs()) {
            // A dialog already built but not yet shown is skipped, so `act` only runs once the
            // modal loop has it on screen.
            if (!dialog->isVisible()) continue;
            // Stopped before `act` runs, so `act` and the button click happen once even when `act`
            // pumps events itself and another timeout would fall due.
            timer.stop();
            run.found = true;
            run.modal = dialog->isModal();
            run.parent = dialog->parentWidget();
            // The QPointer turns null if `act` destroys the dialog (as the owner-deleting test
            // does), and the click and reject below are then skipped.
            QPointer<TfrmConfig> guard(dialog);
            try {
                act(*dialog);
                // Child throws when the button is missing; with `button` null, `act` alone has to
                // end the loop.
                if (button != nullptr && guard) Child<QPushButton>(dialog, button)->click();
            } catch (const std::exception &e) {
                // A throw from `act` or Child becomes a non-fatal failure, and rejecting the
                // dialog still lets ExecuteConfigDialog return instead of hanging.
                ADD_FAILURE() << e.what();
                if (guard) dialog->reject();
            }
            return;
        }
        // Never leave a test hanging in the modal loop.
        if (++attempts > 1000) {
            timer.stop();
            // The TfrmConfig may never have become visible, so whatever modal dialog is active is
            // rejected instead.
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
        }
    });
    timer.start();
    // Blocks in the dialog's modal loop; the timer above fires from inside it.
    run.result = ExecuteConfigDialog(owner, settings);
    return run;
}

// Stored values that the dialog shows clamped or coded.
JobSettings storedOutOfRange() {
    // Out-of-range values come back after OK as the controls show them: SkipBegin -5 to 0,
    // JpegQuality 150 to 100, AIfontsize 30 to 0, AIGeneralInfo 5 to 2, AIvideoInfo -2 to 0,
    // TSPosition 9 to 4; the rest pass through.
    JobSettings s;
    s.SkipBlank = 70;
    s.SkipBegin = -5;
    s.SkipEnd = 12;
    s.MinHeight = 40;
    s.JpegQuality = 150;
    s.AIShow = false;
    s.AIColor = 0x112233;
    s.AIbgcolor = 0x445566;
    s.AIfontsize = 30;
    s.AIGeneralInfo = 5;
    s.AIvideoInfo = -2;
    s.AIAudioInfo = 1;
    s.TSColor = 0x0000FF;
    s.TSShadowColor = 0x00FF00;
    s.TSfontsize = 12;
    s.TSshadow = false;
    s.TSPosition = 9;
    s.SSBetween = 15;
    return s;
}

// Edits go through each control's own API, which works whether or not its section is open; the
// corner is clicked before the group is cleared, so TSPosition comes back 0, not 1.
void editEverythingVisible(TfrmConfig &dialog) {
    // The shadow box is ticked by default, so this click clears TSshadow.
    Child<QCheckBox>(&dialog, "crbShadow")->click();
    // Colours come back red in the low byte: QColor(1, 2, 3) is stored as 0x030201.
    Child<ColorButton>(&dialog, "cbTimeStampText")->setColor(QColor(1, 2, 3));
    Child<ColorButton>(&dialog, "cbTimeStampShadow")->setColor(QColor(4, 5, 6));
    auto *sizes = Child<SizePicker>(&dialog, "sfscbTimeStamp");
    sizes->setCurrentIndex(sizes->findText(QStringLiteral("16")));
    Child<RadioGroup>(&dialog, "srgTimeStampPosition")->item(0)->click();
    Child<QDoubleSpinBox>(&dialog, "seJpegQuality")->setValue(10);
    Child<QCheckBox>(&dialog, "crbFastMode")->click();
    Child<QGroupBox>(&dialog, "tgbTSShow")->setChecked(false);
}

// Even after every edit above, Cancel must leave all fields as they were, the out-of-range ones
// included.
TEST(ExecuteConfigDialog, CancelKeepsEveryValue) {
    JobSettings settings = storedOutOfRange();
    const JobSettings before = settings;
    const DialogRun run = runDialog(nullptr, settings, editEverythingVisible, "btnCancel");
    ASSERT_TRUE(run.found);
    EXPECT_TRUE(run.modal);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(settings, before);
}

TEST(ExecuteConfigDialog, OkWithoutChangeKeepsEveryValueButTheClamping) {
    JobSettings settings = storedOutOfRange();
    JobSettings expected = settings;
    // AIfontsize 30 is outside the size list's 7 to 16, so the picker shows no size and 0 comes
    // back.
    expected.SkipBegin = 0;
    expected.JpegQuality = 100;
    expected.AIfontsize = 0;
    expected.AIGeneralInfo = 2;
    expected.AIvideoInfo = 0;
    // A position above 4 is shown as the last corner and stored back as 4.
    expected.TSPosition = 4;
    const DialogRun run = runDialog(
        nullptr, settings, [](TfrmConfig &) {}, "btnOK");
    ASSERT_TRUE(run.found);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(settings, expected);
}

// The defaults are a fixed point: shown and copied back unchanged.
TEST(ExecuteConfigDialog, OkWithTheDefaultsKeepsTheDefaults) {
    JobSettings settings;
    const DialogRun run = runDialog(
        nullptr, settings, [](TfrmConfig &) {}, "btnOK");
    ASSERT_TRUE(run.found);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(settings, JobSettings{});
}

// Starting from the defaults, each edit of editEverythingVisible is checked field by field.
TEST(ExecuteConfigDialog, OkCopiesTheEditsBack) {
    JobSettings settings;
    const DialogRun run = runDialog(nullptr, settings, editEverythingVisible, "btnOK");
    ASSERT_TRUE(run.found);
    EXPECT_TRUE(run.result);
    EXPECT_FALSE(settings.TSshadow);
    EXPECT_EQ(settings.TSColor, 0x030201u);
    EXPECT_EQ(settings.TSShadowColor, 0x060504u);
    EXPECT_EQ(settings.TSfontsize, 16);
    EXPECT_EQ(settings.JpegQuality, 10);
    EXPECT_TRUE(settings.FastMode);
    EXPECT_EQ(settings.TSPosition, 0);  // the group was cleared
}

// The band's and the advanced settings, edited as a user does in the open
// sections (clicks, typed values), come back with OK and survive the store.
TEST(ExecuteConfigDialog, SecondAndThirdSectionsEditAndPersistTheirFields) {
    // Starts from the defaults, so `expected` below differs from JobSettings{} only in what this
    // callback edits.
    JobSettings settings;
    const DialogRun run = runDialog(
        nullptr, settings,
        [](TfrmConfig &dialog) {
            // Opening the second section closes the first; processEvents lets the layout settle
            // before the visibility checks.
            Child<RollUpGroupBox>(&dialog, "tgb2")->captionBar()->click();
            QApplication::processEvents();
            Child<ColorButton>(&dialog, "cbAddInfoText")->setColor(QColor(0x10, 0x20, 0x30));
            Child<ColorButton>(&dialog, "cbAddInfoBG")->setColor(QColor(0x40, 0x50, 0x60));
            auto *sizes = Child<SizePicker>(&dialog, "sfscbAddInfoSize");
            sizes->setCurrentIndex(sizes->findText(QStringLiteral("12")));
            // Item 0 of a detail group stores 1 (index plus one); clearing the audio group's check
            // box stores 0.
            Child<RadioGroup>(&dialog, "srgShowGI")->item(0)->click();
            Child<RadioGroup>(&dialog, "srgShowAI")->setChecked(false);
            // The sample follows the band's colours and size at once.
            auto *sample = Child<QLabel>(&dialog, "pnlAddInfo");
            EXPECT_TRUE(sample->isVisible());
            EXPECT_EQ(sample->palette().color(QPalette::WindowText), QColor(0x10, 0x20, 0x30));
            EXPECT_EQ(sample->palette().color(QPalette::Window), QColor(0x40, 0x50, 0x60));
            EXPECT_EQ(sample->font().pointSize(), 12);

            Child<RollUpGroupBox>(&dialog, "tgb3")->captionBar()->click();
            QApplication::processEvents();
            // Each value replaces the spin box's text: focus and selectAll before the typing,
            // interpretText to commit it without waiting for focus to leave.
            const std::pair<const char *, const char *> typed[] = {
                {"seSkipBlank", "55"},  {"seBegin", "7"},        {"seEnd", "9"},
                {"seMinHeight", "120"}, {"seJpegQuality", "70"}, {"sebetween", "30"},
            };
            for (const auto &[name, text] : typed) {
                auto *spin = Child<QDoubleSpinBox>(&dialog, name);
                EXPECT_TRUE(spin->isVisible()) << name;
                spin->setFocus();
                spin->selectAll();
                QTest::keyClicks(spin, QString::fromLatin1(text));
                spin->interpretText();
            }
        },
        "btnOK");
    ASSERT_TRUE(run.found);
    ASSERT_TRUE(run.result);
    JobSettings expected;
    // QColor(0x10, 0x20, 0x30) is stored as 0x302010, red in the low byte.
    expected.AIColor = 0x302010;
    expected.AIbgcolor = 0x605040;
    expected.AIfontsize = 12;
    expected.AIGeneralInfo = 1;
    expected.AIAudioInfo = 0;
    expected.SkipBlank = 55;
    expected.SkipBegin = 7;
    expected.SkipEnd = 9;
    expected.MinHeight = 120;
    expected.JpegQuality = 70;
    expected.SSBetween = 30;
    EXPECT_EQ(settings, expected);

    // The temporary folder and its store file are removed when the test ends.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string storePath = (folder.path() + QStringLiteral("/settings.reg")).toStdString();
    {
        // The writing store is destroyed before a second one opens the same path, so the read goes
        // through the file, not the first object.
        FileRegistry store(storePath);
        ASSERT_TRUE(writeSettings(store, settings, false).ok());
    }
    FileRegistry again(storePath);
    JobSettings read;
    // The callback's argument is ignored here; only the values read are checked.
    readSettings(again, read, [](bool) {});
    EXPECT_EQ(read, expected);
}

TEST(ExecuteConfigDialog, EveryRunGetsAFreshDialogOwnedByTheOwner) {
    // Both runs share this owner, so the second shows whether any state stays with it.
    QWidget owner;
    JobSettings settings;
    DialogRun run = runDialog(
        &owner, settings,
        [](TfrmConfig &dialog) {
            // The third section is opened here so the second run can show that a new dialog starts
            // with the first one open.
            Child<RollUpGroupBox>(&dialog, "tgb3")->captionBar()->click();
            Child<QCheckBox>(&dialog, "crbShadow")->click();
        },
        "btnOK");
    ASSERT_TRUE(run.found);
    EXPECT_EQ(run.parent, &owner);
    // No TfrmConfig is left after OK: the dialog is destroyed, not kept hidden for reuse.
    EXPECT_TRUE(openDialogs().empty());
    EXPECT_FALSE(settings.TSshadow);

    // Set opposite to the expected values so the checks fail if `act` never ran.
    bool firstOpen = false;
    bool thirdOpen = true;
    run = runDialog(
        &owner, settings,
        [&](TfrmConfig &dialog) {
            firstOpen = Child<RollUpGroupBox>(&dialog, "tgb1")->isOpen();
            thirdOpen = Child<RollUpGroupBox>(&dialog, "tgb3")->isOpen();
            // The shadow cleared by the first run's OK is shown cleared when the dialog reopens.
            EXPECT_FALSE(Child<QCheckBox>(&dialog, "crbShadow")->isChecked());
        },
        "btnCancel");
    ASSERT_TRUE(run.found);
    EXPECT_TRUE(firstOpen);
    EXPECT_FALSE(thirdOpen);
    EXPECT_TRUE(openDialogs().empty());
}

TEST(ExecuteConfigDialog, OwnerGoneWhileOpenCopiesNothing) {
    // On the heap because `act` deletes it with deleteLater while the dialog is open; with no
    // button to click, that deletion alone must end the run, returning false and copying nothing.
    auto *owner = new QWidget;
    JobSettings settings = storedOutOfRange();
    const JobSettings before = settings;
    const DialogRun run = runDialog(
        owner, settings, [owner](TfrmConfig &) { owner->deleteLater(); }, nullptr);
    ASSERT_TRUE(run.found);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(settings, before);
    EXPECT_TRUE(openDialogs().empty());
}

}  // namespace
}  // namespace kadrello
