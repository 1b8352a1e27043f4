#pragma once
// The small controls of the settings dialog: roll-up section, colour button,
// font picker, size list and radio group.
//
// All of them notify alike for edits by the user and for values set from code,
// so that whatever listens (the dialog's previews) follows both.

#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include "settings/JobSettings.h"

class QButtonGroup;
class QMenu;
class QRadioButton;

namespace kadrello {

// TColor (red in the lowest byte) to QColor and back; the top byte is dropped.
QColor ToQColor(TColor color);
TColor FromQColor(const QColor &color);

// A section with a caption bar that opens and closes it. Open it is
// kOpenHeight pixels high and shows its content; closed only the caption bar
// (kClosedHeight) remains. rollUpChanged is raised only when the state really
// changes, whether by a click on the caption bar or by setRolledUp.
class RollUpGroupBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Tag READ tag WRITE setTag)
    Q_PROPERTY(bool rolledUp READ isRolledUp WRITE setRolledUp NOTIFY rollUpChanged)

public:
    static constexpr int kOpenHeight = 271;
    static constexpr int kClosedHeight = 27;

    explicit RollUpGroupBox(const QString &caption, QWidget *parent = nullptr);

    QString caption() const;
    // The clickable caption bar (object name "captionBar").
    QToolButton *captionBar() const { return m_bar; }
    // Parent for the section's controls; visible only while open.
    QWidget *content() const { return m_content; }

    bool isRolledUp() const { return m_rolledUp; }
    bool isOpen() const { return !m_rolledUp; }
    void setRolledUp(bool rolledUp);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

signals:
    void rollUpChanged();

private:
    void applyState();

    QToolButton *m_bar;
    QWidget *m_content;
    bool m_rolledUp = false;
    int m_tag = 0;
};

// A button that shows a colour and its caption, with a drop-down palette, an
// automatic entry (black) and an entry for more colours (QColorDialog).
// setColor raises colorChanged every time, also when the colour is the same.
class ColorButton : public QToolButton {
    Q_OBJECT

public:
    static constexpr TColor kAutomaticColor = clBlack;

    explicit ColorButton(const QString &caption, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The drop-down menu (palette, "자동", "다른 색상...").
    QMenu *paletteMenu() const { return m_menu; }

signals:
    void colorChanged(const QColor &color);

private:
    void updateSwatch();
    void chooseMoreColors();

    QMenu *m_menu;
    QColor m_color{Qt::black};
};

// Font picker: installed smoothly scalable fonts, symbol fonts left out,
// sorted by name; choice from the list only.
//
// A fresh picker has no selection and gives back its designed text. Asked to
// select a name it does not list, it ends up without selection and keeps
// giving back the text it had before (fontName()). Without a selection it
// shows, in the colour of normal text, the installed face that is drawn
// instead of that name (usedFamily()), and its tooltip says so. changed is
// raised on every selection by the user and on every setFontName, also when
// nothing changes.
class FontPicker : public QComboBox {
    Q_OBJECT

public:
    FontPicker(const QString &designedText, QWidget *parent = nullptr);

    // The families the pickers offer, in their order.
    static QStringList installedFonts();

    // The selected name, or the text shown before when nothing is selected.
    QString fontName() const;
    void setFontName(const QString &name);
    // The family drawn for fontName(): itself when installed, otherwise the
    // face fontconfig puts in its place for Korean text.
    QString usedFamily() const;
    // The installed face fontconfig gives for `family` and Korean text; the
    // name itself when fontconfig gives nothing.
    static QString closestInstalledFamily(const QString &family);

signals:
    void changed();

private:
    void onIndexChanged(int index);
    void showSubstitute();

    QString m_shownText;
};

// Size list: the items are added by the owner; choice from the list only.
// selectText selects the item with that exact text or, when there is none,
// leaves the list without selection. changed is raised on every selection by
// the user and on every selectText, also when nothing changes.
class SizePicker : public QComboBox {
    Q_OBJECT

public:
    explicit SizePicker(QWidget *parent = nullptr);

    // The selected size, 0 when nothing is selected.
    int selectedSize() const;
    void selectText(const QString &text);

signals:
    void changed();
};

// A captioned group of radio buttons laid out in columns, optionally with a
// check box in its caption (QGroupBox's checkable caption). An item index set
// from code is clamped into the range of the items.
class RadioGroup : public QGroupBox {
    Q_OBJECT

public:
    RadioGroup(const QString &caption, const QStringList &items, int columns, bool captionCheckBox,
               QWidget *parent = nullptr);

    int count() const;
    QRadioButton *item(int index) const;
    // The checked item, -1 when none is.
    int itemIndex() const;
    void setItemIndex(int index);

signals:
    void itemIndexChanged(int index);

private:
    QButtonGroup *m_buttons;
};

}  // namespace kadrello
