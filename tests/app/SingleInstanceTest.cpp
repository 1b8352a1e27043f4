// One copy per user: the marker lock, the entry's steps, and the real program
// holding the marker until it ends, even by a kill.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include "WindowTestSupport.h"
#include "app/Program.h"
#include "app/SingleInstance.h"

namespace kadrello::test {
namespace {

using Result = SingleInstanceLock::Result;

// Each test gets its own temporary runtime folder, so markers taken in one test never meet those
// of another.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(m_runtime.isValid());
        // Limits the folder to owner read, write and execute (mode 0700), the same rule the
        // fallback test checks for the folder the program makes itself.
        QFile::setPermissions(m_runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Encodes the path with the local 8-bit encoding, because the lock and the hooks take a
    // std::string folder.
    std::string folder() const { return QFile::encodeName(m_runtime.path()).toStdString(); }

    QTemporaryDir m_runtime;
};

TEST_F(SingleInstanceTest, SecondLockIsRefusedUntilTheFirstIsReleased) {
    // Both locks name the same marker in the same folder: the second is refused while the first
    // holds it, and it gets the marker right after release().
    SingleInstanceLock first(kInstanceMarkerName, folder());
    SingleInstanceLock second(kInstanceMarkerName, folder());
    EXPECT_EQ(first.acquire(), Result::Acquired);
    EXPECT_EQ(first.path(), folder() + "/tovimar_mmkeyRX");
    EXPECT_EQ(second.acquire(), Result::AlreadyRunning);
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_EQ(second.acquire(), Result::Acquired);

    // Another name is another marker.
    SingleInstanceLock other("another_marker", folder());
    EXPECT_EQ(other.acquire(), Result::Acquired);
}

TEST_F(SingleInstanceTest, MarkerFolderWithoutRuntimeDirIsPrivateToTheUser) {
    // Records both the value and whether the variable was set, so the environment is put back
    // exactly as it was, including left unset.
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR unset, the folder falls back to /tmp/kadrello-<uid>. lstat does not
    // follow a link, so the checks require a real directory owned by this user with mode 0700.
    const std::string fallback = instanceMarkerFolder();
    if (had) qputenv("XDG_RUNTIME_DIR", old);
    ASSERT_EQ(fallback, "/tmp/kadrello-" + std::to_string(::getuid()));
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // When the variable is set, its path is used as the marker folder unchanged.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    EXPECT_EQ(instanceMarkerFolder(), folder());
    if (had)
        qputenv("XDG_RUNTIME_DIR", old);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

TEST_F(SingleInstanceTest, UnusableFolderLetsTheProgramStartAnyway) {
    // A missing folder gives Unavailable, not AlreadyRunning, so the caller can tell "cannot
    // check" apart from "another copy runs".
    SingleInstanceLock lock(kInstanceMarkerName, folder() + "/no/such/folder");
    EXPECT_EQ(lock.acquire(), Result::Unavailable);
}

TEST_F(SingleInstanceTest, SecondStartShowsTheMessageAndMakesNoWindow) {
    SingleInstanceLock running(kInstanceMarkerName, folder());
    ASSERT_EQ(running.acquire(), Result::Acquired);
    QStringList shown;
    int windows = 0;
    int loops = 0;
    // The hooks replace the message box, the window factory and the event loop. With the marker
    // already taken, RunKadrello shows the message once, returns 0, and never reaches the window
    // or the loop.
    ProgramHooks hooks;
    hooks.markerFolder = folder();
    hooks.showStartError = [&](const QString &text) { shown << text; };
    hooks.makeMainWindow = [&] {
        ++windows;
        return std::make_unique<QWidget>();
    };
    // The comma expression counts the call, then returns 0.
    hooks.runMessageLoop = [&] { return ++loops, 0; };
    EXPECT_EQ(RunKadrello(hooks), 0);
    EXPECT_EQ(shown, QStringList{QStringLiteral("이미 카드렐로 프로그램이 실행중입니다")});
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(loops, 0);
}

TEST_F(SingleInstanceTest, FirstStartHoldsTheMarkerWhileItsWindowRuns) {
    QStringList shown;
    Result duringLoop = Result::Unavailable;
    bool windowShown = false;
    QWidget *window = nullptr;
    ProgramHooks hooks;
    hooks.markerFolder = folder();
    hooks.showStartError = [&](const QString &text) { shown << text; };
    hooks.makeMainWindow = [&] {
        auto w = std::make_unique<QWidget>();
        window = w.get();
        return w;
    };
    // Runs while RunKadrello is inside its loop: the window must already be visible, and a fresh
    // lock must be refused. The 7 shows that the loop's result is what RunKadrello returns.
    hooks.runMessageLoop = [&] {
        windowShown = window && window->isVisible();
        SingleInstanceLock probe(kInstanceMarkerName, folder());
        duringLoop = probe.acquire();
        return 7;
    };
    EXPECT_EQ(RunKadrello(hooks), 7);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(windowShown);
    EXPECT_EQ(duringLoop, Result::AlreadyRunning);
    EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("Kadrello"));
    // Given back at the end: a new start succeeds.
    SingleInstanceLock after(kInstanceMarkerName, folder());
    // Succeeds only if RunKadrello gave the marker back before returning.
    EXPECT_EQ(after.acquire(), Result::Acquired);
}

// The built program takes the marker, and the system gives it back when the
// program is killed.
TEST_F(SingleInstanceTest, RunningProgramHoldsTheMarkerUntilItIsKilled) {
    const QString program = QStringLiteral(KADRELLO_BINARY_DIR "/app/Kadrello");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "Kadrello is not built";
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // The child gets the fixture's runtime folder, an empty settings folder, and the offscreen
    // platform, so it needs no display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(10000));

    SingleInstanceLock probe(kInstanceMarkerName, folder());
    // Polls for up to 30 s. Each successful acquire means the program has not taken the marker
    // yet, so it is released at once to leave the program free to take it. A refusal means the
    // program holds it.
    const bool taken = QTest::qWaitFor(
        [&] {
            if (probe.acquire() == Result::Acquired) {
                probe.release();
                return false;
            }
            return true;
        },
        30000);
    EXPECT_TRUE(taken) << "the program did not take the marker";
    EXPECT_EQ(first.state(), QProcess::Running);

    // On Unix this is SIGKILL, so the acquire below succeeding shows the system freed the lock
    // when the process ended.
    first.kill();  // no clean-up of its own
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(probe.acquire(), Result::Acquired);
}

}  // namespace
}  // namespace kadrello::test
