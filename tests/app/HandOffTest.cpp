// Files given to a later start reach the window that runs already, across
// processes: the built program is the later start, or both copies.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <thread>

#include "WindowTestSupport.h"
#include "app/InstanceChannel.h"
#include "app/Program.h"
#include "app/SingleInstance.h"

namespace kadrello::test {
namespace {

using Result = SingleInstanceLock::Result;

const QString kProgram = QStringLiteral(KADRELLO_BINARY_DIR "/app/Kadrello");

class HandOffTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(m_runtime.isValid());
        ASSERT_TRUE(m_files.isValid());
        QFile::setPermissions(m_runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    std::string runtime() const { return QFile::encodeName(m_runtime.path()).toStdString(); }

    QString touch(const QString &relative) {
        const QString path = m_files.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    // The environment of a copy of the program started by the test: this
    // test's marker folder, its own settings folder, no display.
    QProcessEnvironment programEnvironment(const QString &config) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // The hooks of a running copy whose main window is the real one, made
    // with `deps` and remembered in `window`.
    ProgramHooks realWindowHooks(TestDeps &deps, TfrmKadrello *&window) const {
        ProgramHooks hooks;
        hooks.markerFolder = runtime();
        hooks.makeMainWindow = [&deps, &window] {
            auto w = std::make_unique<TfrmKadrello>(deps.deps());
            window = w.get();
            return w;
        };
        return hooks;
    }

    // A settings folder for a copy of the program: automatic start, no band,
    // sheets named after their videos beside them.
    static void writeAutoApplyStore(const QTemporaryDir &config) {
        QDir().mkpath(config.filePath(QStringLiteral("Kadrello")));
        QFile store(config.filePath(QStringLiteral("Kadrello/settings.reg")));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(
            "[Software\\\\Kadrello]\n\"AutoApply\"=dword:00000001\n"
            "\"AIShow\"=dword:00000000\n\"SaveSameFile\"=dword:00000001\n");
    }

    static QStringList rowsOf(const TfrmKadrello &window) {
        QStringList rows;
        for (const JobRow &row : window.jobModel()->jobs().rows())
            rows << QFile::decodeName(QByteArray::fromStdString(row.path));
        return rows;
    }

    QTemporaryDir m_runtime;
    QTemporaryDir m_files;
};

// This test is the running copy (its real window, with a fake job object);
// the built program, started with files, is the later start.
TEST_F(HandOffTest, LaterStartHandsItsFilesToTheRunningWindowAsADrop) {
    ASSERT_TRUE(QFileInfo(kProgram).isExecutable()) << "Kadrello is not built";
    const QString clip = touch(QStringLiteral("clip.mp4"));
    const QString inFolderA = touch(QStringLiteral("v/a.mkv"));
    const QString inFolderB = touch(QStringLiteral("v/sub/b.webm"));
    touch(QStringLiteral("v/notes.txt"));

    for (const bool autoApply : {false, true}) {
        SCOPED_TRACE(autoApply ? "AutoApply on" : "AutoApply off");
        TempConfig config;
        if (autoApply) config.writeStore("[Software\\\\Kadrello]\n\"AutoApply\"=dword:00000001\n");
        // A channel left behind by a copy that died does not stop the new one.
        QFile stale(instanceChannelPath(runtime(), kInstanceMarkerName));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();

        TestDeps deps;
        TfrmKadrello *window = nullptr;
        ProgramHooks hooks = realWindowHooks(deps, window);
        hooks.showStartError = [](const QString &text) { ADD_FAILURE() << text.toStdString(); };
        QStringList rows;
        int laterExit = -1;
        QString laterOutput;
        bool runStarted = false;
        hooks.runMessageLoop = [&] {
            QTemporaryDir laterConfig;
            QProcess later;
            later.setProcessEnvironment(programEnvironment(laterConfig.path()));
            later.setProcessChannelMode(QProcess::MergedChannels);
            // Relative names are the later start's: it runs in the files' folder.
            later.setWorkingDirectory(m_files.path());
            later.start(kProgram, {QStringLiteral("clip.mp4"), QStringLiteral("v/"),
                                   QStringLiteral("gone.mp4")});
            // The window takes the files while this waits, in its own event loop.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 60000));
            laterExit = later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
            laterOutput = QString::fromUtf8(later.readAll());
            rows = rowsOf(*window);
            runStarted = QTest::qWaitFor(
                [&] {
                    std::lock_guard lock(deps.runner->mutex);
                    return deps.runner->sheets.size() == 3;
                },
                autoApply ? 10000 : 200);
            return 0;
        };
        EXPECT_EQ(RunKadrello(hooks), 0);
        EXPECT_EQ(laterExit, 0) << laterOutput.toStdString();
        // As a drop: the file as it is, the folder walked, the missing name passed over.
        EXPECT_EQ(rows, (QStringList{clip, inFolderA, inFolderB})) << rows.join(' ').toStdString();
        EXPECT_EQ(runStarted, autoApply);
        EXPECT_TRUE(deps.errors->isEmpty()) << deps.errors->join('\n').toStdString();
        // The channel goes with the window.
        EXPECT_FALSE(QFileInfo::exists(instanceChannelPath(runtime(), kInstanceMarkerName)));
    }
}

// A later start without files brings the running window to the front and
// adds nothing, also with the automatic start on.
TEST_F(HandOffTest, LaterStartWithoutFilesBringsTheRunningWindowToTheFront) {
    ASSERT_TRUE(QFileInfo(kProgram).isExecutable()) << "Kadrello is not built";
    TempConfig config;
    config.writeStore("[Software\\\\Kadrello]\n\"AutoApply\"=dword:00000001\n");
    TestDeps deps;
    TfrmKadrello *window = nullptr;
    ProgramHooks hooks = realWindowHooks(deps, window);
    hooks.showStartError = [](const QString &text) { ADD_FAILURE() << text.toStdString(); };
    bool minimisedBefore = false;
    bool minimisedAfter = true;
    int laterExit = -1;
    QString laterOutput;
    hooks.runMessageLoop = [&] {
        window->showMinimized();
        QApplication::processEvents();
        minimisedBefore = window->isMinimized();
        QTemporaryDir laterConfig;
        QProcess later;
        later.setProcessEnvironment(programEnvironment(laterConfig.path()));
        later.setProcessChannelMode(QProcess::MergedChannels);
        later.start(kProgram, {});
        const bool ended =
            QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 30000);
        EXPECT_TRUE(ended) << "the later start is still waiting (a message box?)";
        if (!ended) later.kill();
        later.waitForFinished(5000);
        laterExit = later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
        laterOutput = QString::fromUtf8(later.readAll());
        minimisedAfter = window->isMinimized();
        return 0;
    };
    EXPECT_EQ(RunKadrello(hooks), 0);
    EXPECT_EQ(laterExit, 0) << laterOutput.toStdString();
    EXPECT_TRUE(minimisedBefore);
    EXPECT_FALSE(minimisedAfter);
    EXPECT_EQ(deps.runner->sheets.size(), 0u);
}

// The first start takes its own files the same way.
TEST_F(HandOffTest, FirstStartTakesItsFilesIntoItsOwnWindow) {
    const QString clip = touch(QStringLiteral("clip.mp4"));
    const QString inFolder = touch(QStringLiteral("v/a.avi"));
    TempConfig config;
    TestDeps deps;
    TfrmKadrello *window = nullptr;
    ProgramHooks hooks = realWindowHooks(deps, window);
    QStringList rows;
    bool shownFirst = false;
    hooks.runMessageLoop = [&] {
        rows = rowsOf(*window);
        shownFirst = window->isVisible();
        return 0;
    };
    const auto native = [](const QString &path) { return QFile::encodeName(path).toStdString(); };
    EXPECT_EQ(RunKadrello(hooks, {native(clip), native(m_files.filePath(QStringLiteral("v")))}), 0);
    EXPECT_EQ(rows, (QStringList{clip, inFolder}));
    EXPECT_TRUE(shownFirst);
}

// Nobody takes the files (the running copy has no channel): the later start
// says so instead of dropping them silently, and makes no window.
TEST_F(HandOffTest, FilesNobodyTakesAreReportedNotLost) {
    SingleInstanceLock running(kInstanceMarkerName, runtime());
    ASSERT_EQ(running.acquire(), Result::Acquired);
    QStringList shown;
    int windows = 0;
    ProgramHooks hooks;
    hooks.markerFolder = runtime();
    hooks.handOffTimeoutMs = 300;
    hooks.showStartError = [&](const QString &text) { shown << text; };
    hooks.makeMainWindow = [&] {
        ++windows;
        return std::make_unique<QWidget>();
    };
    hooks.runMessageLoop = [] { return 0; };
    EXPECT_EQ(RunKadrello(hooks, {"/videos/clip.mp4"}), 1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8(kAlreadyRunningText)));
    EXPECT_TRUE(shown[0].contains(QString::fromUtf8(kHandOffFailedText)));
    EXPECT_EQ(windows, 0);
}

// The running copy ends while a later start waits to hand over: the later
// start becomes the running copy, with its own files.
TEST_F(HandOffTest, LaterStartRunsItselfWhenTheRunningCopyEndsMeanwhile) {
    SingleInstanceLock running(kInstanceMarkerName, runtime());
    ASSERT_EQ(running.acquire(), Result::Acquired);
    std::thread ending([&running] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        running.release();
    });
    QStringList shown;
    std::vector<std::string> opened;
    ProgramHooks hooks;
    hooks.markerFolder = runtime();
    hooks.showStartError = [&](const QString &text) { shown << text; };
    hooks.makeMainWindow = [] { return std::make_unique<QWidget>(); };
    hooks.openPaths = [&](QWidget &, const std::vector<std::string> &paths) { opened = paths; };
    Result duringLoop = Result::Unavailable;
    hooks.runMessageLoop = [&] {
        SingleInstanceLock probe(kInstanceMarkerName, runtime());
        duringLoop = probe.acquire();
        return 0;
    };
    EXPECT_EQ(RunKadrello(hooks, {"/videos/clip.mp4"}), 0);
    ending.join();
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    EXPECT_EQ(opened, std::vector<std::string>{"/videos/clip.mp4"});
    EXPECT_EQ(duringLoop, Result::AlreadyRunning);
}

// A copy closed during a run is hidden while it finishes its sheet; a start
// with a file meanwhile is refused by it, waits for it to end and becomes the
// window with that file, instead of handing the file to a window nobody sees.
TEST_F(HandOffTest, AClosingCopyRefusesTheFilesAndTheLaterStartBecomesTheWindow) {
    ASSERT_TRUE(QFileInfo(kProgram).isExecutable()) << "Kadrello is not built";
    const QString fixture = QStringLiteral(KADRELLO_FIXTURES_DIR "/h264_audio.mp4");
    ASSERT_TRUE(QFileInfo::exists(fixture)) << "fixture missing: " << fixture.toStdString();
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    ASSERT_NO_FATAL_FAILURE(writeAutoApplyStore(config));
    const QString late = m_files.filePath(QStringLiteral("late.mp4"));
    ASSERT_TRUE(QFile::copy(fixture, late));
    const QString lateSheet = m_files.filePath(QStringLiteral("late.jpg"));
    const QString first = touch(QStringLiteral("first.mp4"));

    TestDeps deps;
    TfrmKadrello *window = nullptr;
    ProgramHooks hooks = realWindowHooks(deps, window);
    QProcess later;
    bool laterEndedWhileClosing = false;
    hooks.runMessageLoop = [&] {
        window->openPaths({first.toStdString()});
        {
            std::lock_guard lock(deps.runner->mutex);
            deps.runner->hold = true;
        }
        window->actFileSetExecute();
        EXPECT_TRUE(waitForHeldSheet(*deps.runner));
        window->close();
        EXPECT_TRUE(window->closing());

        later.setProcessEnvironment(programEnvironment(config.path()));
        later.setProcessChannelMode(QProcess::MergedChannels);
        later.start(kProgram, {late});
        EXPECT_TRUE(later.waitForStarted(10000));
        // Answered at once with a refusal, the later start keeps waiting.
        laterEndedWhileClosing =
            QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 3000);
        releaseSheets(*deps.runner);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->hasJobObject(); }, 10000));
        return 0;
    };
    EXPECT_EQ(RunKadrello(hooks, {}), 0);
    EXPECT_FALSE(laterEndedWhileClosing) << later.readAll().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(lateSheet).size() > 0; }, 60000))
        << "no sheet was made of late.mp4";
    EXPECT_EQ(later.state(), QProcess::Running);
    later.terminate();
    if (!later.waitForFinished(10000)) {
        later.kill();
        later.waitForFinished(10000);
    }
}

// Both copies are the built program: "Open with Kadrello" on a running
// window with AutoApply on makes the sheet.
TEST_F(HandOffTest, OpenWithOnTheRunningProgramMakesTheSheet) {
    ASSERT_TRUE(QFileInfo(kProgram).isExecutable()) << "Kadrello is not built";
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    ASSERT_NO_FATAL_FAILURE(writeAutoApplyStore(config));
    const QString video = m_files.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KADRELLO_FIXTURES_DIR "/h264_audio.mp4"), video));
    const QString sheet = m_files.filePath(QStringLiteral("clip.jpg"));

    QProcess first;
    first.setProcessEnvironment(programEnvironment(config.path()));
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(kProgram, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // Listening once its channel is there.
    const QString channel = instanceChannelPath(runtime(), kInstanceMarkerName);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(channel); }, 30000));

    QProcess later;
    later.setProcessEnvironment(programEnvironment(config.path()));
    later.setProcessChannelMode(QProcess::MergedChannels);
    later.start(kProgram, {video});
    ASSERT_TRUE(later.waitForFinished(60000));
    EXPECT_EQ(later.exitCode(), 0) << later.readAll().toStdString();

    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(sheet).size() > 0; }, 60000))
        << "no sheet was made of the handed-over video";
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(10000);
    }
}

}  // namespace
}  // namespace kadrello::test
