// The main window at start: controls, captions, sizes, the settings panel
// against the store, the skin, and the job object's lifetime.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QResource>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include "WindowTestSupport.h"
#include "app/Skin.h"
#include "app/StateImageList.h"
#include "app/Translations.h"
#include "settings/ui/ConfigWidgets.h"

namespace kadrello::test {
namespace {

// Fixture for the window tests: each test gets its own TempConfig and TestDeps, and members are
// built in declaration order, so m_config exists before m_deps and is destroyed after it.
class MainWindowTest : public ::testing::Test {
protected:
    // app() runs before any test body builds a widget; the plain TEST cases at the end call it
    // themselves for the same reason.
    void SetUp() override { app(); }

    // Each call builds a new window from the fixture's shared deps, so two windows in one test see
    // the same store and the same recorded calls. Tests that need different deps copy
    // m_deps.deps() and build TfrmKadrello directly.
    std::unique_ptr<TfrmKadrello> makeWindow() {
        return std::make_unique<TfrmKadrello>(m_deps.deps());
    }

    TempConfig m_config;
    TestDeps m_deps;
};

// Checks the freshly built window before it is shown: title, 532x364 size, the five job actions
// and their buttons, the checkbox and label captions, the empty two-column grid, the status bar
// and the drop hint.
TEST_F(MainWindowTest, StartStateHasTheDesignedControlsAndTexts) {
    auto w = makeWindow();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Kadrello"));
    EXPECT_EQ(w->size(), QSize(532, 364));

    // Ties each named QAction to the QToolButton that should use it as its default action. In the
    // table only actConfig starts enabled, because the list is still empty.
    struct ActionCase {
        const char *action;
        const char *button;
        QString caption;
        bool enabled;
    };
    const ActionCase actions[] = {
        {"actRemoveSel", "btnRemoveSel", QStringLiteral("선택 삭제"), false},
        {"actRemoveAll", "btnRemoveAll", QStringLiteral("전체 삭제"), false},
        {"actReset", "btnReset", QStringLiteral("초기화"), false},
        {"actConfig", "btnConfig", QStringLiteral("설정"), true},
        {"actFileSet", "btnFileSet", QStringLiteral("시작"), false},
    };
    // The button must carry the action as its default action, so it shows the action's caption.
    // Every one of the five is checked at the fixed 64x24 size.
    for (const ActionCase &c : actions) {
        SCOPED_TRACE(c.action);
        auto *action = child<QAction>(w.get(), c.action);
        auto *button = child<QToolButton>(w.get(), c.button);
        EXPECT_EQ(action->text(), c.caption);
        EXPECT_EQ(action->isEnabled(), c.enabled);
        EXPECT_EQ(button->defaultAction(), action);
        EXPECT_EQ(button->text(), c.caption);
        EXPECT_EQ(button->size(), QSize(64, 24));
    }
    // Every button takes focus from the keyboard.
    for (const ActionCase &c : actions)
        EXPECT_EQ(child<QToolButton>(w.get(), c.button)->focusPolicy(), Qt::TabFocus) << c.button;

    // crbAuto starts unticked; the two save boxes are checked only for their captions here, and
    // their defaults in the panel test.
    auto *crbAuto = child<QCheckBox>(w.get(), "crbAuto");
    EXPECT_EQ(crbAuto->text(), QStringLiteral("파일 추가시 자동 적용"));
    EXPECT_FALSE(crbAuto->isChecked());
    EXPECT_EQ(child<QCheckBox>(w.get(), "crbIsSaveSame")->text(),
              QStringLiteral("스냅샷을 동영상과 동일한 폴더에 저장"));
    EXPECT_EQ(child<QCheckBox>(w.get(), "crbSSUserFileName")->text(),
              QStringLiteral("스냅샷 파일명을 동영상 파일과 동일하게"));
    EXPECT_EQ(child<QLabel>(w.get(), "lbl1")->text(), QStringLiteral("저장 경로"));
    EXPECT_EQ(child<QLabel>(w.get(), "lbl2")->text(), QStringLiteral(".jpg"));
    EXPECT_EQ(child<ColorButton>(w.get(), "cbBackGroundColor")->text(),
              QStringLiteral("스크린샷 배경 색상"));

    // 160 is the panel height with both save boxes unticked;
    // PanelHeightAndEditsFollowTheTwoSaveBoxes shows it dropping to 135 when both are ticked.
    EXPECT_EQ(child<QFrame>(w.get(), "spAdvPanel1")->height(), 160);
    auto *grid = child<QTableView>(w.get(), "asgJob");
    EXPECT_EQ(grid->model()->columnCount(), 2);
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("파일명"));
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("실패 이유"));
    EXPECT_EQ(grid->horizontalHeader()->height(), 22);
    EXPECT_FALSE(grid->horizontalHeader()->isHidden());
    EXPECT_EQ(child<QStatusBar>(w.get(), "spSkinStatusBar1")->height(), 21);
    EXPECT_TRUE(child<QStatusBar>(w.get(), "spSkinStatusBar1")->isSizeGripEnabled());

    // The same hint appears twice, in the status label sspStatus and in lbl7 over the empty list.
    // An empty errors list means construction reported nothing.
    const QString hint = QStringLiteral("파일/폴더를 끌어 넣어서 추가해주세요");
    EXPECT_EQ(child<QLabel>(w.get(), "sspStatus")->text(), hint);
    EXPECT_EQ(child<QLabel>(w.get(), "lbl7")->text(), hint);
    EXPECT_FALSE(child<QLabel>(w.get(), "lbl7")->isHidden());
    EXPECT_FALSE(child<QLabel>(w.get(), "img1")->isHidden());
    EXPECT_EQ(child<QLabel>(w.get(), "img1")->size(), QSize(168, 81));
    EXPECT_TRUE(m_deps.errors->isEmpty()) << m_deps.errors->join('\n').toStdString();

    // The isHidden checks above only see explicit hiding; acceptDrops and real visibility are
    // checked once the window is exposed.
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_TRUE(w->acceptDrops());
    EXPECT_TRUE(child<QLabel>(w.get(), "img1")->isVisible());
}

// m_deps.order records each dependency as it is used, so construction must run the update check
// first, then create the job object, then read the store.
TEST_F(MainWindowTest, FormCreateRunsUpdateCheckThenJobObjectThenSettings) {
    auto w = makeWindow();
    EXPECT_EQ(*m_deps.order, (QStringList{"update", "job", "store"}));
    EXPECT_TRUE(w->hasJobObject());
}

// The check runs silently, without a message box; a release it refused is
// said in the status line, which the next status replaces.
TEST_F(MainWindowTest, ARefusedUpdateIsSaidInTheStatusLine) {
    // The refused-release text returned by runUpdateCheck must stand in sspStatus in place of the
    // drop hint. It must not land in the errors list, and the job object must still be created.
    const std::string refused =
        "업데이트를 적용하지 않았습니다: 릴리스 목록의 서명이 맞지 않습니다. 설치된 프로그램은 "
        "그대로입니다.";
    WindowDeps deps = m_deps.deps();
    // Only runUpdateCheck is replaced on a copy of the deps; the lambda captures the string by
    // value, so it stays valid for the window's life.
    deps.runUpdateCheck = [refused] { return refused; };
    TfrmKadrello w(deps);
    EXPECT_EQ(child<QLabel>(&w, "sspStatus")->text().toStdString(), refused);
    EXPECT_TRUE(m_deps.errors->isEmpty()) << m_deps.errors->join('\n').toStdString();
    EXPECT_TRUE(w.hasJobObject());
}

// With no store file, the panel shows the defaults, settings() equals a default JobSettings, and
// building the window must not create the store file.
TEST_F(MainWindowTest, PanelShowsDefaultsWithoutStoreAndWritesNothing) {
    auto w = makeWindow();
    struct SpinCase {
        const char *name;
        int minimum, maximum, value;
    };
    // minimum, maximum and start value for each spin box; each steps by 1.
    const SpinCase spins[] = {{"seCol", 1, 10, 2},
                              {"seRow", 0, 100, 3},
                              {"seWidth", 400, 1920, 700},
                              {"seSpace", 0, 10, 2}};
    for (const SpinCase &c : spins) {
        SCOPED_TRACE(c.name);
        auto *spin = child<QSpinBox>(w.get(), c.name);
        EXPECT_EQ(spin->minimum(), c.minimum);
        EXPECT_EQ(spin->maximum(), c.maximum);
        EXPECT_EQ(spin->value(), c.value);
        EXPECT_EQ(spin->singleStep(), 1);
    }
    EXPECT_EQ(child<ColorButton>(w.get(), "cbBackGroundColor")->color(), QColor(Qt::white));
    EXPECT_FALSE(child<QCheckBox>(w.get(), "crbIsSaveSame")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(w.get(), "crbSSUserFileName")->isChecked());
    EXPECT_EQ(child<QLineEdit>(w.get(), "sdeSavePath")->text(), QString());
    EXPECT_EQ(child<QLineEdit>(w.get(), "edtfilename")->text(), QStringLiteral("snapshot"));
    for (const char *name : {"lbl1", "sdeSavePath", "edtfilename", "lbl2"})
        EXPECT_FALSE(child<QWidget>(w.get(), name)->isHidden()) << name;
    EXPECT_EQ(w->settings(), JobSettings{});
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(m_config.storePath())));
}

// The inner block's window is destroyed at its closing brace, then a second window must read back
// every value the first one changed.
TEST_F(MainWindowTest, EveryPanelChangeIsSavedAndANewWindowShowsIt) {
    {
        auto w = makeWindow();
        child<QSpinBox>(w.get(), "seCol")->setValue(5);
        // The store file exists right after the first change, so each edit is saved as it happens
        // rather than at close.
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(m_config.storePath())));
        child<QSpinBox>(w.get(), "seRow")->setValue(0);
        child<QSpinBox>(w.get(), "seWidth")->setValue(1000);
        child<QSpinBox>(w.get(), "seSpace")->setValue(7);
        // The colour is kept as a TColor with red in the low byte: R=FF, G=80, B=00 becomes
        // 0x0080FF.
        child<ColorButton>(w.get(), "cbBackGroundColor")->setColor(QColor(0xFF, 0x80, 0x00));
        // A click toggles the box, so crbAuto and crbIsSaveSame end up ticked in the reopened
        // window.
        QTest::mouseClick(child<QCheckBox>(w.get(), "crbAuto"), Qt::LeftButton);
        QTest::mouseClick(child<QCheckBox>(w.get(), "crbIsSaveSame"), Qt::LeftButton);
        auto *name = child<QLineEdit>(w.get(), "edtfilename");
        // Clearing and then typing three keys changes the text several times. Only the final "abc"
        // is checked.
        name->clear();
        QTest::keyClicks(name, QStringLiteral("abc"));
        EXPECT_EQ(w->settings().FileName, "abc");
        EXPECT_EQ(w->settings().bgcolor, TColor(0x0080FF));
        EXPECT_TRUE(m_deps.errors->isEmpty()) << m_deps.errors->join('\n').toStdString();
    }
    auto w = makeWindow();
    EXPECT_EQ(child<QSpinBox>(w.get(), "seCol")->value(), 5);
    EXPECT_EQ(child<QSpinBox>(w.get(), "seRow")->value(), 0);
    EXPECT_EQ(child<QSpinBox>(w.get(), "seWidth")->value(), 1000);
    EXPECT_EQ(child<QSpinBox>(w.get(), "seSpace")->value(), 7);
    EXPECT_EQ(child<ColorButton>(w.get(), "cbBackGroundColor")->color(), QColor(0xFF, 0x80, 0x00));
    EXPECT_TRUE(child<QCheckBox>(w.get(), "crbAuto")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(w.get(), "crbIsSaveSame")->isChecked());
    // With crbIsSaveSame stored as ticked, the reopened window hides the save-path edit from the
    // start.
    EXPECT_TRUE(child<QLineEdit>(w.get(), "sdeSavePath")->isHidden());
    EXPECT_FALSE(child<QCheckBox>(w.get(), "crbSSUserFileName")->isChecked());
    EXPECT_EQ(child<QLineEdit>(w.get(), "edtfilename")->text(), QStringLiteral("abc"));
    EXPECT_EQ(w->settings().col, 5);
    EXPECT_TRUE(w->settings().SaveSamePath);
}

// A save path with non-ASCII characters and the same-file-name box must survive the round trip
// through the store.
TEST_F(MainWindowTest, SavePathAndFileNameStoredAndShownAgain) {
    {
        auto w = makeWindow();
        child<QLineEdit>(w.get(), "sdeSavePath")->setText(QStringLiteral("/srv/시트"));
        QTest::mouseClick(child<QCheckBox>(w.get(), "crbSSUserFileName"), Qt::LeftButton);
    }
    auto w = makeWindow();
    EXPECT_EQ(child<QLineEdit>(w.get(), "sdeSavePath")->text(), QStringLiteral("/srv/시트"));
    EXPECT_EQ(w->settings().SavePath, "/srv/시트");
    EXPECT_TRUE(child<QCheckBox>(w.get(), "crbSSUserFileName")->isChecked());
    EXPECT_TRUE(w->settings().SaveSameFile);
}

// Walks the two save boxes through all their combinations and checks the panel height and which
// edits are shown after each click. The window is shown first, because isVisible is only true for
// shown widgets.
TEST_F(MainWindowTest, PanelHeightAndEditsFollowTheTwoSaveBoxes) {
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto *panel = child<QFrame>(w.get(), "spAdvPanel1");
    auto *samePath = child<QCheckBox>(w.get(), "crbIsSaveSame");
    auto *sameName = child<QCheckBox>(w.get(), "crbSSUserFileName");
    auto *grid = child<QTableView>(w.get(), "asgJob");
    const int gridHeight = grid->height();

    struct Step {
        QCheckBox *click;
        bool pathShown, nameShown;
        int height;
    };
    // Traced from both unticked: tick samePath gives 160 with only the name shown; tick sameName
    // gives 135 with neither shown; untick samePath gives 160 with the path shown; tick samePath
    // again gives 135; untick sameName gives 160. The panel is 135 only when both edits are
    // hidden.
    const Step steps[] = {
        {samePath, false, true, 160},  {sameName, false, false, 135}, {samePath, true, false, 160},
        {samePath, false, false, 135}, {sameName, false, true, 160},
    };
    // i is only a step number for SCOPED_TRACE.
    int i = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(i++);
        QTest::mouseClick(s.click, Qt::LeftButton);
        EXPECT_EQ(panel->height(), s.height);
        EXPECT_EQ(child<QLabel>(w.get(), "lbl1")->isVisible(), s.pathShown);
        EXPECT_EQ(child<QLineEdit>(w.get(), "sdeSavePath")->isVisible(), s.pathShown);
        EXPECT_EQ(child<QLineEdit>(w.get(), "edtfilename")->isVisible(), s.nameShown);
        EXPECT_EQ(child<QLabel>(w.get(), "lbl2")->isVisible(), s.nameShown);
    }
    // With both boxes ticked the grid below gained the 25 pixels.
    QTest::mouseClick(sameName, Qt::LeftButton);
    // The loop ends with samePath ticked and sameName unticked, so this click ticks both.
    // processEvents lets the layout move the grid before its height is read.
    QApplication::processEvents();
    EXPECT_EQ(panel->height(), 135);
    EXPECT_EQ(grid->height(), gridHeight + 25);
}

// Every visible control of the panel, with its rectangle in panel coordinates.
std::vector<std::pair<QWidget *, QRect>> panelControls(QWidget *panel) {
    // Collects buttons, labels, spin boxes and line edits that would be visible when the panel is
    // shown. isVisibleTo skips the hidden save row even while the window itself is not shown.
    std::vector<std::pair<QWidget *, QRect>> controls;
    for (QWidget *w : panel->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w) ||
                             qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QLineEdit *>(w);
        if (!control || !w->isVisibleTo(panel)) continue;
        // Line edits and spin boxes own inner editors and buttons; only the
        // controls themselves count.
        if (qobject_cast<QAbstractSpinBox *>(w->parentWidget()) ||
            qobject_cast<QLineEdit *>(w->parentWidget()))
            continue;
        // The rectangle's top-left is mapped into panel coordinates, so controls inside group
        // boxes can be compared with controls placed directly on the panel.
        controls.emplace_back(w, QRect(w->mapTo(panel, QPoint(0, 0)), w->size()));
    }
    return controls;
}

// Builds trace text as objectName/ClassName "label text" at x,y wxh. The text part stays empty for
// anything that is not a QLabel.
std::string describe(const QWidget *w, const QRect &r) {
    return w->objectName().toStdString() + "/" + std::string(w->metaObject()->className()) + " \"" +
           (qobject_cast<const QLabel *>(w) ? qobject_cast<const QLabel *>(w)->text().toStdString()
                                            : std::string()) +
           "\" at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
           std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// No control of the panel overlaps another, is cut by the panel or its group,
// or gets less room than it needs to show itself whole; the grid starts below
// the panel.
void expectPanelLaidOutCleanly(QWidget *window) {
    // Layout check shared by the size tests. Each control must lie inside the panel and inside its
    // own parent group, must get at least its minimumSizeHint, and must not intersect any other
    // control.
    auto *panel = child<QFrame>(window, "spAdvPanel1");
    const auto controls = panelControls(panel);
    // Requiring more than 15 controls stops an empty or truncated collection from passing every
    // loop below.
    ASSERT_GT(controls.size(), 15u);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto &[w, r] = controls[i];
        SCOPED_TRACE(describe(w, r));
        EXPECT_TRUE(panel->rect().contains(r)) << "cut by the panel";
        const QWidget *parent = w->parentWidget();
        // The group check runs only for controls nested in a group. It compares the control's
        // geometry in parent coordinates with the parent's own rectangle.
        if (parent != panel) {
            EXPECT_TRUE(QRect(QPoint(0, 0), parent->size()).contains(w->geometry()))
                << "cut by its group";
        }
        // Tool buttons are held at their designed size, so their minimumSizeHint is not used.
        // Instead the caption's advance plus 6 pixels must fit the width.
        if (auto *button = qobject_cast<QToolButton *>(w)) {
            // The job buttons have their designed size; their caption must fit.
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 6, r.width())
                << "caption cut";
        } else {
            const QSize needed = w->minimumSizeHint();
            EXPECT_GE(r.width(), needed.width()) << "narrower than it needs";
            EXPECT_GE(r.height(), needed.height()) << "lower than it needs";
        }
        // Starting j at i + 1 compares each pair of controls once.
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(r.intersects(controls[j].second))
                << "overlaps " << describe(controls[j].first, controls[j].second);
    }
    // The grid's top edge in window coordinates must be at or below the panel's bottom edge. The
    // grid must also be at least as tall as its header.
    auto *grid = child<QTableView>(window, "asgJob");
    EXPECT_GE(grid->mapTo(window, QPoint(0, 0)).y(),
              panel->mapTo(window, QPoint(0, panel->height())).y());
    EXPECT_GE(grid->height(), grid->horizontalHeader()->height());
}

// Runs the layout check at the default size and at the window's own minimum size, each with the
// save row shown and hidden.
TEST_F(MainWindowTest, NoControlOverlapsOrClipsAnotherAtTheDefaultAndTheSmallestSize) {
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto *samePath = child<QCheckBox>(w.get(), "crbIsSaveSame");
    auto *sameName = child<QCheckBox>(w.get(), "crbSSUserFileName");
    // w->minimumSize() is read when the list is built, before the first resize.
    for (const QSize size : {QSize(532, 364), w->minimumSize()}) {
        w->resize(size);
        QApplication::processEvents();
        SCOPED_TRACE(std::to_string(w->width()) + "x" + std::to_string(w->height()));
        // Reaching exactly the requested size shows that no layout minimum forces the window
        // larger than its declared minimum.
        EXPECT_EQ(w->size(), size);
        expectPanelLaidOutCleanly(w.get());
        // And with the save row hidden (both boxes ticked), and back.
        QTest::mouseClick(samePath, Qt::LeftButton);
        QTest::mouseClick(sameName, Qt::LeftButton);
        QApplication::processEvents();
        expectPanelLaidOutCleanly(w.get());
        QTest::mouseClick(samePath, Qt::LeftButton);
        QTest::mouseClick(sameName, Qt::LeftButton);
        QApplication::processEvents();
    }
    // The declared minimum must not exceed the default 532x364.
    EXPECT_LE(w->minimumSize().width(), 532);
    EXPECT_LE(w->minimumSize().height(), 364);
}

// Each case writes a store with one bad value. The window must report exactly one error containing
// the expected text, yet still open, create its job object and show the drop hint.
TEST_F(MainWindowTest, BadStoreIsReportedAndTheWindowOpensAllTheSame) {
    struct Case {
        const char *what;
        std::string values;
        QString error;
    };
    const Case cases[] = {
        {"text where a number is read", "\"col\"=\"abc\"\n",
         QStringLiteral("'col' 값 \"abc\": 숫자가 아니어서 기본값 2")},
        {"colour that is not hexadecimal", "\"col\"=dword:00000005\n\"bgcolor\"=\"FFF\"\n",
         QStringLiteral("'bgcolor' 값 \"FFF\": 색상(RRGGBB)이 아니어서")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempConfig config;
        // The C++ literal "\\\\" writes two backslash characters into the store text.
        config.writeStore("[Software\\\\Kadrello]\n" + c.values);
        TestDeps deps;
        TfrmKadrello w(deps.deps());
        ASSERT_EQ(deps.errors->size(), 1);
        EXPECT_TRUE(deps.errors->front().contains(c.error)) << deps.errors->front().toStdString();
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_TRUE(w.hasJobObject());
        EXPECT_EQ(child<QLabel>(&w, "sspStatus")->text(),
                  QStringLiteral("파일/폴더를 끌어 넣어서 추가해주세요"));
    }
    // The bad value falls back alone; the values before and after it are kept.
    TempConfig config;
    config.writeStore(
        "[Software\\\\Kadrello]\n\"col\"=dword:00000005\n\"bgcolor\"=\"FFF\"\n"
        "\"FileName\"=\"mine\"\n");
    TestDeps deps;
    TfrmKadrello w(deps.deps());
    EXPECT_EQ(w.settings().col, 5);
    EXPECT_EQ(w.settings().bgcolor, clWhite);
    EXPECT_EQ(w.settings().FileName, "mine");
    EXPECT_EQ(child<QLineEdit>(&w, "edtfilename")->text(), QStringLiteral("mine"));
}

TEST_F(MainWindowTest, ErrorsEscapingAHandlerReachTheGeneralErrorHandler) {
    // Thrower throws from event() only for QEvent::User; other events go to QObject::event.
    struct Thrower : QObject {
        bool event(QEvent *e) override {
            if (e->type() == QEvent::User) throw std::runtime_error("Failed to set data for 'col'");
            return QObject::event(e);
        }
    } thrower;
    // escapedErrors() is cleared first, so the check sees only this throw.
    escapedErrors().clear();
    QEvent event(QEvent::User);
    // sendEvent delivers the event synchronously, and the thrown message must appear in
    // escapedErrors() once the call returns.
    QCoreApplication::sendEvent(&thrower, &event);
    EXPECT_EQ(escapedErrors(), QStringList{QStringLiteral("Failed to set data for 'col'")});

    QStringList reported;
    // runGuarded returns false when the body throws and passes the exception's text to the
    // reporter. It returns true, with no report, when the body returns normally. So reported holds
    // only "bad".
    EXPECT_FALSE(runGuarded([&](const QString &t) { reported << t; },
                            [] { throw std::logic_error("bad"); }));
    EXPECT_TRUE(runGuarded([&](const QString &t) { reported << t; }, [] {}));
    EXPECT_EQ(reported, QStringList{QStringLiteral("bad")});
}

TEST_F(MainWindowTest, SaveErrorsAreReportedWithoutStoppingTheWindow) {
    // A store folder that cannot be created: the config home is a plain file.
    const QString blocker = m_config.path() + QStringLiteral("/blocked");
    // A plain file named "blocked" is created and used as XDG_CONFIG_HOME. The store folder cannot
    // be created beneath it, so every save fails.
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));
    auto w = makeWindow();
    // Building the window reads no store and saves nothing yet, so nothing is reported.
    EXPECT_TRUE(m_deps.errors->isEmpty());
    // Records each statusTextChanged emission, so the test can count how often the save failure is
    // announced.
    QSignalSpy said(w.get(), &TfrmKadrello::statusTextChanged);
    // Every edit saves and fails; no box, one Korean line in the status.
    child<QSpinBox>(w.get(), "seCol")->setValue(4);
    QTest::keyClicks(child<QLineEdit>(w.get(), "sdeSavePath"), QStringLiteral("/tmp/x"));
    child<QSpinBox>(w.get(), "seRow")->setValue(5);
    EXPECT_TRUE(m_deps.errors->isEmpty()) << m_deps.errors->join('\n').toStdString();
    ASSERT_EQ(said.count(), 1);
    // The first argument of the first recorded emission is the status text.
    const QString line = said.front().front().toString();
    // The expected line embeds defaultStorePath() decoded with QFile::decodeName, so it shows the
    // same path the window tried to write.
    EXPECT_EQ(line, QStringLiteral("설정을 저장하지 못했습니다 (") +
                        QFile::decodeName(QByteArray::fromStdString(defaultStorePath())) +
                        QStringLiteral(": 설정 폴더에 쓸 수 없습니다). 바꾼 설정은 프로그램을 닫을 "
                                       "때까지만 쓰입니다"));
    EXPECT_EQ(child<QLabel>(w.get(), "sspStatus")->text(), line);
    // The window goes on with the values in memory.
    EXPECT_EQ(w->settings().col, 4);
    EXPECT_EQ(w->settings().row, 5);
    EXPECT_EQ(w->settings().SavePath, "/tmp/x");
}

// Closing the window must release the job object at once, and exactly once. Later destruction of
// the closed window must not release it again, and a window destroyed without a close releases it
// once.
TEST_F(MainWindowTest, ClosingFreesTheJobObjectOnce) {
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->hasJobObject());
    EXPECT_EQ(m_deps.runner->freed, 1);
    w.reset();
    EXPECT_EQ(m_deps.runner->freed, 1);

    // A window destroyed without a close frees it too, once.
    TestDeps other;
    { TfrmKadrello w2(other.deps()); }
    EXPECT_EQ(other.runner->freed, 1);
}

// Setting a new palette on the window must carry its colours into the grid. Window and WindowText
// become the grid's Base and Text, also on the viewport, and Button and ButtonText go to the
// header.
TEST_F(MainWindowTest, PaletteChangeRecoloursTheGrid) {
    auto w = makeWindow();
    QPalette skin = w->palette();
    skin.setColor(QPalette::Window, QColor(0x10, 0x20, 0x30));
    skin.setColor(QPalette::WindowText, QColor(0xE0, 0xD0, 0xC0));
    skin.setColor(QPalette::Button, QColor(0x40, 0x50, 0x60));
    skin.setColor(QPalette::ButtonText, QColor(0xF0, 0xF1, 0xF2));
    w->setPalette(skin);
    auto *grid = child<QTableView>(w.get(), "asgJob");
    EXPECT_EQ(grid->palette().color(QPalette::Base), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(grid->palette().color(QPalette::Text), QColor(0xE0, 0xD0, 0xC0));
    EXPECT_EQ(grid->viewport()->palette().color(QPalette::Base), QColor(0x10, 0x20, 0x30));
    const QPalette header = grid->horizontalHeader()->palette();
    EXPECT_EQ(header.color(QPalette::Button), QColor(0x40, 0x50, 0x60));
    EXPECT_EQ(header.color(QPalette::ButtonText), QColor(0xF0, 0xF1, 0xF2));

    // The cells are painted in the new window colour.
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // The pixel 3 in from the viewport's bottom-right corner lies in the empty area with no rows,
    // so it shows the Base colour the grid was given.
    const QImage cells = grid->viewport()->grab().toImage();
    EXPECT_EQ(cells.pixelColor(cells.width() - 3, cells.height() - 3), QColor(0x10, 0x20, 0x30));
}

// The name box takes a file name, never a path: a refused name is shown with
// a hint beside the box and is never stored.
TEST_F(MainWindowTest, NameBoxRefusesPathsAndEmptyNamesWithAHint) {
    // The window is shown because the hint label's isVisible is only true in a shown window.
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto *name = child<QLineEdit>(w.get(), "edtfilename");
    auto *hint = child<QLabel>(w.get(), "lblFileNameHint");
    // "sheet" is accepted first, so each refusal below can be seen to leave the stored FileName
    // unchanged.
    name->setText(QStringLiteral("sheet"));
    ASSERT_EQ(w->settings().FileName, "sheet");
    EXPECT_FALSE(hint->isVisible());
    // Refusal reasons by input: any slash or backslash, a leading dot (which also covers "." and
    // ".."), and an empty or all-space name.
    const struct {
        const char *typed;
        const char *hint;
    } refused[] = {
        {"../x", "파일명에 / \\ 는 쓸 수 없습니다"},
        {"a/b", "파일명에 / \\ 는 쓸 수 없습니다"},
        {"a\\b", "파일명에 / \\ 는 쓸 수 없습니다"},
        {"..", "파일명은 . 으로 시작할 수 없습니다 (숨김 파일이 됩니다)"},
        {".", "파일명은 . 으로 시작할 수 없습니다 (숨김 파일이 됩니다)"},
        {".sheet", "파일명은 . 으로 시작할 수 없습니다 (숨김 파일이 됩니다)"},
        {"   ", "파일명이 비어 있습니다"},
        {"", "파일명이 비어 있습니다"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.typed);
        name->setText(QString::fromUtf8(c.typed));
        EXPECT_TRUE(hint->isVisible());
        EXPECT_EQ(hint->text(), QString::fromUtf8(c.hint));
        EXPECT_EQ(w->settings().FileName, "sheet");
    }
    // Dots inside the name are allowed; only a leading dot is refused. An accepted name hides the
    // hint again.
    name->setText(QStringLiteral("x..y"));
    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(w->settings().FileName, "x..y");
    name->setText(QStringLiteral("시트 1"));
    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(w->settings().FileName, "시트 1");
    // What was refused never reached the store.
    auto again = makeWindow();
    EXPECT_EQ(again->settings().FileName, "시트 1");
}

// Fixture for keyboard and row tests. It creates three empty .mp4 files in a temporary folder and
// shows the window. It then waits until the window is active, so key clicks reach the focused
// widget.
class KeyboardTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(m_files.isValid());
        m_window = makeWindow();
        for (const char *name : {"a.mp4", "b.mp4", "c.mp4"}) {
            const QString path = m_files.filePath(QLatin1String(name));
            // Opening with WriteOnly creates the empty file; QFile closes it when it leaves scope.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            m_paths << path;
        }
        m_window->show();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        m_grid = child<QTableView>(m_window.get(), "asgJob");
    }
    // Adds all three files through openPaths in the order they were created.
    void addRows() {
        std::vector<std::string> paths;
        for (const QString &p : m_paths) paths.push_back(p.toStdString());
        m_window->openPaths(paths);
    }
    // Gives the grid focus, makes the first row current, and selects rows first..last as whole
    // rows. ClearAndSelect replaces any earlier selection.
    void selectRows(int first, int last) {
        m_grid->setFocus();
        m_grid->setCurrentIndex(m_window->jobModel()->index(first, 0));
        m_grid->selectionModel()->select(
            QItemSelection(m_window->jobModel()->index(first, 0),
                           m_window->jobModel()->index(last, 0)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Lists the job model's row paths in model order, for comparing with m_paths.
    QStringList rows() const {
        QStringList list;
        for (const JobRow &row : m_window->jobModel()->jobs().rows())
            list << QString::fromStdString(row.path);
        return list;
    }
    // Opens the rows' menu as the menu key does and returns it.
    QMenu *openRowMenu() {
        // A Keyboard-reason context menu event is sent to the viewport, as the menu key would send
        // it. The menu is then looked up by the name "rowMenu", so this returns null if no such
        // menu was made.
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(1, 1));
        QApplication::sendEvent(m_grid->viewport(), &menuKey);
        QApplication::processEvents();
        return m_window->findChild<QMenu *>(QStringLiteral("rowMenu"));
    }

    QTemporaryDir m_files;
    QStringList m_paths;
    std::unique_ptr<TfrmKadrello> m_window;
    QTableView *m_grid = nullptr;
};

// Starting on btnRemoveSel, Tab must visit the sixteen expected widgets in order and then wrap
// back to the start.
TEST_F(KeyboardTest, TabReachesEveryControlInReadingOrderThenTheGridAndComesBack) {
    addRows();
    selectRows(0, 0);
    const QStringList expected = {"btnRemoveSel",
                                  "btnRemoveAll",
                                  "btnReset",
                                  "btnConfig",
                                  "crbAuto",
                                  "btnFileSet",
                                  "seCol",
                                  "seRow",
                                  "seWidth",
                                  "seSpace",
                                  "cbBackGroundColor",
                                  "crbIsSaveSame",
                                  "sdeSavePath",
                                  "crbSSUserFileName",
                                  "edtfilename",
                                  "asgJob"};
    child<QWidget>(m_window.get(), "btnRemoveSel")->setFocus();
    QStringList reached;
    // The loop reads focus one more time than there are expected names, so the last Tab, pressed
    // from the grid, must wrap back to btnRemoveSel.
    for (int i = 0; i < expected.size() + 1; ++i) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // A spin box's focus sits on its inner line edit.
        QWidget *named = focus;
        while (named && named->objectName().isEmpty()) named = named->parentWidget();
        reached << (named ? named->objectName() : QStringLiteral("?"));
        // Each Tab is sent to whatever widget holds focus at that moment.
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(reached, expected + QStringList{"btnRemoveSel"}) << reached.join(' ').toStdString();
}

// Each listed action must have the given shortcut, and its tooltip must contain the shortcut as
// QKeySequence::toString shows it. The grid's tooltip must name Ctrl+O, Delete and Enter.
TEST_F(KeyboardTest, ShortcutsAreNamedInTheTooltips) {
    const struct {
        const char *action;
        QKeySequence keys;
    } cases[] = {
        {"actRemoveSel", QKeySequence(Qt::Key_Delete)},
        {"actFileSet", QKeySequence(Qt::Key_F5)},
        {"actConfig", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"actAddFiles", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"actAddFolder", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
    };
    for (const auto &c : cases) {
        auto *action = child<QAction>(m_window.get(), c.action);
        EXPECT_EQ(action->shortcut(), c.keys) << c.action;
        EXPECT_TRUE(action->toolTip().contains(c.keys.toString())) << c.action;
    }
    for (const char *key : {"Ctrl+O", "Delete", "Enter"})
        EXPECT_TRUE(m_grid->toolTip().contains(QLatin1String(key))) << key;
}

// chosenVideos supplies the picker's answer, so Ctrl+O on the window adds exactly the first two
// files, in that order.
TEST_F(KeyboardTest, CtrlOAddsTheChosenFilesAsADrop) {
    *m_deps.chosenVideos = m_paths.mid(0, 2);
    QTest::keyClick(m_window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(rows(), m_paths.mid(0, 2));
}

TEST_F(KeyboardTest, DoubleClickOnTheEmptyListOpensTheFilePicker) {
    *m_deps.chosenVideos = QStringList{m_paths[0]};
    // At (20,20) the list is still empty, so the double click opens the picker and adds the one
    // chosen file.
    QTest::mouseDClick(m_grid->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(rows(), QStringList{m_paths[0]});
    // On a row it opens that row's sheet instead; below the rows, the picker.
    *m_deps.chosenVideos = QStringList{m_paths[1]};
    // With one row present, a double click 5 pixels above the viewport's bottom falls below that
    // row, so the picker opens again and appends the second file.
    QTest::mouseDClick(m_grid->viewport(), Qt::LeftButton, {},
                       QPoint(20, m_grid->viewport()->height() - 5));
    EXPECT_EQ(rows(), (QStringList{m_paths[0], m_paths[1]}));
}

// Delete on rows 1..2 leaves only a.mp4. Enter does nothing until a batch has made that row's
// sheet; after that it opens the sheet.
TEST_F(KeyboardTest, DeleteRemovesTheSelectedRowsAndEnterOpensADoneRowsSheet) {
    addRows();
    selectRows(1, 2);
    QTest::keyClick(m_grid, Qt::Key_Delete);
    EXPECT_EQ(rows(), m_paths.mid(0, 1));

    // Enter on a row without a sheet does nothing; on a done row it opens it.
    selectRows(0, 0);
    QTest::keyClick(m_grid, Qt::Key_Return);
    EXPECT_TRUE(m_deps.opened->isEmpty());
    // F5 starts the batch; the test waits up to 20000 ms for it to finish before checking that row
    // 0 is Done.
    QTest::keyClick(m_window.get(), Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->batchRunning(); }, 20000));
    ASSERT_EQ(m_window->jobModel()->rowAt(0).state, JobRowState::Done);
    selectRows(0, 0);
    // Key_Enter is used here and Key_Return above, so both keys are covered. The sheet's default
    // name is "snapshot" with the .jpg ending.
    QTest::keyClick(m_grid, Qt::Key_Enter);
    ASSERT_EQ(m_deps.opened->size(), 1);
    EXPECT_TRUE(m_deps.opened->front().endsWith(QStringLiteral("/snapshot.jpg")));
}

TEST_F(KeyboardTest, RowMenuOpensTheSheetAndItsFolderMakesAgainAndRemoves) {
    addRows();
    QTest::keyClick(m_window.get(), Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->batchRunning(); }, 20000));
    selectRows(0, 1);
    // Opens the row menu, finds the named action among the menu's children or its action list,
    // triggers it only if it is enabled, then closes the menu. It returns whether the action was
    // triggered.
    const auto trigger = [&](const char *name) {
        QMenu *menu = openRowMenu();
        if (!menu) return false;
        auto *action = menu->findChild<QAction *>(QLatin1String(name));
        if (!action) {
            for (QAction *a : menu->actions())
                if (a->objectName() == QLatin1String(name)) action = a;
        }
        const bool enabled = action && action->isEnabled();
        if (enabled) action->trigger();
        menu->close();
        QApplication::processEvents();
        return enabled;
    };
    ASSERT_TRUE(trigger("actOpenSheet"));
    ASSERT_EQ(m_deps.opened->size(), 1);
    EXPECT_TRUE(m_deps.opened->front().endsWith(QStringLiteral("/snapshot.jpg")));
    ASSERT_TRUE(trigger("actOpenFolder"));
    // The folder opened is the sheet's folder with a trailing slash.
    EXPECT_EQ(*m_deps.folders, QStringList{QFileInfo(m_deps.opened->front()).path() + "/"});

    const std::size_t madeBefore = m_deps.runner->sheets.size();
    // Rows 0 and 1 are still selected, so making again produces two new sheets, and row 1 ends
    // Done.
    ASSERT_TRUE(trigger("actMakeAgain"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->batchRunning(); }, 20000));
    EXPECT_EQ(m_deps.runner->sheets.size(), madeBefore + 2);  // a and b, not c
    EXPECT_EQ(m_window->jobModel()->rowAt(1).state, JobRowState::Done);

    // The selection is set again before removing, and only c.mp4 must remain.
    selectRows(0, 1);
    ASSERT_TRUE(trigger("actRemoveSel"));
    EXPECT_EQ(rows(), m_paths.mid(2));
}

// Maximised the spin edits keep their natural width and the grid takes the
// room; at the smallest window the grid still shows three rows.
TEST_F(MainWindowTest, GridTakesTheRoomAndShowsThreeRowsAtTheSmallestSize) {
    // At 1600x1000 and at the minimum size, each spin box keeps its sizeHint width. The grid's
    // viewport must hold at least three rows of the default section height.
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto *grid = child<QTableView>(w.get(), "asgJob");
    for (const QSize size : {QSize(1600, 1000), w->minimumSize()}) {
        w->resize(size);
        QApplication::processEvents();
        SCOPED_TRACE(std::to_string(w->width()) + "x" + std::to_string(w->height()));
        for (const char *name : {"seCol", "seRow", "seWidth", "seSpace"}) {
            auto *spin = child<QSpinBox>(w.get(), name);
            EXPECT_EQ(spin->width(), spin->sizeHint().width()) << name;
        }
        EXPECT_GE(grid->viewport()->height(), 3 * grid->verticalHeader()->defaultSectionSize());
    }
    // Back at the large size, the grid must take more than 700 of the 1000 pixels of height.
    w->resize(1600, 1000);
    QApplication::processEvents();
    EXPECT_GT(grid->height(), 1000 - 300);
}

// installQtKoreanTranslations must find Qt's own Korean catalogues, so standard message box
// buttons read in Korean. A QFileDialog string must also translate to something other than its
// English source.
TEST(Translations, QtsOwnButtonsAndDialogsSpeakKorean) {
    app();
    ASSERT_TRUE(installQtKoreanTranslations(app())) << "qt6-translations-l10n is not installed";
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("확인"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("취소"));
    // The folder chooser's own labels.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

// The skin is built into the program as a compressed Qt resource. Loading it must give the Fusion
// style and the two checked palette colours, one of them for the Inactive group only.
TEST(Skin, IsKeptCompressedInTheProgramAndParsed) {
    app();
    const Skin skin = loadSkin();
    QResource resource(QString::fromLatin1(kSkinResource));
    ASSERT_TRUE(resource.isValid());
    EXPECT_NE(resource.compressionAlgorithm(), QResource::NoCompression);
    EXPECT_EQ(skin.style, QStringLiteral("Fusion"));
    EXPECT_EQ(skin.palette.color(QPalette::Window), QColor(0xE9, 0xED, 0xF2));
    EXPECT_EQ(skin.palette.color(QPalette::Inactive, QPalette::Button), QColor(0xD9, 0xE1, 0xEA));
}

// parseSkin starts from the given palette and changes only what it can read. The ';' comment, the
// unknown role and the line with an empty name are skipped. Spaces around '=' are trimmed from
// "style = Windows". The bad colour leaves Window red, and only Base becomes blue.
TEST(Skin, ParseSkipsCommentsUnknownRolesAndBadColours) {
    app();
    QPalette base;
    base.setColor(QPalette::Window, Qt::red);
    base.setColor(QPalette::Base, Qt::green);
    const Skin skin = parseSkin(QStringLiteral("; comment\nstyle = Windows\nNoSuchRole=#123456\n"
                                               "Window=#nothex\nBase=#0000FF\n=#FFFFFF\n"),
                                base);
    EXPECT_EQ(skin.style, QStringLiteral("Windows"));
    EXPECT_EQ(skin.palette.color(QPalette::Window), QColor(Qt::red));
    EXPECT_EQ(skin.palette.color(QPalette::Base), QColor(Qt::blue));
}

// StateImageList is named il1 and holds three 16x16 images. Index 3, one past the last, gives a
// null image.
TEST(StateImages, ThreeSixteenPixelSquaresInTheirColoursWithAWhiteMark) {
    app();
    StateImageList images;
    EXPECT_EQ(images.objectName(), QStringLiteral("il1"));
    ASSERT_EQ(images.count(), 3);
    EXPECT_TRUE(images.image(3).isNull());
    const struct {
        JobRowState state;
        QPoint mark;  // a pixel of the white sign
    } cases[] = {
        {JobRowState::Waiting, {5, 8}},  // left bar of the pause sign
        {JobRowState::Failed, {7, 5}},   // the bar of the exclamation mark
        {JobRowState::Done, {7, 10}},    // the bottom of the check mark
    };
    // For each state, pixel (2,2) must be that state's fill colour, and the listed mark pixel must
    // be light (lightness above 200).
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        const QImage image = images.image(c.state).toImage();
        EXPECT_EQ(image.size(), QSize(16, 16));
        EXPECT_EQ(image.pixelColor(2, 2), StateImageList::fillColor(c.state));
        const QColor mark = image.pixelColor(c.mark);
        EXPECT_GT(mark.lightness(), 200) << mark.name().toStdString();
    }
    // Each fill colour has its own strong channel above 150: green for Waiting, red for Failed,
    // blue for Done.
    EXPECT_GT(StateImageList::fillColor(JobRowState::Waiting).green(), 150);
    EXPECT_GT(StateImageList::fillColor(JobRowState::Failed).red(), 150);
    EXPECT_GT(StateImageList::fillColor(JobRowState::Done).blue(), 150);
}

}  // namespace
}  // namespace kadrello::test
