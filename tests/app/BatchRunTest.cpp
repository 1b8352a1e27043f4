// The batch run of the window against a job runner that the test controls:
// the walk, the states, the texts, stop and restart, changes during a run,
// errors, closing; and one run through the real engine on fixture videos.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "WindowTestSupport.h"
#include "app/StateImageList.h"
#include "base/Paths.h"
#include "jobs/ResultText.h"
#include "jobs/SheetRecord.h"
#include "media/TKadrello.h"
#include "settings/Convert.h"
#include "tests/support/FileSizeLimit.h"

namespace kadrello::test {
namespace {

const QString kStart = QStringLiteral("시작");
const QString kStop = QStringLiteral("중지");
const QString kFinished = QStringLiteral("작업이 완료되었습니다");

// Drops `paths` on the window as a file manager does.
void dropOn(TfrmKadrello &window, const QStringList &paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths) urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    window.WMDropFiles(mime);
}

// The sheet path that the engine's hidden working file beside it stands for:
// ".a.jpg.part-XXXXXX" in a folder stands for "a.jpg" in the same folder.
std::string sheetOf(const std::string &working) {
    const std::size_t slash = working.rfind('/');
    const std::string name = working.substr(slash + 1);
    const std::size_t part = name.rfind(".part-");
    if (name.empty() || name[0] != '.' || part == std::string::npos)
        return "not hidden: " + working;
    return working.substr(0, slash + 1) + name.substr(1, part - 1);
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

class BatchRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(m_files.isValid());
        m_out = m_files.filePath(QStringLiteral("out"));
        QDir().mkpath(m_out);
    }
    void TearDown() override {
        // Never leave a held sheet behind: the window waits for it on close.
        if (m_deps.runner) {
            std::lock_guard lock(m_deps.runner->mutex);
            m_deps.runner->hold = false;
            m_deps.runner->permits += 100;
            m_deps.runner->changed.notify_all();
        }
    }

    TfrmKadrello &window() {
        if (!m_window) {
            WindowDeps deps = m_deps.deps();
            if (m_adjust) m_adjust(deps);
            m_window = std::make_unique<TfrmKadrello>(deps);
            child<QLineEdit>(m_window.get(), "sdeSavePath")->setText(m_out);
            QTest::mouseClick(child<QCheckBox>(m_window.get(), "crbSSUserFileName"),
                              Qt::LeftButton);
        }
        return *m_window;
    }

    QString video(const QString &name) {
        const QString path = m_files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    void drop(const QStringList &paths) { dropOn(window(), paths); }

    void setResult(const QString &videoPath, std::int32_t result) {
        std::lock_guard lock(m_deps.runner->mutex);
        m_deps.runner->results[videoPath.toStdString()] = result;
    }
    void hold(bool on) {
        std::lock_guard lock(m_deps.runner->mutex);
        m_deps.runner->hold = on;
        m_deps.runner->permits = 0;
    }

    void clickStartStop() {
        QTest::mouseClick(child<QToolButton>(&window(), "btnFileSet"), Qt::LeftButton);
    }
    bool waitUntilIdle(int timeoutMs = 20000) {
        return QTest::qWaitFor([this] { return !window().batchRunning(); }, timeoutMs);
    }

    std::vector<JobRowState> states() {
        std::vector<JobRowState> list;
        for (const JobRow &row : window().jobModel()->jobs().rows()) list.push_back(row.state);
        return list;
    }
    std::vector<std::string> madeVideos() {
        std::lock_guard lock(m_deps.runner->mutex);
        std::vector<std::string> list;
        for (const SheetCall &c : m_deps.runner->sheets) list.push_back(c.videoPath);
        return list;
    }
    std::vector<std::string> infoVideos() {
        std::lock_guard lock(m_deps.runner->mutex);
        std::vector<std::string> list;
        for (const InfoCall &c : m_deps.runner->infos) list.push_back(c.videoPath);
        return list;
    }
    QString caption() { return child<QAction>(&window(), "actFileSet")->text(); }
    QString status() { return child<QLabel>(&window(), "sspStatus")->text(); }

    // A run of a.mp4 and b.mp4 whose first sheet is held while it is made,
    // with an older complete sheet at `olderSheet`.
    void holdFirstOfTwoOverAnOlderSheet(const QString &a, const QString &olderSheet) {
        {
            QFile older(olderSheet);
            ASSERT_TRUE(older.open(QIODevice::WriteOnly));
            older.write("older complete sheet");
        }
        drop({a, video("b.mp4")});
        hold(true);
        clickStartStop();
        ASSERT_TRUE(waitForHeldSheet(*m_deps.runner));
    }

    TempConfig m_config;
    TestDeps m_deps;
    QTemporaryDir m_files;
    QString m_out;
    std::function<void(WindowDeps &)> m_adjust;
    std::unique_ptr<TfrmKadrello> m_window;
};

TEST_F(BatchRunTest, RunMakesEveryRowAndRecordsItsState) {
    const QString a = video("a.mp4"), b = video("b.mkv"), c = video("c.avi");
    setResult(b, -2001);
    drop({a, b, c});
    QSignalSpy finished(&window(), &TfrmKadrello::batchFinished);
    clickStartStop();
    EXPECT_EQ(caption(), kStop);
    ASSERT_TRUE(waitUntilIdle());

    EXPECT_EQ(states(), (std::vector{JobRowState::Done, JobRowState::Failed, JobRowState::Done}));
    EXPECT_EQ(madeVideos(), (std::vector{a.toStdString(), b.toStdString(), c.toStdString()}));
    // The band only for the rows whose sheet was made.
    EXPECT_EQ(infoVideos(), (std::vector{a.toStdString(), c.toStdString()}));
    EXPECT_EQ(caption(), kStart);
    EXPECT_EQ(child<QToolButton>(&window(), "btnFileSet")->text(), kStart);
    // A failure is never reported as success.
    EXPECT_EQ(status(), QStringLiteral("작업이 끝났습니다: 완료 2개, 실패 1개"));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(child<QProgressBar>(&window(), "prgBatch")->isHidden());
    EXPECT_EQ(m_deps.runner->mostAtOnce, 1);
    EXPECT_FALSE(m_deps.runner->calledOnUiThread);

    // The call takes the settings as the engine wants them.
    const SheetCall call = m_deps.runner->sheets.front();
    EXPECT_EQ(sheetOf(call.sheetPath), (m_out + QStringLiteral("/a.jpg")).toStdString());
    EXPECT_EQ(call.col, 2);
    EXPECT_EQ(call.row, 3);
    EXPECT_EQ(call.width, 700);
    EXPECT_EQ(call.space, 2);
    EXPECT_EQ(call.bgcolor, "FFFFFF");
    EXPECT_EQ(call.TSColor, "FFFFFF");
    EXPECT_EQ(call.TSShadowColor, "808080");
    EXPECT_EQ(call.TSshadow, 1);
    EXPECT_EQ(call.TSPosition, 4);
    EXPECT_EQ(call.JpegQuality, 90);
    const InfoCall info = m_deps.runner->infos.back();
    EXPECT_EQ(info.sheetPath, m_deps.runner->sheets.back().sheetPath) << "the band goes onto "
                                                                         "the working file";
    EXPECT_EQ(info.AIGeneralInfo, 2);
    // Only the finished sheets are left, under their own names, and a Done
    // row's tooltip names its sheet.
    EXPECT_EQ(QDir(m_out).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("a.jpg"), QStringLiteral("c.jpg")}));
    EXPECT_TRUE(window()
                    .jobModel()
                    ->index(0, 0)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("스크린샷: ") + m_out + QStringLiteral("/a.jpg")));
}

TEST_F(BatchRunTest, SecondRunSkipsDoneRowsAndRetriesFailedOnes) {
    const QString a = video("a.mp4"), b = video("b.mp4");
    setResult(b, -3002);
    drop({a, b});
    clickStartStop();
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(states(), (std::vector{JobRowState::Done, JobRowState::Failed}));

    setResult(b, 0);
    clickStartStop();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(states(), (std::vector{JobRowState::Done, JobRowState::Done}));
    EXPECT_EQ(madeVideos(), (std::vector{a.toStdString(), b.toStdString(), b.toStdString()}));

    // All Done: nothing is made, the run ends with its text.
    clickStartStop();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(madeVideos().size(), 3u);
    EXPECT_EQ(status(), kFinished);
}

// Stopping, emptying the list or closing while a sheet is made never puts a
// sheet without its band over a complete older one: a stop finishes the sheet
// whole (band included, row Done); a row removed meanwhile gets nothing and
// its older sheet stays byte for byte.
TEST_F(BatchRunTest, StopDuringASheetFinishesItWholeAndStartsNoOther) {
    const QString a = video("a.mp4");
    const QString olderA = m_out + QStringLiteral("/a.jpg");
    ASSERT_NO_FATAL_FAILURE(holdFirstOfTwoOverAnOlderSheet(a, olderA));
    EXPECT_EQ(status(), QStringLiteral("다음 파일의 스크린샷을 생성합니다 [a.mp4]"));

    clickStartStop();  // stop, handled while the sheet is being made
    EXPECT_EQ(caption(), kStart);
    EXPECT_EQ(status(), QStringLiteral("중지하는 중입니다: 만들던 스크린샷을 마칩니다"));
    EXPECT_TRUE(window().batchRunning());  // the sheet under way is not interrupted

    releaseSheets(*m_deps.runner);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(states(), (std::vector{JobRowState::Done, JobRowState::Waiting}));
    EXPECT_EQ(madeVideos(), std::vector{a.toStdString()});
    EXPECT_EQ(infoVideos(), std::vector{a.toStdString()});
    EXPECT_EQ(readAll(olderA), QByteArray("sheet band"));
    EXPECT_EQ(QDir(m_out).entryList(QDir::Files | QDir::Hidden), QStringList{"a.jpg"});
    EXPECT_EQ(caption(), kStart);
    EXPECT_EQ(status(), QStringLiteral("작업을 중지했습니다: 완료 1개, 대기 1개"));
}

TEST_F(BatchRunTest, RemoveAllDuringASheetKeepsTheOlderSheetAndStopStaysAtHand) {
    const QString a = video("a.mp4");
    const QString olderA = m_out + QStringLiteral("/a.jpg");
    ASSERT_NO_FATAL_FAILURE(holdFirstOfTwoOverAnOlderSheet(a, olderA));
    child<QAction>(&window(), "actRemoveAll")->trigger();
    auto *startStop = child<QAction>(&window(), "actFileSet");
    EXPECT_TRUE(startStop->isEnabled());
    EXPECT_EQ(caption(), kStop);
    startStop->trigger();  // 중지 works on an empty list
    EXPECT_EQ(caption(), kStart);
    releaseSheets(*m_deps.runner, 10);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(madeVideos(), std::vector{a.toStdString()});
    EXPECT_TRUE(infoVideos().empty());
    EXPECT_EQ(readAll(olderA), QByteArray("older complete sheet"));
    EXPECT_EQ(QDir(m_out).entryList(QDir::Files | QDir::Hidden), QStringList{"a.jpg"});
    EXPECT_FALSE(startStop->isEnabled());
}

// Nothing ends silently or as a success it is not: a list emptied under a run
// ends it as stopped; files that are no videos and folders without one are
// said at the drop; a sheet or folder no program can open is said so.
TEST_F(BatchRunTest, NothingEndsSilently) {
    const QString a = video("a.mp4");
    ASSERT_NO_FATAL_FAILURE(holdFirstOfTwoOverAnOlderSheet(a, m_out + QStringLiteral("/a.jpg")));
    child<QAction>(&window(), "actRemoveAll")->trigger();
    releaseSheets(*m_deps.runner, 10);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(status(), QStringLiteral("작업을 중지했습니다"));

    const QString picture = video("photo.png"), text = video("notes.txt");
    const QString empty = m_files.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty + QStringLiteral("/inner"));
    QFile(empty + QStringLiteral("/inner/cover.jpg")).open(QIODevice::WriteOnly);
    drop({picture, text, video("c.mkv"), empty});
    QStringList rows;
    for (const JobRow &row : window().jobModel()->jobs().rows())
        rows << QString::fromStdString(row.path);
    EXPECT_EQ(rows, QStringList{m_files.filePath(QStringLiteral("c.mkv"))});
    EXPECT_TRUE(status().contains(QStringLiteral("동영상이 아닌 파일 2개는 추가하지 않았습니다")))
        << status().toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral("동영상이 없는 폴더입니다: ") + empty))
        << status().toStdString();

    m_window.reset();
    m_adjust = [](WindowDeps &d) {
        d.openSheet = [](const QString &) { return false; };
        d.openFolder = [](const QString &) { return false; };
    };
    drop({video("d.mp4")});
    clickStartStop();
    ASSERT_TRUE(waitUntilIdle());
    auto *grid = child<QTableView>(&window(), "asgJob");
    grid->doubleClicked(window().jobModel()->index(0, 0));
    EXPECT_EQ(status(),
              QStringLiteral("스크린샷을 열 수 없습니다: 그림을 열 프로그램(xdg-open)이 없습니다"));
}

// Failures can be reviewed: the reason in its own column, a filter that
// shows only failed rows, one action that makes them all again, and the
// folder of the sheets offered at the end.
TEST_F(BatchRunTest, FailedRowsCanBeShownAloneAndMadeAgain) {
    const QString a = video("a.mp4"), b = video("b.mp4"), c = video("c.mp4");
    setResult(b, -3002);
    setResult(c, -3002);
    drop({a, b, c});
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    clickStartStop();
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(states(), (std::vector{JobRowState::Done, JobRowState::Failed, JobRowState::Failed}));
    JobListModel *model = window().jobModel();
    EXPECT_EQ(model->headerData(JobListModel::ReasonColumn, Qt::Horizontal).toString(),
              QStringLiteral("실패 이유"));
    EXPECT_EQ(model->index(0, JobListModel::ReasonColumn).data().toString(), QString());
    EXPECT_EQ(model->index(1, JobListModel::ReasonColumn).data().toString().toStdString(),
              resultText(-3002));

    auto *grid = child<QTableView>(&window(), "asgJob");
    auto *failedOnly = child<QAction>(&window(), "actFailedOnly");
    auto *again = child<QAction>(&window(), "actMakeFailedAgain");
    auto *open = child<QAction>(&window(), "actOpenOutput");
    EXPECT_TRUE(child<QToolButton>(&window(), "btnFailedOnly")->isVisible());
    EXPECT_TRUE(again->isEnabled());
    failedOnly->trigger();
    EXPECT_TRUE(grid->isRowHidden(0));
    EXPECT_FALSE(grid->isRowHidden(1));
    EXPECT_FALSE(grid->isRowHidden(2));

    // The folder of the sheets, from the status line.
    ASSERT_TRUE(open->isEnabled());
    open->trigger();
    ASSERT_EQ(m_deps.folders->size(), 1);
    EXPECT_EQ(QDir::cleanPath(m_deps.folders->front()), m_out);

    setResult(b, 0);
    again->trigger();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(states(), (std::vector{JobRowState::Done, JobRowState::Done, JobRowState::Failed}));
    EXPECT_EQ(madeVideos(), (std::vector{a.toStdString(), b.toStdString(), c.toStdString(),
                                         b.toStdString(), c.toStdString()}));
    EXPECT_FALSE(failedOnly->isChecked());
    EXPECT_FALSE(grid->isRowHidden(0));
}

// The list follows the row being made, until the user scrolls it.
TEST_F(BatchRunTest, TheListFollowsTheRowBeingMadeUntilTheUserScrolls) {
    QStringList paths;
    for (int i = 0; i < 60; ++i)
        paths << video(QStringLiteral("v%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
    drop(paths);
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    auto *grid = child<QTableView>(&window(), "asgJob");
    hold(true);
    clickStartStop();
    ASSERT_TRUE(waitForHeldSheet(*m_deps.runner));
    releaseSheets(*m_deps.runner, 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return madeVideos().size() >= 41; }, 20000));
    ASSERT_TRUE(waitForHeldSheet(*m_deps.runner));
    const int making = *window().jobModel()->rowOfId(window().jobModel()->makingId());
    EXPECT_TRUE(grid->viewport()->rect().intersects(
        grid->visualRect(window().jobModel()->index(making, 0))));

    grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    releaseSheets(*m_deps.runner, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return madeVideos().size() >= 46; }, 20000));
    EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
    hold(false);
    releaseSheets(*m_deps.runner, 100);
    ASSERT_TRUE(waitUntilIdle());
}

// A folder that takes no more (a full disk; here the file size limit) is
// said once, as the folder's, and the run stops there instead of failing
// every row one by one.
TEST_F(BatchRunTest, AFolderThatTakesNoMoreIsSaidOnce) {
    const QString a = video("a.mp4");
    drop({a, video("b.mp4"), video("c.mp4")});
    setResult(a, TAVOLIX_E_JPEG_WRITE);
    QSignalSpy said(&window(), &TfrmKadrello::statusTextChanged);
    {
        test::FileSizeLimit limit(100000);
        ASSERT_TRUE(limit.ok());
        clickStartStop();
        ASSERT_TRUE(waitUntilIdle());
    }
    EXPECT_EQ(madeVideos(), std::vector{a.toStdString()});
    EXPECT_EQ(states(),
              (std::vector{JobRowState::Failed, JobRowState::Waiting, JobRowState::Waiting}));
    EXPECT_TRUE(status().startsWith(
        QStringLiteral("스크린샷을 저장할 수 없어 작업을 멈췄습니다: 파일 크기 제한을 넘었습니다")))
        << status().toStdString();
    // No line of a's own failure before the one that ends the run.
    for (const QList<QVariant> &line : said) {
        const QString text = line.front().toString();
        EXPECT_FALSE(text.contains(QStringLiteral("[a.mp4]")) &&
                     !text.startsWith(QStringLiteral("다음 파일의")))
            << text.toStdString();
    }
}

TEST_F(BatchRunTest, StopAndStartInQuickSuccessionNeverMakeTwoSheetsAtOnce) {
    const QString a = video("a.mp4"), b = video("b.mp4");
    drop({a, b});
    hold(true);
    clickStartStop();
    ASSERT_TRUE(waitForHeldSheet(*m_deps.runner));
    clickStartStop();  // stop
    clickStartStop();  // and start again while the first sheet is still made
    EXPECT_EQ(caption(), kStop);
    releaseSheets(*m_deps.runner, 10);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(m_deps.runner->mostAtOnce, 1);
    EXPECT_EQ(states(), (std::vector{JobRowState::Done, JobRowState::Done}));
    // The interrupted sheet of a is made again by the new run, then b.
    EXPECT_EQ(madeVideos(), (std::vector{a.toStdString(), a.toStdString(), b.toStdString()}));
    EXPECT_EQ(caption(), kStart);
    EXPECT_EQ(status(), kFinished);
}

TEST_F(BatchRunTest, EmptyListWithAutoApplyFlipsTheCaptionBackAndEnds) {
    QTest::mouseClick(child<QCheckBox>(&window(), "crbAuto"), Qt::LeftButton);
    QSignalSpy finished(&window(), &TfrmKadrello::batchFinished);
    QStringList captions;
    // The action also changes when it is enabled or disabled: its captions
    // as they follow one another.
    QObject::connect(child<QAction>(&window(), "actFileSet"), &QAction::changed, &window(), [&] {
        if (captions.isEmpty() || captions.back() != caption()) captions << caption();
    });
    drop({m_files.filePath(QStringLiteral("missing.mp4"))});  // adds nothing
    EXPECT_EQ(captions, (QStringList{kStop, kStart}));
    EXPECT_EQ(status(), kFinished);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(madeVideos().empty());
}

TEST_F(BatchRunTest, AutoApplyStartsOnDropAndADropDuringTheRunJoinsIt) {
    QTest::mouseClick(child<QCheckBox>(&window(), "crbAuto"), Qt::LeftButton);
    const QString a = video("a.mp4"), b = video("b.mp4"), c = video("c.mp4"), d = video("d.mp4");
    QSignalSpy finished(&window(), &TfrmKadrello::batchFinished);
    hold(true);
    drop({a, b});
    EXPECT_EQ(caption(), kStop);
    ASSERT_TRUE(waitForHeldSheet(*m_deps.runner));
    drop({c});  // appended, and queued in the run under way
    EXPECT_EQ(caption(), kStop);
    window().openPaths({d.toStdString()});  // "Open with" while it runs: the same
    EXPECT_EQ(caption(), kStop);
    EXPECT_EQ(child<QProgressBar>(&window(), "prgBatch")->maximum(), 4);
    hold(false);
    releaseSheets(*m_deps.runner);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(madeVideos(),
              (std::vector{a.toStdString(), b.toStdString(), c.toStdString(), d.toStdString()}));
    EXPECT_EQ(states(), std::vector<JobRowState>(4, JobRowState::Done));
    EXPECT_EQ(status(), kFinished);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(BatchRunTest, WindowHandlesEventsWhileASheetIsMade) {
    drop({video("a.mp4")});
    hold(true);
    clickStartStop();
    ASSERT_TRUE(waitForHeldSheet(*m_deps.runner));
    bool timerFired = false;
    QTimer::singleShot(10, &window(), [&] { timerFired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerFired; }, 2000));
    // A click on a panel control is handled and saved meanwhile.
    child<QSpinBox>(&window(), "seCol")->stepUp();
    EXPECT_EQ(window().settings().col, 3);
    EXPECT_TRUE(window().batchRunning());
    releaseSheets(*m_deps.runner);
    ASSERT_TRUE(waitUntilIdle());
}

// A run is made with the settings of its start, rows that join it included;
// folder and name typed key by key, a grid size or the dialog's band switch
// changed meanwhile count from the next run, and the window says so.
TEST_F(BatchRunTest, ARunKeepsTheSettingsItStartedWith) {
    m_adjust = [](WindowDeps &d) {
        d.executeConfigDialog = [](QWidget *, JobSettings &s) {
            s.AIShow = false;
            return true;
        };
    };
    TfrmKadrello &w = window();
    auto *sameName = child<QCheckBox>(&w, "crbSSUserFileName");
    QTest::mouseClick(sameName, Qt::LeftButton);  // one name for every sheet
    ASSERT_FALSE(w.settings().SaveSameFile);
    auto *name = child<QLineEdit>(&w, "edtfilename");
    auto *folder = child<QLineEdit>(&w, "sdeSavePath");
    name->setText(QStringLiteral("sheet"));
    const QString a = video("a.mp4"), b = video("b.mp4"), c = video("c.mp4");
    drop({a, b});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    hold(true);
    clickStartStop();
    ASSERT_TRUE(waitForHeldSheet(*m_deps.runner));
    auto *note = child<QLabel>(&w, "lblNextRun");
    EXPECT_FALSE(note->isVisible());

    const QString typed = m_files.filePath(QStringLiteral("typed_folder"));
    folder->selectAll();
    QTest::keyClicks(folder, typed);
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("holiday"));
    child<QSpinBox>(&w, "seWidth")->setValue(1200);
    child<QAction>(&w, "actConfig")->trigger();
    child<QCheckBox>(&w, "crbAuto")->click();  // c joins the run under way
    drop({c});
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("바꾼 설정은 다음 실행부터 적용됩니다"));
    // The window holds the new values, for the next run and the store.
    EXPECT_EQ(w.settings().FileName, "holiday");
    EXPECT_EQ(w.settings().width, 1200);
    EXPECT_FALSE(w.settings().AIShow);

    hold(false);
    releaseSheets(*m_deps.runner, 3);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_FALSE(note->isVisible());
    ASSERT_EQ(madeVideos(), (std::vector{a.toStdString(), b.toStdString(), c.toStdString()}));
    for (const SheetCall &call : m_deps.runner->sheets) {
        SCOPED_TRACE(call.videoPath);
        EXPECT_EQ(call.width, 700);
        EXPECT_EQ(
            sheetOf(call.sheetPath).rfind((m_out + QStringLiteral("/sheet")).toStdString(), 0), 0u)
            << sheetOf(call.sheetPath);
    }
    EXPECT_EQ(infoVideos(), (std::vector{a.toStdString(), b.toStdString(), c.toStdString()}));
    // No folder of a half-typed path, no sheet of a half-typed name.
    EXPECT_EQ(QDir(m_files.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("out")});
    EXPECT_EQ(QDir(m_out).entryList({QStringLiteral("h*")}, QDir::Files), QStringList());
    EXPECT_EQ(states(), (std::vector{JobRowState::Done, JobRowState::Done, JobRowState::Done}));

    // The next run has the edits.
    child<QAction>(&w, "actReset")->trigger();
    clickStartStop();
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(m_deps.runner->sheets.size(), 6u);
    EXPECT_EQ(m_deps.runner->sheets[3].width, 1200);
    EXPECT_EQ(sheetOf(m_deps.runner->sheets[3].sheetPath),
              (typed + QStringLiteral("/holiday.jpg")).toStdString());
    EXPECT_EQ(infoVideos().size(), 3u);

    // The dialog's values were saved with the panel's: a new window has them.
    m_window.reset();
    TestDeps fresh;
    TfrmKadrello again(fresh.deps());
    EXPECT_FALSE(again.settings().AIShow);
    EXPECT_EQ(again.settings().width, 1200);
}

// While the name box shows its refusal in red, 시작 starts nothing and says
// why; a name with dots inside is a name like any other.
TEST_F(BatchRunTest, StartIsRefusedWhileTheNameBoxIsRed) {
    TfrmKadrello &w = window();
    QTest::mouseClick(child<QCheckBox>(&w, "crbSSUserFileName"), Qt::LeftButton);
    auto *name = child<QLineEdit>(&w, "edtfilename");
    drop({video("a.mp4")});
    const struct {
        const char *typed;
        const char *said;
    } refused[] = {
        {"../x", "스냅샷 파일명을 쓸 수 없습니다: 파일명에 / \\ 는 쓸 수 없습니다"},
        {"trip/2024", "스냅샷 파일명을 쓸 수 없습니다: 파일명에 / \\ 는 쓸 수 없습니다"},
        {".",
         "스냅샷 파일명을 쓸 수 없습니다: 파일명은 . 으로 시작할 수 없습니다 (숨김 파일이 됩니다)"},
        {".hidden",
         "스냅샷 파일명을 쓸 수 없습니다: 파일명은 . 으로 시작할 수 없습니다 (숨김 파일이 "
         "됩니다)"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.typed);
        name->clear();
        QTest::keyClicks(name, QString::fromUtf8(c.typed));
        clickStartStop();
        EXPECT_FALSE(window().batchRunning());
        EXPECT_EQ(caption(), kStart);
        EXPECT_EQ(status(), QString::fromUtf8(c.said));
    }
    QApplication::processEvents();
    EXPECT_TRUE(madeVideos().empty());
    EXPECT_EQ(QDir(m_out).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(QDir(m_files.path()).entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden),
              QStringList());

    name->setText(QStringLiteral("a..b"));
    clickStartStop();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(QDir(m_out).entryList(QDir::Files | QDir::Hidden), QStringList{"a..b.jpg"});
    EXPECT_EQ(status(), kFinished);
}

TEST_F(BatchRunTest, RowsRemovedOrResetDuringARunAreNotTouched) {
    const QString a = video("a.mp4"), b = video("b.mp4"), c = video("c.mp4");
    drop({a, b, c});
    hold(true);
    clickStartStop();
    ASSERT_TRUE(waitForHeldSheet(*m_deps.runner));
    // Remove a (being made) and b while a's sheet is made: a stays, it is
    // being made.
    QTableView *grid = child<QTableView>(&window(), "asgJob");
    grid->selectionModel()->select(
        QItemSelection(window().jobModel()->index(0, 0), window().jobModel()->index(1, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    child<QAction>(&window(), "actRemoveSel")->trigger();
    releaseSheets(*m_deps.runner, 10);
    ASSERT_TRUE(waitUntilIdle());
    // b was never started, a and c were made.
    EXPECT_EQ(madeVideos(), (std::vector{a.toStdString(), c.toStdString()}));
    EXPECT_EQ(infoVideos(), (std::vector{a.toStdString(), c.toStdString()}));
    EXPECT_EQ(states(), (std::vector{JobRowState::Done, JobRowState::Done}));

    // Reset during a run: the reset rows wait for the next run, and the
    // sheet made meanwhile for a reset row is not put in place.
    drop({b});
    hold(true);
    clickStartStop();
    ASSERT_TRUE(waitForHeldSheet(*m_deps.runner));
    child<QAction>(&window(), "actReset")->trigger();
    releaseSheets(*m_deps.runner, 10);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(states(), std::vector<JobRowState>(3, JobRowState::Waiting));
    EXPECT_FALSE(QFileInfo::exists(m_out + QStringLiteral("/b.jpg")));
    EXPECT_EQ(status(), QStringLiteral("작업이 끝났습니다: 완료 0개, 대기 3개"));
}

TEST_F(BatchRunTest, AnErrorWhileMakingARowFailsThatRowAndTheRunGoesOn) {
    const QString a = video("broken.mp4"), b = video("b.mp4");
    {
        std::lock_guard lock(m_deps.runner->mutex);
        m_deps.runner->infoThrows.insert(a.toStdString());
    }
    drop({a, b});
    QStringList texts;
    QObject::connect(&window(), &TfrmKadrello::statusTextChanged, &window(),
                     [&](const QString &text) { texts << text; });
    clickStartStop();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(states(), (std::vector{JobRowState::Failed, JobRowState::Done}));
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("다음 파일의 스크린샷을 생성합니다 [broken.mp4]"),
                           QStringLiteral("다음 파일의 상세정보를 추가합니다 [broken.mp4]"),
                           QStringLiteral("상세정보를 추가하지 못했습니다: cannot decode the "
                                          "sheet (정보 띠 없는 스크린샷은 저장함) [broken.mp4]"),
                           QStringLiteral("다음 파일의 스크린샷을 생성합니다 [b.mp4]"),
                           QStringLiteral("다음 파일의 상세정보를 추가합니다 [b.mp4]"),
                           QStringLiteral("작업이 끝났습니다: 완료 1개, 실패 1개")}));
    EXPECT_EQ(caption(), kStart);
    EXPECT_TRUE(m_deps.errors->isEmpty());  // no box in a batch
    const QModelIndex failed = window().jobModel()->index(0, 0);
    EXPECT_TRUE(failed.data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("cannot decode the sheet")));
}

TEST_F(BatchRunTest, ClosingDuringARunHidesAtOnceFinishesTheSheetWholeThenFreesTheJobObject) {
    const QString a = video("a.mp4");
    drop({a, video("b.mp4")});
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    hold(true);
    clickStartStop();
    ASSERT_TRUE(waitForHeldSheet(*m_deps.runner));
    window().close();  // returns at once: nothing waits on the sheet
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(window().hasJobObject());
    releaseSheets(*m_deps.runner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().hasJobObject(); }, 10000));
    std::lock_guard lock(m_deps.runner->mutex);
    EXPECT_EQ(m_deps.runner->freed, 1);
    EXPECT_EQ(
        m_deps.runner->events,
        (std::vector<std::string>{"sheet " + a.toStdString(), "info " + a.toStdString(), "freed"}));
    EXPECT_EQ(readAll(m_out + QStringLiteral("/a.jpg")), QByteArray("sheet band"));
}

// The row under way shows its own image (its stored state stays), and once a
// row has finished the progress shows the time left.
TEST_F(BatchRunTest, RowBeingMadeLooksDifferentAndProgressShowsTheTimeLeft) {
    const QString a = video("a.mp4"), b = video("b.mp4");
    drop({a, b});
    hold(true);
    clickStartStop();
    ASSERT_TRUE(waitForHeldSheet(*m_deps.runner));
    JobListModel *model = window().jobModel();
    const auto imageOf = [&](int row) {
        return model->index(row, 0).data(Qt::DecorationRole).value<QPixmap>().toImage();
    };
    const QImage waiting = imageOf(1);
    EXPECT_TRUE(model->index(0, 0).data(JobListModel::MakingRole).toBool());
    EXPECT_FALSE(model->index(1, 0).data(JobListModel::MakingRole).toBool());
    EXPECT_NE(imageOf(0), waiting);
    EXPECT_EQ(imageOf(0).pixelColor(2, 2), StateImageList::makingColor());
    EXPECT_EQ(model->index(0, 0).data(JobListModel::StateRole).toInt(),
              static_cast<int>(JobRowState::Waiting));
    auto *progress = child<QProgressBar>(&window(), "prgBatch");
    EXPECT_FALSE(progress->format().contains(QStringLiteral("남은 시간")));

    releaseSheets(*m_deps.runner);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(m_deps.runner->mutex);
            return m_deps.runner->sheetsWaiting > 0 && m_deps.runner->sheets.size() == 2;
        },
        10000));
    EXPECT_FALSE(model->index(0, 0).data(JobListModel::MakingRole).toBool());
    EXPECT_TRUE(model->index(1, 0).data(JobListModel::MakingRole).toBool());
    EXPECT_EQ(progress->value(), 1);
    EXPECT_TRUE(progress->format().contains(QStringLiteral("남은 시간 ")))
        << progress->format().toStdString();
    hold(false);
    releaseSheets(*m_deps.runner);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_FALSE(model->index(1, 0).data(JobListModel::MakingRole).toBool());
}

// A typed save folder that is not there is made; one that cannot be made is
// said once in the status line, and no row fails for it.
TEST_F(BatchRunTest, MissingSaveFolderIsMadeAndItsFailureSaidOnce) {
    const QString a = video("a.mp4"), b = video("b.mp4");
    drop({a, b});
    const QString deeper = m_files.filePath(QStringLiteral("new/deeper"));
    child<QLineEdit>(&window(), "sdeSavePath")->setText(deeper);
    clickStartStop();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(states(), (std::vector{JobRowState::Done, JobRowState::Done}));
    EXPECT_TRUE(QFileInfo::exists(deeper + QStringLiteral("/a.jpg")));
    EXPECT_EQ(status(), kFinished);

    const QString blocked = m_files.filePath(QStringLiteral("a.mp4/sheets"));  // under a file
    child<QLineEdit>(&window(), "sdeSavePath")->setText(blocked);
    child<QAction>(&window(), "actReset")->trigger();
    QStringList texts;
    QObject::connect(&window(), &TfrmKadrello::statusTextChanged, &window(),
                     [&](const QString &text) { texts << text; });
    clickStartStop();
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(texts.size(), 1) << texts.join('\n').toStdString();
    EXPECT_EQ(texts[0], QStringLiteral("저장 폴더를 만들 수 없습니다: ") + blocked +
                            QStringLiteral(" (경로 중간에 폴더가 아닌 파일이 있습니다)"));
    EXPECT_EQ(status(), texts[0]);
    EXPECT_EQ(states(), (std::vector{JobRowState::Waiting, JobRowState::Waiting}));
    EXPECT_EQ(madeVideos().size(), 2u);  // only those of the first run
}

// A name that is a path is never used, whether typed or found in the store.
TEST_F(BatchRunTest, NameThatIsAPathWritesNothingOutsideTheFolder) {
    m_config.writeStore(
        "[Software\\\\Kadrello]\n\"FileName\"=\"../escaped\"\n\"SaveSameFile\"=dword:00000000\n");
    m_adjust = [](WindowDeps &) {};
    TfrmKadrello &w = window();
    // The window's own set-up ticked the same-name box; the store's name is
    // what the run would use once it is cleared again.
    QTest::mouseClick(child<QCheckBox>(&w, "crbSSUserFileName"), Qt::LeftButton);
    ASSERT_FALSE(w.settings().SaveSameFile);
    ASSERT_EQ(w.settings().FileName, "../escaped");
    drop({video("a.mp4")});
    clickStartStop();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(madeVideos().empty());
    EXPECT_EQ(states(), std::vector{JobRowState::Waiting});
    EXPECT_EQ(status(),
              QStringLiteral("스냅샷 파일명을 쓸 수 없습니다: 파일명에 / \\ 는 쓸 수 없습니다"));
    EXPECT_FALSE(QFileInfo::exists(m_files.filePath(QStringLiteral("escaped.jpg"))));
}

// With one name for every sheet, rows whose sheets are one file under other
// spellings (a linked folder, "..", "//") are numbered as rows of one folder
// are: no sheet of the run replaces another.
TEST_F(BatchRunTest, SheetsSpelledThroughALinkedFolderAreNumberedAsOne) {
    const QString folder = m_files.filePath(QStringLiteral("d"));
    QDir().mkpath(folder + QStringLiteral("/sub"));
    ASSERT_TRUE(QFile::link(folder, m_files.filePath(QStringLiteral("dl"))));
    const QString a = video(QStringLiteral("d/a.mp4")), b = video(QStringLiteral("d/b.mkv")),
                  c = video(QStringLiteral("d/c.avi"));
    TfrmKadrello &w = window();
    QTest::mouseClick(child<QCheckBox>(&w, "crbSSUserFileName"), Qt::LeftButton);
    child<QLineEdit>(&w, "sdeSavePath")->setText(QString());
    ASSERT_FALSE(w.settings().SaveSameFile);
    drop({a, m_files.filePath(QStringLiteral("dl/b.mkv")),
          m_files.path() + QStringLiteral("/d/sub/../c.avi")});
    ASSERT_EQ(w.jobModel()->jobs().size(), 3u);
    clickStartStop();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(states(), (std::vector{JobRowState::Done, JobRowState::Done, JobRowState::Done}));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              (QStringList{QStringLiteral("a.mp4"), QStringLiteral("b.mkv"),
                           QStringLiteral("c.avi"), QStringLiteral("snapshot (2).jpg"),
                           QStringLiteral("snapshot (3).jpg"), QStringLiteral("snapshot.jpg")}));
    std::set<std::string> sheets;
    for (int row = 0; row < 3; ++row) sheets.insert(pathKey(w.jobModel()->sheetPathOf(row)));
    EXPECT_EQ(sheets.size(), 3u);
}

TEST_F(BatchRunTest, DoubleClickOnADoneRowOpensItsSheet) {
    const QString a = video("a.mp4"), b = video("b.mp4");
    setResult(b, -1);
    drop({a, b});
    clickStartStop();
    ASSERT_TRUE(waitUntilIdle());
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    QTableView *grid = child<QTableView>(&window(), "asgJob");
    for (int row : {1, 0}) {
        const QRect cell = grid->visualRect(window().jobModel()->index(row, 0));
        // A double click arrives as a press and a release, then the double click.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
    EXPECT_EQ(*m_deps.opened, QStringList{m_out + QStringLiteral("/a.jpg")});
}

// The whole road through the real job object and engine, on fixture videos.
TEST(BatchRunEndToEnd, ThreeVideosOneBrokenGiveDoneFailedDoneWithSheetsAndBands) {
    app();
    const QString fixtures = QStringLiteral(KADRELLO_FIXTURES_DIR);
    for (const char *name : {"h264_audio.mp4", "truncated.mp4", "start100.ts"})
        ASSERT_TRUE(QFileInfo::exists(fixtures + QLatin1Char('/') + QLatin1String(name)))
            << "fixture missing: " << name;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList videos;
    for (const char *name : {"h264_audio.mp4", "truncated.mp4", "start100.ts"}) {
        const QString to = dir.filePath(QLatin1String(name));
        ASSERT_TRUE(QFile::copy(fixtures + QLatin1Char('/') + QLatin1String(name), to));
        videos << to;
    }
    // The sheet as the engine alone makes it, to see the band added later.
    int plainHeight = 0;
    {
        TKadrello job;
        const std::string plain = dir.filePath(QStringLiteral("plain.jpg")).toStdString();
        const JobSettings s;
        const std::int32_t result = job.MakeSheet(
            videos[0].toStdString(), plain, s.col, s.row, s.space, s.width, ColorToHex(s.bgcolor),
            ColorToHex(s.TSColor), ColorToHex(s.TSShadowColor), s.TSfontsize, s.SkipBlank,
            s.SkipBegin, s.SkipEnd, s.MinHeight, s.JpegQuality, 1, s.TSPosition, s.SSBetween);
        ASSERT_EQ(result, 0);
        plainHeight = QImageReader(QString::fromStdString(plain)).size().height();
        ASSERT_GT(plainHeight, 0);
    }

    TempConfig config;
    TestDeps deps;
    WindowDeps real = deps.deps();
    real.makeJobObject = [] { return std::make_unique<TKadrelloRunner>(); };
    TfrmKadrello w(real);
    // Sheets beside their videos, named after them.
    QTest::mouseClick(child<QCheckBox>(&w, "crbIsSaveSame"), Qt::LeftButton);
    QTest::mouseClick(child<QCheckBox>(&w, "crbSSUserFileName"), Qt::LeftButton);
    dropOn(w, videos);
    child<QAction>(&w, "actFileSet")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.batchRunning(); }, 240000));

    std::vector<JobRowState> got;
    for (const JobRow &row : w.jobModel()->jobs().rows()) got.push_back(row.state);
    EXPECT_EQ(got, (std::vector{JobRowState::Done, JobRowState::Failed, JobRowState::Done}))
        << w.jobModel()->index(2, 0).data(Qt::ToolTipRole).toString().toStdString();
    const QString first = dir.filePath(QStringLiteral("h264_audio.jpg"));
    const QString third = dir.filePath(QStringLiteral("start100.jpg"));
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("truncated.jpg"))));
    EXPECT_TRUE(QFileInfo::exists(third));
    // The information band made the sheet taller than the engine's own.
    EXPECT_GT(QImageReader(first).size().height(), plainHeight);
    // The broken video is not reported as success.
    EXPECT_EQ(child<QLabel>(&w, "sspStatus")->text(),
              QStringLiteral("작업이 끝났습니다: 완료 2개, 실패 1개"));
}

// A new user's first batch: the settings the program starts with (no save
// folder, the name "snapshot", neither box ticked), three videos in two folders
// and a broken one. Every sheet lands beside its video, none overwrites
// another of the run, nothing goes to the root folder, and the broken row says
// why it failed.
TEST(BatchRunEndToEnd, StartingSettingsPutEverySheetBesideItsVideoWithoutOverwriting) {
    app();
    const QString fixtures = QStringLiteral(KADRELLO_FIXTURES_DIR);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folderA = dir.filePath(QStringLiteral("a")),
                  folderB = dir.filePath(QStringLiteral("b"));
    QDir().mkpath(folderA);
    QDir().mkpath(folderB);
    // The broken video comes first in its folder: a row that writes no sheet
    // leaves the name to the next one.
    const QStringList videos = {
        folderA + QStringLiteral("/h264_audio.mp4"), folderA + QStringLiteral("/start100.ts"),
        folderB + QStringLiteral("/truncated.mp4"), folderB + QStringLiteral("/black_start.mp4")};
    for (const QString &v : videos)
        ASSERT_TRUE(QFile::copy(fixtures + QLatin1Char('/') + QFileInfo(v).fileName(), v))
            << v.toStdString();
    const bool rootSheetBefore = QFileInfo::exists(QStringLiteral("/snapshot.jpg"));

    TempConfig config;  // no stored settings
    TestDeps deps;
    WindowDeps real = deps.deps();
    real.makeJobObject = [] { return std::make_unique<TKadrelloRunner>(); };
    TfrmKadrello w(real);
    ASSERT_TRUE(w.settings().SavePath.empty());
    ASSERT_FALSE(w.settings().SaveSamePath);
    ASSERT_FALSE(w.settings().SaveSameFile);
    EXPECT_FALSE(child<QLineEdit>(&w, "sdeSavePath")->placeholderText().isEmpty());
    QStringList texts;
    QObject::connect(&w, &TfrmKadrello::statusTextChanged, &w,
                     [&](const QString &text) { texts << text; });
    dropOn(w, videos);
    child<QAction>(&w, "actFileSet")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.batchRunning(); }, 240000));

    std::vector<JobRowState> got;
    for (const JobRow &row : w.jobModel()->jobs().rows()) got.push_back(row.state);
    EXPECT_EQ(got, (std::vector{JobRowState::Done, JobRowState::Done, JobRowState::Failed,
                                JobRowState::Done}));
    const QStringList sheetsA =
        QDir(folderA).entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden);
    const QStringList sheetsB =
        QDir(folderB).entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(sheetsA,
              (QStringList{QStringLiteral("snapshot (2).jpg"), QStringLiteral("snapshot.jpg")}));
    EXPECT_EQ(sheetsB, QStringList{QStringLiteral("snapshot.jpg")});
    // Three different sheets, each the one of its own row.
    QSet<QByteArray> contents;
    for (const QString &sheet :
         {folderA + QStringLiteral("/snapshot.jpg"), folderA + QStringLiteral("/snapshot (2).jpg"),
          folderB + QStringLiteral("/snapshot.jpg")}) {
        QFile file(sheet);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sheet.toStdString();
        contents.insert(file.readAll());
    }
    EXPECT_EQ(contents.size(), 3);
    EXPECT_EQ(w.jobModel()->sheetPathOf(1),
              (folderA + QStringLiteral("/snapshot (2).jpg")).toStdString());
    if (!rootSheetBefore) {
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/snapshot.jpg")));
    }

    // The failed row says why, in its tooltip and, when it failed, in the status line.
    const QString reason = QString::fromStdString(resultText(-2001));
    EXPECT_TRUE(w.jobModel()->index(2, 0).data(Qt::ToolTipRole).toString().contains(reason))
        << w.jobModel()->index(2, 0).data(Qt::ToolTipRole).toString().toStdString();
    const auto failedText = std::find_if(texts.begin(), texts.end(), [&](const QString &t) {
        return t.startsWith(reason) && t.endsWith(QStringLiteral(" [truncated.mp4]"));
    });
    EXPECT_NE(failedText, texts.end()) << texts.join(QLatin1Char('\n')).toStdString();
}

// The starting settings over three runs of the program, each for another
// video of one folder: every run keeps the sheets of the others (numbered
// past them, as within one run), and a run for the first video again
// replaces that video's own sheet.
TEST(BatchRunEndToEnd, StartingSettingsOverSeveralRunsKeepEveryVideosSheet) {
    app();
    const QString fixtures = QStringLiteral(KADRELLO_FIXTURES_DIR);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList videos = {dir.filePath(QStringLiteral("h264_audio.mp4")),
                                dir.filePath(QStringLiteral("black_start.mp4")),
                                dir.filePath(QStringLiteral("start100.ts")),
                                dir.filePath(QStringLiteral("h264_audio.mp4"))};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(
            QFile::copy(fixtures + QLatin1Char('/') + QFileInfo(videos[i]).fileName(), videos[i]));
    const QStringList expected = {
        QStringLiteral("snapshot.jpg"), QStringLiteral("snapshot (2).jpg"),
        QStringLiteral("snapshot (3).jpg"), QStringLiteral("snapshot.jpg")};
    TempConfig config;  // no stored settings
    for (int run = 0; run < videos.size(); ++run) {
        SCOPED_TRACE(run);
        TestDeps deps;
        WindowDeps real = deps.deps();
        real.makeJobObject = [] { return std::make_unique<TKadrelloRunner>(); };
        TfrmKadrello w(real);
        ASSERT_FALSE(w.settings().SaveSameFile);
        dropOn(w, {videos[run]});
        child<QAction>(&w, "actFileSet")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.batchRunning(); }, 120000));
        ASSERT_EQ(w.jobModel()->jobs().rows().front().state, JobRowState::Done);
        const std::string sheet = w.jobModel()->sheetPathOf(0);
        EXPECT_EQ(QFileInfo(QString::fromStdString(sheet)).fileName(), expected[run]);
        const RecordRead read = readSheetRecord(sheet);
        ASSERT_EQ(read.status, RecordStatus::Found);
        EXPECT_EQ(read.record.video, pathKey(videos[run].toStdString()));
        EXPECT_EQ(read.record.band, SheetRecord::Band::Drawn);
    }
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("snapshot (2).jpg"), QStringLiteral("snapshot (3).jpg"),
                           QStringLiteral("snapshot.jpg")}));
    for (int i = 0; i < 3; ++i) {
        const std::string sheet = dir.filePath(expected[i]).toStdString();
        EXPECT_EQ(readSheetRecord(sheet).record.video, pathKey(videos[i].toStdString())) << sheet;
    }
}

}  // namespace
}  // namespace kadrello::test
