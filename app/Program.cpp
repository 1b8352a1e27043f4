#include "app/Program.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QIcon>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include <algorithm>

#include "app/InstanceChannel.h"
#include "app/SingleInstance.h"
#include "app/TfrmKadrello.h"

namespace kadrello {

namespace {

void showStartError(const ProgramHooks &hooks, const QString &text) {
    if (hooks.showStartError)
        hooks.showStartError(text);
    else
        QMessageBox::critical(nullptr, QStringLiteral("Kadrello"), text, QMessageBox::Ok);
}

void openPathsIn(const ProgramHooks &hooks, QWidget &window,
                 const std::vector<std::string> &paths) {
    if (hooks.openPaths) {
        hooks.openPaths(window, paths);
    } else if (auto *main = qobject_cast<TfrmKadrello *>(&window)) {
        main->openPaths(paths);
    }
}

bool refusesPaths(QWidget &window) {
    const auto *main = qobject_cast<TfrmKadrello *>(&window);
    return main && main->closing();
}

// Hands `paths` to the copy holding `marker`. Returns true when they were
// taken; false when the marker was given back meanwhile and is now held by
// `marker` (this copy runs instead), or when the time is up (marker not held).
// A copy that refuses them is closing: its marker is waited for up to
// `closingWaitMs`, however long that copy's last sheet takes within it.
bool handOver(SingleInstanceLock &marker, const std::vector<std::string> &paths, int timeoutMs,
              int closingWaitMs) {
    const QString channel = instanceChannelPath(marker.folder(), marker.name());
    QDeadlineTimer deadline(timeoutMs);
    bool closingSeen = false;
    for (;;) {
        const HandOff answer = handPathsToRunningCopy(
            channel, paths, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
        if (answer == HandOff::Taken) return true;
        if (answer == HandOff::Refused && !closingSeen) {
            closingSeen = true;
            deadline.setRemainingTime(std::max(timeoutMs, closingWaitMs));
        }
        // Nobody took them: the running copy is still starting, or is ending.
        if (marker.acquire() != SingleInstanceLock::Result::AlreadyRunning) return false;
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
}

}  // namespace

int RunKadrello(const ProgramHooks &hooks, const std::vector<std::string> &paths) {
    // The marker lives until this function returns, on every way out; the
    // system releases it also when the process dies.
    SingleInstanceLock marker(kInstanceMarkerName, hooks.markerFolder);
    if (marker.acquire() == SingleInstanceLock::Result::AlreadyRunning) {
        if (paths.empty()) {
            // An empty hand-off brings the running window to the front; only
            // when nobody answers is the user told why no window opens. A
            // copy that is closing is waited for, and this one is the window.
            const QString channel = instanceChannelPath(marker.folder(), marker.name());
            const HandOff answer =
                handPathsToRunningCopy(channel, {}, std::min(hooks.handOffTimeoutMs, 5000));
            if (answer == HandOff::Taken) return 0;
            if (answer == HandOff::NoAnswer) {
                showStartError(hooks, QString::fromUtf8(kAlreadyRunningText));
                return 0;
            }
        }
        if (handOver(marker, paths, hooks.handOffTimeoutMs, hooks.closingWaitMs)) return 0;
        if (!marker.held()) {
            showStartError(hooks, QString::fromUtf8(kAlreadyRunningText) + QLatin1Char('\n') +
                                      QString::fromUtf8(kHandOffFailedText));
            return 1;
        }
    }
    // A marker that cannot be made at all (Unavailable) does not stop the
    // start; later starts then cannot find this copy either.

    QApplication::setApplicationName(QStringLiteral("Kadrello"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kadrello"));
    // Names the desktop entry (kadrello.desktop) for the desktop's task list,
    // and takes the installed icon for window managers that ask the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("kadrello"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kadrello")));

    std::unique_ptr<QWidget> window =
        hooks.makeMainWindow ? hooks.makeMainWindow() : std::make_unique<TfrmKadrello>();
    std::unique_ptr<PathReceiver> receiver;
    if (marker.held()) {
        QWidget *target = window.get();
        receiver = std::make_unique<PathReceiver>([&hooks, target](const auto &received) {
            // A window that is closing takes nothing: the later start waits
            // for this copy to end and opens its own window.
            if (refusesPaths(*target)) return false;
            // A start without files only asks for the window.
            if (!received.empty()) openPathsIn(hooks, *target, received);
            // The user asked for this window: bring it up.
            target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
            target->raise();
            target->activateWindow();
            return true;
        });
        // Without the channel the program runs all the same.
        receiver->listen(instanceChannelPath(marker.folder(), marker.name()));
    }
    window->show();
    if (!paths.empty()) openPathsIn(hooks, *window, paths);
    const int code = hooks.runMessageLoop ? hooks.runMessageLoop() : QApplication::exec();
    receiver.reset();
    window.reset();
    return code;
}

}  // namespace kadrello
