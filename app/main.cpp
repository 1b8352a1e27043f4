// Kadrello: turns video files into contact sheets.

#include "app/ErrorHandler.h"
#include "app/Program.h"
#include "app/Skin.h"
#include "app/Translations.h"

int main(int argc, char **argv) {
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
