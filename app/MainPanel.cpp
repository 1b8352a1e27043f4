/*
 * Builds a fixed-height frame whose vertical layout takes, in order, the button row, the row of
 * three setting groups and the two save rows. The constructor creates that layout before the
 * builders, which each append to it. Spin boxes and line edits report through settingEdited even
 * when set from code, because valueChanged and textChanged also fire on setValue and setText.
 * Check boxes only raise clicked for the user, so their setters emit the matching signal
 * themselves. Two labels sit outside the layout and are placed by hand under the name box: the
 * name-problem hint and the next-run note. An event filter on the name box moves them whenever the
 * box moves or resizes.
 */
#include "app/MainPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <variant>

#include "jobs/ResultText.h"
#include "settings/JobSettings.h"
#include "settings/SettingsController.h"
#include "settings/ui/ConfigWidgets.h"

namespace kadrello {

namespace {

// Every panel button gets this fixed size, whatever its action's text.
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 24;

// NaN becomes 0 and other values are rounded half away from zero and then clamped to the int
// range. So 2.5 gives 3 and -1e20 gives INT_MIN, and the spin box then clamps to its own range.
int spinValue(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(std::round(v), double(INT_MIN), double(INT_MAX)));
}

// A spin edit over an integer setting: the range of the settings table, and
// the setting's default as the value it starts with.
QSpinBox *makeSpinEdit(const char *name, const SettingField &field, QWidget *parent) {
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(field.minimum, field.maximum);
    spin->setSingleStep(1);
    // The field's member must name an int32 member of JobSettings; std::get throws
    // bad_variant_access for any other kind. The starting value is that member of a default-built
    // JobSettings.
    spin->setValue(JobSettings{}.*std::get<std::int32_t JobSettings::*>(field.member));
    spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Its natural width at every window size; the room goes to the grid.
    spin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return spin;
}

QLabel *makeLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // A fixed width keeps labels at their text size, so the spare room goes to the stretch.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

// A group box with one row of controls.
QHBoxLayout *makeGroup(const char *name, const QString &caption, QWidget *parent,
                       QGroupBox **group) {
    *group = new QGroupBox(caption, parent);
    (*group)->setObjectName(QLatin1String(name));
    // The layout is installed on the group box, which owns it. The caller gets the box through the
    // out-parameter and adds controls to the returned line.
    auto *line = new QHBoxLayout(*group);
    line->setContentsMargins(4, 2, 4, 4);
    line->setSpacing(3);
    return line;
}

}  // namespace

MainPanel::MainPanel(const Actions &actions, QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("spAdvPanel1"));
    setAccessibleName(QStringLiteral("설정"));
    setFrameShape(QFrame::StyledPanel);
    // The panel starts at kFullHeight; setPanelHeight changes it later.
    setFixedHeight(kFullHeight);

    // The builders below cast layout() to QVBoxLayout, so this layout must exist before they run.
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 8, 10, 6);
    rows->setSpacing(6);
    buildButtonRow(actions);
    buildGroups();
    buildSaveRows();
    // The trailing stretch keeps the rows at the top when the panel is taller than they need.
    rows->addStretch(1);

    // valueChanged fires for code-set values too, so these setters need no emit of their own.
    for (QSpinBox *spin : {m_columnsSpin, m_rowsSpin, m_widthSpin, m_spacingSpin})
        connect(spin, &QSpinBox::valueChanged, this, &MainPanel::settingEdited);
    connect(m_backgroundButton, &ColorButton::colorChanged, this, &MainPanel::settingEdited);
    // clicked is used rather than toggled, so setChecked alone raises nothing; setCrbAuto emits by
    // hand.
    connect(m_autoApplyCheck, &QCheckBox::clicked, this, &MainPanel::settingEdited);
    // textChanged, unlike textEdited, also fires for setText, so setSdeSavePath and setEdtfilename
    // reach settingEdited.
    connect(m_savePathEdit, &QLineEdit::textChanged, this, &MainPanel::settingEdited);
    connect(m_fileNameEdit, &QLineEdit::textChanged, this, &MainPanel::settingEdited);
    // These two boxes get their own signals instead of settingEdited, and their setters emit them
    // by hand.
    connect(m_saveBesideVideoCheck, &QCheckBox::clicked, this, &MainPanel::saveBesideVideoClicked);
    connect(m_nameAfterVideoCheck, &QCheckBox::clicked, this, &MainPanel::nameAfterVideoClicked);
}

void MainPanel::buildButtonRow(const Actions &actions) {
    const auto makeButton = [this](const char *name, QAction *action) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        // The default action supplies the button's text and enabled state and is triggered by a
        // click.
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setFixedSize(kButtonWidth, kButtonHeight);
        // Tab focus only, so clicking a button leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::TabFocus);
        return button;
    };
    m_removeSelectedButton = makeButton("btnRemoveSel", actions.removeSelected);
    m_removeAllButton = makeButton("btnRemoveAll", actions.removeAll);
    m_resetButton = makeButton("btnReset", actions.reset);
    m_configButton = makeButton("btnConfig", actions.config);
    m_startStopButton = makeButton("btnFileSet", actions.startStop);
    m_autoApplyCheck = new QCheckBox(QStringLiteral("파일 추가시 자동 적용"), this);
    m_autoApplyCheck->setObjectName(QStringLiteral("crbAuto"));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_removeSelectedButton);
    buttons->addWidget(m_removeAllButton);
    buttons->addWidget(m_resetButton);
    buttons->addWidget(m_configButton);
    buttons->addSpacing(8);
    buttons->addWidget(m_autoApplyCheck);
    buttons->addStretch(1);
    // After the stretch, the start/stop button sits at the right end of the row.
    buttons->addWidget(m_startStopButton);
    // The cast holds because the constructor installed a QVBoxLayout before calling this.
    static_cast<QVBoxLayout *>(layout())->addLayout(buttons);
}

void MainPanel::buildGroups() {
    QGroupBox *countGroup = nullptr;
    QHBoxLayout *countLine =
        makeGroup("grpSnapshotCount", QStringLiteral("스냅샷 수"), this, &countGroup);
    // The spins are parented to the group box and take their range and first value from the
    // settings table entry for each name.
    m_columnsSpin = makeSpinEdit("seCol", settingField("col"), countGroup);
    m_rowsSpin = makeSpinEdit("seRow", settingField("row"), countGroup);
    countLine->addWidget(makeLabel(QStringLiteral("가로"), countGroup));
    countLine->addWidget(m_columnsSpin);
    countLine->addWidget(makeLabel(QStringLiteral("x"), countGroup));
    countLine->addWidget(makeLabel(QStringLiteral("세로"), countGroup));
    countLine->addWidget(m_rowsSpin);
    countLine->addStretch(1);

    QGroupBox *sizeGroup = nullptr;
    QHBoxLayout *sizeLine =
        makeGroup("grpSnapshotSize", QStringLiteral("스냅샷 크기"), this, &sizeGroup);
    m_widthSpin = makeSpinEdit("seWidth", settingField("width"), sizeGroup);
    m_spacingSpin = makeSpinEdit("seSpace", settingField("space"), sizeGroup);
    sizeLine->addWidget(makeLabel(QStringLiteral("가로"), sizeGroup));
    sizeLine->addWidget(m_widthSpin);
    sizeLine->addSpacing(3);
    sizeLine->addWidget(makeLabel(QStringLiteral("여백"), sizeGroup));
    sizeLine->addWidget(m_spacingSpin);
    sizeLine->addStretch(1);

    QGroupBox *colorGroup = nullptr;
    QHBoxLayout *colorLine = makeGroup("grpColor", QStringLiteral("색상 설정"), this, &colorGroup);
    m_backgroundButton = new ColorButton(QStringLiteral("스크린샷 배경 색상"), colorGroup);
    m_backgroundButton->setObjectName(QStringLiteral("cbBackGroundColor"));
    // The colour starts at the default background of a default-built JobSettings.
    m_backgroundButton->setColor(ToQColor(JobSettings{}.bgcolor));
    colorLine->addWidget(m_backgroundButton, 1);

    auto *groups = new QHBoxLayout;
    groups->setSpacing(6);
    // Equal stretch factors give the three groups equal shares of the width.
    groups->addWidget(countGroup, 1);
    groups->addWidget(sizeGroup, 1);
    groups->addWidget(colorGroup, 1);
    static_cast<QVBoxLayout *>(layout())->addLayout(groups);
}

void MainPanel::buildSaveRows() {
    m_saveBesideVideoCheck =
        new QCheckBox(QStringLiteral("스냅샷을 동영상과 동일한 폴더에 저장"), this);
    m_saveBesideVideoCheck->setObjectName(QStringLiteral("crbIsSaveSame"));
    m_nameAfterVideoCheck =
        new QCheckBox(QStringLiteral("스냅샷 파일명을 동영상 파일과 동일하게"), this);
    m_nameAfterVideoCheck->setObjectName(QStringLiteral("crbSSUserFileName"));

    m_savePathLabel = new QLabel(QStringLiteral("저장 경로"), this);
    m_savePathLabel->setObjectName(QStringLiteral("lbl1"));
    m_savePathEdit = new QLineEdit(this);
    m_savePathEdit->setObjectName(QStringLiteral("sdeSavePath"));
    // An empty folder is no folder of its own: the sheets go beside their videos.
    m_savePathEdit->setPlaceholderText(QStringLiteral("비우면 동영상과 같은 폴더"));
    QAction *browse = m_savePathEdit->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                                QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("sdeSavePathBrowse"));
    browse->setToolTip(QStringLiteral("저장 경로"));
    // The browse icon's click is forwarded as the browseForFolder signal; the panel opens no
    // dialog itself.
    connect(browse, &QAction::triggered, this, &MainPanel::browseForFolder);
    m_savePathLabel->setBuddy(m_savePathEdit);

    // The name box starts with the default file name.
    m_fileNameEdit = new QLineEdit(QString::fromStdString(JobSettings{}.FileName), this);
    m_fileNameEdit->setObjectName(QStringLiteral("edtfilename"));
    m_jpgLabel = new QLabel(QStringLiteral(".jpg"), this);
    m_jpgLabel->setObjectName(QStringLiteral("lbl2"));
    m_fileNameHint = new QLabel(this);
    m_fileNameHint->setObjectName(QStringLiteral("lblFileNameHint"));
    QPalette warning = m_fileNameHint->palette();
    // The hint's text is drawn in red through its palette. It stays hidden until
    // showFileNameProblem finds a problem.
    warning.setColor(QPalette::WindowText, QColor(0xC0, 0x20, 0x20));
    m_fileNameHint->setPalette(warning);
    m_fileNameHint->hide();
    // Out of the layout: it floats under the name box, which keeps its size
    // whether the hint shows or not.
    m_fileNameHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_nextRunNote = new QLabel(QStringLiteral("바꾼 설정은 다음 실행부터 적용됩니다"), this);
    m_nextRunNote->setObjectName(QStringLiteral("lblNextRun"));
    m_nextRunNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette note = m_nextRunNote->palette();
    note.setColor(QPalette::WindowText, QColor(0x20, 0x50, 0xA0));
    m_nextRunNote->setPalette(note);
    m_nextRunNote->hide();
    // The filter lets placeFileNameHint follow the name box whenever it moves or resizes.
    m_fileNameEdit->installEventFilter(this);
    // The hint and tooltip are rechecked on every change, whether it comes from typing or from
    // code.
    connect(m_fileNameEdit, &QLineEdit::textChanged, this, &MainPanel::showFileNameProblem);

    auto *save = new QGridLayout;
    save->setHorizontalSpacing(8);
    save->setVerticalSpacing(4);
    auto *pathLine = new QHBoxLayout;
    pathLine->setSpacing(4);
    pathLine->addWidget(m_savePathLabel);
    pathLine->addWidget(m_savePathEdit, 1);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(4);
    nameLine->addWidget(m_fileNameEdit, 1);
    nameLine->addWidget(m_jpgLabel);
    save->addWidget(m_saveBesideVideoCheck, 0, 0);
    save->addWidget(m_nameAfterVideoCheck, 0, 1);
    save->addLayout(pathLine, 1, 0);
    save->addLayout(nameLine, 1, 1);
    // Equal column stretch keeps the folder and the name halves the same width.
    save->setColumnStretch(0, 1);
    save->setColumnStretch(1, 1);
    static_cast<QVBoxLayout *>(layout())->addLayout(save);
    // Runs once here, so the hint and tooltip match the starting text before any edit.
    showFileNameProblem();
}

// The setting interface works in doubles, so the spin's int is widened on read and passed through
// spinValue on write.
double MainPanel::seColValue() const { return m_columnsSpin->value(); }
void MainPanel::setSeColValue(double v) { m_columnsSpin->setValue(spinValue(v)); }
double MainPanel::seRowValue() const { return m_rowsSpin->value(); }
void MainPanel::setSeRowValue(double v) { m_rowsSpin->setValue(spinValue(v)); }
double MainPanel::seWidthValue() const { return m_widthSpin->value(); }
void MainPanel::setSeWidthValue(double v) { m_widthSpin->setValue(spinValue(v)); }
double MainPanel::seSpaceValue() const { return m_spacingSpin->value(); }
void MainPanel::setSeSpaceValue(double v) { m_spacingSpin->setValue(spinValue(v)); }

TColor MainPanel::cbBackGroundColor() const { return FromQColor(m_backgroundButton->color()); }
void MainPanel::setCbBackGroundColor(TColor c) { m_backgroundButton->setColor(ToQColor(c)); }

// A check box set from code raises its click notification, changed or not.
bool MainPanel::crbAuto() const { return m_autoApplyCheck->isChecked(); }
void MainPanel::setCrbAuto(bool on) {
    m_autoApplyCheck->setChecked(on);
    emit settingEdited();
}
bool MainPanel::crbIsSaveSame() const { return m_saveBesideVideoCheck->isChecked(); }
void MainPanel::setCrbIsSaveSame(bool on) {
    m_saveBesideVideoCheck->setChecked(on);
    emit saveBesideVideoClicked();
}
bool MainPanel::crbSSUserFileName() const { return m_nameAfterVideoCheck->isChecked(); }
void MainPanel::setCrbSSUserFileName(bool on) {
    m_nameAfterVideoCheck->setChecked(on);
    emit nameAfterVideoClicked();
}

// toStdString gives UTF-8, and setSdeSavePath reads its argument back as UTF-8.
std::string MainPanel::sdeSavePath() const { return m_savePathEdit->text().toStdString(); }
void MainPanel::setSdeSavePath(const std::string &text) {
    m_savePathEdit->setText(QString::fromStdString(text));
}
std::string MainPanel::edtfilename() const { return m_fileNameEdit->text().toStdString(); }
void MainPanel::setEdtfilename(const std::string &text) {
    m_fileNameEdit->setText(QString::fromStdString(text));
}

// Empty when the name is acceptable, so callers test isEmpty.
QString MainPanel::fileNameProblem() const {
    return QString::fromStdString(
        kadrello::fileNameProblemText(kadrello::fileNameProblem(edtfilename())));
}

bool MainPanel::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_fileNameEdit &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeFileNameHint();
    // Only watches for geometry changes and never consumes the event, so the name box still
    // handles it.
    return QFrame::eventFilter(watched, event);
}

void MainPanel::placeFileNameHint() {
    const QRect box = m_fileNameEdit->geometry();
    const int height = m_fileNameHint->sizeHint().height();
    // Under the box, in the panel's bottom margin; over the box's lower edge
    // where the margin is lower than a line.
    const int top = std::min(box.bottom() + 1, this->height() - frameWidth() - height);
    // The hint runs from the box's left edge to 2 pixels inside the right frame.
    m_fileNameHint->setGeometry(box.left(), top, width() - box.left() - frameWidth() - 2, height);
    m_fileNameHint->raise();
    const int left = layout()->contentsMargins().left();
    // The note shares the hint's top, to the left of the name box, ending 4 pixels before it.
    m_nextRunNote->setGeometry(left, top, box.left() - left - 4, height);
    m_nextRunNote->raise();
}

void MainPanel::setNextRunNoteVisible(bool visible) {
    // The note is placed before it is shown, since its place depends on the name box's current
    // geometry.
    placeFileNameHint();
    m_nextRunNote->setVisible(visible);
}

void MainPanel::showFileNameProblem() {
    const QString problem = fileNameProblem();
    m_fileNameHint->setText(problem);
    placeFileNameHint();
    // A hidden name box also hides its hint, even when the text has a problem.
    m_fileNameHint->setVisible(!problem.isEmpty() && m_fileNameEdit->isVisibleTo(this));
    // With no problem, the tooltip explains that .jpg is added; otherwise it repeats the problem.
    m_fileNameEdit->setToolTip(
        problem.isEmpty() ? QStringLiteral("스냅샷 파일명 (확장자 .jpg 는 붙여 줍니다)") : problem);
}

void MainPanel::setSavePathVisible(bool visible) {
    // Only the two widgets are hidden; their layout row stays in place.
    m_savePathLabel->setVisible(visible);
    m_savePathEdit->setVisible(visible);
}
void MainPanel::setFileNameVisible(bool visible) {
    m_fileNameEdit->setVisible(visible);
    m_jpgLabel->setVisible(visible);
    // Rechecked so that the floating hint hides or shows together with the name box.
    showFileNameProblem();
}
void MainPanel::setPanelHeight(int pixels) { setFixedHeight(pixels); }

}  // namespace kadrello
