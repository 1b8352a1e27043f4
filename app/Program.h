#pragma once
// The program's start: one copy per user, the application's title, the main
// window and the message loop.

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace kadrello {

inline constexpr const char *kAlreadyRunningText = "이미 카드렐로 프로그램이 실행중입니다";

struct ProgramHooks {
    // Folder of the single-instance marker; empty: instanceMarkerFolder().
    std::string markerFolder;
    // Shows the second start's error; default: an error box with OK.
    std::function<void(const QString &text)> showStartError;
    // Creates the main window; default: TfrmKadrello with its own dependencies.
    std::function<std::unique_ptr<QWidget>()> makeMainWindow;
    // Runs the message loop until the main window has closed; default: exec().
    std::function<int()> runMessageLoop;
};

// The entry's steps, in an existing QApplication: takes the marker (a second
// copy shows kAlreadyRunningText and returns without a window), sets the
// title "Kadrello", creates and shows the main window, runs the message loop
// and gives the marker back. Returns the program's exit code.
int RunKadrello(const ProgramHooks &hooks = {});

}  // namespace kadrello
