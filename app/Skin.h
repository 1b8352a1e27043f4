#pragma once
// The program's skin: a Qt style and a colour set, kept compressed in the
// program's resources (":/skin/Kadrello.skin").

#include <QPalette>
#include <QString>

class QApplication;

namespace kadrello {

struct Skin {
    QString style;     // a Qt style name, e.g. "Fusion"
    QPalette palette;  // the style's standard palette with the skin's colours over it
};

// Path of the skin inside the resources.
inline constexpr const char *kSkinResource = ":/skin/Kadrello.skin";

// Reads `role=value` lines (";" starts a comment). Unknown roles and colours
// that do not parse are skipped; `base` supplies the roles the text leaves out.
Skin parseSkin(const QString &text, const QPalette &base);

// The skin stored in the program.
Skin loadSkin();

// Sets the application's style and palette from the stored skin. Every window
// follows the application palette; the main window recolours its job grid on
// the palette change.
void applySkin(QApplication &app);

}  // namespace kadrello
