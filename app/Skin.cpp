/*
 * Turns the skin text kept in the resources into a Qt style name and a palette, and puts them on
 * the application. loadSkin reads the text as UTF-8, empty when the resource cannot be opened,
 * takes Fusion's standard palette as the base and hands both to parseSkin. applySkin sets the
 * style only when QStyleFactory can create the named one, and sets the palette in every case.
 */
#include "app/Skin.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>

#include <array>
#include <utility>

// Resources of a static library need an explicit registration; it has to be
// called from the global namespace.
static void initSkinResource() { Q_INIT_RESOURCE(skin); }

namespace kadrello {

namespace {

// Key names are compared exactly, case included, so a line such as "window=#fff" is skipped like
// an unknown role.
constexpr std::array<std::pair<const char *, QPalette::ColorRole>, 19> kRoles{{
    {"Window", QPalette::Window},
    {"WindowText", QPalette::WindowText},
    {"Base", QPalette::Base},
    {"AlternateBase", QPalette::AlternateBase},
    {"Text", QPalette::Text},
    {"Button", QPalette::Button},
    {"ButtonText", QPalette::ButtonText},
    {"BrightText", QPalette::BrightText},
    {"Light", QPalette::Light},
    {"Midlight", QPalette::Midlight},
    {"Mid", QPalette::Mid},
    {"Dark", QPalette::Dark},
    {"Shadow", QPalette::Shadow},
    {"Highlight", QPalette::Highlight},
    {"HighlightedText", QPalette::HighlightedText},
    {"ToolTipBase", QPalette::ToolTipBase},
    {"ToolTipText", QPalette::ToolTipText},
    {"PlaceholderText", QPalette::PlaceholderText},
    {"Link", QPalette::Link},
}};

}  // namespace

Skin parseSkin(const QString &text, const QPalette &base) {
    Skin skin;
    skin.palette = base;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without '=' (eq is -1) and lines whose key would be empty (eq is 0); in
        // "Window = #202020" eq is 7, giving key "Window" and value "#202020".
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("style")) {
            skin.style = value;
            continue;
        }
        for (const auto &[name, role] : kRoles) {
            if (key != QLatin1String(name)) continue;
            const QColor color = QColor::fromString(value);
            // The same colour in every group, so that an inactive window
            // looks like an active one; disabled texts are greyed below.
            if (color.isValid()) skin.palette.setColor(role, color);
            // Stops at the first matching role; a later line with the same key sets it again, so
            // the last valid colour wins.
            break;
        }
    }
    // Read after all lines, so a skin's own Mid also becomes the greyed text colour, even for an
    // empty text.
    const QColor muted = skin.palette.color(QPalette::Active, QPalette::Mid);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        skin.palette.setColor(QPalette::Disabled, role, muted);
    return skin;
}

Skin loadSkin() {
    initSkinResource();
    QFile file(QString::fromLatin1(kSkinResource));
    QString text;
    if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());
    // The style is made only to read its standard palette and is deleted at once; without Fusion
    // the default QPalette is the base.
    QStyle *style = QStyleFactory::create(QStringLiteral("Fusion"));
    const QPalette base = style ? style->standardPalette() : QPalette();
    delete style;
    return parseSkin(text, base);
}

void applySkin(QApplication &app) {
    const Skin skin = loadSkin();
    if (!skin.style.isEmpty()) {
        if (QStyle *style = QStyleFactory::create(skin.style)) QApplication::setStyle(style);
    }
    app.setPalette(skin.palette);
}

}  // namespace kadrello
