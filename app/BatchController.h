#pragma once
// The batch run of the window: walks the job list from the top, makes the
// sheet of every row that is not Done through the shared row job (the engine
// on a worker thread, so the window stays usable), adds the information band
// when AIShow is on, and records each row's state.
//
// A run takes a copy of the settings when it starts and makes every row with
// it, rows that join it later included: what is edited in the window during
// a run counts from the next run, so a name or a folder typed key by key
// never names a sheet half-typed. Every step after a yield is a queued call,
// so the window handles its events in between.
//
// States: Idle (no run), Running (the current run walks), Stopping (a stop
// was asked for and a sheet under way is being finished). The start/stop
// button reads "중지" only while Running; from Idle or Stopping a request
// starts a new run, from Running it asks the run to stop.
//
// A sheet under way is always finished whole, band included, and its row is
// Done or Failed, also when the run is stopped or made stale by a newer one:
// a sheet without its band never takes the place of a complete one. Only a
// row removed or reset while its sheet is made gets nothing; its sheet is
// thrown away and an older sheet at its path stays as it was.
//
// The status line ends a run truthfully: "작업이 완료되었습니다" only when every
// row of the list is Done; otherwise how many rows are done, failed and
// waiting, and whether the run was stopped.

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/JobListModel.h"
#include "jobs/JobRunner.h"
#include "settings/JobSettings.h"

namespace kadrello {

class RowSheet;
class SheetWorker;
struct RowOutcome;

enum class BatchState { Idle, Running, Stopping };

// The caption of the start/stop button in `state`: "중지" while Running,
// "시작" otherwise.
QString startStopCaption(BatchState state);

class BatchController : public QObject {
    Q_OBJECT

public:
    // `model` and `settings` belong to the window and outlive this object;
    // each run copies `settings` at its start.
    BatchController(JobListModel &model, const JobSettings &settings, QObject *parent = nullptr);
    ~BatchController() override;

    // The job object that makes the sheets (owned by the window); null when
    // there is none, and then every row fails.
    void setJob(JobRunner *job) { m_job = job; }

    BatchState state() const { return m_state; }
    // True from the start of a run until its last worker step has come back.
    bool busy() const { return m_runsInFlight > 0; }

    // The start/stop request: starts a run unless one is Running, which is
    // asked to stop instead (the sheet under way is finished whole and no
    // other is started).
    void startOrStop();
    // Asks a Running run to stop; does nothing otherwise.
    void stop();

    // Rows added to the list since the Running run started join it, at its
    // end. False when no run is Running (nothing joined).
    bool joinRun();

    // Ends for good before the job object goes: stops every run and waits
    // for the step under way. A sheet already made on the worker is finished
    // whole there; one whose next step was still to be decided here is
    // thrown away, leaving any older sheet as it was.
    void shutdown();

signals:
    void stateChanged(BatchState state);
    void statusText(const QString &text);
    // Rows finished of those to make; `total` 0 hides the indicator.
    // `secondsLeft` is the estimate of the time the rest takes, -1 before the
    // first row has finished.
    void progressChanged(int finished, int total, int secondsLeft);
    // A run has ended, by its last row or by a stop.
    void runFinished();

private:
    struct Run;
    using RunPtr = std::shared_ptr<Run>;
    using RowPtr = std::shared_ptr<RowSheet>;

    void walk(const RunPtr &run);
    void makeRowSheet(const RunPtr &run);
    void sheetMade(const RunPtr &run, const RowPtr &row, bool made);
    void rowFinished(const RunPtr &run, const RowOutcome &outcome);
    void endRun(const RunPtr &run);
    void emitProgress(const Run &run);
    // `hadRows`: the run had rows to walk (an empty list now means they were
    // removed under it).
    QString endText(bool stopped, bool hadRows) const;
    // Where the next sheet cannot go: a name that is no file name, a save
    // folder that is missing and cannot be made. "" when all is well.
    QString outputProblem(const JobSettings &settings) const;
    bool isCurrent(const RunPtr &run) const;
    void setState(BatchState state);

    JobListModel &m_model;
    const JobSettings &m_settings;
    JobRunner *m_job = nullptr;
    std::unique_ptr<SheetWorker> m_worker;

    BatchState m_state = BatchState::Idle;
    // One flag for all runs; a new run clears it. The worker reads its copy.
    bool StopRequested = false;
    std::atomic<bool> m_finishAtOnce{false};
    std::uint64_t m_generation = 0;
    RunPtr m_current;
    int m_runsInFlight = 0;
    bool m_shutDown = false;
};

}  // namespace kadrello
