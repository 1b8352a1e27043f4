/*
 * Implements the settings dialog's small controls on Qt widgets, along with the conversion between
 * TColor and QColor. RollUpGroupBox switches its fixed height and content visibility in
 * applyState. ColorButton builds a menu holding a grid of swatch buttons, an automatic entry and a
 * QColorDialog entry, each ending in setColor. FontPicker and SizePicker are non-editable combo
 * boxes that raise changed themselves when a requested selection equals the current one, since
 * QComboBox raises nothing then; FontPicker also asks fontconfig for the face drawn when its text
 * is not listed. RadioGroup keeps its buttons in a QButtonGroup whose ids are the item indices.
 */
#include "settings/ui/ConfigWidgets.h"

#include <algorithm>
#include <array>

#include <QButtonGroup>
#include <QColorDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <fontconfig/fontconfig.h>

#include "base/FontconfigPtr.h"

namespace kadrello {

// Red comes from the lowest byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
QColor ToQColor(TColor color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

TColor FromQColor(const QColor &color) {
    // Alpha is dropped, and the top byte of the result is always 0.
    return static_cast<TColor>(color.red()) | (static_cast<TColor>(color.green()) << 8) |
           (static_cast<TColor>(color.blue()) << 16);
}

// --- RollUpGroupBox ---------------------------------------------------------

RollUpGroupBox::RollUpGroupBox(const QString &caption, QWidget *parent)
    : QWidget(parent), m_bar(new QToolButton(this)), m_content(new QWidget(this)) {
    m_bar->setObjectName(QStringLiteral("captionBar"));
    m_bar->setText(caption);
    m_bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The bar keeps kClosedHeight in both states, so a closed box is just the bar and an open one
    // leaves the content 271 - 27 = 244 pixels.
    m_bar->setFixedHeight(kClosedHeight);
    m_content->setObjectName(QStringLiteral("content"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_content, 1);

    // A click flips the state through setRolledUp, so clicks and calls from code raise
    // rollUpChanged alike.
    connect(m_bar, &QToolButton::clicked, this, [this] { setRolledUp(!m_rolledUp); });
    // Draws the initial open state; no signal is raised, as nothing has changed.
    applyState();
}

QString RollUpGroupBox::caption() const { return m_bar->text(); }

void RollUpGroupBox::setRolledUp(bool rolledUp) {
    // Setting the state the box already has does nothing and raises no signal.
    if (rolledUp == m_rolledUp) return;
    m_rolledUp = rolledUp;
    applyState();
    emit rollUpChanged();
}

void RollUpGroupBox::applyState() {
    // The fixed height on the box itself forces the layout to shrink or grow the content below the
    // bar.
    setFixedHeight(m_rolledUp ? kClosedHeight : kOpenHeight);
    m_content->setVisible(!m_rolledUp);
    m_bar->setArrowType(m_rolledUp ? Qt::RightArrow : Qt::DownArrow);
}

// --- ColorButton ------------------------------------------------------------

namespace {

// The drop-down palette, five rows of eight, given as 0xRRGGBB.
constexpr std::array<unsigned, 40> kPalette = {
    0x000000, 0x993300, 0x333300, 0x003300, 0x003366, 0x000080, 0x333399, 0x333333,
    0x800000, 0xFF6600, 0x808000, 0x008000, 0x008080, 0x0000FF, 0x666699, 0x808080,
    0xFF0000, 0xFF9900, 0x99CC00, 0x339966, 0x33CCCC, 0x3366FF, 0x800080, 0x969696,
    0xFF00FF, 0xFFCC00, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x00CCFF, 0x993366, 0xC0C0C0,
    0xFF99CC, 0xFFCC99, 0xFFFF99, 0xCCFFCC, 0xCCFFFF, 0x99CCFF, 0xCC99FF, 0xFFFFFF,
};
// Entry i goes to row i / 8 and column i % 8, so entry 13 sits in row 1, column 5.
constexpr int kPaletteColumns = 8;
constexpr int kSwatchSize = 18;

// A filled square with a dark outline, so that white shows on a white button.
QPixmap swatch(const QColor &color, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(color);
    QPainter painter(&pixmap);
    painter.setPen(QColor(96, 96, 96));
    // The outline runs along pixel row and column size - 1, so it lies fully inside the pixmap.
    painter.drawRect(0, 0, size - 1, size - 1);
    return pixmap;
}

}  // namespace

ColorButton::ColorButton(const QString &caption, QWidget *parent)
    : QToolButton(parent), m_menu(new QMenu(this)) {
    setText(caption);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);

    auto *grid = new QWidget(m_menu);
    grid->setObjectName(QStringLiteral("palette"));
    auto *gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(4, 4, 4, 4);
    gridLayout->setSpacing(2);
    for (std::size_t i = 0; i < kPalette.size(); ++i) {
        const QColor color(QRgb(kPalette[i]));
        auto *button = new QToolButton(grid);
        // color.name() is "#rrggbb"; dropping the hash and upper-casing leaves swatch_ followed by
        // six hex digits.
        button->setObjectName(QStringLiteral("swatch_") + color.name().mid(1).toUpper());
        button->setToolTip(color.name().toUpper());
        // The icon is 4 pixels smaller than the 18-pixel button, so its outline shows inside the
        // button.
        button->setIcon(swatch(color, kSwatchSize - 4));
        button->setFixedSize(kSwatchSize, kSwatchSize);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, color] {
            m_menu->close();
            setColor(color);
        });
        const int index = static_cast<int>(i);
        gridLayout->addWidget(button, index / kPaletteColumns, index % kPaletteColumns);
    }
    // The grid becomes a menu entry through this action, placed between the two separators below.
    auto *gridAction = new QWidgetAction(m_menu);
    gridAction->setDefaultWidget(grid);

    // The automatic entry's icon shows kAutomaticColor itself, and choosing it sets that colour
    // like any swatch.
    QAction *automatic =
        m_menu->addAction(swatch(ToQColor(kAutomaticColor), 12), QStringLiteral("자동"));
    automatic->setObjectName(QStringLiteral("automatic"));
    connect(automatic, &QAction::triggered, this, [this] { setColor(ToQColor(kAutomaticColor)); });
    m_menu->addSeparator();
    m_menu->addAction(gridAction);
    m_menu->addSeparator();
    QAction *more = m_menu->addAction(QStringLiteral("다른 색상..."));
    more->setObjectName(QStringLiteral("moreColors"));
    connect(more, &QAction::triggered, this, &ColorButton::chooseMoreColors);

    // Shows the initial black of m_color; setColor is not called, so construction raises no
    // colorChanged.
    updateSwatch();
}

void ColorButton::setColor(const QColor &color) {
    // There is no comparison with the old colour: every call, even one with the same colour,
    // redraws and raises colorChanged.
    m_color = color;
    updateSwatch();
    emit colorChanged(m_color);
}

void ColorButton::updateSwatch() { setIcon(swatch(m_color, 14)); }

void ColorButton::chooseMoreColors() {
    // The dialog starts at the current colour and uses the caption as its title; a cancelled
    // dialog returns an invalid colour, which leaves the colour as it was and raises nothing.
    const QColor chosen = QColorDialog::getColor(m_color, this, text());
    if (chosen.isValid()) setColor(chosen);
}

// --- FontPicker -------------------------------------------------------------

QStringList FontPicker::installedFonts() {
    QStringList fonts;
    for (const QString &family : QFontDatabase::families()) {
        if (QFontDatabase::isPrivateFamily(family) || !QFontDatabase::isSmoothlyScalable(family))
            continue;
        const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
        // Only a family whose single writing system is Symbol is dropped; a family listing Symbol
        // beside others stays.
        const bool symbolOnly = systems.size() == 1 && systems.front() == QFontDatabase::Symbol;
        if (symbolOnly) continue;
        fonts << family;
    }
    fonts.removeDuplicates();
    // Case-insensitive order with a case-sensitive tie-break: "Arial" and "arial" tie at first,
    // then "Arial" comes first because 'A' is below 'a', so the order is the same on every run.
    std::sort(fonts.begin(), fonts.end(), [](const QString &a, const QString &b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return fonts;
}

FontPicker::FontPicker(const QString &designedText, QWidget *parent)
    : QComboBox(parent), m_shownText(designedText) {
    setEditable(false);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(14);
    addItems(installedFonts());
    // Adding items to an empty non-editable combo box selects the first one, so the selection is
    // cleared to start with none.
    setCurrentIndex(-1);
    // Without a selection the box shows the face in use, which is no hint
    // text: it reads like a selected name.
    QPalette shown = palette();
    shown.setColor(QPalette::PlaceholderText, shown.color(QPalette::Text));
    setPalette(shown);
    // Sets the placeholder and tooltip for the designed text before any selection exists.
    showSubstitute();
    // Connected last, so the items added and the selection cleared above raise no changed.
    connect(this, &QComboBox::currentIndexChanged, this, &FontPicker::onIndexChanged);
}

QString FontPicker::closestInstalledFamily(const QString &family) {
    const QByteArray name = family.toUtf8();
    // Builds a pattern for the family, Korean text and scalable faces, which fontconfig's
    // substitution and defaults complete before matching.
    const FcPatternPtr pattern(FcPatternCreate());
    if (!pattern) return family;
    FcPatternAddString(pattern.get(), FC_FAMILY,
                       reinterpret_cast<const FcChar8 *>(name.constData()));
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8 *>("ko"));
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8 *matched = nullptr;
    if (match && FcPatternGetString(match.get(), FC_FAMILY, 0, &matched) == FcResultMatch &&
        matched)
        return QString::fromUtf8(reinterpret_cast<const char *>(matched));
    return family;
}

QString FontPicker::usedFamily() const {
    // A selected or listed name is drawn as itself; only a name the list lacks is handed to
    // fontconfig.
    if (currentIndex() >= 0 || findText(m_shownText, Qt::MatchExactly) >= 0) return fontName();
    return closestInstalledFamily(m_shownText);
}

void FontPicker::showSubstitute() {
    const QString used = usedFamily();
    setPlaceholderText(used);
    setToolTip(
        used == m_shownText
            ? QString()
            : QStringLiteral("저장된 글꼴 \"%1\"이(가) 설치되어 있지 않아 \"%2\"(으)로 그립니다")
                  .arg(m_shownText, used));
}

QString FontPicker::fontName() const { return currentIndex() >= 0 ? currentText() : m_shownText; }

void FontPicker::setFontName(const QString &name) {
    const int index = findText(name, Qt::MatchExactly);
    // QComboBox raises nothing when the index stays the same, so changed is raised here; staying
    // at -1 also refreshes the substitute for the text kept, which fontName() still gives back.
    if (index == currentIndex()) {
        if (index < 0) showSubstitute();
        emit changed();
        return;
    }
    setCurrentIndex(index);  // onIndexChanged notifies
}

void FontPicker::onIndexChanged(int index) {
    if (index >= 0) {
        // Remembered so that a later unlisted setFontName, which clears the selection, still gives
        // back this name.
        m_shownText = itemText(index);
        setToolTip(QString());
    } else {
        showSubstitute();
    }
    emit changed();
}

// --- SizePicker -------------------------------------------------------------

SizePicker::SizePicker(QWidget *parent) : QComboBox(parent) {
    setEditable(false);
    connect(this, &QComboBox::currentIndexChanged, this, &SizePicker::changed);
}

// Nothing selected gives 0, as does an item text that toInt cannot read.
int SizePicker::selectedSize() const { return currentIndex() >= 0 ? currentText().toInt() : 0; }

void SizePicker::selectText(const QString &text) {
    const int index = findText(text, Qt::MatchExactly);
    // An unchanged index raises changed here, because currentIndexChanged will not fire.
    if (index == currentIndex()) {
        emit changed();
        return;
    }
    setCurrentIndex(index);  // currentIndexChanged notifies
}

// --- RadioGroup -------------------------------------------------------------

RadioGroup::RadioGroup(const QString &caption, const QStringList &items, int columns,
                       bool captionCheckBox, QWidget *parent)
    : QGroupBox(caption, parent), m_buttons(new QButtonGroup(this)) {
    setCheckable(captionCheckBox);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setVerticalSpacing(2);
    // Items fill the first column from the top, then the next.
    const int count = static_cast<int>(items.size());
    columns = std::max(columns, 1);
    // Items per column, rounded up: 4 items in 2 columns give 2, putting items 0 and 1 in column 0
    // and items 2 and 3 in column 1; 5 items in 2 columns give 3.
    const int perColumn = std::max((count + columns - 1) / columns, 1);
    for (int i = 0; i < count; ++i) {
        auto *button = new QRadioButton(items[i], this);
        // The button's id is its item index, which item and itemIndex rely on.
        m_buttons->addButton(button, i);
        layout->addWidget(button, i % perColumn, i / perColumn);
    }
    // idToggled fires for the button unchecked as well as the one checked; reporting only the
    // checked one raises itemIndexChanged once per change.
    connect(m_buttons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) emit itemIndexChanged(id);
    });
}

int RadioGroup::count() const { return static_cast<int>(m_buttons->buttons().size()); }

QRadioButton *RadioGroup::item(int index) const {
    return qobject_cast<QRadioButton *>(m_buttons->button(index));
}

int RadioGroup::itemIndex() const { return m_buttons->checkedId(); }

void RadioGroup::setItemIndex(int index) {
    if (count() == 0) return;
    // With 2 items, index 5 checks item 1 and -3 checks item 0; checking the item already checked
    // raises nothing.
    item(std::clamp(index, 0, count() - 1))->setChecked(true);
}

}  // namespace kadrello
