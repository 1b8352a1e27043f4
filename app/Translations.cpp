/*
 * Loads qtbase_ko into a translator parented to the application, so the application frees it. A
 * failed load deletes the translator at once.
 */
#include "app/Translations.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace kadrello {

bool installQtKoreanTranslations(QCoreApplication &app) {
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ko"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace kadrello
