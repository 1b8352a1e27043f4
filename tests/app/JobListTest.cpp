// The job list of the window: drops, de-duplication, the folder walk, the
// job actions, the drop hint and the idle texts.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableView>
#include <QUrl>

#include <fstream>

#include "WindowTestSupport.h"

namespace kadrello::test {
namespace {

// The two status texts compared exactly: kAddFiles shows while the list is empty, and kStartHint
// shows once rows are waiting.
const QString kAddFiles = QStringLiteral("파일/폴더를 끌어 넣어서 추가해주세요");
const QString kStartHint = QStringLiteral("\"시작\" 버튼을 누르시면 스크린샷 생성이 시작됩니다");

// The model tester reports what it finds wrong as warnings starting with "FAIL!".
QStringList &modelFailures() {
    // A function-local static, because the message handler is a plain function that can capture
    // nothing; SetUp clears it at the start of each test.
    static QStringList failures;
    return failures;
}

void collectModelFailures(QtMsgType type, const QMessageLogContext &, const QString &text) {
    // Only warnings containing "FAIL!" are kept; while the handler is installed, every other
    // message is swallowed rather than passed on to the previous handler.
    if (type == QtWarningMsg && text.contains(QLatin1String("FAIL!"))) modelFailures() << text;
}

// Each test gets its own settings folder, fake dependencies, temporary files and a fresh window,
// and a QAbstractItemModelTester watches the window's job model throughout.
class JobListTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        modelFailures().clear();
        // The handler goes in before the window and the tester are made, so failures the tester
        // finds in its first checks on the model are collected too; the previous handler is saved
        // so TearDown can restore it.
        m_previousHandler = qInstallMessageHandler(&collectModelFailures);
        ASSERT_TRUE(m_files.isValid());
        m_window = std::make_unique<TfrmKadrello>(m_deps.deps());
        // In Warning mode the tester reports a broken model contract through qWarning instead of
        // stopping the program, which sends it to collectModelFailures.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_window->jobModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override {
        // The tester is reset first, then the window that supplies the model, and only then is the
        // handler restored, so warnings raised during teardown are still counted by the check
        // below.
        m_tester.reset();
        m_window.reset();
        qInstallMessageHandler(m_previousHandler);
        // Any model contract breach during the test, including one from signals emitted in its
        // steps, fails the test here.
        EXPECT_TRUE(modelFailures().isEmpty()) << modelFailures().join('\n').toStdString();
    }

    // Makes a file (and its folders) under the temporary folder; returns its path.
    QString touch(const QString &relative) {
        const QString path = m_files.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    QString folder(const QString &relative) {
        const QString path = m_files.filePath(relative);
        QDir().mkpath(path);
        return path;
    }

    // Wraps each path as a local file URL and calls WMDropFiles directly, skipping the drag
    // events; the last tests in this file cover the event path.
    void drop(const QStringList &paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &p : paths) urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        m_window->WMDropFiles(mime);
    }

    // Row paths are read with fromStdString, which decodes UTF-8; that is enough for the plain
    // ASCII names these tests create.
    QStringList rows() const {
        QStringList list;
        for (const JobRow &row : m_window->jobModel()->jobs().rows())
            list << QString::fromStdString(row.path);
        return list;
    }
    std::vector<JobRowState> states() const {
        std::vector<JobRowState> list;
        for (const JobRow &row : m_window->jobModel()->jobs().rows()) list.push_back(row.state);
        return list;
    }
    // Widgets and actions are looked up by object name, so renaming one in the window breaks these
    // helpers.
    QAction *action(const char *name) const { return child<QAction>(m_window.get(), name); }
    QString status() const { return child<QLabel>(m_window.get(), "sspStatus")->text(); }
    QTableView *grid() const { return child<QTableView>(m_window.get(), "asgJob"); }

    TempConfig m_config;
    TestDeps m_deps;
    QTemporaryDir m_files;
    std::unique_ptr<TfrmKadrello> m_window;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(JobListTest, DroppedFileAppearsWithItsStateImageAndTheViewFollows) {
    const QString clip = touch("clip.mp4");
    drop({clip});
    ASSERT_EQ(rows(), QStringList{clip});
    const QModelIndex index = m_window->jobModel()->index(0, 0);
    EXPECT_EQ(index.data().toString(), clip);
    // StateRole returns the row state as an int; a freshly dropped file is Waiting.
    EXPECT_EQ(index.data(JobListModel::StateRole).toInt(), int(JobRowState::Waiting));
    // The state image is a 16 by 16 pixmap given through the decoration role.
    EXPECT_EQ(index.data(Qt::DecorationRole).value<QPixmap>().size(), QSize(16, 16));
    EXPECT_FALSE(index.flags() & Qt::ItemIsEditable);

    EXPECT_EQ(status(), kStartHint);
    // img1 and lbl7 make up the drop hint, which is hidden once the list has a row and shown again
    // when it empties.
    EXPECT_TRUE(child<QLabel>(m_window.get(), "img1")->isHidden());
    EXPECT_TRUE(child<QLabel>(m_window.get(), "lbl7")->isHidden());
    for (const char *name : {"actRemoveAll", "actReset", "actFileSet"})
        EXPECT_TRUE(action(name)->isEnabled()) << name;
    // Nothing is selected yet, so there is nothing to remove selectively.
    EXPECT_FALSE(action("actRemoveSel")->isEnabled());
    // actRemoveSel follows the grid's selection: it is enabled on selecting row 0 and disabled
    // again when the selection is cleared.
    grid()->selectRow(0);
    EXPECT_TRUE(action("actRemoveSel")->isEnabled());
    grid()->clearSelection();
    EXPECT_FALSE(action("actRemoveSel")->isEnabled());
}

// A second drop of a listed file does not add a row; it puts the existing row back to Waiting in
// its place, so Done and Failed both reset, and the order stays a, b even though b is dropped
// before a.
TEST_F(JobListTest, SameFileTwiceGivesOneRowBackToWaitingInItsPlace) {
    const QString a = touch("a.mp4"), b = touch("b.mp4");
    drop({a, b});
    JobListModel *model = m_window->jobModel();
    model->setOutcome(model->idAt(0), JobRowState::Done, "/x.jpg");
    model->setOutcome(model->idAt(1), JobRowState::Failed);
    drop({a});
    drop({b, a});
    EXPECT_EQ(rows(), (QStringList{a, b}));
    EXPECT_EQ(states(), (std::vector{JobRowState::Waiting, JobRowState::Waiting}));
}

// Duplicate detection compares paths with case sensitivity: clip.mp4 and CLIP.mp4 make two rows,
// and the third drop of the lower-case one adds nothing.
TEST_F(JobListTest, PathsDifferingInCaseAreTwoRows) {
    const QString lower = touch("x/clip.mp4"), upper = touch("x/CLIP.mp4");
    drop({lower, upper, lower});
    EXPECT_EQ(rows(), (QStringList{lower, upper}));
}

// What is no video is refused at the drop, with a line that says so, rather
// than listed to fail later; a folder without a video is said too.
TEST_F(JobListTest, DroppedTextFileIsRefusedAndAFolderWithoutVideosIsSaid) {
    const QString notes = touch("docs/notes.txt");
    const QString picture = touch("docs/cover.png");
    // A folder that yields no video adds no row, and the status names the folder.
    drop({folder("docs")});
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(status(), QStringLiteral("동영상이 없는 폴더입니다: ") + folder("docs"));
    drop({notes, picture});
    EXPECT_TRUE(rows().isEmpty());
    // The refusal line counts the files left out, two here: a text file and a picture.
    EXPECT_TRUE(status().startsWith(QStringLiteral("동영상이 아닌 파일 2개는 추가하지 않았습니다")))
        << status().toStdString();
    EXPECT_FALSE(action("actFileSet")->isEnabled());
}

// Extensions are matched as whole words and without regard to case: .AVI, .m2v and .Ts are taken,
// while .mp, .mpeg4 and a name without an extension are not; a hidden file is taken, but a hidden
// folder is not walked.
TEST_F(JobListTest, FolderWalkMatchesExtensionsWithoutCaseAndWholeOnly) {
    const QString avi = touch("v/CLIP.AVI");
    const QString m2v = touch("v/x.m2v");
    const QString hidden = touch("v/.hidden.mkv");
    touch("v/part.mp");
    touch("v/part.mpeg4");
    touch("v/noextension");
    touch("v/.secret/inside.mp4");
    const QString deep = touch("v/sub/deep.Ts");
    drop({folder("v")});
    QStringList got = rows();
    // Own files first (in the walk's order), then the visible sub-folder.
    EXPECT_EQ(got.size(), 4) << got.join(' ').toStdString();
    EXPECT_TRUE(got.contains(avi));
    EXPECT_TRUE(got.contains(m2v));
    EXPECT_TRUE(got.contains(hidden));
    EXPECT_EQ(got.last(), deep);
}

TEST_F(JobListTest, FolderAndFilesAreAddedInDropOrder) {
    const QString first = touch("first.mkv");
    const QString own = touch("f/own.mp4");
    const QString sub = touch("f/sub/inner.avi");
    const QString last = touch("last.mov");
    // A trailing slash on the folder changes nothing; its files are put where the folder stands,
    // between first and last.
    drop({first, folder("f") + QLatin1Char('/'), last});
    EXPECT_EQ(rows(), (QStringList{first, own, sub, last}));
}

// A URL that is not a local file and a local name that does not exist are both skipped without
// stopping the rest of the drop.
TEST_F(JobListTest, OtherUrlsAndMissingNamesArePassedOver) {
    const QString clip = touch("clip.mp4");
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("https://example.invalid/a.mp4")),
                  QUrl::fromLocalFile(m_files.filePath("missing.mp4")), QUrl::fromLocalFile(clip)});
    m_window->WMDropFiles(mime);
    EXPECT_EQ(rows(), QStringList{clip});
}

TEST_F(JobListTest, PathsFromOutsideAreTakenExactlyAsADropOfThem) {
    const QString clip = touch("clip.mp4"), notes = touch("notes.txt");
    const QString own = touch("f/own.mp4"), inner = touch("f/sub/inner.avi");
    touch("f/readme.txt");
    // The input mixes a folder written with a double slash, a missing file, a text file and a
    // repeat of clip; the result is clip once, followed by the folder's two videos.
    const QStringList given{clip, folder("f") + QLatin1String("//"),
                            m_files.filePath("missing.mp4"), notes, clip};
    drop(given);
    const QStringList dropped = rows();
    EXPECT_EQ(dropped, (QStringList{clip, own, inner}));

    // The list is emptied, then the same paths are given as native bytes through openPaths, which
    // must give the same rows as the drop.
    m_window->actRemoveAllExecute();
    std::vector<std::string> native;
    for (const QString &path : given) native.push_back(QFile::encodeName(path).toStdString());
    m_window->openPaths(native);
    EXPECT_EQ(rows(), dropped);
    // Only notes.txt is counted as refused (1); readme.txt inside the folder is passed over by the
    // walk and is not counted.
    EXPECT_TRUE(status().startsWith(QStringLiteral("동영상이 아닌 파일 1개는 추가하지 않았습니다")))
        << status().toStdString();
    EXPECT_TRUE(action("actFileSet")->isEnabled());
}

TEST_F(JobListTest, PathsFromOutsideKeepNamesThatAreNotUtf8) {
    const std::string base = QFile::encodeName(m_files.path()).toStdString();
    // \xff\xfe is not valid UTF-8; openPaths keeps such a name byte for byte, and the missing file
    // with an odd name is dropped, leaving one row.
    const std::string odd = base + "/\xff\xfe clip.mp4";
    std::ofstream(odd) << "x";
    m_window->openPaths({odd, base + "/\xff missing.mp4"});
    ASSERT_EQ(m_window->jobModel()->jobs().size(), 1u);
    EXPECT_EQ(m_window->jobModel()->jobs().rows()[0].path, odd);
}

TEST_F(JobListTest, RemoveAllBringsBackTheHintAndDisablesTheActions) {
    drop({touch("a.mp4"), touch("b.mp4")});
    // A row is selected before Remove all, so the check below also shows that actRemoveSel is
    // disabled once nothing is left.
    grid()->selectRow(1);
    action("actRemoveAll")->trigger();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(child<QLabel>(m_window.get(), "img1")->isHidden());
    EXPECT_FALSE(child<QLabel>(m_window.get(), "lbl7")->isHidden());
    for (const char *name : {"actRemoveSel", "actRemoveAll", "actReset", "actFileSet"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    EXPECT_TRUE(action("actConfig")->isEnabled());
    EXPECT_EQ(status(), kAddFiles);
}

TEST_F(JobListTest, RemoveSelectedTakesTheContiguousSelection) {
    const QString a = touch("a.mp4"), b = touch("b.mp4"), c = touch("c.mp4"), d = touch("d.mp4");
    drop({a, b, c, d});
    EXPECT_EQ(grid()->selectionMode(), QAbstractItemView::ContiguousSelection);
    // Rows 1 and 2 are selected as one contiguous block; removing them leaves a and d in their
    // order.
    grid()->selectionModel()->select(
        QItemSelection(m_window->jobModel()->index(1, 0), m_window->jobModel()->index(2, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(action("actRemoveSel")->isEnabled());
    action("actRemoveSel")->trigger();
    EXPECT_EQ(rows(), (QStringList{a, d}));
    EXPECT_EQ(status(), kStartHint);
    EXPECT_FALSE(action("actRemoveSel")->isEnabled());
    EXPECT_TRUE(action("actFileSet")->isEnabled());
}

TEST_F(JobListTest, ResetMakesEveryRowWaitingAndLeavesTheRest) {
    drop({touch("a.mp4"), touch("b.mp4"), touch("c.mp4")});
    JobListModel *model = m_window->jobModel();
    model->setOutcome(model->idAt(0), JobRowState::Done, "/a.jpg");
    model->setOutcome(model->idAt(2), JobRowState::Failed);
    const QStringList before = rows();
    // A marker text is put in the status, so the check below can show that Reset does not rewrite
    // the status.
    child<QLabel>(m_window.get(), "sspStatus")->setText(QStringLiteral("unchanged"));
    action("actReset")->trigger();
    EXPECT_EQ(states(), std::vector<JobRowState>(3, JobRowState::Waiting));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(status(), QStringLiteral("unchanged"));
    EXPECT_TRUE(action("actFileSet")->isEnabled());
    // Reset also clears the sheet path that the Done outcome stored for row 0.
    EXPECT_TRUE(model->sheetPathOf(0).empty());
}

TEST_F(JobListTest, LargeFolderArrivesAsOneInsertion) {
    // The arg call pads i to four digits, giving names clip0000 to clip1999.
    for (int i = 0; i < 2000; ++i)
        touch(QStringLiteral("big/clip%1.mp4").arg(i, 4, 10, QLatin1Char('0')));
    QSignalSpy inserted(m_window->jobModel(), &QAbstractItemModel::rowsInserted);
    drop({folder("big")});
    EXPECT_EQ(m_window->jobModel()->rowCount(), 2000);
    // All 2000 rows arrive through a single rowsInserted signal, not one signal per file.
    EXPECT_EQ(inserted.count(), 1);
}

TEST_F(JobListTest, ARealDropEventOnTheShownWindowAddsTheFiles) {
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    ASSERT_TRUE(m_window->acceptDrops());
    const QString clip = touch("clip.mkv");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(clip)});
    // The drop point is the grid's centre, mapped into the window's coordinates, because the
    // events are sent to the window itself.
    const QPoint at = grid()->mapTo(m_window.get(), grid()->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &enter);
    // The enter event has to be accepted, or a real drag would never deliver the drop.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropEvent(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &dropEvent);
    EXPECT_EQ(rows(), QStringList{clip});
    EXPECT_FALSE(child<QLabel>(m_window.get(), "img1")->isVisible());
}

// A file manager may delete what it moved once the drop is done: the window
// takes a drop as a copy, or else a link, and refuses one that can only move.
TEST_F(JobListTest, ADropOfferedAsAMoveIsTakenAsACopyOrALinkNeverAMove) {
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    const QPoint at = grid()->mapTo(m_window.get(), grid()->rect().center());
    struct Case {
        Qt::DropActions offered;
        Qt::DropAction taken;
    };
    // Copy is preferred over link, link is used when copy is not offered, and a drop that offers
    // only a move is refused.
    const Case cases[] = {
        {Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        {Qt::MoveAction | Qt::LinkAction, Qt::LinkAction},
        {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction},
        {Qt::MoveAction, Qt::IgnoreAction},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        const QString clip = touch(QStringLiteral("clip%1.mkv").arg(n++));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(clip)});
        QDragEnterEvent enter(at, c.offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &enter);
        QDropEvent dropEvent(at, c.offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &dropEvent);
        const bool taken = c.taken != Qt::IgnoreAction;
        EXPECT_EQ(enter.isAccepted(), taken);
        EXPECT_EQ(dropEvent.isAccepted(), taken);
        if (taken) {
            EXPECT_EQ(enter.dropAction(), c.taken);
            EXPECT_EQ(dropEvent.dropAction(), c.taken);
        }
        EXPECT_EQ(rows().contains(clip), taken);
        // Whatever the outcome, the source file must still exist, since the window never takes the
        // drop as a move.
        EXPECT_TRUE(QFileInfo::exists(clip));
    }
}

TEST_F(JobListTest, GridHasNoEditor) {
    drop({touch("a.mp4")});
    const QModelIndex index = m_window->jobModel()->index(0, 0);
    // Asking the grid to edit a cell must not open an editor, because its edit triggers are turned
    // off.
    grid()->edit(index);
    EXPECT_EQ(grid()->findChild<QLineEdit *>(), nullptr);
    EXPECT_EQ(grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

}  // namespace
}  // namespace kadrello::test
