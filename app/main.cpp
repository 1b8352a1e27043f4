// Kadrello: turns video files into contact sheets.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ErrorHandler.h"
#include "app/Program.h"
#include "app/Skin.h"
#include "app/Translations.h"
#include "base/AtomicFile.h"

namespace {

// Ended by a signal, the program still removes the hidden files of a sheet
// under way (only async-signal-safe calls here), then ends as the signal says.
extern "C" void onTerminate(int signal) {
    kadrello::removeTemporaryFilesNow();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string workingFolder() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::vector<std::string> argumentsOf(int argc, char **argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace

int main(int argc, char **argv) {
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);
    std::signal(SIGHUP, onTerminate);
    // A write past the file-size limit fails with EFBIG and is reported on its
    // row, instead of killing the window with every sheet under way.
    std::signal(SIGXFSZ, SIG_IGN);
    using kadrello::WindowCommandLine;
    // --version and --help answer before Qt looks for a display.
    const WindowCommandLine early =
        kadrello::parseWindowCommandLine(argumentsOf(argc, argv), workingFolder());
    if (early.action == WindowCommandLine::Action::Version) {
        std::printf("%s\n", kadrello::windowVersionText().c_str());
        return 0;
    }
    if (early.action == WindowCommandLine::Action::Help) {
        std::fputs(kadrello::windowHelpText().c_str(), stdout);
        return 0;
    }

    kadrello::KadrelloApplication app(argc, argv);
    // QApplication has taken its own options (-platform, -style...) out of argv.
    const WindowCommandLine line =
        kadrello::parseWindowCommandLine(argumentsOf(argc, argv), workingFolder());
    if (line.action == WindowCommandLine::Action::UsageError) {
        std::fprintf(stderr, "Kadrello: %s\n%s", line.error.c_str(),
                     kadrello::windowHelpText().c_str());
        return 2;
    }
    kadrello::applySkin(app);
    kadrello::installQtKoreanTranslations(app);
    try {
        return kadrello::RunKadrello({}, line.paths);
    } catch (...) {
        // The general error handler, also for the start itself.
        kadrello::showErrorBox(nullptr, kadrello::currentExceptionText());
        return 1;
    }
}
