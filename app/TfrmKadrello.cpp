#include "app/TfrmKadrello.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "app/DropTarget.h"
#include "app/MainPanel.h"
#include "app/StartupUpdate.h"
#include "app/StateImageList.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsController.h"
#include "settings/ui/TfrmConfig.h"

namespace kadrello {

namespace {

const QString kTextAddFiles = QStringLiteral("파일/폴더를 끌어 넣어서 추가해주세요");
const QString kTextStartHint =
    QStringLiteral("\"시작\" 버튼을 누르시면 스크린샷 생성이 시작됩니다");

// Design sizes of the client area in pixels. The designed limits, 540 by 250,
// hold the window frame (4 px at the sides, a 30 px caption and 4 px at the
// bottom); Qt limits the client area. Fonts larger than the design's make the
// limits grow rather than let controls overlap (fitMinimumSize).
constexpr int kClientWidth = 532;
constexpr int kClientHeight = 364;
constexpr int kMinClientWidth = 540 - 8;
constexpr int kMinClientHeight = 250 - 34;
constexpr int kHeaderHeight = 22;
constexpr int kStatusBarHeight = 21;

QString nativeToQString(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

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
    : QMainWindow(parent), m_deps(std::move(deps)) {
    if (!m_deps.reportError)
        m_deps.reportError = [this](const QString &text) { showErrorBox(this, text); };
    setObjectName(QStringLiteral("frmKadrello"));
    setWindowTitle(QStringLiteral("Kadrello"));

    buildActions();
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);
    m_panel = new MainPanel({m_removeSelectedAction, m_removeAllAction, m_resetAction,
                             m_configAction, m_startStopAction},
                            central);
    column->addWidget(m_panel);
    buildGrid();
    column->addWidget(m_jobGrid, 1);
    buildStatusBar();
    m_batch = new BatchController(*m_model, m_settings, this);
    connectHandlers();
    fitMinimumSize();

    UpdateJobView();
    dsf1ChangeSkinData();
    FormCreate();
}

TfrmKadrello::~TfrmKadrello() {
    FormClose();
    // The widgets go after the members; no handler may run on the way.
    m_jobGrid->selectionModel()->disconnect(this);
    m_model->disconnect(this);
    m_batch->disconnect(this);
}

// ---------------------------------------------------------------- controls

void TfrmKadrello::buildActions() {
    auto *actlst1 = new QObject(this);
    actlst1->setObjectName(QStringLiteral("actlst1"));
    const auto makeAction = [actlst1](const char *name, const QString &caption, bool enabled) {
        auto *action = new QAction(caption, actlst1);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        return action;
    };
    m_removeSelectedAction = makeAction("actRemoveSel", QStringLiteral("선택 삭제"), false);
    m_removeAllAction = makeAction("actRemoveAll", QStringLiteral("전체 삭제"), false);
    m_startStopAction = makeAction("actFileSet", startStopCaption(BatchState::Idle), false);
    m_resetAction = makeAction("actReset", QStringLiteral("초기화"), false);
    m_configAction = makeAction("actConfig", QStringLiteral("설정"), true);
}

void TfrmKadrello::buildGrid() {
    m_stateImages = new StateImageList(this);
    m_model = new JobListModel(m_stateImages, this);
    m_jobGrid = new QTableView;
    m_jobGrid->setObjectName(QStringLiteral("asgJob"));
    m_jobGrid->setModel(m_model);
    m_jobGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_jobGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_jobGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_jobGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_jobGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_jobGrid->setTextElideMode(Qt::ElideMiddle);
    m_jobGrid->setWordWrap(false);
    m_jobGrid->setIconSize(QSize(StateImageList::kSize, StateImageList::kSize));
    m_jobGrid->verticalHeader()->hide();
    m_jobGrid->verticalHeader()->setDefaultSectionSize(20);
    QHeaderView *header = m_jobGrid->horizontalHeader();
    header->setFixedHeight(kHeaderHeight);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    // At the smallest window the grid shrinks to its header; it never pushes
    // into the panel above it.
    m_jobGrid->setMinimumHeight(kHeaderHeight + 2 * m_jobGrid->frameWidth());

    // The drop hint floats inside the grid, kept centred.
    m_dropHint = new QWidget(m_jobGrid->viewport());
    m_dropHint->setObjectName(QStringLiteral("dropHint"));
    m_dropHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *hintLayout = new QVBoxLayout(m_dropHint);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    hintLayout->setSpacing(6);
    m_dropHintPicture = new QLabel(m_dropHint);
    m_dropHintPicture->setObjectName(QStringLiteral("img1"));
    m_dropHintPicture->setPixmap(drawDropHint());
    m_dropHintPicture->setFixedSize(168, 81);
    m_dropHintText = new QLabel(kTextAddFiles, m_dropHint);
    m_dropHintText->setObjectName(QStringLiteral("lbl7"));
    m_dropHintText->setAlignment(Qt::AlignCenter);
    hintLayout->addWidget(m_dropHintPicture, 0, Qt::AlignHCenter);
    hintLayout->addWidget(m_dropHintText, 0, Qt::AlignHCenter);
    m_jobGrid->viewport()->installEventFilter(this);
    centreDropHint();
}

void TfrmKadrello::buildStatusBar() {
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("spSkinStatusBar1"));
    m_statusBar->setSizeGripEnabled(true);
    m_statusBar->setFixedHeight(kStatusBarHeight);
    m_statusText = new QLabel(kTextAddFiles, m_statusBar);
    m_statusText->setObjectName(QStringLiteral("sspStatus"));
    // A long file name or reason must not widen the window.
    m_statusText->setMinimumWidth(1);
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusBar->addWidget(m_statusText, 1);
    m_progress = new QProgressBar(m_statusBar);
    m_progress->setObjectName(QStringLiteral("prgBatch"));
    m_progress->setFormat(QStringLiteral("%v / %m"));
    m_progress->setMaximumSize(140, 15);
    m_progress->hide();
    m_statusBar->addPermanentWidget(m_progress);
    setStatusBar(m_statusBar);
}

void TfrmKadrello::fitMinimumSize() {
    // The designed sizes, grown to what the controls need with the fonts of
    // this desktop.
    const QSize needed = minimumSizeHint();
    setMinimumSize(std::max(kMinClientWidth, needed.width()),
                   std::max(kMinClientHeight, needed.height()));
    resize(std::max(kClientWidth, minimumWidth()), std::max(kClientHeight, minimumHeight()));
}

void TfrmKadrello::connectHandlers() {
    connect(m_removeSelectedAction, &QAction::triggered, this, [this] { actRemoveSelExecute(); });
    connect(m_removeAllAction, &QAction::triggered, this, [this] { actRemoveAllExecute(); });
    connect(m_resetAction, &QAction::triggered, this, [this] { actResetExecute(); });
    connect(m_startStopAction, &QAction::triggered, this, [this] { actFileSetExecute(); });
    connect(m_configAction, &QAction::triggered, this, [this] { actConfigExecute(); });

    connect(m_panel, &MainPanel::settingEdited, this, &TfrmKadrello::MainConfigChange);
    connect(m_panel, &MainPanel::saveBesideVideoClicked, this, &TfrmKadrello::crbIsSaveSameClick);
    connect(m_panel, &MainPanel::nameAfterVideoClicked, this,
            &TfrmKadrello::crbSSUserFileNameClick);
    connect(m_panel, &MainPanel::browseForFolder, this, &TfrmKadrello::browseSavePath);

    connect(m_jobGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { asgJobRowChanging(); });
    connect(m_jobGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { asgJobCellChanging(); });
    connect(m_jobGrid, &QTableView::doubleClicked, this, &TfrmKadrello::asgJobDblClick);

    connect(m_batch, &BatchController::stateChanged, this, &TfrmKadrello::batchStateChanged);
    connect(m_batch, &BatchController::statusText, this, &TfrmKadrello::setStatus);
    connect(m_batch, &BatchController::progressChanged, this, &TfrmKadrello::showProgress);
    connect(m_batch, &BatchController::runFinished, this, &TfrmKadrello::batchFinished);
}

bool TfrmKadrello::guarded(const std::function<void()> &action) {
    return runGuarded(m_deps.reportError, action);
}

void TfrmKadrello::setStatus(const QString &text) {
    m_statusText->setText(text);
    m_statusText->setToolTip(text);
    emit statusTextChanged(text);
}

void TfrmKadrello::centreDropHint() {
    m_dropHint->adjustSize();
    const QSize area = m_jobGrid->viewport()->size();
    m_dropHint->move((area.width() - m_dropHint->width()) / 2,
                     (area.height() - m_dropHint->height()) / 2);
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
    m_batch->setJob(m_job.get());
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
    // A run under way is stopped: its current sheet is finished and put in
    // place first, then the job object goes, once.
    m_batch->shutdown();
    m_batch->setJob(nullptr);
    m_job.reset();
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
    if (watched == m_jobGrid->viewport() && event->type() == QEvent::Resize) centreDropHint();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmKadrello::dsf1ChangeSkinData() {
    const QPalette &skin = palette();
    QPalette grid = m_jobGrid->palette();
    grid.setColor(QPalette::Base, skin.color(QPalette::Window));
    grid.setColor(QPalette::Text, skin.color(QPalette::WindowText));
    m_jobGrid->setPalette(grid);
    QHeaderView *header = m_jobGrid->horizontalHeader();
    QPalette head = header->palette();
    head.setColor(QPalette::Button, skin.color(QPalette::Button));
    head.setColor(QPalette::ButtonText, skin.color(QPalette::ButtonText));
    header->setPalette(head);
}

// ---------------------------------------------------------------- settings

SettingsController &TfrmKadrello::settingsController() {
    if (!m_store) m_store = m_deps.makeStore();
    if (!m_controller) {
        const auto *file = dynamic_cast<const FileRegistry *>(m_store.get());
        m_controller = std::make_unique<SettingsController>(
            m_settings, *m_panel, *m_store, file ? file->path() : defaultStorePath());
    }
    return *m_controller;
}

void TfrmKadrello::LoadSettings() {
    guarded([this] {
        // The window opens with what could be read; the user is told what was not.
        const std::string warning = settingsController().LoadSettings();
        if (!warning.empty() && m_deps.reportError)
            m_deps.reportError(QString::fromStdString(warning));
    });
}

void TfrmKadrello::SaveSettings() {
    guarded([this] { settingsController().SaveSettings(); });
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
            m_panel->setSavePathVisible(!m_panel->crbIsSaveSame());
    });
}

void TfrmKadrello::crbSSUserFileNameClick() {
    guarded([this] {
        if (m_controller)
            m_controller->crbSSUserFileNameClick();
        else
            m_panel->setFileNameVisible(!m_panel->crbSSUserFileName());
    });
}

void TfrmKadrello::browseSavePath() {
    guarded([this] {
        if (!m_deps.chooseFolder) return;
        const QString folder = m_deps.chooseFolder(this, m_panel->savePathEdit()->text());
        if (!folder.isEmpty()) m_panel->savePathEdit()->setText(folder);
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
    const Qt::DropAction action = takenDropAction(event->possibleActions());
    if (!event->mimeData()->hasUrls() || action == Qt::IgnoreAction) return event->ignore();
    event->setDropAction(action);
    event->accept();
}

void TfrmKadrello::dragMoveEvent(QDragMoveEvent *event) {
    const Qt::DropAction action = takenDropAction(event->possibleActions());
    if (!event->mimeData()->hasUrls() || action == Qt::IgnoreAction) return event->ignore();
    event->setDropAction(action);
    event->accept();
}

void TfrmKadrello::dropEvent(QDropEvent *event) {
    const Qt::DropAction action = takenDropAction(event->possibleActions());
    if (!event->mimeData()->hasUrls() || action == Qt::IgnoreAction) return event->ignore();
    // Taken as a copy (or a link): the source keeps its files.
    event->setDropAction(action);
    event->accept();
    WMDropFiles(*event->mimeData());
}

void TfrmKadrello::WMDropFiles(const QMimeData &mime) {
    std::vector<JobListModel::DropItem> items;
    if (!guarded([&] { items = dropItems(mime); })) return;
    takeDrop(items);
}

void TfrmKadrello::openPaths(const std::vector<std::string> &paths) {
    std::vector<JobListModel::DropItem> items;
    if (!guarded([&] { items = dropItemsOfPaths(paths); })) return;
    takeDrop(items);
}

void TfrmKadrello::takeDrop(const std::vector<JobListModel::DropItem> &items) {
    const bool added = guarded([&] { m_model->addItems(items); });
    if (!added) return;
    UpdateJobView();
    if (m_panel->crbAuto()) actFileSetExecute();
}

void TfrmKadrello::UpdateJobView() {
    const bool any = m_model->rowCount() > 0;
    m_dropHintPicture->setVisible(!any);
    m_dropHintText->setVisible(!any);
    m_dropHint->setVisible(!any);
    for (QAction *action :
         {m_removeSelectedAction, m_removeAllAction, m_resetAction, m_startStopAction})
        action->setEnabled(any);
    if (any) {
        m_removeSelectedAction->setEnabled(
            !m_jobGrid->selectionModel()->selectedIndexes().isEmpty());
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
        const QModelIndexList selected = m_jobGrid->selectionModel()->selectedIndexes();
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
    m_jobGrid->viewport()->update();
}

void TfrmKadrello::asgJobRowChanging() {
    m_removeSelectedAction->setEnabled(!m_jobGrid->selectionModel()->selectedIndexes().isEmpty());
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

bool TfrmKadrello::batchRunning() const { return m_batch->busy(); }

void TfrmKadrello::actFileSetExecute() {
    guarded([this] { m_batch->startOrStop(); });
}

void TfrmKadrello::batchStateChanged(BatchState state) {
    m_startStopAction->setText(startStopCaption(state));
}

void TfrmKadrello::showProgress(int finished, int total) {
    if (total <= 0) {
        m_progress->hide();
        return;
    }
    m_progress->setRange(0, total);
    m_progress->setValue(finished);
    m_progress->show();
}

}  // namespace kadrello
