/*
 * Builds the settings dialog and moves a JobSettings into and out of its controls. The constructor
 * stacks three RollUpGroupBox sections, fills each with its controls and connects the handlers. It
 * then calls the handlers once so that the previews match the designed values, and
 * ChangeRollUpState keeps at most one section open. copyIn sets every control through setters that
 * notify, so the previews follow, and copyBack reads the same fields back. ExecuteConfigDialog
 * runs copyIn and the modal dialog, and runs copyBack only when the dialog is accepted.
 */
#include "settings/ui/TfrmConfig.h"

#include <array>
#include <utility>
#include <variant>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "base/FontFiles.h"
#include "settings/Convert.h"
#include "settings/ui/ConfigWidgets.h"

namespace kadrello {

namespace {

// Client area in pixels; the dialog is fixed at this size.
constexpr int kClientWidth = 498;
constexpr int kClientHeight = 386;
// The two buttons' size, and their margin from the dialog's bottom and right edges.
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonMargin = 8;
// Size of the time-stamp preview, also used as the minimum height of the information sample.
constexpr int kPreviewWidth = 150;
constexpr int kPreviewHeight = 46;

const QString kPreviewText = QStringLiteral("10:00:00");
const QString kDesignedFont = QStringLiteral("굴림체");

// Both previews start in the designed face at kDesignedPreviewPointSize.
QFont designedPreviewFont() { return QFont(kDesignedFont, TfrmConfig::kDesignedPreviewPointSize); }

void setTextColor(QWidget *widget, const QColor &color) {
    QPalette palette = widget->palette();
    // WindowText is the role a QLabel draws its text with.
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

void setBackgroundColor(QWidget *widget, const QColor &color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // Without auto-fill, the Window colour set above is not painted for a child widget such as a
    // QLabel.
    widget->setAutoFillBackground(true);
}

// A size of 0 (nothing selected) shows the designed size: QFont has no
// "default height" as a point size of 0.
void setPointSize(QWidget *widget, int size) {
    QFont font = widget->font();
    font.setPointSize(size > 0 ? size : TfrmConfig::kDesignedPreviewPointSize);
    widget->setFont(font);
}

void setFamily(QWidget *widget, const QString &family) {
    QFont font = widget->font();
    font.setFamily(family);
    widget->setFont(font);
}

QLabel *makeLabel(const QString &name, const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

ColorButton *makeColorButton(const QString &name, const QString &caption, TColor designed,
                             QWidget *parent) {
    auto *button = new ColorButton(caption, parent);
    button->setObjectName(name);
    // setColor raises colorChanged, but nothing is connected yet while the dialog builds its
    // buttons.
    button->setColor(ToQColor(designed));
    return button;
}

// The family of the face the engine draws the time stamps with: that of the
// file it takes for kTimeStampFontFile (the file's own name where the font
// configuration does not list it; kTimeStampFontFile where there is none).
QString drawnTimeStampFace() {
    const std::string file = drawnFontFile(kTimeStampFontFile);
    if (file.empty()) return QString::fromUtf8(kTimeStampFontFile);
    const std::string family = fontFileFamily(file);
    return QString::fromStdString(family.empty() ? file : family);
}

std::int32_t roundedValue(const QDoubleSpinBox *spin) {
    // Spin boxes hold doubles even with zero decimals; RoundHalfUp turns the value into the stored
    // integer.
    return static_cast<std::int32_t>(RoundHalfUp(spin->value()));
}

}  // namespace

TfrmConfig::TfrmConfig(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmConfig"));
    setWindowTitle(QStringLiteral("설정"));
    // CustomizeWindowHint with WindowTitleHint alone gives a title bar without the default window
    // buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    // The sections stack from the top; below them is free space, so the
    // buttons keep their place whichever section is open.
    auto *sections = new QWidget(this);
    sections->setObjectName(QStringLiteral("sections"));
    // Tall enough for one open and two closed sections: 271 + 2 × 27 = 325, which ends above the
    // buttons' top at 386 - 8 - 25 = 353.
    sections->setGeometry(0, 0, kClientWidth,
                          RollUpGroupBox::kOpenHeight + 2 * RollUpGroupBox::kClosedHeight);
    auto *stack = new QVBoxLayout(sections);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Should two sections ever be open at once, the container grows (the
    // dialog clips it) rather than squeezing them over each other.
    stack->setSizeConstraint(QLayout::SetMinimumSize);

    // Each entry pairs the member that will hold a section with its caption; the order here is the
    // stacking order.
    const std::array<std::pair<RollUpGroupBox **, const char *>, 3> rollUps = {{
        {&m_timeStampSection, "스냅샷 시간"},
        {&m_addInfoSection, "상세 정보"},
        {&m_advancedSection, "고급 설정"},
    }};
    int tag = 0;
    for (const auto &[member, caption] : rollUps) {
        auto *box = new RollUpGroupBox(QString::fromUtf8(caption), sections);
        // Tags 0, 1 and 2 follow the stacking order and select the case in ChangeRollUpState;
        // object names run from tgb1 to tgb3.
        box->setObjectName(QStringLiteral("tgb%1").arg(tag + 1));
        box->setTag(tag++);
        stack->addWidget(box);
        *member = box;
    }
    // The stretch takes the free space below the sections, so a closed section does not spread the
    // others apart.
    stack->addStretch(1);
    // Rolled up before connectHandlers, so ChangeRollUpState does not run; only the time-stamp
    // section starts open.
    m_addInfoSection->setRolledUp(true);
    m_advancedSection->setRolledUp(true);

    // The sections must exist before their builders run, as each builder fills a section's content
    // widget.
    buildTimeStampSection();
    buildAddInfoSection();
    buildAdvancedSection();

    m_okButton = new QPushButton(QStringLiteral("확인"), this);
    m_okButton->setObjectName(QStringLiteral("btnOK"));
    m_cancelButton = new QPushButton(QStringLiteral("취소"), this);
    m_cancelButton->setObjectName(QStringLiteral("btnCancel"));
    const int buttonTop = kClientHeight - kButtonMargin - kButtonHeight;
    // Cancel sits at the right edge, its left side at 498 - 8 - 75 = 415; OK sits 6 pixels to its
    // left, at 334.
    const int cancelLeft = kClientWidth - kButtonMargin - kButtonWidth;
    m_cancelButton->setGeometry(cancelLeft, buttonTop, kButtonWidth, kButtonHeight);
    m_okButton->setGeometry(cancelLeft - 6 - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
    // Enter accepts the dialog.
    m_okButton->setDefault(true);

    // Connected before the handlers are called below and before FormCreate, so the size selections
    // FormCreate makes reach the previews through changed.
    connectHandlers();
    // The designed previews match the designed controls.
    cbTimeStampTextChangeColor();
    cbTimeStampShadowChangeColor();
    cbAddInfoTextChangeColor();
    cbAddInfoBGChangeColor();
    // Sets the shadow colour button's enabled state and the shadow's visibility from the ticked
    // box.
    crbShadowClick();
    sfcbTimeStampChange();
    // Fills both size lists and selects the default sizes; their changed signals set the previews'
    // point sizes.
    FormCreate();
}

void TfrmConfig::buildTimeStampSection() {
    auto *sectionLayout = new QVBoxLayout(m_timeStampSection->content());
    sectionLayout->setContentsMargins(8, 4, 8, 6);

    m_showTimeStampGroup =
        new QGroupBox(QStringLiteral("스크린샷에 시간 표시"), m_timeStampSection->content());
    m_showTimeStampGroup->setObjectName(QStringLiteral("tgbTSShow"));
    m_showTimeStampGroup->setCheckable(true);
    // Ticked at first; copyIn sets it from TSPosition.
    m_showTimeStampGroup->setChecked(true);
    sectionLayout->addWidget(m_showTimeStampGroup);

    // The controls sit on one inner widget: clearing the caption box disables
    // it and with it every control, while each control keeps its own enabled
    // state (crbShadowClick's) for when the box is ticked again.
    auto *groupLayout = new QVBoxLayout(m_showTimeStampGroup);
    groupLayout->setContentsMargins(6, 2, 6, 4);
    auto *controls = new QWidget(m_showTimeStampGroup);
    controls->setObjectName(QStringLiteral("tsControls"));
    groupLayout->addWidget(controls);

    m_timeStampColorButton = makeColorButton(QStringLiteral("cbTimeStampText"),
                                             QStringLiteral("글자 색상"), clWhite, controls);
    m_shadowCheck = new QCheckBox(QStringLiteral("그림자 표시"), controls);
    m_shadowCheck->setObjectName(QStringLiteral("crbShadow"));
    // The shadow starts shown, so its colour button starts enabled once crbShadowClick runs.
    m_shadowCheck->setChecked(true);
    m_shadowColorButton = makeColorButton(QStringLiteral("cbTimeStampShadow"),
                                          QStringLiteral("그림자 색상"), clGray, controls);
    // Shown, not chosen: the engine's export takes no face for the time
    // stamps, and a picker would change the preview alone.
    m_timeStampFontShown = new QLineEdit(drawnTimeStampFace(), controls);
    m_timeStampFontShown->setObjectName(QStringLiteral("sfcbTimeStamp"));
    m_timeStampFontShown->setReadOnly(true);
    m_timeStampFontShown->setFocusPolicy(Qt::NoFocus);
    m_timeStampFontShown->setToolTip(
        QStringLiteral("시간 표시는 스크린샷 엔진이 정해 둔 이 글꼴로 그려지며 바꿀 수 "
                       "없습니다 (%1, 설치되어 있지 않으면 가장 가까운 한글 글꼴)")
            .arg(QString::fromUtf8(kTimeStampFontFile)));
    // No control edits this name: it is kept from the defaults or from copyIn, and copyBack writes
    // it back unchanged.
    m_storedTimeStampFont = JobSettings{}.TSfontname;
    m_timeStampSizeList = new SizePicker(controls);
    m_timeStampSizeList->setObjectName(QStringLiteral("sfscbTimeStamp"));
    // Two columns of two: items 0 and 1 fill the first column and items 2 and 3 the second, since
    // RadioGroup fills its columns from the top.
    m_timeStampCornerGroup =
        new RadioGroup(QStringLiteral("시간 위치"),
                       {QStringLiteral("좌측 상단"), QStringLiteral("좌측 하단"),
                        QStringLiteral("우측 상단"), QStringLiteral("우측 하단")},
                       2, false, controls);
    m_timeStampCornerGroup->setObjectName(QStringLiteral("srgTimeStampPosition"));
    // Item 3, the last one, is also the corner copyIn falls back to.
    m_timeStampCornerGroup->setItemIndex(3);

    m_timeStampPreview = new QFrame(controls);
    m_timeStampPreview->setObjectName(QStringLiteral("pnlPreview"));
    m_timeStampPreview->setFixedSize(kPreviewWidth, kPreviewHeight);
    m_previewShadowLabel = new QLabel(kPreviewText, m_timeStampPreview);
    m_previewShadowLabel->setObjectName(QStringLiteral("lblShadow"));
    // The shadow label lies one pixel to the right of and below the text label, so its copy of the
    // text shows as a shadow.
    m_previewShadowLabel->setGeometry(1, 1, kPreviewWidth, kPreviewHeight);
    m_previewShadowLabel->setAlignment(Qt::AlignCenter);
    m_previewShadowLabel->setFont(designedPreviewFont());
    // The shadow label paints the white background of the whole preview, while the text label on
    // top stays transparent.
    setBackgroundColor(m_previewShadowLabel, Qt::white);
    m_previewTextLabel = new QLabel(kPreviewText, m_timeStampPreview);
    m_previewTextLabel->setObjectName(QStringLiteral("lblNormal"));
    m_previewTextLabel->setGeometry(0, 0, kPreviewWidth, kPreviewHeight);
    m_previewTextLabel->setAlignment(Qt::AlignCenter);
    m_previewTextLabel->setFont(designedPreviewFont());
    m_previewTextLabel->setAutoFillBackground(false);
    // Raised so that the text label is drawn above the shadow label created before it.
    m_previewTextLabel->raise();

    auto *grid = new QGridLayout(controls);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->addWidget(m_timeStampColorButton, 0, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(m_shadowCheck, 1, 0);
    grid->addWidget(m_shadowColorButton, 1, 1, Qt::AlignLeft);
    grid->addWidget(makeLabel(QStringLiteral("lblTimeStampFont"), QStringLiteral("글꼴"), controls),
                    2, 0);
    grid->addWidget(m_timeStampFontShown, 2, 1);
    grid->addWidget(
        makeLabel(QStringLiteral("lblTimeStampSize"), QStringLiteral("글자 크기"), controls), 3, 0);
    grid->addWidget(m_timeStampSizeList, 3, 1, Qt::AlignLeft);
    // The corner group spans rows 0 and 1 of the third column, with the preview's caption and the
    // preview below it.
    grid->addWidget(m_timeStampCornerGroup, 0, 2, 2, 1);
    grid->addWidget(makeLabel(QStringLiteral("lblPreview"), QStringLiteral("시간 예제"), controls),
                    2, 2, Qt::AlignBottom | Qt::AlignLeft);
    grid->addWidget(m_timeStampPreview, 3, 2, 2, 1, Qt::AlignTop | Qt::AlignLeft);
    // The empty row 5 and column 1 take the spare space, keeping the controls at the top left.
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);
}

void TfrmConfig::buildAddInfoSection() {
    auto *sectionLayout = new QVBoxLayout(m_addInfoSection->content());
    sectionLayout->setContentsMargins(8, 4, 8, 6);

    m_addInfoGroup = new QGroupBox(QStringLiteral("상세 정보 추가"), m_addInfoSection->content());
    m_addInfoGroup->setObjectName(QStringLiteral("tgbAddInfo"));
    m_addInfoGroup->setCheckable(true);
    // copyIn sets this from AIShow; while unticked, the group disables the controls inside it.
    m_addInfoGroup->setChecked(true);
    sectionLayout->addWidget(m_addInfoGroup);

    m_infoTextColorButton = makeColorButton(QStringLiteral("cbAddInfoText"),
                                            QStringLiteral("글자 색상"), clBlack, m_addInfoGroup);
    m_infoBackgroundButton = makeColorButton(QStringLiteral("cbAddInfoBG"),
                                             QStringLiteral("배경 색상"), clWhite, m_addInfoGroup);
    // A live sample of the band: its colours, font and size as the controls
    // set them.
    m_infoPreview = new QLabel(QStringLiteral("상세 정보"), m_addInfoGroup);
    m_infoPreview->setObjectName(QStringLiteral("pnlAddInfo"));
    m_infoPreview->setAlignment(Qt::AlignCenter);
    m_infoPreview->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_infoPreview->setLineWidth(1);
    m_infoPreview->setFont(designedPreviewFont());
    m_infoPreview->setMinimumHeight(kPreviewHeight);
    // Starts with the designed face as its text and no selection; copyIn then asks it for the
    // stored name.
    m_infoFontPicker = new FontPicker(kDesignedFont, m_addInfoGroup);
    m_infoFontPicker->setObjectName(QStringLiteral("sfcbAddInfo"));
    m_infoSizeList = new SizePicker(m_addInfoGroup);
    m_infoSizeList->setObjectName(QStringLiteral("sfscbAddInfoSize"));

    const QStringList detailItems = {QStringLiteral("간단하게"), QStringLiteral("상세하게")};
    const std::array<std::pair<RadioGroup **, const char *>, 3> groups = {{
        {&m_generalInfoGroup, "일반정보 표시"},
        {&m_videoInfoGroup, "비디오 정보 표시"},
        {&m_audioInfoGroup, "오디오 정보 표시"},
    }};
    // Object names in the same order as groups, matched to them by index.
    const std::array<const char *, 3> names = {"srgShowGI", "srgShowVI", "srgShowAI"};

    // Two columns: colours, font, size and the sample on the left, the three
    // sections of the band on the right, each at its own height.
    auto *columns = new QHBoxLayout(m_addInfoGroup);
    auto *grid = new QGridLayout;
    grid->addWidget(m_infoTextColorButton, 0, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(m_infoBackgroundButton, 1, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(
        makeLabel(QStringLiteral("lblAddInfoFont"), QStringLiteral("글꼴"), m_addInfoGroup), 2, 0);
    grid->addWidget(m_infoFontPicker, 2, 1);
    grid->addWidget(
        makeLabel(QStringLiteral("lblAddInfoSize"), QStringLiteral("글자 크기"), m_addInfoGroup), 3,
        0);
    grid->addWidget(m_infoSizeList, 3, 1, Qt::AlignLeft);
    grid->addWidget(m_infoPreview, 4, 0, 1, 2);
    grid->setRowStretch(5, 1);
    auto *sectionsColumn = new QVBoxLayout;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // Each group has a check box in its caption; two items in two columns put them side by
        // side.
        auto *group = new RadioGroup(QString::fromUtf8(groups[i].second), detailItems, 2, true,
                                     m_addInfoGroup);
        group->setObjectName(QString::fromLatin1(names[i]));
        // Ticked, with item 1 picked, as designed; copyIn overwrites both from the stored values.
        group->setChecked(true);
        group->setItemIndex(1);
        sectionsColumn->addWidget(group);
        *groups[i].first = group;
    }
    sectionsColumn->addStretch(1);
    // Stretch 1 gives the left column the spare width, so the groups keep their natural width.
    columns->addLayout(grid, 1);
    columns->addLayout(sectionsColumn);
}

void TfrmConfig::buildAdvancedSection() {
    // One spin edit: the member to set, its object name, the table entry giving its range and
    // default, and its label's name and text.
    struct SpinEdit {
        QDoubleSpinBox **member;
        const char *name;
        const SettingField &field;
        const char *labelName;
        const char *label;
    };
    const std::array<SpinEdit, 6> spins = {{
        {&m_skipBlankSpin, "seSkipBlank", settingField("SkipBlank"), "lblSkipBlank",
         "% 이상 공백인 프레임은 건너뜀"},
        {&m_skipBeginSpin, "seBegin", settingField("SkipBegin"), "lblBegin",
         "초 만큼 시작부분  건너뛰기"},
        {&m_skipEndSpin, "seEnd", settingField("SkipEnd"), "lblEnd", "초 만큼 끝부분  건너뛰기"},
        {&m_minHeightSpin, "seMinHeight", settingField("MinHeight"), "lblMinHeight",
         "최소 유지되는 스냅샷 높이(가로가 0 인경우)"},
        {&m_jpegQualitySpin, "seJpegQuality", settingField("JpegQuality"), "lblJpegQuality",
         "Jpeg 품질"},
        {&m_shotIntervalSpin, "sebetween", settingField("SSBetween"), "lblbetween",
         "초 마다 스크린샷 생성(세로 갯수가 0 인경우)"},
    }};
    // Source of each spin's initial value and of the fast-mode box's state.
    const JobSettings defaults;

    auto *grid = new QGridLayout(m_advancedSection->content());
    grid->setContentsMargins(8, 4, 8, 6);
    int row = 0;
    for (const SpinEdit &edit : spins) {
        auto *spin = new QDoubleSpinBox(m_advancedSection->content());
        spin->setObjectName(QString::fromLatin1(edit.name));
        // No decimals and whole steps make the double spin box act as an integer field.
        spin->setDecimals(0);
        spin->setSingleStep(1);
        // The range comes from the table entry, the same range readSettings clamps stored values
        // into.
        spin->setRange(edit.field.minimum, edit.field.maximum);
        // Every listed field must hold an int32_t member; for any other type, std::get throws
        // std::bad_variant_access.
        spin->setValue(defaults.*std::get<std::int32_t JobSettings::*>(edit.field.member));
        auto *label = makeLabel(QString::fromLatin1(edit.labelName), QString::fromUtf8(edit.label),
                                m_advancedSection->content());
        spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        spin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The buddy passes the label's focus to its spin edit.
        label->setBuddy(spin);
        grid->addWidget(spin, row, 0);
        grid->addWidget(label, row, 1);
        ++row;
        *edit.member = spin;
    }
    m_fastModeCheck = new QCheckBox(QStringLiteral("빠른 모드 (칸마다 가장 가까운 키 프레임)"),
                                    m_advancedSection->content());
    m_fastModeCheck->setObjectName(QStringLiteral("crbFastMode"));
    m_fastModeCheck->setChecked(defaults.FastMode);
    grid->addWidget(m_fastModeCheck, row, 0, 1, 2);
    ++row;
    grid->setColumnStretch(1, 1);
    // The row after the last control takes the spare height, keeping the rows at the top.
    grid->setRowStretch(row, 1);
}

void TfrmConfig::connectHandlers() {
    // Each section reports both opening and closing; the lambda passes the sender along so that
    // ChangeRollUpState can tell the sections apart by tag.
    for (RollUpGroupBox *box : {m_timeStampSection, m_addInfoSection, m_advancedSection})
        connect(box, &RollUpGroupBox::rollUpChanged, this, [this, box] { ChangeRollUpState(box); });

    // toggled also fires for a change made from code, which setShadowTicked relies on.
    connect(m_shadowCheck, &QCheckBox::toggled, this, &TfrmConfig::crbShadowClick);
    connect(m_timeStampColorButton, &ColorButton::colorChanged, this,
            &TfrmConfig::cbTimeStampTextChangeColor);
    connect(m_shadowColorButton, &ColorButton::colorChanged, this,
            &TfrmConfig::cbTimeStampShadowChangeColor);
    connect(m_timeStampSizeList, &SizePicker::changed, this, &TfrmConfig::sfscbTimeStampChange);
    connect(m_infoTextColorButton, &ColorButton::colorChanged, this,
            &TfrmConfig::cbAddInfoTextChangeColor);
    connect(m_infoBackgroundButton, &ColorButton::colorChanged, this,
            &TfrmConfig::cbAddInfoBGChangeColor);
    connect(m_infoSizeList, &SizePicker::changed, this, &TfrmConfig::sfscbAddInfoSizeChange);
    connect(m_infoFontPicker, &FontPicker::changed, this, &TfrmConfig::sfcbAddInfoChange);

    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmConfig::FormCreate() {
    // Cleared before any section could report a change through ChangeRollUpState.
    RollUpBusy = false;
    const JobSettings defaults;
    const SettingField &timeStampSize = settingField("TSfontsize");
    const SettingField &addInfoSize = settingField("AIfontsize");
    // One item per whole size from the entry's minimum to its maximum, inclusive: a range of 8 to
    // 12 would give "8" through "12".
    for (int size = timeStampSize.minimum; size <= timeStampSize.maximum; ++size)
        m_timeStampSizeList->addItem(QString::number(size));
    for (int size = addInfoSize.minimum; size <= addInfoSize.maximum; ++size)
        m_infoSizeList->addItem(QString::number(size));
    // A default outside the list leaves no selection, and selectedSize then gives 0.
    m_timeStampSizeList->selectText(QString::number(defaults.TSfontsize));
    m_infoSizeList->selectText(QString::number(defaults.AIfontsize));
}

void TfrmConfig::ChangeRollUpState(RollUpGroupBox *sender) {
    // Without this guard, rolling up another section would re-enter with that section as sender:
    // opening tgb2 (tag 1) rolls up tgb1, whose call would roll tgb2 up again and close the
    // section just opened.
    if (RollUpBusy) return;
    RollUpBusy = true;
    // The other two are rolled up whatever the sender's own state, so opening one closes the rest
    // and closing one leaves all closed; setRolledUp on a section already closed does nothing.
    switch (sender->tag()) {
    case 0:
        m_addInfoSection->setRolledUp(true);
        m_advancedSection->setRolledUp(true);
        break;
    case 1:
        m_timeStampSection->setRolledUp(true);
        m_advancedSection->setRolledUp(true);
        break;
    case 2:
        m_timeStampSection->setRolledUp(true);
        m_addInfoSection->setRolledUp(true);
        break;
    default: break;
    }
    RollUpBusy = false;
}

void TfrmConfig::crbShadowClick() {
    const bool ticked = m_shadowCheck->isChecked();
    // The shadow colour matters only while the shadow is shown.
    m_shadowColorButton->setEnabled(ticked);
    m_previewShadowLabel->setVisible(ticked);
}

void TfrmConfig::setShadowTicked(bool ticked) {
    if (m_shadowCheck->isChecked() == ticked)
        crbShadowClick();
    else
        m_shadowCheck->setChecked(ticked);  // toggled runs crbShadowClick
}

void TfrmConfig::cbTimeStampTextChangeColor() {
    setTextColor(m_previewTextLabel, m_timeStampColorButton->color());
}

void TfrmConfig::cbTimeStampShadowChangeColor() {
    setTextColor(m_previewShadowLabel, m_shadowColorButton->color());
}

// An empty list gives 0, which setPointSize shows as the designed size.
void TfrmConfig::sfscbTimeStampChange() {
    const int size = m_timeStampSizeList->selectedSize();
    setPointSize(m_previewTextLabel, size);
    setPointSize(m_previewShadowLabel, size);
}

// The preview shows the face the stamps are drawn with.
void TfrmConfig::sfcbTimeStampChange() {
    const QString family = m_timeStampFontShown->text();
    setFamily(m_previewTextLabel, family);
    setFamily(m_previewShadowLabel, family);
}

void TfrmConfig::cbAddInfoTextChangeColor() {
    setTextColor(m_infoPreview, m_infoTextColorButton->color());
}

void TfrmConfig::cbAddInfoBGChangeColor() {
    setBackgroundColor(m_infoPreview, m_infoBackgroundButton->color());
}

void TfrmConfig::sfscbAddInfoSizeChange() {
    setPointSize(m_infoPreview, m_infoSizeList->selectedSize());
}

// The sample asks for fontName(), which gives back the text the picker keeps even when the list
// lacks that name.
void TfrmConfig::sfcbAddInfoChange() { setFamily(m_infoPreview, m_infoFontPicker->fontName()); }

void TfrmConfig::copyIn(const JobSettings &settings) {
    // Every setter notifies as a user's edit would, so the previews follow the
    // values as they arrive; spin edits clamp what lies outside their range.
    m_showTimeStampGroup->setChecked(settings.TSPosition > 0);
    // setValue clamps: a stored 150 in a range of 0 to 100 shows as 100, and copyBack would then
    // write 100.
    m_skipBlankSpin->setValue(settings.SkipBlank);
    m_skipBeginSpin->setValue(settings.SkipBegin);
    m_skipEndSpin->setValue(settings.SkipEnd);
    m_minHeightSpin->setValue(settings.MinHeight);
    m_jpegQualitySpin->setValue(settings.JpegQuality);
    m_fastModeCheck->setChecked(settings.FastMode);
    m_addInfoGroup->setChecked(settings.AIShow);
    m_infoTextColorButton->setColor(ToQColor(settings.AIColor));
    m_infoBackgroundButton->setColor(ToQColor(settings.AIbgcolor));
    // A name the list lacks leaves the picker on the text it held before, here the designed face,
    // and copyBack writes that text.
    m_infoFontPicker->setFontName(QString::fromStdString(settings.AIfontname));
    m_shotIntervalSpin->setValue(settings.SSBetween);
    m_timeStampColorButton->setColor(ToQColor(settings.TSColor));
    m_shadowColorButton->setColor(ToQColor(settings.TSShadowColor));
    // Runs crbShadowClick even when the box keeps its state, so the shadow
    // colour button and the preview's shadow match the value.
    setShadowTicked(settings.TSshadow);
    // Kept only for copyBack; the read-only face field goes on showing the face the engine draws.
    m_storedTimeStampFont = settings.TSfontname;
    // A size the list does not hold leaves it without a selection.
    m_infoSizeList->selectText(QString::number(settings.AIfontsize));
    m_timeStampSizeList->selectText(QString::number(settings.TSfontsize));

    // A section's value codes its group: below 1 the caption box is cleared
    // and the item left as it is, 1 and above tick it and pick item value - 1
    // (clamped to "상세하게").
    const std::array<std::pair<RadioGroup *, std::int32_t>, 3> groups = {{
        {m_generalInfoGroup, settings.AIGeneralInfo},
        {m_videoInfoGroup, settings.AIvideoInfo},
        {m_audioInfoGroup, settings.AIAudioInfo},
    }};
    // A value of 2 ticks the group and picks item 1; 5 also picks item 1 after clamping; 0 clears
    // the box and keeps the item shown before.
    for (const auto &[group, value] : groups) {
        if (value < 1) {
            group->setChecked(false);
        } else {
            group->setChecked(true);
            group->setItemIndex(value - 1);
        }
    }
    // Without a time stamp the corner stays at bottom right, ready for when
    // the box is ticked again.
    m_timeStampCornerGroup->setItemIndex(settings.TSPosition >= 1 ? settings.TSPosition - 1 : 3);
}

void TfrmConfig::copyBack(JobSettings &settings) const {
    // Every field copyIn sets is written back; TSfontname comes from the kept name rather than a
    // control.
    settings.SkipBlank = roundedValue(m_skipBlankSpin);
    settings.SkipBegin = roundedValue(m_skipBeginSpin);
    settings.SkipEnd = roundedValue(m_skipEndSpin);
    settings.MinHeight = roundedValue(m_minHeightSpin);
    settings.JpegQuality = roundedValue(m_jpegQualitySpin);
    settings.FastMode = m_fastModeCheck->isChecked();
    settings.AIShow = m_addInfoGroup->isChecked();
    settings.AIColor = FromQColor(m_infoTextColorButton->color());
    settings.AIbgcolor = FromQColor(m_infoBackgroundButton->color());
    settings.AIfontname = m_infoFontPicker->fontName().toStdString();
    settings.SSBetween = roundedValue(m_shotIntervalSpin);
    settings.TSColor = FromQColor(m_timeStampColorButton->color());
    settings.TSShadowColor = FromQColor(m_shadowColorButton->color());
    settings.TSshadow = m_shadowCheck->isChecked();
    settings.TSfontname = m_storedTimeStampFont;
    // A list with no selection writes size 0.
    settings.AIfontsize = m_infoSizeList->selectedSize();
    settings.TSfontsize = m_timeStampSizeList->selectedSize();
    // Reverses copyIn's coding: an unticked group gives 0 and a ticked group with item 1 gives 2;
    // a ticked group with no item checked gives -1 + 1 = 0.
    const auto coded = [](const RadioGroup *group) {
        return group->isChecked() ? group->itemIndex() + 1 : 0;
    };
    settings.AIGeneralInfo = coded(m_generalInfoGroup);
    settings.AIvideoInfo = coded(m_videoInfoGroup);
    settings.AIAudioInfo = coded(m_audioInfoGroup);
    // The corner uses the same coding: bottom right (item 3) gives 4, and an unticked show box
    // gives 0 whatever corner is picked.
    settings.TSPosition =
        m_showTimeStampGroup->isChecked() ? m_timeStampCornerGroup->itemIndex() + 1 : 0;
}

bool ExecuteConfigDialog(QWidget *owner, JobSettings &settings) {
    // Parented to the owner, so deleting the owner also deletes the dialog; the QPointer becomes
    // null when that happens.
    QPointer<TfrmConfig> dialog = new TfrmConfig(owner);
    dialog->copyIn(settings);
    // Centred on the owner's screen, or on the primary screen when there is no owner; without any
    // screen, the dialog keeps the position Qt chooses.
    if (QScreen *screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());

    const int result = dialog->exec();
    if (dialog.isNull()) return false;  // the owner went away while the dialog was open
    const bool accepted = result == QDialog::Accepted;
    // Settings change only on acceptance; a rejected dialog leaves them as they came in.
    if (accepted) dialog->copyBack(settings);
    // Deleted here rather than left to the owner, so each call frees its own dialog before
    // returning.
    delete dialog.data();
    return accepted;
}

}  // namespace kadrello
