#pragma once
// The general error handler: every error raised in a handler of the window
// ends up here and is shown to the user in a message box.

#include <QApplication>
#include <QString>

#include <functional>

class QWidget;

namespace kadrello {

// Shows one error text to the user. The window takes one in its dependencies,
// so that tests can collect the texts instead of facing a modal box.
using ErrorReporter = std::function<void(const QString &message)>;

// The error box: the application's title, the text, an error icon and OK.
void showErrorBox(QWidget *parent, const QString &message);

// The text of the exception being handled (std::exception::what(), or a
// generic text for anything else). Call only inside a catch block.
QString currentExceptionText();

// Runs `action`; an exception leaving it is handed to `report`. Returns false
// when one was raised.
bool runGuarded(const ErrorReporter &report, const std::function<void()> &action);

// The application object: errors that escape an event handler are shown by
// the general error handler instead of ending the program.
class KadrelloApplication : public QApplication {
public:
    KadrelloApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    void setErrorReporter(ErrorReporter report) { m_report = std::move(report); }

private:
    ErrorReporter m_report;
};

}  // namespace kadrello
