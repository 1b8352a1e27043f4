#include "app/BatchController.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "app/SheetWorker.h"
#include "jobs/JobLogic.h"
#include "jobs/ResultText.h"
#include "jobs/RowSheet.h"
#include "jobs/SheetRecord.h"
#include "settings/SettingsController.h"

namespace kadrello {

namespace {

const QString kTextMakingSheet = QStringLiteral("다음 파일의 스크린샷을 생성합니다 [%1]");
const QString kTextAddingInfo = QStringLiteral("다음 파일의 상세정보를 추가합니다 [%1]");
const QString kTextFinished = QStringLiteral("작업이 완료되었습니다");
const QString kTextStopping = QStringLiteral("중지하는 중입니다: 만들던 스크린샷을 마칩니다");
const QString kTextStopped = QStringLiteral("작업을 중지했습니다");
const QString kTextEnded = QStringLiteral("작업이 끝났습니다");
const QString kTextSheet = QStringLiteral("스크린샷: %1");
const QString kTextBadName = QStringLiteral("스냅샷 파일명을 쓸 수 없습니다: %1");
const QString kTextOutputBlocked =
    QStringLiteral("스크린샷을 저장할 수 없어 작업을 멈췄습니다: %1");
const QString kTextNoFolder = QStringLiteral("저장 폴더를 만들 수 없습니다: %1 (%2)");

QString displayName(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(fileNameOf(path)));
}

// Why a folder could not be made, in Korean for the usual causes.
QString folderErrorText(const std::error_code &error) {
    if (!error) return QStringLiteral("같은 이름의 파일이 있습니다");
    switch (static_cast<std::errc>(error.value())) {
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted: return QStringLiteral("권한이 없습니다");
    case std::errc::read_only_file_system: return QStringLiteral("읽기 전용입니다");
    case std::errc::not_a_directory:
    case std::errc::file_exists: return QStringLiteral("경로 중간에 폴더가 아닌 파일이 있습니다");
    case std::errc::no_space_on_device: return QStringLiteral("공간이 없습니다");
    case std::errc::no_such_file_or_directory:
        return QStringLiteral("상위 폴더에 만들 수 없습니다");
    default: return QString::fromLocal8Bit(error.message().c_str());
    }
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
    // The settings as they were at the start: every row of the run, joined
    // ones too, is made with them, whatever is edited meanwhile.
    JobSettings settings;
    std::vector<JobListModel::RowId> rows;
    std::vector<bool> counted;            // rows not Done at the start: the progress total
    std::set<JobListModel::RowId> known;  // every id in `rows`
    std::size_t next = 0;
    int toDo = 0;
    int finished = 0;
    bool ended = false;
    // Why the run ended before its last row, for the status line.
    QString problem;
    QElapsedTimer clock;  // since the start, for the time left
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

void BatchController::stop() {
    if (m_shutDown || m_state != BatchState::Running) return;
    // The run ends once the sheet under way is finished; the button and the
    // status line say so at once.
    StopRequested = true;
    if (busy()) {
        setState(BatchState::Stopping);
        emit statusText(kTextStopping);
    } else {
        setState(BatchState::Idle);
    }
}

void BatchController::startOrStop() {
    if (m_shutDown) return;
    if (m_state == BatchState::Running) return stop();
    StopRequested = false;

    // A new run makes any earlier one stale: that one stops at its next
    // check, and its sheet under way is finished before ours starts (one
    // worker thread).
    auto run = std::make_shared<Run>();
    run->generation = ++m_generation;
    run->settings = m_settings;
    run->clock.start();
    m_current = run;
    ++m_runsInFlight;
    setState(BatchState::Running);
    joinRun();
    walk(run);
}

bool BatchController::joinRun() {
    if (m_shutDown || m_state != BatchState::Running || !m_current || m_current->ended)
        return false;
    Run &run = *m_current;
    const std::vector<JobListModel::RowId> ids = m_model.ids();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!run.known.insert(ids[i]).second) continue;
        const bool counted = m_model.rowAt(static_cast<int>(i)).state != JobRowState::Done;
        run.rows.push_back(ids[i]);
        run.counted.push_back(counted);
        if (counted) ++run.toDo;
    }
    emitProgress(run);
    return true;
}

void BatchController::emitProgress(const Run &run) {
    int secondsLeft = -1;
    if (run.finished > 0 && run.clock.isValid()) {
        const double perRow = double(run.clock.elapsed()) / run.finished;
        secondsLeft = static_cast<int>(perRow * (run.toDo - run.finished) / 1000.0 + 0.5);
    }
    emit progressChanged(run.finished, run.toDo, secondsLeft);
}

QString BatchController::outputProblem(const JobSettings &settings) const {
    if (!settings.SaveSameFile) {
        if (const FileNameProblem why = fileNameProblem(settings.FileName);
            why != FileNameProblem::None)
            return kTextBadName.arg(QString::fromStdString(fileNameProblemText(why)));
    }
    if (settings.SaveSamePath || settings.SavePath.empty()) return {};
    // A typed folder that is not there yet is made, as the command-line
    // tool's output folder is.
    const std::filesystem::path folder(settings.SavePath);
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return {};
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error)) return {};
    const QString reason = folderErrorText(error);
    return kTextNoFolder.arg(QFile::decodeName(QByteArray::fromStdString(settings.SavePath)),
                             reason);
}

QString BatchController::endText(bool stopped, bool hadRows) const {
    int done = 0, failed = 0, waiting = 0;
    for (const JobRow &row : m_model.jobs().rows()) {
        switch (row.state) {
        case JobRowState::Done: ++done; break;
        case JobRowState::Failed: ++failed; break;
        case JobRowState::Waiting: ++waiting; break;
        }
    }
    const int rows = done + failed + waiting;
    // A list emptied under a run ends it with nothing made: a stop.
    if (rows == 0 && hadRows) stopped = true;
    if (failed == 0 && waiting == 0 && !(stopped && rows == 0)) return kTextFinished;
    QStringList counts;
    if (rows > 0) counts << QStringLiteral("완료 %1개").arg(done);
    if (failed > 0) counts << QStringLiteral("실패 %1개").arg(failed);
    if (waiting > 0) counts << QStringLiteral("대기 %1개").arg(waiting);
    const QString head = stopped ? kTextStopped : kTextEnded;
    return counts.isEmpty() ? head
                            : head + QStringLiteral(": ") + counts.join(QStringLiteral(", "));
}

void BatchController::walk(const RunPtr &run) {
    for (;;) {
        if (!isCurrent(run) || StopRequested) return endRun(run);
        if (run->next >= run->rows.size()) return endRun(run);
        emitProgress(*run);

        const std::optional<int> row = m_model.rowOfId(run->rows[run->next]);
        // Rows removed or reset since the start, and rows already Done, are
        // not this run's business.
        if (!row || m_model.rowAt(*row).state == JobRowState::Done) {
            run->advance();
            continue;
        }
        run->id = run->rows[run->next];
        run->path = m_model.rowAt(*row).path;
        run->TSshadow = run->settings.TSshadow ? 1 : 0;
        // Said once here rather than as the failure of every row.
        run->problem = outputProblem(run->settings);
        if (!run->problem.isEmpty()) return endRun(run);
        // A sheet that another video's record claims is never replaced: the
        // row is numbered past it, as past the sheets of this run.
        run->sheetPath = run->names.claim(
            OutputPath(run->path, run->settings),
            [&](const std::string &path) { return !sheetOwnerAt(path, run->path).replaceable(); });
        m_model.setMaking(run->id);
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
    m_worker->post([this, run, row, settings = run->settings, shadow = run->TSshadow] {
        const bool made = row->makeSheet(settings, shadow);
        // When the window goes meanwhile, nobody is left to decide about the
        // band: the sheet is finished whole here with the settings it was
        // made with.
        if (made && m_finishAtOnce.load()) {
            if (settings.AIShow) row->addInfo(settings);
            row->finish();
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, run, row, made] { sheetMade(run, row, made); }, Qt::QueuedConnection);
    });
}

void BatchController::sheetMade(const RunPtr &run, const RowPtr &row, bool made) {
    if (m_shutDown) return;
    if (!m_model.rowOfId(run->id)) {
        // The row was removed or reset meanwhile: its sheet is thrown away
        // with `row`, and an older sheet at its path stays as it was.
        if (isCurrent(run)) m_model.setMaking(0);
        run->advance();
        return walk(run);
    }
    if (!made) return rowFinished(run, row->finish());

    // Stopped or not, the sheet is finished whole: band, then replacement.
    auto finishRow = [this, run, row](const JobSettings *bandSettings) {
        if (bandSettings) row->addInfo(*bandSettings);
        const RowOutcome outcome = row->finish();
        QMetaObject::invokeMethod(
            this, [this, run, outcome] { rowFinished(run, outcome); }, Qt::QueuedConnection);
    };
    if (run->settings.AIShow) {
        if (isCurrent(run) && !StopRequested)
            emit statusText(kTextAddingInfo.arg(displayName(run->path)));
        m_worker->post([finishRow, settings = run->settings] { finishRow(&settings); });
    } else {
        m_worker->post([finishRow] { finishRow(nullptr); });
    }
}

void BatchController::rowFinished(const RunPtr &run, const RowOutcome &outcome) {
    if (m_shutDown) return;
    const bool done = outcome.code == 0;
    QString note;
    // A folder that takes no sheet (a full disk, a read-only folder) would
    // fail every later row alike: the run ends, saying so once.
    const bool blocked = !outcome.outputBlocked.empty();
    if (done) {
        note = kTextSheet.arg(displayPath(run->sheetPath));
    } else {
        note = QString::fromStdString(outcome.message);
        if (!blocked)
            emit statusText(note + QStringLiteral(" [") + displayName(run->path) +
                            QLatin1Char(']'));
    }
    // A row that wrote no sheet leaves its name to the next one.
    if (!outcome.sheetWritten) run->names.release(run->sheetPath);
    if (isCurrent(run)) m_model.setMaking(0);
    // Does nothing when the row was removed or reset meanwhile (its id is gone).
    m_model.setOutcome(run->id, done ? JobRowState::Done : JobRowState::Failed,
                       outcome.sheetWritten ? run->sheetPath : std::string(), note);
    run->advance();
    if (blocked && isCurrent(run)) {
        run->problem = kTextOutputBlocked.arg(QString::fromStdString(outcome.outputBlocked));
        return endRun(run);
    }
    walk(run);
}

void BatchController::endRun(const RunPtr &run) {
    if (run->ended || m_shutDown) return;
    run->ended = true;
    if (m_runsInFlight > 0) --m_runsInFlight;
    if (isCurrent(run)) {
        m_model.setMaking(0);
        emit statusText(run->problem.isEmpty() ? endText(StopRequested, !run->rows.empty())
                                               : run->problem);
        emit progressChanged(0, 0, -1);
        setState(busy() ? BatchState::Stopping : BatchState::Idle);
    } else if (!busy() && m_state == BatchState::Stopping) {
        setState(BatchState::Idle);
    }
    if (run == m_current) m_current.reset();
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
