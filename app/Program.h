#pragma once
// The program's start: one copy per user, the application's title, the main
// window and the message loop. Files and folders given on the command line go
// into the job list like a drop; a later start with files hands them to the
// copy that runs already.

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace kadrello {

inline constexpr const char *kAlreadyRunningText = "이미 카드렐로 프로그램이 실행중입니다";
// Added to kAlreadyRunningText when the running copy did not take the files.
inline constexpr const char *kHandOffFailedText = "실행 중인 카드렐로에 파일을 넘겨주지 못했습니다";

struct ProgramHooks {
    // Folder of the single-instance marker; empty: instanceMarkerFolder().
    std::string markerFolder;
    // Shows the second start's error; default: an error box with OK.
    std::function<void(const QString &text)> showStartError;
    // Creates the main window; default: TfrmKadrello with its own dependencies.
    std::function<std::unique_ptr<QWidget>()> makeMainWindow;
    // Takes files and folders into the main window's job list as a drop;
    // default: TfrmKadrello::openPaths.
    std::function<void(QWidget &window, const std::vector<std::string> &paths)> openPaths;
    // Runs the message loop until the main window has closed; default: exec().
    std::function<int()> runMessageLoop;
    // How long a later start tries to hand its files over, in milliseconds:
    // the running copy may still be starting (not listening yet).
    int handOffTimeoutMs = 20000;
    // How long a later start waits for a copy that refused its files because
    // it is closing (it finishes the sheet under way first), in milliseconds.
    int closingWaitMs = 300000;
};

// The entry's steps, in an existing QApplication, for the absolute `paths` of
// the command line. Takes the marker; when another copy holds it, a start
// without paths shows kAlreadyRunningText and returns without a window, and a
// start with paths hands them to the running copy and returns (should that
// copy end meanwhile, or refuse them because it is closing, this one takes
// the marker and runs instead). Otherwise
// sets the title "Kadrello", creates and shows the main window, gives it
// `paths` as a drop, listens for later starts, runs the message loop and
// gives the marker back. Returns the program's exit code.
int RunKadrello(const ProgramHooks &hooks = {}, const std::vector<std::string> &paths = {});

}  // namespace kadrello
