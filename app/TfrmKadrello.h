#pragma once
// The main window: the settings panel, the job grid with its drop hint, the
// status line; it owns the settings, the job object and the batch run, and
// takes dropped files and folders into the job list.

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/BatchController.h"
#include "app/ErrorHandler.h"
#include "app/JobListModel.h"
#include "jobs/JobRunner.h"
#include "settings/JobSettings.h"

class QAction;
class QLabel;
class QMimeData;
class QProgressBar;
class QStatusBar;
class QTableView;

namespace kadrello {

class MainPanel;
class RegistryStore;
class SettingsController;
struct StoreResult;
class StateImageList;

// What the window takes from outside. DefaultWindowDeps() gives the program's
// own; tests replace single entries.
struct WindowDeps {
    // The update check, run first thing in FormCreate; returns when it is
    // over, with what the status line should say about it (empty: nothing).
    std::function<std::string()> runUpdateCheck;
    // Creates the job object, after the update check and before the settings.
    std::function<std::unique_ptr<JobRunner>()> makeJobObject;
    // The settings store.
    std::function<std::unique_ptr<RegistryStore>()> makeStore;
    // The general error handler.
    ErrorReporter reportError;
    // The settings dialog: true when the values were taken over (then saved).
    std::function<bool(QWidget *owner, JobSettings &settings)> executeConfigDialog;
    // Opens a finished sheet in the desktop's image viewer; false when no
    // program could be started for it.
    std::function<bool(const QString &sheetPath)> openSheet;
    // The folder picker of the save-path edit; empty when cancelled.
    std::function<QString(QWidget *owner, const QString &current)> chooseFolder;
    // Opens a folder in the desktop's file manager; false as openSheet.
    std::function<bool(const QString &folder)> openFolder;
    // The pickers of "파일 추가" (videos) and "폴더 추가"; empty when cancelled.
    std::function<QStringList(QWidget *owner)> chooseVideos;
    std::function<QString(QWidget *owner)> chooseVideoFolder;
};

WindowDeps DefaultWindowDeps();

class TfrmKadrello : public QMainWindow {
    Q_OBJECT

public:
    // Builds the controls and runs FormCreate (update check, job object,
    // LoadSettings). Store errors of the load are reported; the window opens
    // all the same.
    explicit TfrmKadrello(WindowDeps deps = DefaultWindowDeps(), QWidget *parent = nullptr);
    ~TfrmKadrello() override;

    // Job list.
    void WMDropFiles(const QMimeData &mime);
    // Files and folders from outside the window (the command line, a later
    // start), native bytes: taken exactly as a drop of them.
    void openPaths(const std::vector<std::string> &paths);
    void UpdateJobView();
    // Removes the selected rows, except the one whose sheet is being made.
    void actRemoveSelExecute();
    void actRemoveAllExecute();
    void actResetExecute();
    void asgJobRowChanging();
    void asgJobCellChanging();

    // Batch run: starts a run, or asks the running one to stop.
    void actFileSetExecute();
    // The settings dialog, then SaveSettings.
    void actConfigExecute();
    // Files or a folder through the pickers, taken as a drop of them.
    void actAddFilesExecute();
    void actAddFolderExecute();

    // Settings.
    void LoadSettings();
    void SaveSettings();
    const JobSettings &settings() const { return m_settings; }

    // Grid colours from the window palette.
    void dsf1ChangeSkinData();

    JobListModel *jobModel() const { return m_model; }
    // True from the start of a run until its last engine call has returned.
    bool batchRunning() const;
    // Whether the job object exists (between FormCreate and FormClose).
    bool hasJobObject() const { return static_cast<bool>(m_job); }
    // True once the window was closed: hidden while the sheet under way is
    // finished, or gone. It takes no more files then.
    bool closing() const { return m_closeAfterRun || m_formClosed; }

signals:
    // A run has ended, by its last row or by a stop.
    void batchFinished();
    // The status line shows `text`.
    void statusTextChanged(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildActions();
    void buildGrid();
    void buildStatusBar();
    void connectHandlers();
    void fitMinimumSize();

    void FormCreate();
    void FormShow();
    void FormClose();
    // Where the window's size and place are kept between starts.
    QString geometryFile() const;
    bool restoreWindowGeometry();
    void saveWindowGeometry();
    // Says in the status line, once until a save works again, that the
    // settings could not be saved; the window goes on with them in memory.
    void reportStoreResult(const StoreResult &result);
    // Tells, during a run, that an edit counts from the next run.
    void noteEditDuringRun();
    // Why 시작 cannot start now ("" when it can): the name box's refusal.
    QString startRefusal() const;

    void MainConfigChange();
    void crbIsSaveSameClick();
    void crbSSUserFileNameClick();
    void browseSavePath();
    void asgJobDblClick(const QModelIndex &index);
    void showRowMenu(const QPoint &at);
    void openFolderOf(int row);
    void makeRowAgain(int row);
    void updateActions();
    void setTabOrder();

    void takeDrop(const std::vector<JobListModel::DropItem> &items);
    // Hides the rows that are not Failed while "실패만 보기" is on, among
    // rows [first, last] (all rows when last < 0).
    void filterRows(int first = 0, int last = -1);
    void makeFailedAgain();
    void followMaking(JobListModel::RowId id);
    void runEnded();
    void batchStateChanged(BatchState state);
    void showProgress(int finished, int total, int secondsLeft);
    void setStatus(const QString &text);
    void centreDropHint();
    bool guarded(const std::function<void()> &action);
    SettingsController &settingsController();

    WindowDeps m_deps;
    JobSettings m_settings;
    std::unique_ptr<RegistryStore> m_store;
    std::unique_ptr<SettingsController> m_controller;
    std::unique_ptr<JobRunner> m_job;
    bool m_formClosed = false;
    bool m_shownOnce = false;
    // The window was closed during a run: it is hidden, and closes for good
    // once the sheet under way is in place.
    bool m_closeAfterRun = false;
    // The last save of the settings failed (said once in the status line).
    bool m_settingsUnsaved = false;

    // Actions, bound to the panel's buttons.
    QAction *m_removeSelectedAction = nullptr;
    QAction *m_removeAllAction = nullptr;
    QAction *m_startStopAction = nullptr;
    QAction *m_resetAction = nullptr;
    QAction *m_configAction = nullptr;
    QAction *m_addFilesAction = nullptr;
    QAction *m_addFolderAction = nullptr;
    // Failed rows: show only them; make them all again.
    QAction *m_failedOnlyAction = nullptr;
    QAction *m_makeFailedAgainAction = nullptr;
    // Opens the folder of the last run's sheets, offered when a run ends.
    QAction *m_openOutputAction = nullptr;
    QString m_outputFolder;
    // The grid follows the row being made until the user scrolls it.
    bool m_followRun = true;

    MainPanel *m_panel = nullptr;
    QTableView *m_jobGrid = nullptr;
    JobListModel *m_model = nullptr;
    StateImageList *m_stateImages = nullptr;
    QWidget *m_dropHint = nullptr;
    QLabel *m_dropHintPicture = nullptr;
    QLabel *m_dropHintText = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_statusText = nullptr;
    // The count and the time left, beside the bar rather than over it.
    QLabel *m_progressText = nullptr;
    QProgressBar *m_progress = nullptr;
    BatchController *m_batch = nullptr;
};

}  // namespace kadrello
