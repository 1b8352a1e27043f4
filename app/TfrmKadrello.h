#pragma once
// The main window: settings panel, job grid, status line and the batch run.

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ErrorHandler.h"
#include "app/JobListModel.h"
#include "jobs/JobRunner.h"
#include "settings/JobSettings.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QSpinBox;
class QStatusBar;
class QTableView;
class QToolButton;

namespace kadrello {

class ColorButton;
class RegistryStore;
class SettingsController;
class SheetWorker;
class StateImageList;

// What the window takes from outside. DefaultWindowDeps() gives the program's
// own; tests replace single entries.
struct WindowDeps {
    // The update check, run first thing in FormCreate; returns when it is over.
    std::function<void()> runUpdateCheck;
    // Creates the job object (FormCreate step 3).
    std::function<std::unique_ptr<JobRunner>()> makeJobObject;
    // The settings store.
    std::function<std::unique_ptr<RegistryStore>()> makeStore;
    // The general error handler.
    ErrorReporter reportError;
    // The settings dialog: true when the values were taken over (then saved).
    std::function<bool(QWidget *owner, JobSettings &settings)> executeConfigDialog;
    // Opens a finished sheet in the desktop's image viewer.
    std::function<void(const QString &sheetPath)> openSheet;
    // The folder picker of the save-path edit; empty when cancelled.
    std::function<QString(QWidget *owner, const QString &current)> chooseFolder;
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
    void UpdateJobView();
    void actRemoveSelExecute();
    void actRemoveAllExecute();
    void actResetExecute();
    void asgJobRowChanging();
    void asgJobCellChanging();

    // Batch run: starts a run, or asks the running one to stop.
    void actFileSetExecute();
    // The settings dialog, then SaveSettings.
    void actConfigExecute();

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
    class Panel;
    struct BatchRun;
    using RunPtr = std::shared_ptr<BatchRun>;

    void buildControls();
    void buildPanel();
    void buildGrid();
    void buildStatusBar();
    void connectHandlers();

    void FormCreate();
    void FormShow();
    void FormClose();

    void MainConfigChange();
    void crbIsSaveSameClick();
    void crbSSUserFileNameClick();
    void browseSavePath();
    void asgJobDblClick(const QModelIndex &index);

    // Batch steps; see actFileSetExecute.
    void walkRun(const RunPtr &run);
    void makeRowSheet(const RunPtr &run);
    void sheetMade(const RunPtr &run, std::int32_t result, const QString &error);
    void infoAdded(const RunPtr &run, const QString &error);
    void rowFinished(const RunPtr &run, JobRowState state, const QString &note = {});
    void endRun(const RunPtr &run);
    bool runIsCurrent(const RunPtr &run) const;
    void setStatus(const QString &text);
    void centreDropHint();
    bool guarded(const std::function<void()> &action);

    WindowDeps m_deps;
    JobSettings m_settings;
    std::unique_ptr<RegistryStore> m_store;
    std::unique_ptr<Panel> m_panel;
    std::unique_ptr<SettingsController> m_controller;
    std::unique_ptr<JobRunner> m_job;
    std::unique_ptr<SheetWorker> m_worker;

    // Batch state. StopRequested as one flag for all runs; a new run clears it.
    bool StopRequested = false;
    std::uint64_t m_runGeneration = 0;
    int m_runsInFlight = 0;
    bool m_formClosed = false;
    bool m_shownOnce = false;

    // Controls, named as their object names.
    QFrame *spAdvPanel1 = nullptr;
    QToolButton *btnRemoveSel = nullptr;
    QToolButton *btnRemoveAll = nullptr;
    QToolButton *btnReset = nullptr;
    QToolButton *btnConfig = nullptr;
    QToolButton *btnFileSet = nullptr;
    QCheckBox *crbAuto = nullptr;
    QSpinBox *seCol = nullptr;
    QSpinBox *seRow = nullptr;
    QSpinBox *seWidth = nullptr;
    QSpinBox *seSpace = nullptr;
    ColorButton *cbBackGroundColor = nullptr;
    QCheckBox *crbIsSaveSame = nullptr;
    QLabel *lbl1 = nullptr;
    QLineEdit *sdeSavePath = nullptr;
    QCheckBox *crbSSUserFileName = nullptr;
    QLineEdit *edtfilename = nullptr;
    QLabel *lbl2 = nullptr;
    QTableView *asgJob = nullptr;
    QWidget *dropHint = nullptr;
    QLabel *img1 = nullptr;
    QLabel *lbl7 = nullptr;
    QStatusBar *spSkinStatusBar1 = nullptr;
    QLabel *sspStatus = nullptr;
    QProgressBar *prgBatch = nullptr;
    QAction *actRemoveSel = nullptr;
    QAction *actRemoveAll = nullptr;
    QAction *actFileSet = nullptr;
    QAction *actReset = nullptr;
    QAction *actConfig = nullptr;
    StateImageList *il1 = nullptr;
    JobListModel *m_model = nullptr;
};

}  // namespace kadrello
