#pragma once
// Qt's own texts (the buttons of message boxes, the folder chooser) in Korean,
// like the rest of the program, whatever the desktop's language.

#include <QCoreApplication>

namespace kadrello {

// Installs Qt's Korean translations (qtbase_ko from Qt's translation folder)
// on `app`. False when they are not installed; Qt's English texts stay then.
bool installQtKoreanTranslations(QCoreApplication &app);

}  // namespace kadrello
