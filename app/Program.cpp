#include "app/Program.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "app/SingleInstance.h"
#include "app/TfrmKadrello.h"

namespace kadrello {

int RunKadrello(const ProgramHooks &hooks) {
    // The marker lives until this function returns, on every way out; the
    // system releases it also when the process dies.
    SingleInstanceLock marker(kInstanceMarkerName, hooks.markerFolder);
    if (marker.acquire() == SingleInstanceLock::Result::AlreadyRunning) {
        const QString text = QString::fromUtf8(kAlreadyRunningText);
        if (hooks.showStartError)
            hooks.showStartError(text);
        else
            QMessageBox::critical(nullptr, QStringLiteral("Kadrello"), text, QMessageBox::Ok);
        return 0;
    }
    // A marker that cannot be made at all (Unavailable) does not stop the start.

    QApplication::setApplicationName(QStringLiteral("Kadrello"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kadrello"));

    std::unique_ptr<QWidget> window =
        hooks.makeMainWindow ? hooks.makeMainWindow() : std::make_unique<TfrmKadrello>();
    window->show();
    const int code = hooks.runMessageLoop ? hooks.runMessageLoop() : QApplication::exec();
    window.reset();
    return code;
}

}  // namespace kadrello
