/*
 * Routes exceptions to one error reporter: notify and runGuarded catch everything,
 * currentExceptionText names it, and showErrorBox is the default report.
 */
#include "app/ErrorHandler.h"

#include <QMessageBox>

#include <exception>

namespace kadrello {

void showErrorBox(QWidget *parent, const QString &message) {
    QString title = QApplication::applicationDisplayName();
    if (title.isEmpty()) title = QStringLiteral("Kadrello");
    QMessageBox::critical(parent, title, message, QMessageBox::Ok);
}

QString currentExceptionText() {
    try {
        // Rethrows the exception being handled so its type can be told apart; outside a catch
        // block this would end the program.
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("알 수 없는 오류가 발생했습니다");
    }
}

bool runGuarded(const ErrorReporter &report, const std::function<void()> &action) {
    try {
        action();
        return true;
    } catch (...) {
        const QString text = currentExceptionText();
        if (report) report(text);
        return false;
    }
}

KadrelloApplication::KadrelloApplication(int &argc, char **argv)
    : QApplication(argc, argv),
      m_report([](const QString &text) { showErrorBox(nullptr, text); }) {}

bool KadrelloApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const QString text = currentExceptionText();
        if (m_report) m_report(text);
        // The event counts as unhandled and the program goes on.
        return false;
    }
}

}  // namespace kadrello
