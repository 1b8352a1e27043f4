// The scene of docs/screenshot.png: the window with a few rows in each state.
// Disabled in test runs; scripts/screenshot.sh runs it under Xvfb and takes
// the picture from outside while the window is shown.

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include "WindowTestSupport.h"

namespace kadrello::test {
namespace {

TEST(Screenshot, DISABLED_WindowWithRowsInEveryState) {
    app();
    TempConfig config;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/Videos-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QStringList names = {
        QStringLiteral("제주 여행 2023.mp4"), QStringLiteral("family_birthday.mkv"),
        QStringLiteral("lecture_01.avi"), QStringLiteral("broken_download.mp4"),
        QStringLiteral("concert_live.ts")};
    QStringList paths;
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        paths << file.fileName();
    }
    TestDeps deps;
    deps.runner->results[paths[3].toStdString()] = -2001;
    TfrmKadrello w(deps.deps());
    const auto drop = [&](const QStringList &list) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &p : list) urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        w.WMDropFiles(mime);
    };
    drop(paths.mid(0, 4));
    child<QAction>(&w, "actFileSet")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.batchRunning(); }, 10000));
    drop(paths.mid(4));
    ASSERT_EQ(w.jobModel()->rowCount(), 5);
    EXPECT_EQ(w.jobModel()->rowAt(3).state, JobRowState::Failed);
    EXPECT_EQ(w.jobModel()->rowAt(4).state, JobRowState::Waiting);

    // Shown only now, so that the picture never catches an empty list.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    // Stay on screen for the picture.
    const int holdMs = qEnvironmentVariableIntValue("KADRELLO_SCREENSHOT_HOLD_MS");
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < holdMs && w.isVisible()) QTest::qWait(50);
}

}  // namespace
}  // namespace kadrello::test
