#include "app/BatchController.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <vector>

#include "app/SheetWorker.h"
#include "jobs/JobLogic.h"
#include "jobs/ResultText.h"
#include "jobs/RowSheet.h"

namespace kadrello {

namespace {

const QString kTextMakingSheet = QStringLiteral("다음 파일의 스크린샷을 생성합니다 [%1]");
const QString kTextAddingInfo = QStringLiteral("다음 파일의 상세정보를 추가합니다 [%1]");
const QString kTextFinished = QStringLiteral("작업이 완료되었습니다");
const QString kTextSheet = QStringLiteral("스크린샷: %1");

QString displayName(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(fileNameOf(path)));
}

QString displayPath(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

QString startStopCaption(BatchState state) {
    return state == BatchState::Running ? QStringLiteral("중지") : QStringLiteral("시작");
}

// One run: the rows that existed at its start, by id, and the row under way.
struct BatchController::Run {
    std::uint64_t generation = 0;
    std::vector<JobListModel::RowId> rows;
    std::vector<bool> counted;  // rows not Done at the start: the progress total
    std::size_t next = 0;
    int toDo = 0;
    int finished = 0;
    bool ended = false;
    // Sheets of this run never take each other's place.
    SheetNames names;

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

BatchController::BatchController(JobListModel &model, const JobSettings &settings, QObject *parent)
    : QObject(parent),
      m_model(model),
      m_settings(settings),
      m_worker(std::make_unique<SheetWorker>()) {}

BatchController::~BatchController() { shutdown(); }

void BatchController::setState(BatchState state) {
    if (state == m_state) return;
    m_state = state;
    emit stateChanged(state);
}

bool BatchController::isCurrent(const RunPtr &run) const {
    return !m_shutDown && run->generation == m_generation;
}

void BatchController::startOrStop() {
    if (m_shutDown) return;
    if (m_state == BatchState::Running) {
        // The run ends at its next check; the button and the status line say
        // so at once.
        StopRequested = true;
        setState(busy() ? BatchState::Stopping : BatchState::Idle);
        emit statusText(kTextFinished);
        emit progressChanged(0, 0);
        return;
    }
    StopRequested = false;

    // A new run makes any earlier one stale: that one stops at its next
    // check, and its sheet under way is finished before ours starts (one
    // worker thread).
    auto run = std::make_shared<Run>();
    run->generation = ++m_generation;
    run->rows = m_model.ids();
    run->counted.resize(run->rows.size());
    for (std::size_t i = 0; i < run->rows.size(); ++i) {
        run->counted[i] = m_model.rowAt(static_cast<int>(i)).state != JobRowState::Done;
        if (run->counted[i]) ++run->toDo;
    }
    ++m_runsInFlight;
    setState(BatchState::Running);
    emit progressChanged(0, run->toDo);
    walk(run);
}

void BatchController::walk(const RunPtr &run) {
    for (;;) {
        if (!isCurrent(run) || StopRequested) return endRun(run);
        if (run->next >= run->rows.size()) return endRun(run);
        emit progressChanged(run->finished, run->toDo);

        const std::optional<int> row = m_model.rowOfId(run->rows[run->next]);
        // Rows removed or reset since the start, and rows already Done, are
        // not this run's business.
        if (!row || m_model.rowAt(*row).state == JobRowState::Done) {
            run->advance();
            continue;
        }
        run->id = run->rows[run->next];
        run->path = m_model.rowAt(*row).path;
        run->TSshadow = m_settings.TSshadow ? 1 : 0;
        run->sheetPath = run->names.claim(OutputPath(run->path, m_settings));
        // Yield before the sheet.
        QMetaObject::invokeMethod(
            this, [this, run] { makeRowSheet(run); }, Qt::QueuedConnection);
        return;
    }
}

void BatchController::makeRowSheet(const RunPtr &run) {
    if (m_shutDown) return;
    if (!isCurrent(run) || StopRequested) return endRun(run);
    if (!m_model.rowOfId(run->id)) {  // removed during the yield
        run->advance();
        return walk(run);
    }
    emit statusText(kTextMakingSheet.arg(displayName(run->path)));
    if (!m_job) return rowFinished(run, RowOutcome{kUnexpected, resultText(kUnexpected), false});

    auto row = std::make_shared<RowSheet>(*m_job, run->path, run->sheetPath);
    m_worker->post([this, run, row, settings = m_settings, shadow = run->TSshadow] {
        const bool made = row->makeSheet(settings, shadow);
        // When the window closes meanwhile, nobody is left to decide about the
        // band: the sheet goes in place as it is.
        if (made && m_finishAtOnce.load()) {
            row->finish();
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, run, row, made] { sheetMade(run, row, made); }, Qt::QueuedConnection);
    });
}

void BatchController::sheetMade(const RunPtr &run, const RowPtr &row, bool made) {
    if (m_shutDown) return;
    const bool stopped = !isCurrent(run) || StopRequested;
    if (stopped || !m_model.rowOfId(run->id)) {
        // A stop (or a newer run) came in while the sheet was made, or the row
        // was removed: the sheet goes in place without its band and the row
        // keeps its state.
        if (made) m_worker->post([row] { row->finish(); });
        if (stopped) return endRun(run);
        run->advance();
        return walk(run);
    }
    if (!made) return rowFinished(run, row->finish());

    auto finishRow = [this, run, row](const JobSettings *bandSettings) {
        if (bandSettings) row->addInfo(*bandSettings);
        const RowOutcome outcome = row->finish();
        QMetaObject::invokeMethod(
            this, [this, run, outcome] { rowFinished(run, outcome); }, Qt::QueuedConnection);
    };
    if (m_settings.AIShow) {
        emit statusText(kTextAddingInfo.arg(displayName(run->path)));
        m_worker->post([finishRow, settings = m_settings] { finishRow(&settings); });
    } else {
        m_worker->post([finishRow] { finishRow(nullptr); });
    }
}

void BatchController::rowFinished(const RunPtr &run, const RowOutcome &outcome) {
    if (m_shutDown) return;
    const bool done = outcome.code == 0;
    QString note;
    if (done) {
        note = kTextSheet.arg(displayPath(run->sheetPath));
    } else {
        note = QString::fromStdString(outcome.message);
        emit statusText(note + QStringLiteral(" [") + displayName(run->path) + QLatin1Char(']'));
    }
    // A row that wrote no sheet leaves its name to the next one.
    if (!outcome.sheetWritten) run->names.release(run->sheetPath);
    // Does nothing when the row was removed or reset meanwhile (its id is gone).
    m_model.setOutcome(run->id, done ? JobRowState::Done : JobRowState::Failed,
                       outcome.sheetWritten ? run->sheetPath : std::string(), note);
    run->advance();
    walk(run);
}

void BatchController::endRun(const RunPtr &run) {
    if (run->ended || m_shutDown) return;
    run->ended = true;
    if (m_runsInFlight > 0) --m_runsInFlight;
    if (isCurrent(run)) {
        emit statusText(kTextFinished);
        emit progressChanged(0, 0);
        setState(busy() ? BatchState::Stopping : BatchState::Idle);
    } else if (!busy() && m_state == BatchState::Stopping) {
        setState(BatchState::Idle);
    }
    if (m_runsInFlight == 0) emit runFinished();
}

void BatchController::shutdown() {
    if (m_shutDown) return;
    StopRequested = true;
    m_finishAtOnce.store(true);
    m_worker->stop();  // waits for the step under way
    m_shutDown = true;
    const bool wasBusy = m_runsInFlight > 0;
    m_runsInFlight = 0;
    setState(BatchState::Idle);
    if (wasBusy) emit runFinished();
}

}  // namespace kadrello
