#include "app/TfrmKadrello.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/SheetWorker.h"
#include "app/StartupUpdate.h"
#include "app/StateImageList.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsController.h"
#include "settings/SettingsPanel.h"
#include "settings/ui/ConfigWidgets.h"
#include "settings/ui/TfrmConfig.h"

namespace kadrello {

namespace {

const QString kCaptionStart = QStringLiteral("시작");
const QString kCaptionStop = QStringLiteral("중지");
const QString kTextAddFiles = QStringLiteral("파일/폴더를 끌어 넣어서 추가해주세요");
const QString kTextStartHint =
    QStringLiteral("\"시작\" 버튼을 누르시면 스크린샷 생성이 시작됩니다");
const QString kTextMakingSheet = QStringLiteral("다음 파일의 스크린샷을 생성합니다 [%1]");
const QString kTextAddingInfo = QStringLiteral("다음 파일의 상세정보를 추가합니다 [%1]");
const QString kTextFinished = QStringLiteral("작업이 완료되었습니다");

// Design sizes in pixels.
constexpr int kClientWidth = 532;
constexpr int kClientHeight = 364;
// The designed limits, 540 by 250, hold the window frame (4 px at the sides,
// a 30 px caption and 4 px at the bottom); Qt limits the client area.
constexpr int kMinClientWidth = 540 - 8;
constexpr int kMinClientHeight = 250 - 34;
constexpr int kPanelHeight = 160;
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 24;
constexpr int kHeaderHeight = 22;
constexpr int kStatusBarHeight = 21;

QString nativeToQString(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string qStringToNative(const QString &path) { return QFile::encodeName(path).toStdString(); }

int spinValue(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(std::round(v), double(INT_MIN), double(INT_MAX)));
}

QSpinBox *makeSpinEdit(const char *name, int minimum, int maximum, int value, QWidget *parent) {
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(minimum, maximum);
    spin->setSingleStep(1);
    spin->setValue(value);
    spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spin->setMinimumWidth(54);
    return spin;
}

}  // namespace

// The settings panel over the window's widgets. Setting a value raises the
// control's notification synchronously, as the settings logic expects; a
// check box set from code runs its click handler even without a change.
class TfrmKadrello::Panel : public SettingsPanel {
public:
    explicit Panel(TfrmKadrello &window) : w(window) {}

    double seColValue() const override { return w.seCol->value(); }
    void setSeColValue(double v) override { w.seCol->setValue(spinValue(v)); }
    double seRowValue() const override { return w.seRow->value(); }
    void setSeRowValue(double v) override { w.seRow->setValue(spinValue(v)); }
    double seWidthValue() const override { return w.seWidth->value(); }
    void setSeWidthValue(double v) override { w.seWidth->setValue(spinValue(v)); }
    double seSpaceValue() const override { return w.seSpace->value(); }
    void setSeSpaceValue(double v) override { w.seSpace->setValue(spinValue(v)); }
    TColor cbBackGroundColor() const override { return FromQColor(w.cbBackGroundColor->color()); }
    void setCbBackGroundColor(TColor c) override { w.cbBackGroundColor->setColor(ToQColor(c)); }
    bool crbAuto() const override { return w.crbAuto->isChecked(); }
    void setCrbAuto(bool on) override {
        w.crbAuto->setChecked(on);
        w.MainConfigChange();
    }
    bool crbIsSaveSame() const override { return w.crbIsSaveSame->isChecked(); }
    void setCrbIsSaveSame(bool on) override {
        w.crbIsSaveSame->setChecked(on);
        w.crbIsSaveSameClick();
    }
    std::string sdeSavePath() const override { return w.sdeSavePath->text().toStdString(); }
    void setSdeSavePath(const std::string &text) override {
        w.sdeSavePath->setText(QString::fromStdString(text));
    }
    bool crbSSUserFileName() const override { return w.crbSSUserFileName->isChecked(); }
    void setCrbSSUserFileName(bool on) override {
        w.crbSSUserFileName->setChecked(on);
        w.crbSSUserFileNameClick();
    }
    std::string edtfilename() const override { return w.edtfilename->text().toStdString(); }
    void setEdtfilename(const std::string &text) override {
        w.edtfilename->setText(QString::fromStdString(text));
    }
    void setSavePathVisible(bool visible) override {
        w.lbl1->setVisible(visible);
        w.sdeSavePath->setVisible(visible);
    }
    void setFileNameVisible(bool visible) override {
        w.edtfilename->setVisible(visible);
        w.lbl2->setVisible(visible);
    }
    void setPanelHeight(int pixels) override { w.spAdvPanel1->setFixedHeight(pixels); }

private:
    TfrmKadrello &w;
};

// One batch run: the rows that existed at its start, by id, and the row it is
// working on.
struct TfrmKadrello::BatchRun {
    std::uint64_t generation = 0;
    std::vector<JobListModel::RowId> rows;
    std::vector<bool> counted;  // rows not Done at the start: the progress total
    std::size_t next = 0;
    int toDo = 0;
    int finished = 0;
    bool ended = false;

    // The row under way, with the values noted before its sheet.
    JobListModel::RowId id = 0;
    std::string path;
    std::string sheetPath;
    std::int32_t TSshadow = 0;

    void advance() {
        if (next < rows.size() && counted[next]) ++finished;
        ++next;
    }
};

WindowDeps DefaultWindowDeps() {
    WindowDeps deps;
    deps.runUpdateCheck = &runStartupUpdate;
    deps.makeJobObject = [] { return std::make_unique<TKadrelloRunner>(); };
    deps.makeStore = [] { return std::make_unique<FileRegistry>(defaultStorePath()); };
    deps.executeConfigDialog = &ExecuteConfigDialog;
    deps.openSheet = [](const QString &sheetPath) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(sheetPath));
    };
    deps.chooseFolder = [](QWidget *owner, const QString &current) {
        return QFileDialog::getExistingDirectory(owner, QStringLiteral("저장 경로"), current);
    };
    return deps;
}

TfrmKadrello::TfrmKadrello(WindowDeps deps, QWidget *parent)
    : QMainWindow(parent), m_deps(std::move(deps)), m_worker(std::make_unique<SheetWorker>()) {
    if (!m_deps.reportError)
        m_deps.reportError = [this](const QString &text) { showErrorBox(this, text); };
    m_panel = std::make_unique<Panel>(*this);
    buildControls();
    connectHandlers();
    UpdateJobView();
    dsf1ChangeSkinData();
    FormCreate();
}

TfrmKadrello::~TfrmKadrello() {
    FormClose();
    // The widgets go after the members; no handler may run on the way.
    asgJob->selectionModel()->disconnect(this);
    m_model->disconnect(this);
}

// ---------------------------------------------------------------- controls

void TfrmKadrello::buildControls() {
    setObjectName(QStringLiteral("frmKadrello"));
    setWindowTitle(QStringLiteral("Kadrello"));

    il1 = new StateImageList(this);

    auto *actlst1 = new QObject(this);
    actlst1->setObjectName(QStringLiteral("actlst1"));
    const auto makeAction = [actlst1](const char *name, const QString &caption, bool enabled) {
        auto *action = new QAction(caption, actlst1);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        return action;
    };
    actRemoveSel = makeAction("actRemoveSel", QStringLiteral("선택 삭제"), false);
    actRemoveAll = makeAction("actRemoveAll", QStringLiteral("전체 삭제"), false);
    actFileSet = makeAction("actFileSet", kCaptionStart, false);
    actReset = makeAction("actReset", QStringLiteral("초기화"), false);
    actConfig = makeAction("actConfig", QStringLiteral("설정"), true);

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    buildPanel();
    column->addWidget(spAdvPanel1);
    buildGrid();
    column->addWidget(asgJob, 1);
    buildStatusBar();

    resize(kClientWidth, kClientHeight);
    setMinimumSize(kMinClientWidth, kMinClientHeight);
}

void TfrmKadrello::buildPanel() {
    spAdvPanel1 = new QFrame;
    spAdvPanel1->setObjectName(QStringLiteral("spAdvPanel1"));
    spAdvPanel1->setAccessibleName(QStringLiteral("설정"));
    spAdvPanel1->setFrameShape(QFrame::StyledPanel);
    spAdvPanel1->setFixedHeight(kPanelHeight);

    auto *rows = new QVBoxLayout(spAdvPanel1);
    rows->setContentsMargins(8, 8, 10, 6);
    rows->setSpacing(6);

    // Job buttons, the automatic start and the start/stop button.
    const auto makeButton = [this](const char *name, QAction *action, bool takesFocus) {
        auto *button = new QToolButton(spAdvPanel1);
        button->setObjectName(QLatin1String(name));
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setFixedSize(kButtonWidth, kButtonHeight);
        button->setFocusPolicy(takesFocus ? Qt::TabFocus : Qt::NoFocus);
        return button;
    };
    btnRemoveSel = makeButton("btnRemoveSel", actRemoveSel, true);
    btnRemoveAll = makeButton("btnRemoveAll", actRemoveAll, true);
    btnReset = makeButton("btnReset", actReset, false);
    btnConfig = makeButton("btnConfig", actConfig, false);
    btnFileSet = makeButton("btnFileSet", actFileSet, false);
    crbAuto = new QCheckBox(QStringLiteral("파일 추가시 자동 적용"), spAdvPanel1);
    crbAuto->setObjectName(QStringLiteral("crbAuto"));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(btnRemoveSel);
    buttons->addWidget(btnRemoveAll);
    buttons->addWidget(btnReset);
    buttons->addWidget(btnConfig);
    buttons->addSpacing(8);
    buttons->addWidget(crbAuto);
    buttons->addStretch(1);
    buttons->addWidget(btnFileSet);
    rows->addLayout(buttons);

    // The three groups.
    const auto makeGroup = [this](const char *name, const QString &caption) {
        auto *group = new QGroupBox(caption, spAdvPanel1);
        group->setObjectName(QLatin1String(name));
        auto *line = new QHBoxLayout(group);
        line->setContentsMargins(8, 2, 8, 4);
        line->setSpacing(4);
        return std::pair{group, line};
    };
    auto [grpCount, countLine] = makeGroup("grpSnapshotCount", QStringLiteral("스냅샷 수"));
    seCol = makeSpinEdit("seCol", 0, 10, 2, grpCount);
    seRow = makeSpinEdit("seRow", 0, 100, 3, grpCount);
    countLine->addWidget(new QLabel(QStringLiteral("가로"), grpCount));
    countLine->addWidget(seCol);
    countLine->addWidget(new QLabel(QStringLiteral("x"), grpCount));
    countLine->addSpacing(2);
    countLine->addWidget(new QLabel(QStringLiteral("세로"), grpCount));
    countLine->addWidget(seRow);

    auto [grpSize, sizeLine] = makeGroup("grpSnapshotSize", QStringLiteral("스냅샷 크기"));
    seWidth = makeSpinEdit("seWidth", 400, 1920, 700, grpSize);
    seSpace = makeSpinEdit("seSpace", 0, 10, 2, grpSize);
    sizeLine->addWidget(new QLabel(QStringLiteral("가로"), grpSize));
    sizeLine->addWidget(seWidth);
    sizeLine->addSpacing(4);
    sizeLine->addWidget(new QLabel(QStringLiteral("여백"), grpSize));
    sizeLine->addWidget(seSpace);

    auto [grpColor, colorLine] = makeGroup("grpColor", QStringLiteral("색상 설정"));
    cbBackGroundColor = new ColorButton(QStringLiteral("스크린샷 배경 색상"), grpColor);
    cbBackGroundColor->setObjectName(QStringLiteral("cbBackGroundColor"));
    cbBackGroundColor->setColor(ToQColor(clWhite));
    colorLine->addWidget(cbBackGroundColor, 1);

    auto *groups = new QHBoxLayout;
    groups->setSpacing(8);
    groups->addWidget(grpCount, 1);
    groups->addWidget(grpSize, 1);
    groups->addWidget(grpColor, 1);
    rows->addLayout(groups);

    // Where and under which name the sheets go.
    crbIsSaveSame =
        new QCheckBox(QStringLiteral("스냅샷을 동영상과 동일한 폴더에 저장"), spAdvPanel1);
    crbIsSaveSame->setObjectName(QStringLiteral("crbIsSaveSame"));
    crbSSUserFileName =
        new QCheckBox(QStringLiteral("스냅샷 파일명을 동영상 파일과 동일하게"), spAdvPanel1);
    crbSSUserFileName->setObjectName(QStringLiteral("crbSSUserFileName"));

    lbl1 = new QLabel(QStringLiteral("저장 경로"), spAdvPanel1);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    sdeSavePath = new QLineEdit(spAdvPanel1);
    sdeSavePath->setObjectName(QStringLiteral("sdeSavePath"));
    QAction *browse = sdeSavePath->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                             QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("sdeSavePathBrowse"));
    browse->setToolTip(QStringLiteral("저장 경로"));
    connect(browse, &QAction::triggered, this, &TfrmKadrello::browseSavePath);
    lbl1->setBuddy(sdeSavePath);

    edtfilename = new QLineEdit(QStringLiteral("snapshot"), spAdvPanel1);
    edtfilename->setObjectName(QStringLiteral("edtfilename"));
    lbl2 = new QLabel(QStringLiteral(".jpg"), spAdvPanel1);
    lbl2->setObjectName(QStringLiteral("lbl2"));

    auto *save = new QGridLayout;
    save->setHorizontalSpacing(8);
    save->setVerticalSpacing(4);
    auto *pathLine = new QHBoxLayout;
    pathLine->setSpacing(4);
    pathLine->addWidget(lbl1);
    pathLine->addWidget(sdeSavePath, 1);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(4);
    nameLine->addWidget(edtfilename, 1);
    nameLine->addWidget(lbl2);
    save->addWidget(crbIsSaveSame, 0, 0);
    save->addWidget(crbSSUserFileName, 0, 1);
    save->addLayout(pathLine, 1, 0);
    save->addLayout(nameLine, 1, 1);
    save->setColumnStretch(0, 1);
    save->setColumnStretch(1, 1);
    rows->addLayout(save);
    rows->addStretch(1);
}

void TfrmKadrello::buildGrid() {
    m_model = new JobListModel(il1, this);
    asgJob = new QTableView;
    asgJob->setObjectName(QStringLiteral("asgJob"));
    asgJob->setModel(m_model);
    asgJob->setEditTriggers(QAbstractItemView::NoEditTriggers);
    asgJob->setSelectionBehavior(QAbstractItemView::SelectRows);
    asgJob->setSelectionMode(QAbstractItemView::ContiguousSelection);
    asgJob->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    asgJob->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    asgJob->setTextElideMode(Qt::ElideMiddle);
    asgJob->setWordWrap(false);
    asgJob->setIconSize(QSize(StateImageList::kSize, StateImageList::kSize));
    asgJob->verticalHeader()->hide();
    asgJob->verticalHeader()->setDefaultSectionSize(20);
    QHeaderView *header = asgJob->horizontalHeader();
    header->setFixedHeight(kHeaderHeight);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);

    // The drop hint floats inside the grid, kept centred.
    dropHint = new QWidget(asgJob->viewport());
    dropHint->setObjectName(QStringLiteral("dropHint"));
    dropHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *hintLayout = new QVBoxLayout(dropHint);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    hintLayout->setSpacing(6);
    img1 = new QLabel(dropHint);
    img1->setObjectName(QStringLiteral("img1"));
    img1->setPixmap(drawDropHint());
    img1->setFixedSize(168, 81);
    lbl7 = new QLabel(kTextAddFiles, dropHint);
    lbl7->setObjectName(QStringLiteral("lbl7"));
    lbl7->setAlignment(Qt::AlignCenter);
    hintLayout->addWidget(img1, 0, Qt::AlignHCenter);
    hintLayout->addWidget(lbl7, 0, Qt::AlignHCenter);
    asgJob->viewport()->installEventFilter(this);
    centreDropHint();
}

void TfrmKadrello::buildStatusBar() {
    spSkinStatusBar1 = new QStatusBar(this);
    spSkinStatusBar1->setObjectName(QStringLiteral("spSkinStatusBar1"));
    spSkinStatusBar1->setSizeGripEnabled(true);
    spSkinStatusBar1->setFixedHeight(kStatusBarHeight);
    sspStatus = new QLabel(kTextAddFiles, spSkinStatusBar1);
    sspStatus->setObjectName(QStringLiteral("sspStatus"));
    spSkinStatusBar1->addWidget(sspStatus, 1);
    prgBatch = new QProgressBar(spSkinStatusBar1);
    prgBatch->setObjectName(QStringLiteral("prgBatch"));
    prgBatch->setFormat(QStringLiteral("%v / %m"));
    prgBatch->setMaximumSize(140, 15);
    prgBatch->hide();
    spSkinStatusBar1->addPermanentWidget(prgBatch);
    setStatusBar(spSkinStatusBar1);
}

void TfrmKadrello::connectHandlers() {
    connect(actRemoveSel, &QAction::triggered, this, [this] { actRemoveSelExecute(); });
    connect(actRemoveAll, &QAction::triggered, this, [this] { actRemoveAllExecute(); });
    connect(actReset, &QAction::triggered, this, [this] { actResetExecute(); });
    connect(actFileSet, &QAction::triggered, this, [this] { actFileSetExecute(); });
    connect(actConfig, &QAction::triggered, this, [this] { actConfigExecute(); });

    for (QSpinBox *spin : {seCol, seRow, seWidth, seSpace})
        connect(spin, &QSpinBox::valueChanged, this, [this] { MainConfigChange(); });
    connect(cbBackGroundColor, &ColorButton::colorChanged, this, [this] { MainConfigChange(); });
    connect(crbAuto, &QCheckBox::clicked, this, [this] { MainConfigChange(); });
    connect(sdeSavePath, &QLineEdit::textChanged, this, [this] { MainConfigChange(); });
    connect(edtfilename, &QLineEdit::textChanged, this, [this] { MainConfigChange(); });
    connect(crbIsSaveSame, &QCheckBox::clicked, this, [this] { crbIsSaveSameClick(); });
    connect(crbSSUserFileName, &QCheckBox::clicked, this, [this] { crbSSUserFileNameClick(); });

    connect(asgJob->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { asgJobRowChanging(); });
    connect(asgJob->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { asgJobCellChanging(); });
    connect(asgJob, &QTableView::doubleClicked, this, &TfrmKadrello::asgJobDblClick);
}

bool TfrmKadrello::guarded(const std::function<void()> &action) {
    return runGuarded(m_deps.reportError, action);
}

void TfrmKadrello::setStatus(const QString &text) {
    sspStatus->setText(text);
    emit statusTextChanged(text);
}

void TfrmKadrello::centreDropHint() {
    dropHint->adjustSize();
    const QSize area = asgJob->viewport()->size();
    dropHint->move((area.width() - dropHint->width()) / 2,
                   (area.height() - dropHint->height()) / 2);
}

// ---------------------------------------------------------------- lifecycle

void TfrmKadrello::FormCreate() {
    // The update check first, before the job object and the settings; the
    // start waits for it (the run bounds itself in time).
    guarded([this] {
        if (m_deps.runUpdateCheck) m_deps.runUpdateCheck();
    });
    guarded([this] {
        if (m_deps.makeJobObject) m_job = m_deps.makeJobObject();
    });
    LoadSettings();
}

void TfrmKadrello::FormShow() {
    setAcceptDrops(true);
    if (QScreen *s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmKadrello::FormClose() {
    if (m_formClosed) return;
    m_formClosed = true;
    // A run under way is stopped: its current sheet is finished first, then
    // the job object goes, once.
    StopRequested = true;
    m_worker->stop();
    m_job.reset();
    const bool wasRunning = m_runsInFlight > 0;
    m_runsInFlight = 0;
    if (wasRunning) emit batchFinished();
}

void TfrmKadrello::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TfrmKadrello::closeEvent(QCloseEvent *event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

void TfrmKadrello::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) dsf1ChangeSkinData();
}

bool TfrmKadrello::eventFilter(QObject *watched, QEvent *event) {
    if (watched == asgJob->viewport() && event->type() == QEvent::Resize) centreDropHint();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmKadrello::dsf1ChangeSkinData() {
    const QPalette &skin = palette();
    QPalette grid = asgJob->palette();
    grid.setColor(QPalette::Base, skin.color(QPalette::Window));
    grid.setColor(QPalette::Text, skin.color(QPalette::WindowText));
    asgJob->setPalette(grid);
    QHeaderView *header = asgJob->horizontalHeader();
    QPalette head = header->palette();
    head.setColor(QPalette::Button, skin.color(QPalette::Button));
    head.setColor(QPalette::ButtonText, skin.color(QPalette::ButtonText));
    header->setPalette(head);
}

// ---------------------------------------------------------------- settings

void TfrmKadrello::LoadSettings() {
    guarded([this] {
        if (!m_store) m_store = m_deps.makeStore();
        if (!m_controller)
            m_controller = std::make_unique<SettingsController>(m_settings, *m_panel, *m_store);
        m_controller->LoadSettings();
    });
}

void TfrmKadrello::SaveSettings() {
    guarded([this] {
        if (!m_store) m_store = m_deps.makeStore();
        if (!m_controller)
            m_controller = std::make_unique<SettingsController>(m_settings, *m_panel, *m_store);
        m_controller->SaveSettings();
    });
}

void TfrmKadrello::MainConfigChange() {
    guarded([this] {
        if (m_controller) m_controller->MainConfigChange();
    });
}

void TfrmKadrello::crbIsSaveSameClick() {
    guarded([this] {
        if (m_controller)
            m_controller->crbIsSaveSameClick();
        else
            m_panel->setSavePathVisible(!crbIsSaveSame->isChecked());
    });
}

void TfrmKadrello::crbSSUserFileNameClick() {
    guarded([this] {
        if (m_controller)
            m_controller->crbSSUserFileNameClick();
        else
            m_panel->setFileNameVisible(!crbSSUserFileName->isChecked());
    });
}

void TfrmKadrello::browseSavePath() {
    guarded([this] {
        if (!m_deps.chooseFolder) return;
        const QString folder = m_deps.chooseFolder(this, sdeSavePath->text());
        if (!folder.isEmpty()) sdeSavePath->setText(folder);
    });
}

void TfrmKadrello::actConfigExecute() {
    guarded([this] {
        if (!m_deps.executeConfigDialog) return;
        if (m_deps.executeConfigDialog(this, m_settings)) SaveSettings();
    });
}

// ---------------------------------------------------------------- job list

void TfrmKadrello::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmKadrello::dragMoveEvent(QDragMoveEvent *event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmKadrello::dropEvent(QDropEvent *event) {
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    WMDropFiles(*event->mimeData());
}

void TfrmKadrello::WMDropFiles(const QMimeData &mime) {
    const bool added = guarded([&] {
        // Local files and folders, in the order of the drop; anything else
        // (remote URLs, names that no longer exist) is passed over.
        std::vector<JobListModel::DropItem> items;
        for (const QUrl &url : mime.urls()) {
            if (!url.isLocalFile()) continue;
            QString local = url.toLocalFile();
            const QFileInfo info(local);
            if (info.isFile()) {
                items.push_back({qStringToNative(local), false});
            } else if (info.isDir()) {
                while (local.size() > 1 && local.endsWith(QLatin1Char('/'))) local.chop(1);
                items.push_back({qStringToNative(local), true});
            }
        }
        m_model->addItems(items);
    });
    if (!added) return;
    UpdateJobView();
    if (crbAuto->isChecked()) actFileSetExecute();
}

void TfrmKadrello::UpdateJobView() {
    const bool any = m_model->rowCount() > 0;
    img1->setVisible(!any);
    lbl7->setVisible(!any);
    dropHint->setVisible(!any);
    for (QAction *action : {actRemoveSel, actRemoveAll, actReset, actFileSet})
        action->setEnabled(any);
    if (any) {
        actRemoveSel->setEnabled(!asgJob->selectionModel()->selectedIndexes().isEmpty());
        setStatus(kTextStartHint);
    } else {
        setStatus(kTextAddFiles);
    }
}

void TfrmKadrello::actRemoveAllExecute() {
    guarded([this] { m_model->clearRows(); });
    UpdateJobView();
}

void TfrmKadrello::actRemoveSelExecute() {
    guarded([this] {
        const QModelIndexList selected = asgJob->selectionModel()->selectedIndexes();
        if (selected.isEmpty()) return;
        // The selection is one contiguous range of rows.
        int first = selected.first().row();
        int last = first;
        for (const QModelIndex &index : selected) {
            first = std::min(first, index.row());
            last = std::max(last, index.row());
        }
        m_model->removeRowRange(first, last - first + 1);
    });
    UpdateJobView();
}

void TfrmKadrello::actResetExecute() {
    guarded([this] { m_model->resetStates(); });
    asgJob->viewport()->update();
}

void TfrmKadrello::asgJobRowChanging() {
    actRemoveSel->setEnabled(!asgJob->selectionModel()->selectedIndexes().isEmpty());
}

void TfrmKadrello::asgJobCellChanging() { asgJobRowChanging(); }

void TfrmKadrello::asgJobDblClick(const QModelIndex &index) {
    guarded([&] {
        if (!index.isValid() || !m_deps.openSheet) return;
        const std::string sheet = m_model->sheetPathOf(index.row());
        if (!sheet.empty() && QFileInfo::exists(nativeToQString(sheet)))
            m_deps.openSheet(nativeToQString(sheet));
    });
}

// ---------------------------------------------------------------- batch run
//
// The run walks the rows in the order of a single-threaded loop that yields
// twice a row, with the engine calls on the worker thread. Each step that
// follows a yield is a queued call here, so the window handles its events in
// between, and whatever the user changed counts from the next value the run
// reads: the output path and TSshadow before the row's sheet, the other values
// when the sheet is handed to the engine, AIShow after it.

bool TfrmKadrello::batchRunning() const { return m_runsInFlight > 0; }

bool TfrmKadrello::runIsCurrent(const RunPtr &run) const {
    return !m_formClosed && run->generation == m_runGeneration;
}

void TfrmKadrello::actFileSetExecute() {
    guarded([this] {
        if (actFileSet->text() != kCaptionStart) {
            // A request while a run is under way: the run ends at its next
            // check; the button and the status line say so at once.
            StopRequested = true;
            actFileSet->setText(kCaptionStart);
            setStatus(kTextFinished);
            prgBatch->hide();
            return;
        }
        StopRequested = false;
        actFileSet->setText(kCaptionStop);

        // A new run makes any earlier one stale: that one stops at its next
        // check, and its engine call, if any, is finished before ours starts
        // (one worker thread).
        auto run = std::make_shared<BatchRun>();
        run->generation = ++m_runGeneration;
        run->rows = m_model->ids();
        run->counted.resize(run->rows.size());
        for (std::size_t i = 0; i < run->rows.size(); ++i) {
            run->counted[i] = m_model->rowAt(static_cast<int>(i)).state != JobRowState::Done;
            if (run->counted[i]) ++run->toDo;
        }
        ++m_runsInFlight;
        prgBatch->setRange(0, std::max(run->toDo, 1));
        prgBatch->setValue(0);
        prgBatch->setVisible(run->toDo > 0);
        walkRun(run);
    });
}

void TfrmKadrello::walkRun(const RunPtr &run) {
    for (;;) {
        if (!runIsCurrent(run) || StopRequested) return endRun(run);
        if (run->next >= run->rows.size()) return endRun(run);
        prgBatch->setValue(run->finished);

        const std::optional<int> row = m_model->rowOfId(run->rows[run->next]);
        // Rows removed or reset since the start, and rows already Done, are
        // not this run's business.
        if (!row || m_model->rowAt(*row).state == JobRowState::Done) {
            run->advance();
            continue;
        }
        run->id = run->rows[run->next];
        run->path = m_model->rowAt(*row).path;
        run->TSshadow = m_settings.TSshadow ? 1 : 0;
        run->sheetPath = OutputPath(run->path, m_settings);
        // Yield before the sheet.
        QMetaObject::invokeMethod(
            this, [this, run] { makeRowSheet(run); }, Qt::QueuedConnection);
        return;
    }
}

void TfrmKadrello::makeRowSheet(const RunPtr &run) {
    if (m_formClosed) return;
    if (!runIsCurrent(run) || StopRequested) return endRun(run);
    if (!m_model->rowOfId(run->id)) {  // removed during the yield
        run->advance();
        return walkRun(run);
    }
    const QString name = nativeToQString(fileNameOf(run->path));
    setStatus(kTextMakingSheet.arg(name));
    const SheetCall call = makeSheetCall(run->path, run->sheetPath, run->TSshadow, m_settings);
    JobRunner *job = m_job.get();
    if (!job) return sheetMade(run, -1, {});
    m_worker->post([this, run, call, job] {
        std::int32_t result = -1;
        QString error;
        try {
            result = job->MakeSheet(call);
        } catch (...) {
            error = currentExceptionText();
        }
        QMetaObject::invokeMethod(
            this, [this, run, result, error] { sheetMade(run, result, error); },
            Qt::QueuedConnection);
    });
}

void TfrmKadrello::sheetMade(const RunPtr &run, std::int32_t result, const QString &error) {
    if (m_formClosed) return;
    // A stop (or a newer run) that came in while the sheet was made: the row
    // keeps its state and gets no band, though its sheet may exist.
    if (!runIsCurrent(run) || StopRequested) return endRun(run);
    if (!m_model->rowOfId(run->id)) {  // removed while its sheet was made
        run->advance();
        return walkRun(run);
    }
    const QString name = nativeToQString(fileNameOf(run->path));
    if (!error.isEmpty()) {
        setStatus(error + QStringLiteral(" [") + name + QLatin1Char(']'));
        return rowFinished(run, JobRowState::Failed, error);
    }
    if (result != 0) return rowFinished(run, JobRowState::Failed);
    if (!m_settings.AIShow) return rowFinished(run, JobRowState::Done);

    setStatus(kTextAddingInfo.arg(name));
    const InfoCall call = makeInfoCall(run->path, run->sheetPath, m_settings);
    JobRunner *job = m_job.get();
    m_worker->post([this, run, call, job] {
        QString failure;
        try {
            job->AddInfo(call);
        } catch (...) {
            failure = currentExceptionText();
        }
        QMetaObject::invokeMethod(
            this, [this, run, failure] { infoAdded(run, failure); }, Qt::QueuedConnection);
    });
}

void TfrmKadrello::infoAdded(const RunPtr &run, const QString &error) {
    if (m_formClosed) return;
    if (!error.isEmpty()) {
        setStatus(error + QStringLiteral(" [") + nativeToQString(fileNameOf(run->path)) +
                  QLatin1Char(']'));
        return rowFinished(run, JobRowState::Failed, error);
    }
    rowFinished(run, JobRowState::Done);
}

void TfrmKadrello::rowFinished(const RunPtr &run, JobRowState state, const QString &note) {
    // Does nothing when the row was removed or reset meanwhile (its id is gone).
    m_model->setOutcome(run->id, state, run->sheetPath, note);
    asgJob->viewport()->update();
    run->advance();
    walkRun(run);
}

void TfrmKadrello::endRun(const RunPtr &run) {
    if (run->ended || m_formClosed) return;
    run->ended = true;
    if (m_runsInFlight > 0) --m_runsInFlight;
    if (runIsCurrent(run)) {
        actFileSet->setText(kCaptionStart);
        setStatus(kTextFinished);
        prgBatch->hide();
    }
    if (m_runsInFlight == 0) emit batchFinished();
}

}  // namespace kadrello
