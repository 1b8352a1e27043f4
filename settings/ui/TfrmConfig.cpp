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
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "settings/Convert.h"
#include "settings/ui/ConfigWidgets.h"

namespace kadrello {

namespace {

constexpr int kClientWidth = 498;
constexpr int kClientHeight = 386;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonMargin = 8;
constexpr int kPreviewWidth = 150;
constexpr int kPreviewHeight = 46;

const QString kPreviewText = QStringLiteral("10:00:00");
const QString kDesignedFont = QStringLiteral("굴림체");

QFont designedPreviewFont() { return QFont(kDesignedFont, TfrmConfig::kDesignedPreviewPointSize); }

void setTextColor(QWidget *widget, const QColor &color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

void setBackgroundColor(QWidget *widget, const QColor &color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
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
    button->setColor(ToQColor(designed));
    return button;
}

std::int32_t roundedValue(const QDoubleSpinBox *spin) {
    return static_cast<std::int32_t>(RoundHalfUp(spin->value()));
}

}  // namespace

TfrmConfig::TfrmConfig(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmConfig"));
    setWindowTitle(QStringLiteral("설정"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    // The sections stack from the top; below them is free space, so the
    // buttons keep their place whichever section is open.
    auto *sections = new QWidget(this);
    sections->setObjectName(QStringLiteral("sections"));
    sections->setGeometry(0, 0, kClientWidth,
                          RollUpGroupBox::kOpenHeight + 2 * RollUpGroupBox::kClosedHeight);
    auto *stack = new QVBoxLayout(sections);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Should two sections ever be open at once, the container grows (the
    // dialog clips it) rather than squeezing them over each other.
    stack->setSizeConstraint(QLayout::SetMinimumSize);

    const std::array<std::pair<RollUpGroupBox **, const char *>, 3> rollUps = {{
        {&tgb1, "스냅샷 시간"},
        {&tgb2, "상세 정보"},
        {&tgb3, "고급 설정"},
    }};
    int tag = 0;
    for (const auto &[member, caption] : rollUps) {
        auto *box = new RollUpGroupBox(QString::fromUtf8(caption), sections);
        box->setObjectName(QStringLiteral("tgb%1").arg(tag + 1));
        box->setTag(tag++);
        stack->addWidget(box);
        *member = box;
    }
    stack->addStretch(1);
    tgb2->setRolledUp(true);
    tgb3->setRolledUp(true);

    buildTimeStampSection();
    buildAddInfoSection();
    buildAdvancedSection();

    btnOK = new QPushButton(QStringLiteral("확인"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("취소"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    const int buttonTop = kClientHeight - kButtonMargin - kButtonHeight;
    const int cancelLeft = kClientWidth - kButtonMargin - kButtonWidth;
    btnCancel->setGeometry(cancelLeft, buttonTop, kButtonWidth, kButtonHeight);
    btnOK->setGeometry(cancelLeft - 6 - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
    btnOK->setDefault(true);

    connectHandlers();
    // The designed previews match the designed controls.
    cbTimeStampTextChangeColor();
    cbTimeStampShadowChangeColor();
    cbAddInfoTextChangeColor();
    cbAddInfoBGChangeColor();
    crbShadowClick();
    FormCreate();
}

void TfrmConfig::buildTimeStampSection() {
    auto *sectionLayout = new QVBoxLayout(tgb1->content());
    sectionLayout->setContentsMargins(8, 4, 8, 6);

    tgbTSShow = new QGroupBox(QStringLiteral("스크린샷에 시간 표시"), tgb1->content());
    tgbTSShow->setObjectName(QStringLiteral("tgbTSShow"));
    tgbTSShow->setCheckable(true);
    tgbTSShow->setChecked(true);
    sectionLayout->addWidget(tgbTSShow);

    // The controls sit on one inner widget: clearing the caption box disables
    // it and with it every control, while each control keeps its own enabled
    // state (crbShadowClick's) for when the box is ticked again.
    auto *groupLayout = new QVBoxLayout(tgbTSShow);
    groupLayout->setContentsMargins(6, 2, 6, 4);
    auto *controls = new QWidget(tgbTSShow);
    controls->setObjectName(QStringLiteral("tsControls"));
    groupLayout->addWidget(controls);

    cbTimeStampText = makeColorButton(QStringLiteral("cbTimeStampText"),
                                      QStringLiteral("글자 색상"), clWhite, controls);
    crbShadow = new QCheckBox(QStringLiteral("그림자 표시"), controls);
    crbShadow->setObjectName(QStringLiteral("crbShadow"));
    crbShadow->setChecked(true);
    cbTimeStampShadow = makeColorButton(QStringLiteral("cbTimeStampShadow"),
                                        QStringLiteral("그림자 색상"), clGray, controls);
    sfcbTimeStamp = new FontPicker(kDesignedFont, controls);
    sfcbTimeStamp->setObjectName(QStringLiteral("sfcbTimeStamp"));
    sfscbTimeStamp = new SizePicker(controls);
    sfscbTimeStamp->setObjectName(QStringLiteral("sfscbTimeStamp"));
    srgTimeStampPosition =
        new RadioGroup(QStringLiteral("시간 위치"),
                       {QStringLiteral("좌측 상단"), QStringLiteral("좌측 하단"),
                        QStringLiteral("우측 상단"), QStringLiteral("우측 하단")},
                       2, false, controls);
    srgTimeStampPosition->setObjectName(QStringLiteral("srgTimeStampPosition"));
    srgTimeStampPosition->setItemIndex(3);

    pnlPreview = new QFrame(controls);
    pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
    pnlPreview->setFixedSize(kPreviewWidth, kPreviewHeight);
    lblShadow = new QLabel(kPreviewText, pnlPreview);
    lblShadow->setObjectName(QStringLiteral("lblShadow"));
    lblShadow->setGeometry(1, 1, kPreviewWidth, kPreviewHeight);
    lblShadow->setAlignment(Qt::AlignCenter);
    lblShadow->setFont(designedPreviewFont());
    setBackgroundColor(lblShadow, Qt::white);
    lblNormal = new QLabel(kPreviewText, pnlPreview);
    lblNormal->setObjectName(QStringLiteral("lblNormal"));
    lblNormal->setGeometry(0, 0, kPreviewWidth, kPreviewHeight);
    lblNormal->setAlignment(Qt::AlignCenter);
    lblNormal->setFont(designedPreviewFont());
    lblNormal->setAutoFillBackground(false);
    lblNormal->raise();

    auto *grid = new QGridLayout(controls);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->addWidget(cbTimeStampText, 0, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(crbShadow, 1, 0);
    grid->addWidget(cbTimeStampShadow, 1, 1, Qt::AlignLeft);
    grid->addWidget(makeLabel(QStringLiteral("lblTimeStampFont"), QStringLiteral("글꼴"), controls),
                    2, 0);
    grid->addWidget(sfcbTimeStamp, 2, 1);
    grid->addWidget(
        makeLabel(QStringLiteral("lblTimeStampSize"), QStringLiteral("글자 크기"), controls), 3, 0);
    grid->addWidget(sfscbTimeStamp, 3, 1, Qt::AlignLeft);
    grid->addWidget(srgTimeStampPosition, 0, 2, 2, 1);
    grid->addWidget(makeLabel(QStringLiteral("lblPreview"), QStringLiteral("시간 예제"), controls),
                    2, 2, Qt::AlignBottom | Qt::AlignLeft);
    grid->addWidget(pnlPreview, 3, 2, 2, 1, Qt::AlignTop | Qt::AlignLeft);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);
}

void TfrmConfig::buildAddInfoSection() {
    auto *sectionLayout = new QVBoxLayout(tgb2->content());
    sectionLayout->setContentsMargins(8, 4, 8, 6);

    tgbAddInfo = new QGroupBox(QStringLiteral("상세 정보 추가"), tgb2->content());
    tgbAddInfo->setObjectName(QStringLiteral("tgbAddInfo"));
    tgbAddInfo->setCheckable(true);
    tgbAddInfo->setChecked(true);
    sectionLayout->addWidget(tgbAddInfo);

    cbAddInfoText = makeColorButton(QStringLiteral("cbAddInfoText"), QStringLiteral("글자 색상"),
                                    clBlack, tgbAddInfo);
    cbAddInfoBG = makeColorButton(QStringLiteral("cbAddInfoBG"), QStringLiteral("배경 색상"),
                                  clWhite, tgbAddInfo);
    pnlAddInfo = new QLabel(QStringLiteral("상세 정보"), tgbAddInfo);
    pnlAddInfo->setObjectName(QStringLiteral("pnlAddInfo"));
    pnlAddInfo->setAlignment(Qt::AlignCenter);
    pnlAddInfo->setFrameStyle(QFrame::Box | QFrame::Plain);
    pnlAddInfo->setLineWidth(1);
    pnlAddInfo->setFont(designedPreviewFont());
    pnlAddInfo->setMinimumHeight(kPreviewHeight);
    sfcbAddInfo = new FontPicker(kDesignedFont, tgbAddInfo);
    sfcbAddInfo->setObjectName(QStringLiteral("sfcbAddInfo"));
    sfscbAddInfoSize = new SizePicker(tgbAddInfo);
    sfscbAddInfoSize->setObjectName(QStringLiteral("sfscbAddInfoSize"));

    const QStringList detailItems = {QStringLiteral("간단하게"), QStringLiteral("상세하게")};
    const std::array<std::pair<RadioGroup **, const char *>, 3> groups = {{
        {&srgShowGI, "일반정보 표시"},
        {&srgShowVI, "비디오 정보 표시"},
        {&srgShowAI, "오디오 정보 표시"},
    }};
    const std::array<const char *, 3> names = {"srgShowGI", "srgShowVI", "srgShowAI"};

    auto *grid = new QGridLayout(tgbAddInfo);
    grid->addWidget(cbAddInfoText, 0, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(cbAddInfoBG, 1, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(makeLabel(QStringLiteral("lblAddInfoFont"), QStringLiteral("글꼴"), tgbAddInfo),
                    2, 0);
    grid->addWidget(sfcbAddInfo, 2, 1);
    grid->addWidget(
        makeLabel(QStringLiteral("lblAddInfoSize"), QStringLiteral("글자 크기"), tgbAddInfo), 3, 0);
    grid->addWidget(sfscbAddInfoSize, 3, 1, Qt::AlignLeft);
    grid->addWidget(pnlAddInfo, 4, 0, 1, 2);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        auto *group =
            new RadioGroup(QString::fromUtf8(groups[i].second), detailItems, 2, true, tgbAddInfo);
        group->setObjectName(QString::fromLatin1(names[i]));
        group->setChecked(true);
        group->setItemIndex(1);
        grid->addWidget(group, static_cast<int>(i), 2);
        *groups[i].first = group;
    }

    // The group carries AIShow and its values through the dialog but is
    // never shown: the section opens onto an empty area.
    tgbAddInfo->setVisible(false);
}

void TfrmConfig::buildAdvancedSection() {
    struct SpinEdit {
        QDoubleSpinBox **member;
        const char *name;
        const SettingField &field;
        const char *labelName;
        const char *label;
    };
    const std::array<SpinEdit, 6> spins = {{
        {&seSkipBlank, "seSkipBlank", settingField("SkipBlank"), "lblSkipBlank",
         "% 이상 공백인 프레임은 건너뜀"},
        {&seBegin, "seBegin", settingField("SkipBegin"), "lblBegin", "초 만큼 시작부분  건너뛰기"},
        {&seEnd, "seEnd", settingField("SkipEnd"), "lblEnd", "초 만큼 끝부분  건너뛰기"},
        {&seMinHeight, "seMinHeight", settingField("MinHeight"), "lblMinHeight",
         "최소 유지되는 스냅샷 높이(가로가 0 인경우)"},
        {&seJpegQuality, "seJpegQuality", settingField("JpegQuality"), "lblJpegQuality",
         "Jpeg 품질"},
        {&sebetween, "sebetween", settingField("SSBetween"), "lblbetween",
         "초 마다 스크린샷 생성(세로 갯수가 0 인경우)"},
    }};
    const JobSettings defaults;

    auto *grid = new QGridLayout(tgb3->content());
    grid->setContentsMargins(8, 4, 8, 6);
    int row = 0;
    for (const SpinEdit &edit : spins) {
        auto *spin = new QDoubleSpinBox(tgb3->content());
        spin->setObjectName(QString::fromLatin1(edit.name));
        spin->setDecimals(0);
        spin->setSingleStep(1);
        spin->setRange(edit.field.minimum, edit.field.maximum);
        spin->setValue(defaults.*std::get<std::int32_t JobSettings::*>(edit.field.member));
        auto *label = makeLabel(QString::fromLatin1(edit.labelName), QString::fromUtf8(edit.label),
                                tgb3->content());
        grid->addWidget(spin, row, 0);
        grid->addWidget(label, row, 1);
        ++row;
        // The values pass through the dialog; the controls are never shown.
        spin->setVisible(false);
        label->setVisible(false);
        *edit.member = spin;
    }
    grid->setRowStretch(row, 1);
}

void TfrmConfig::connectHandlers() {
    for (RollUpGroupBox *box : {tgb1, tgb2, tgb3})
        connect(box, &RollUpGroupBox::rollUpChanged, this, [this, box] { ChangeRollUpState(box); });

    connect(crbShadow, &QCheckBox::toggled, this, &TfrmConfig::crbShadowClick);
    connect(cbTimeStampText, &ColorButton::colorChanged, this,
            &TfrmConfig::cbTimeStampTextChangeColor);
    connect(cbTimeStampShadow, &ColorButton::colorChanged, this,
            &TfrmConfig::cbTimeStampShadowChangeColor);
    connect(sfscbTimeStamp, &SizePicker::changed, this, &TfrmConfig::sfscbTimeStampChange);
    connect(sfcbTimeStamp, &FontPicker::changed, this, &TfrmConfig::sfcbTimeStampChange);
    connect(cbAddInfoText, &ColorButton::colorChanged, this, &TfrmConfig::cbAddInfoTextChangeColor);
    connect(cbAddInfoBG, &ColorButton::colorChanged, this, &TfrmConfig::cbAddInfoBGChangeColor);
    connect(sfscbAddInfoSize, &SizePicker::changed, this, &TfrmConfig::sfscbAddInfoSizeChange);
    connect(sfcbAddInfo, &FontPicker::changed, this, &TfrmConfig::sfcbAddInfoChange);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmConfig::FormCreate() {
    RollUpBusy = false;
    const JobSettings defaults;
    const SettingField &timeStampSize = settingField("TSfontsize");
    const SettingField &addInfoSize = settingField("AIfontsize");
    for (int size = timeStampSize.minimum; size <= timeStampSize.maximum; ++size)
        sfscbTimeStamp->addItem(QString::number(size));
    for (int size = addInfoSize.minimum; size <= addInfoSize.maximum; ++size)
        sfscbAddInfoSize->addItem(QString::number(size));
    sfscbTimeStamp->selectText(QString::number(defaults.TSfontsize));
    sfscbAddInfoSize->selectText(QString::number(defaults.AIfontsize));
}

void TfrmConfig::ChangeRollUpState(RollUpGroupBox *sender) {
    if (RollUpBusy) return;
    RollUpBusy = true;
    switch (sender->tag()) {
    case 0:
        tgb2->setRolledUp(true);
        tgb3->setRolledUp(true);
        break;
    case 1:
        tgb1->setRolledUp(true);
        tgb3->setRolledUp(true);
        break;
    case 2:
        tgb1->setRolledUp(true);
        tgb2->setRolledUp(true);
        break;
    default: break;
    }
    RollUpBusy = false;
}

void TfrmConfig::crbShadowClick() {
    const bool ticked = crbShadow->isChecked();
    cbTimeStampShadow->setEnabled(ticked);
    lblShadow->setVisible(ticked);
}

void TfrmConfig::setShadowTicked(bool ticked) {
    if (crbShadow->isChecked() == ticked)
        crbShadowClick();
    else
        crbShadow->setChecked(ticked);  // toggled runs crbShadowClick
}

void TfrmConfig::cbTimeStampTextChangeColor() { setTextColor(lblNormal, cbTimeStampText->color()); }

void TfrmConfig::cbTimeStampShadowChangeColor() {
    setTextColor(lblShadow, cbTimeStampShadow->color());
}

void TfrmConfig::sfscbTimeStampChange() {
    const int size = sfscbTimeStamp->selectedSize();
    setPointSize(lblNormal, size);
    setPointSize(lblShadow, size);
}

void TfrmConfig::sfcbTimeStampChange() {
    const QString family = sfcbTimeStamp->fontName();
    setFamily(lblNormal, family);
    setFamily(lblShadow, family);
}

void TfrmConfig::cbAddInfoTextChangeColor() { setTextColor(pnlAddInfo, cbAddInfoText->color()); }

void TfrmConfig::cbAddInfoBGChangeColor() { setBackgroundColor(pnlAddInfo, cbAddInfoBG->color()); }

void TfrmConfig::sfscbAddInfoSizeChange() {
    setPointSize(pnlAddInfo, sfscbAddInfoSize->selectedSize());
}

void TfrmConfig::sfcbAddInfoChange() { setFamily(pnlAddInfo, sfcbAddInfo->fontName()); }

void TfrmConfig::copyIn(const JobSettings &settings) {
    // 1
    tgbTSShow->setChecked(settings.TSPosition > 0);
    // 2
    seSkipBlank->setValue(settings.SkipBlank);
    seBegin->setValue(settings.SkipBegin);
    seEnd->setValue(settings.SkipEnd);
    seMinHeight->setValue(settings.MinHeight);
    seJpegQuality->setValue(settings.JpegQuality);
    // 3
    tgbAddInfo->setChecked(settings.AIShow);
    // 4
    cbAddInfoText->setColor(ToQColor(settings.AIColor));
    cbAddInfoBG->setColor(ToQColor(settings.AIbgcolor));
    sfcbAddInfo->setFontName(QString::fromStdString(settings.AIfontname));
    // 5
    sebetween->setValue(settings.SSBetween);
    // 6
    cbTimeStampText->setColor(ToQColor(settings.TSColor));
    cbTimeStampShadow->setColor(ToQColor(settings.TSShadowColor));
    // 7
    setShadowTicked(settings.TSshadow);
    // 8
    sfcbTimeStamp->setFontName(QString::fromStdString(settings.TSfontname));
    // 9
    sfscbAddInfoSize->selectText(QString::number(settings.AIfontsize));
    sfscbTimeStamp->selectText(QString::number(settings.TSfontsize));
    // 10
    const std::array<std::pair<RadioGroup *, std::int32_t>, 3> groups = {{
        {srgShowGI, settings.AIGeneralInfo},
        {srgShowVI, settings.AIvideoInfo},
        {srgShowAI, settings.AIAudioInfo},
    }};
    for (const auto &[group, value] : groups) {
        if (value < 1) {
            group->setChecked(false);
        } else {
            group->setChecked(true);
            group->setItemIndex(value - 1);
        }
    }
    // 11
    srgTimeStampPosition->setItemIndex(settings.TSPosition >= 1 ? settings.TSPosition - 1 : 3);
}

void TfrmConfig::copyBack(JobSettings &settings) const {
    settings.SkipBlank = roundedValue(seSkipBlank);
    settings.SkipBegin = roundedValue(seBegin);
    settings.SkipEnd = roundedValue(seEnd);
    settings.MinHeight = roundedValue(seMinHeight);
    settings.JpegQuality = roundedValue(seJpegQuality);
    settings.AIShow = tgbAddInfo->isChecked();
    settings.AIColor = FromQColor(cbAddInfoText->color());
    settings.AIbgcolor = FromQColor(cbAddInfoBG->color());
    settings.AIfontname = sfcbAddInfo->fontName().toStdString();
    settings.SSBetween = roundedValue(sebetween);
    settings.TSColor = FromQColor(cbTimeStampText->color());
    settings.TSShadowColor = FromQColor(cbTimeStampShadow->color());
    settings.TSshadow = crbShadow->isChecked();
    settings.TSfontname = sfcbTimeStamp->fontName().toStdString();
    settings.AIfontsize = sfscbAddInfoSize->selectedSize();
    settings.TSfontsize = sfscbTimeStamp->selectedSize();
    const auto coded = [](const RadioGroup *group) {
        return group->isChecked() ? group->itemIndex() + 1 : 0;
    };
    settings.AIGeneralInfo = coded(srgShowGI);
    settings.AIvideoInfo = coded(srgShowVI);
    settings.AIAudioInfo = coded(srgShowAI);
    settings.TSPosition = tgbTSShow->isChecked() ? srgTimeStampPosition->itemIndex() + 1 : 0;
}

bool ExecuteConfigDialog(QWidget *owner, JobSettings &settings) {
    QPointer<TfrmConfig> dialog = new TfrmConfig(owner);
    dialog->copyIn(settings);
    if (QScreen *screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());

    const int result = dialog->exec();
    if (dialog.isNull()) return false;  // the owner went away while the dialog was open
    const bool accepted = result == QDialog::Accepted;
    if (accepted) dialog->copyBack(settings);
    delete dialog.data();
    return accepted;
}

}  // namespace kadrello
