#include "app/TfrmKadrello.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "app/DropTarget.h"
#include "app/MainPanel.h"
#if KADRELLO_SELF_UPDATE
#include "app/StartupUpdate.h"
#endif
#include "app/StateImageList.h"
#include "base/Paths.h"
#include "jobs/ResultText.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsController.h"
#include "settings/ui/TfrmConfig.h"

namespace kadrello {

namespace {

const QString kTextAddFiles = QStringLiteral("파일/폴더를 끌어 넣어서 추가해주세요");
const QString kTextStartHint =
    QStringLiteral("\"시작\" 버튼을 누르시면 스크린샷 생성이 시작됩니다");
const QString kTextNotVideos =
    QStringLiteral("동영상이 아닌 파일 %1개는 추가하지 않았습니다 (동영상: %2 등)");
const QString kTextNoVideoInFolder = QStringLiteral("동영상이 없는 폴더입니다: %1");
const QString kTextCannotOpenSheet =
    QStringLiteral("스크린샷을 열 수 없습니다: 그림을 열 프로그램(xdg-open)이 없습니다");
const QString kTextCannotOpenFolder =
    QStringLiteral("폴더를 열 수 없습니다: 폴더를 열 프로그램(xdg-open)이 없습니다");
const QString kTextBadName = QStringLiteral("스냅샷 파일명을 쓸 수 없습니다: %1");

// Design sizes of the client area in pixels. The designed limits, 540 by 250,
// hold the window frame (4 px at the sides, a 30 px caption and 4 px at the
// bottom); Qt limits the client area. Fonts larger than the design's make the
// limits grow rather than let controls overlap (fitMinimumSize).
constexpr int kClientWidth = 532;
constexpr int kClientHeight = 364;
constexpr int kMinClientWidth = 540 - 8;
constexpr int kMinClientHeight = 250 - 34;
constexpr int kHeaderHeight = 22;
constexpr int kRowHeight = 20;
// The grid keeps room for this many rows at the smallest window.
constexpr int kMinimumRowsShown = 3;
constexpr int kStatusBarHeight = 21;

const QString kTextGridKeys = QStringLiteral(
    "Ctrl+O: 파일 추가, Ctrl+Shift+O: 폴더 추가, Delete: 선택 삭제, "
    "Enter 또는 두 번 클릭: 스크린샷 열기, 오른쪽 클릭 또는 메뉴 키: 항목 메뉴");

QString clockText(int seconds) {
    const int h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    return h > 0 ? QStringLiteral("%1:%2:%3")
                       .arg(h)
                       .arg(m, 2, 10, QLatin1Char('0'))
                       .arg(s, 2, 10, QLatin1Char('0'))
                 : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString folderOf(const std::string &path) {
    const std::string folder = folderPrefixOf(path);
    return QFile::decodeName(QByteArray::fromStdString(folder.empty() ? std::string(".") : folder));
}

QString nativeToQString(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

WindowDeps DefaultWindowDeps() {
    WindowDeps deps;
#if KADRELLO_SELF_UPDATE
    deps.runUpdateCheck = &runStartupUpdate;
#endif
    deps.makeJobObject = [] { return std::make_unique<TKadrelloRunner>(); };
    deps.makeStore = [] { return std::make_unique<FileRegistry>(defaultStorePath()); };
    deps.executeConfigDialog = &ExecuteConfigDialog;
    deps.openSheet = [](const QString &sheetPath) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(sheetPath));
    };
    deps.chooseFolder = [](QWidget *owner, const QString &current) {
        return QFileDialog::getExistingDirectory(owner, QStringLiteral("저장 경로"), current);
    };
    deps.openFolder = [](const QString &folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    deps.chooseVideos = [](QWidget *owner) {
        // Both lists read " .a.b.c.": every name between two dots.
        QStringList patterns;
        for (const std::string_view list : {VideoExtensionList, MoreVideoExtensionList}) {
            const QString names = QString::fromLatin1(list.data(), qsizetype(list.size()));
            for (const QString &name : names.trimmed().split(QLatin1Char('.'), Qt::SkipEmptyParts))
                patterns << QStringLiteral("*.") + name;
        }
        return QFileDialog::getOpenFileNames(
            owner, QStringLiteral("파일 추가"), QString(),
            QStringLiteral("동영상 (%1);;모든 파일 (*)").arg(patterns.join(QLatin1Char(' '))));
    };
    deps.chooseVideoFolder = [](QWidget *owner) {
        return QFileDialog::getExistingDirectory(owner, QStringLiteral("폴더 추가"));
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
    m_addFilesAction = makeAction("actAddFiles", QStringLiteral("파일 추가..."), true);
    m_addFolderAction = makeAction("actAddFolder", QStringLiteral("폴더 추가..."), true);
    m_failedOnlyAction = makeAction("actFailedOnly", QStringLiteral("실패만 보기"), false);
    m_failedOnlyAction->setCheckable(true);
    m_makeFailedAgainAction =
        makeAction("actMakeFailedAgain", QStringLiteral("실패한 항목 다시 만들기"), false);
    m_openOutputAction = makeAction("actOpenOutput", QStringLiteral("열기"), false);

    // Each shortcut is named in the tooltip of what it does.
    const struct {
        QAction *action;
        QKeySequence keys;
        QString tip;
    } keys[] = {
        {m_removeSelectedAction, QKeySequence(Qt::Key_Delete),
         QStringLiteral("선택한 항목을 목록에서 삭제 (Delete)")},
        {m_removeAllAction, {}, QStringLiteral("목록의 항목을 모두 삭제")},
        {m_resetAction, {}, QStringLiteral("모든 항목을 다시 대기 상태로")},
        {m_configAction, QKeySequence(Qt::CTRL | Qt::Key_Comma),
         QStringLiteral("시간 표시, 상세 정보, 고급 설정 (Ctrl+,)")},
        {m_startStopAction, QKeySequence(Qt::Key_F5),
         QStringLiteral("스크린샷 생성 시작 또는 중지 (F5)")},
        {m_addFilesAction, QKeySequence(Qt::CTRL | Qt::Key_O),
         QStringLiteral("동영상 파일을 골라 목록에 추가 (Ctrl+O)")},
        {m_addFolderAction, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
         QStringLiteral("폴더를 골라 그 안의 동영상을 목록에 추가 (Ctrl+Shift+O)")},
        {m_failedOnlyAction, {}, QStringLiteral("실패한 항목만 목록에 보이기")},
        {m_makeFailedAgainAction, {}, QStringLiteral("실패한 항목을 모두 다시 만들기")},
        {m_openOutputAction, {}, QStringLiteral("스크린샷을 저장한 폴더 열기")},
    };
    for (const auto &key : keys) {
        key.action->setToolTip(key.tip);
        if (key.keys.isEmpty()) continue;
        key.action->setShortcut(key.keys);
        key.action->setShortcutContext(Qt::WindowShortcut);
    }
    // Delete acts on the grid's selection only, not while typing a name.
    m_removeSelectedAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addActions({m_configAction, m_startStopAction, m_addFilesAction, m_addFolderAction});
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
    m_jobGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // Tab leaves the grid instead of walking its one column.
    m_jobGrid->setTabKeyNavigation(false);
    m_jobGrid->setToolTip(kTextGridKeys);
    m_jobGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_jobGrid->addAction(m_removeSelectedAction);
    m_jobGrid->installEventFilter(this);
    QHeaderView *header = m_jobGrid->horizontalHeader();
    header->setFixedHeight(kHeaderHeight);
    // The path takes the room; the reason of a failure has its own column.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(JobListModel::FileNameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(JobListModel::ReasonColumn, QHeaderView::Interactive);
    header->resizeSection(JobListModel::ReasonColumn, 160);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    // At the smallest window the grid still shows a few rows under its header.
    m_jobGrid->setMinimumHeight(kHeaderHeight + kMinimumRowsShown * kRowHeight +
                                2 * m_jobGrid->frameWidth());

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
    // A flat button of the status line for `action` ("actX" gives "btnX").
    // Its actions have shortcuts or a row menu; Tab stays in the panel and
    // the list.
    const auto statusButton = [this](QAction *action) {
        auto *button = new QToolButton(m_statusBar);
        button->setObjectName(action->objectName().replace(0, 3, QStringLiteral("btn")));
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    // Adding files is always at hand, not only by a drop or a shortcut.
    for (QAction *action : {m_addFilesAction, m_addFolderAction})
        m_statusBar->addWidget(statusButton(action));
    m_statusText = new QLabel(kTextAddFiles, m_statusBar);
    m_statusText->setObjectName(QStringLiteral("sspStatus"));
    // A long file name or reason must not widen the window.
    m_statusText->setMinimumWidth(1);
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusBar->addWidget(m_statusText, 1);
    // What a run's end offers: its folder, and its failures.
    for (QAction *action : {m_openOutputAction, m_failedOnlyAction, m_makeFailedAgainAction}) {
        QToolButton *button = statusButton(action);
        button->setVisible(false);
        connect(action, &QAction::changed, button,
                [button, action] { button->setVisible(action->isEnabled()); });
        m_statusBar->addPermanentWidget(button);
    }
    m_progress = new QProgressBar(m_statusBar);
    m_progress->setObjectName(QStringLiteral("prgBatch"));
    m_progress->setTextVisible(false);
    m_progress->setMaximumSize(120, 12);
    m_progress->setMinimumWidth(60);
    m_progress->hide();
    m_progressText = new QLabel(m_statusBar);
    m_progressText->setObjectName(QStringLiteral("lblProgress"));
    m_progressText->hide();
    m_statusBar->addPermanentWidget(m_progressText);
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
    connect(m_addFilesAction, &QAction::triggered, this, [this] { actAddFilesExecute(); });
    connect(m_addFolderAction, &QAction::triggered, this, [this] { actAddFolderExecute(); });
    connect(m_jobGrid, &QWidget::customContextMenuRequested, this, &TfrmKadrello::showRowMenu);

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
    connect(m_failedOnlyAction, &QAction::toggled, this, [this] { filterRows(); });
    connect(m_makeFailedAgainAction, &QAction::triggered, this, [this] { makeFailedAgain(); });
    connect(m_openOutputAction, &QAction::triggered, this, [this] {
        guarded([this] {
            if (m_deps.openFolder && !m_deps.openFolder(m_outputFolder))
                setStatus(kTextCannotOpenFolder);
        });
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                filterRows(from.row(), to.row());
                updateActions();
            });
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { filterRows(first, last); });
    connect(m_model, &JobListModel::makingChanged, this, &TfrmKadrello::followMaking);
    // Scrolling by the user (bar, wheel, keys on the bar) stops the following.
    connect(m_jobGrid->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { m_followRun = false; });
    connect(m_batch, &BatchController::runFinished, this, [this] {
        m_panel->setNextRunNoteVisible(false);
        runEnded();
        updateActions();
        if (!m_closeAfterRun) return;
        // Out of the run's own call chain.
        QTimer::singleShot(0, this, [this] {
            m_closeAfterRun = false;
            close();
            // The window was hidden already, so its close may not count as the
            // last window closing.
            const QWidgetList windows = QApplication::topLevelWidgets();
            const bool othersShown = std::any_of(windows.begin(), windows.end(), [](QWidget *w) {
                return w->isVisible() && w->testAttribute(Qt::WA_QuitOnClose);
            });
            if (qApp->quitOnLastWindowClosed() && !othersShown) QCoreApplication::quit();
        });
    });
    setTabOrder();
}

void TfrmKadrello::setTabOrder() {
    // The panel's controls as they read, then the grid; Tab from the grid
    // goes back to the first button.
    const char *order[] = {
        "btnRemoveSel",      "btnRemoveAll",  "btnReset",    "btnConfig",         "crbAuto",
        "btnFileSet",        "seCol",         "seRow",       "seWidth",           "seSpace",
        "cbBackGroundColor", "crbIsSaveSame", "sdeSavePath", "crbSSUserFileName", "edtfilename"};
    QWidget *previous = nullptr;
    for (const char *name : order) {
        auto *next = m_panel->findChild<QWidget *>(QLatin1String(name));
        if (!next) continue;
        if (previous) QWidget::setTabOrder(previous, next);
        previous = next;
    }
    if (previous) QWidget::setTabOrder(previous, m_jobGrid);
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
    // In a low grid the picture gives way, so the line under it is never cut.
    const bool any = m_model->rowCount() > 0;
    const int room = m_jobGrid->viewport()->height();
    m_dropHintPicture->setVisible(!any && room >= m_dropHintPicture->height() + 6 +
                                                      m_dropHintText->sizeHint().height());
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
        if (!m_deps.runUpdateCheck) return;
        // A refused release is said in the status line, not in a box: the
        // check stays silent, and the next status replaces the text.
        const std::string said = m_deps.runUpdateCheck();
        if (!said.empty()) setStatus(QString::fromStdString(said));
    });
    guarded([this] {
        if (m_deps.makeJobObject) m_job = m_deps.makeJobObject();
    });
    m_batch->setJob(m_job.get());
    LoadSettings();
}

QString TfrmKadrello::geometryFile() const {
    const std::string store = defaultStorePath();
    return QFile::decodeName(QByteArray::fromStdString(folderPrefixOf(store))) +
           QStringLiteral("window.ini");
}

bool TfrmKadrello::restoreWindowGeometry() {
    const QSettings kept(geometryFile(), QSettings::IniFormat);
    const QByteArray geometry = kept.value(QStringLiteral("geometry")).toByteArray();
    return !geometry.isEmpty() && restoreGeometry(geometry);
}

void TfrmKadrello::saveWindowGeometry() {
    // Not part of the settings: a window of its own size on each desktop,
    // and nothing lost when it cannot be kept.
    QSettings kept(geometryFile(), QSettings::IniFormat);
    kept.setValue(QStringLiteral("geometry"), saveGeometry());
}

void TfrmKadrello::FormShow() {
    setAcceptDrops(true);
    // The size and place of the last time, else the designed size, centred.
    if (restoreWindowGeometry()) return;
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
    if (!m_formClosed && isVisible()) saveWindowGeometry();
    if (!m_formClosed && m_batch->busy()) {
        // The window goes at once; the sheet under way is finished whole
        // meanwhile, and then the window closes for good (runFinished).
        m_closeAfterRun = true;
        m_batch->stop();
        event->ignore();
        hide();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

void TfrmKadrello::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) dsf1ChangeSkinData();
}

bool TfrmKadrello::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_jobGrid->viewport() && event->type() == QEvent::Resize) centreDropHint();
    // A double click where there is no row asks for files to add.
    if (watched == m_jobGrid->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        !m_jobGrid->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()).isValid()) {
        actAddFilesExecute();
        return true;
    }
    if (watched == m_jobGrid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            asgJobDblClick(m_jobGrid->currentIndex());
            return true;
        }
    }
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
        SettingsController &controller = settingsController();
        const std::string warning =
            settingsReadWarning(controller.LoadSettings(), controller.storePath(), true);
        if (!warning.empty() && m_deps.reportError)
            m_deps.reportError(QString::fromStdString(warning));
    });
}

void TfrmKadrello::reportStoreResult(const StoreResult &result) {
    // A store that cannot be written fails on every edit; it is said once,
    // and the values stay in use.
    if (result.ok()) {
        m_settingsUnsaved = false;
        return;
    }
    if (m_settingsUnsaved) return;
    m_settingsUnsaved = true;
    const std::string storePath = m_controller ? m_controller->storePath() : defaultStorePath();
    setStatus(QString::fromStdString(settingsUnsavedText(result, storePath)));
}

void TfrmKadrello::noteEditDuringRun() {
    // A run keeps the settings it started with; an edit during it says so.
    if (m_batch->busy()) m_panel->setNextRunNoteVisible(true);
}

QString TfrmKadrello::startRefusal() const {
    if (m_panel->crbSSUserFileName()) return {};
    const QString problem = m_panel->fileNameProblem();
    return problem.isEmpty() ? QString() : kTextBadName.arg(problem);
}

void TfrmKadrello::SaveSettings() {
    guarded([this] { reportStoreResult(settingsController().SaveSettings()); });
}

void TfrmKadrello::MainConfigChange() {
    noteEditDuringRun();
    guarded([this] {
        if (m_controller) reportStoreResult(m_controller->MainConfigChange());
    });
}

void TfrmKadrello::crbIsSaveSameClick() {
    noteEditDuringRun();
    guarded([this] {
        if (m_controller)
            reportStoreResult(m_controller->crbIsSaveSameClick());
        else
            m_panel->setSavePathVisible(!m_panel->crbIsSaveSame());
    });
}

void TfrmKadrello::crbSSUserFileNameClick() {
    noteEditDuringRun();
    guarded([this] {
        if (m_controller)
            reportStoreResult(m_controller->crbSSUserFileNameClick());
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
        if (!m_deps.executeConfigDialog(this, m_settings)) return;
        noteEditDuringRun();
        SaveSettings();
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
    // Files that are no videos are refused here, not listed to fail later.
    std::vector<JobListModel::DropItem> videos;
    int notVideos = 0;
    for (const JobListModel::DropItem &item : items) {
        if (item.folder || hasVideoExtension(fileNameOf(item.path)))
            videos.push_back(item);
        else
            ++notVideos;
    }
    std::vector<std::size_t> found;
    const bool added = guarded([&] { m_model->addItems(videos, &found); });
    if (!added) return;
    UpdateJobView();
    // With the automatic start the new rows join a run under way, or start one.
    if (m_panel->crbAuto() && !m_batch->joinRun()) actFileSetExecute();

    QStringList said;
    if (notVideos > 0)
        said << kTextNotVideos.arg(notVideos).arg(
            QString::fromLatin1(VideoExtensionList.data(), qsizetype(VideoExtensionList.size()))
                .trimmed()
                .split(QLatin1Char('.'), Qt::SkipEmptyParts)
                .mid(0, 6)
                .join(QStringLiteral(", ")));
    for (std::size_t i = 0; i < videos.size(); ++i)
        if (videos[i].folder && found[i] == 0)
            said << kTextNoVideoInFolder.arg(nativeToQString(videos[i].path));
    if (!said.isEmpty()) setStatus(said.join(QStringLiteral(" · ")));
}

void TfrmKadrello::UpdateJobView() {
    const bool any = m_model->rowCount() > 0;
    m_dropHintText->setVisible(!any);
    m_dropHint->setVisible(!any);
    centreDropHint();
    updateActions();
    // During a run the status line is the run's.
    if (m_batch->busy()) return;
    setStatus(any ? kTextStartHint : kTextAddFiles);
}

void TfrmKadrello::filterRows(int first, int last) {
    const bool failedOnly = m_failedOnlyAction->isChecked();
    // Without the filter nothing is hidden, and only a change of it shows
    // rows again.
    if (!failedOnly && last >= 0) return;
    if (last < 0) last = m_model->rowCount() - 1;
    for (int row = std::max(first, 0); row <= last && row < m_model->rowCount(); ++row)
        m_jobGrid->setRowHidden(row,
                                failedOnly && m_model->rowAt(row).state != JobRowState::Failed);
}

void TfrmKadrello::makeFailedAgain() {
    guarded([this] {
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (m_model->rowAt(row).state == JobRowState::Failed) makeRowAgain(row);
    });
    // The rows made again are Waiting: the filter would hide them all.
    m_failedOnlyAction->setChecked(false);
    updateActions();
    if (!m_batch->joinRun()) actFileSetExecute();
}

void TfrmKadrello::followMaking(JobListModel::RowId id) {
    if (!id || !m_followRun) return;
    if (const std::optional<int> row = m_model->rowOfId(id))
        m_jobGrid->scrollTo(m_model->index(*row, 0), QAbstractItemView::EnsureVisible);
}

void TfrmKadrello::runEnded() {
    // The folder of the last sheet in the list, to open from the status line.
    m_outputFolder.clear();
    for (int row = m_model->rowCount() - 1; row >= 0; --row) {
        const std::string sheet = m_model->sheetPathOf(row);
        if (sheet.empty()) continue;
        m_outputFolder = folderOf(sheet);
        break;
    }
    m_openOutputAction->setToolTip(QStringLiteral("스크린샷을 저장한 폴더 열기: ") +
                                   m_outputFolder);
}

void TfrmKadrello::updateActions() {
    const bool any = m_model->rowCount() > 0;
    const auto &rows = m_model->jobs().rows();
    const bool anyFailed = std::any_of(rows.begin(), rows.end(), [](const JobRow &row) {
        return row.state == JobRowState::Failed;
    });
    const bool idle = !m_batch->busy();
    m_failedOnlyAction->setEnabled(anyFailed || m_failedOnlyAction->isChecked());
    m_makeFailedAgainAction->setEnabled(anyFailed && idle);
    m_openOutputAction->setEnabled(idle && any && !m_outputFolder.isEmpty());
    for (QAction *action : {m_removeAllAction, m_resetAction}) action->setEnabled(any);
    m_removeSelectedAction->setEnabled(any &&
                                       !m_jobGrid->selectionModel()->selectedIndexes().isEmpty());
    // 중지 stays at hand while a run goes on, also after the list was emptied.
    m_startStopAction->setEnabled(any || m_batch->state() == BatchState::Running);
}

void TfrmKadrello::actRemoveAllExecute() {
    guarded([this] { m_model->clearRows(); });
    UpdateJobView();
}

void TfrmKadrello::actRemoveSelExecute() {
    guarded([this] {
        std::vector<int> rows;
        for (const QModelIndex &index : m_jobGrid->selectionModel()->selectedRows()) {
            // The row whose sheet is being made stays until it is finished.
            if (m_model->idAt(index.row()) != m_model->makingId()) rows.push_back(index.row());
        }
        m_model->removeRowsAt(std::move(rows));
    });
    UpdateJobView();
}

void TfrmKadrello::actAddFilesExecute() {
    guarded([this] {
        if (!m_deps.chooseVideos) return;
        std::vector<std::string> paths;
        for (const QString &path : m_deps.chooseVideos(this))
            paths.push_back(QFile::encodeName(path).toStdString());
        if (!paths.empty()) openPaths(paths);
    });
}

void TfrmKadrello::actAddFolderExecute() {
    guarded([this] {
        if (!m_deps.chooseVideoFolder) return;
        const QString folder = m_deps.chooseVideoFolder(this);
        if (!folder.isEmpty()) openPaths({QFile::encodeName(folder).toStdString()});
    });
}

void TfrmKadrello::showRowMenu(const QPoint &at) {
    // The menu acts on the current row (the one clicked on, or the one the
    // keyboard is on) and, for removing and making again, on the selection.
    const QModelIndex current = m_jobGrid->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    const bool done = row >= 0 && !m_model->sheetPathOf(row).empty();

    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [menu](const char *name, const QString &text, bool enabled,
                            const std::function<void()> &act) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, menu, act);
        return action;
    };
    add("actOpenSheet", QStringLiteral("스크린샷 열기\tEnter"), done,
        [this, row] { asgJobDblClick(m_model->index(row, 0)); });
    add("actOpenFolder", QStringLiteral("폴더 열기"), row >= 0, [this, row] { openFolderOf(row); });
    add("actMakeAgain", QStringLiteral("다시 만들기"), row >= 0, [this] {
        for (const QModelIndex &index : m_jobGrid->selectionModel()->selectedRows())
            makeRowAgain(index.row());
        if (!m_batch->joinRun()) actFileSetExecute();
    });
    menu->addAction(m_removeSelectedAction);
    menu->addSeparator();
    menu->addAction(m_failedOnlyAction);
    menu->addAction(m_makeFailedAgainAction);
    menu->addSeparator();
    menu->addAction(m_addFilesAction);
    menu->addAction(m_addFolderAction);

    // From the keyboard the point may lie anywhere: the menu opens at the row.
    QPoint where = at;
    if (current.isValid() && !m_jobGrid->visualRect(current).contains(at))
        where = m_jobGrid->visualRect(current).center();
    menu->popup(m_jobGrid->viewport()->mapToGlobal(where));
}

void TfrmKadrello::openFolderOf(int row) {
    guarded([&] {
        if (row < 0 || row >= m_model->rowCount() || !m_deps.openFolder) return;
        const std::string sheet = m_model->sheetPathOf(row);
        if (!m_deps.openFolder(folderOf(sheet.empty() ? m_model->rowAt(row).path : sheet)))
            setStatus(kTextCannotOpenFolder);
    });
}

void TfrmKadrello::makeRowAgain(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    if (m_model->idAt(row) == m_model->makingId()) return;
    m_model->resetRow(row);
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
        if (!sheet.empty() && QFileInfo::exists(nativeToQString(sheet)) &&
            !m_deps.openSheet(nativeToQString(sheet)))
            setStatus(kTextCannotOpenSheet);
    });
}

// ---------------------------------------------------------------- batch run

bool TfrmKadrello::batchRunning() const { return m_batch->busy(); }

void TfrmKadrello::actFileSetExecute() {
    // Closing waits for the sheet under way; nothing new starts meanwhile.
    if (m_closeAfterRun) return;
    // A name the box shows in red is never used: 시작 says why instead.
    if (m_batch->state() != BatchState::Running) {
        if (const QString refusal = startRefusal(); !refusal.isEmpty()) {
            setStatus(refusal);
            return;
        }
    }
    guarded([this] { m_batch->startOrStop(); });
}

void TfrmKadrello::batchStateChanged(BatchState state) {
    if (state == BatchState::Running) {
        m_followRun = true;
        m_outputFolder.clear();
    }
    m_startStopAction->setText(startStopCaption(state));
    updateActions();
}

void TfrmKadrello::showProgress(int finished, int total, int secondsLeft) {
    if (total <= 0) {
        m_progress->hide();
        m_progressText->hide();
        return;
    }
    m_progress->setRange(0, total);
    m_progress->setValue(finished);
    // The time left as the command-line tool shows it, once a row has
    // finished and the pace is known.
    const QString count = QStringLiteral("%1 / %2").arg(finished).arg(total);
    m_progressText->setText(
        secondsLeft < 0 ? count : count + QStringLiteral(" · 남은 시간 ") + clockText(secondsLeft));
    m_progress->setFormat(m_progressText->text());
    m_progress->show();
    m_progressText->show();
}

}  // namespace kadrello
