// Kadrello: turns video files into contact sheets.

#include "app/ErrorHandler.h"
#include "app/Program.h"
#include "app/Skin.h"
#include "app/Translations.h"
#include "settings/AtomicFile.h"

#include <csignal>

namespace {

// Ended by a signal, the program still removes the hidden files of a sheet
// under way (only async-signal-safe calls here), then ends as the signal says.
extern "C" void onTerminate(int signal) {
    kadrello::removeTemporaryFilesNow();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

int main(int argc, char **argv) {
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);
    std::signal(SIGHUP, onTerminate);
    kadrello::KadrelloApplication app(argc, argv);
    kadrello::applySkin(app);
    kadrello::installQtKoreanTranslations(app);
    try {
        return kadrello::RunKadrello();
    } catch (...) {
        // The general error handler, also for the start itself.
        kadrello::showErrorBox(nullptr, kadrello::currentExceptionText());
        return 1;
    }
}
