// kadrello-cli: contact sheets of video files and folders from the terminal.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "base/AtomicFile.h"
#include "base/Cpus.h"
#include "cli/Batch.h"
#include "cli/Options.h"
#include "cli/Plan.h"
#include "cli/Report.h"
#include "cli/StoreSettings.h"
#include "jobs/JobLogic.h"
#include "jobs/JobRunner.h"
#include "jobs/ResultText.h"
#include "jobs/RowSheet.h"
#include "media/ProcessWide.h"
#include "settings/RegistryStore.h"

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_signals{0};
std::atomic<int> g_firstSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The first interrupt (Ctrl-C, SIGTERM, or SIGHUP when the terminal closes)
// lets the sheets under way finish and starts no other; the run then ends
// with 128 + that signal. A second one ends the program at once, after
// removing the hidden files of the sheets under way (only async-signal-safe
// calls here).
extern "C" void onInterrupt(int signal) {
    g_stop.store(true);
    if (g_signals.fetch_add(1) == 0) {
        g_firstSignal.store(signal);
        return;
    }
    kadrello::removeTemporaryFilesNow();
    ::_exit(128 + signal);
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A closed pipe on standard output must not end the run in the middle of a sheet.
    signal(SIGPIPE, SIG_IGN);
}

// Past the file size limit (ulimit -f) a write fails with EFBIG, reported
// like any failed write, instead of the signal ending the program with its
// hidden files left behind.
void ignoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

int terminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace kadrello;
    using namespace kadrello::cli;

    ignoreFileSizeSignal();
    CliOptions options;
    if (const auto status = parseCommandLine(argc, argv, options)) return *status;

    JobSettings settings;
    if (!options.defaults) {
        std::string warning;
        loadStoreSettings(defaultStorePath(), settings, warning);
        if (!warning.empty()) {
            // One line at a time: the warning lists the values it replaced,
            // and names of the store's path may hold control characters.
            std::size_t start = 0;
            while (start <= warning.size()) {
                const std::size_t end = std::min(warning.find('\n', start), warning.size());
                std::cerr << "kadrello-cli: " << terminalText(warning.substr(start, end - start))
                          << "\n";
                start = end + 1;
            }
        }
    }
    for (const auto &apply : options.overrides) apply(settings);
    applyNaming(options, settings);

    if (options.outputDir) {
        std::error_code error;
        std::filesystem::create_directories(*options.outputDir, error);
        if (error)
            std::cerr << "kadrello-cli: 출력 폴더를 만들 수 없습니다: "
                      << terminalText(*options.outputDir) << ": " << systemErrorText(error.value())
                      << "\n";
    }

    InputSelection selection;
    selection.naming = settings;
    selection.tree = options.tree;
    selection.shard = options.shard;
    Collected collected;
    std::vector<InputProblem> problems;
    {
        InputCollector collector(selection, collected, problems);
        for (const std::string &input : options.inputs) collector.addInput(input);
        const auto readList = [&](const std::string &file, bool records) {
            const bool standardInput = file == "-";
            const int fd =
                standardInput ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            bool read = fd >= 0;
            if (read) {
                read = readPathList(fd, [&](std::string &&entry) {
                    if (!records) return collector.addListed(entry);
                    if (const auto input = failedInputOf(entry)) collector.addListed(*input);
                });
            }
            const int error = errno;
            if (fd >= 0 && !standardInput) ::close(fd);
            if (!read)
                std::cerr << "kadrello-cli: 목록 파일을 읽을 수 없습니다: " << terminalText(file)
                          << ": " << systemErrorText(error) << "\n";
            return read;
        };
        if (options.filesFrom && !readList(*options.filesFrom, false)) return kExitUsage;
        if (options.retryFailed && !readList(*options.retryFailed, true)) return kExitUsage;
    }

    // One name for several videos would make every one of them overwrite the
    // previous sheet: refused for the whole list, so every shard agrees.
    if (collected.nameClash) {
        const NameClash &clash = *collected.nameClash;
        std::cerr << "kadrello-cli: --name " << terminalText(*options.name) << " 으로는 "
                  << terminalText(clash.first) << " 와(과) " << terminalText(clash.second)
                  << " 의 스크린샷이 같은 파일 " << terminalText(clash.sheet)
                  << " 이 됩니다. 동영상 하나씩 실행하거나 --name을 빼십시오.\n";
        return kExitUsage;
    }

    const Plan plan =
        makePlan(collected.videos, settings, collected.subFolders, options.shard.has_value());
    // A sheet never takes the place of a video of the run (a.jpg given as an
    // input would otherwise be replaced by its own sheet).
    std::vector<std::string> sheetCandidates = collected.givenFiles;
    sheetCandidates.insert(sheetCandidates.end(), collected.videos.begin(), collected.videos.end());
    const auto overwritten = inputsOverwrittenBy(plan, sheetCandidates);
    const std::vector<KeptSheet> keep =
        options.skipExisting ? sheetsToKeep(plan, shapeText(settings))
                             : std::vector<KeptSheet>(plan.jobs.size(), KeptSheet::No);

    ReportOptions reportOptions;
    reportOptions.json = options.json;
    reportOptions.quiet = options.quiet;
    reportOptions.progressBar = ::isatty(STDERR_FILENO) == 1;
    reportOptions.terminalWidth = terminalWidth();
    Reporter reporter(plan, reportOptions, std::cout, std::cerr);
    reporter.inputProblems(problems);
    reporter.overwriteWarnings();
    if (options.shard && plan.jobs.empty() && collected.found > 0 && !options.quiet)
        std::cerr << "kadrello-cli: 몫 " << options.shard->index << "/" << options.shard->count
                  << " 에 해당하는 동영상이 없습니다\n";

    std::size_t workers = 0;
    if (!plan.jobs.empty()) {
        workers = options.jobs > 0 ? options.jobs : availableCpuCount();
        workers = std::min(workers, plan.chains.size());
        // The process-wide part of the media library is set up while this is
        // the only thread. Each worker then makes its own job object when it
        // takes its first video.
        prepareMediaLibrary();
        std::vector<std::unique_ptr<JobRunner>> objects(workers);

        installSignalHandlers();
        bool stopNoted = false;
        BatchCallbacks callbacks;
        callbacks.make = [&](std::size_t worker, std::size_t job) {
            if (overwritten[job])
                return JobResult{TAVOLIX_E_OUTPUT,
                                 resultText(TAVOLIX_E_OUTPUT) + ": 스크린샷 " +
                                     plan.jobs[job].output + " 이(가) 입력 파일 " +
                                     *overwritten[job] + " 을(를) 덮어쓰게 되어 만들지 않았습니다",
                                 0};
            if (keep[job] == KeptSheet::Recorded)
                return JobResult{0,
                                 "같은 동영상을 같은 설정으로 만든 완전한 스크린샷이 있으므로 다시 "
                                 "만들지 않았습니다",
                                 0, true};
            if (keep[job] == KeptSheet::Newer)
                return JobResult{0, "기존 스크린샷이 동영상보다 새로우므로 다시 만들지 않았습니다",
                                 0, true};
            if (!objects[worker]) objects[worker] = std::make_unique<TKadrelloRunner>();
            // The folders of a mirrored tree are made as their sheets come; one
            // that cannot be made is named by the row.
            if (options.tree) {
                std::error_code error;
                std::filesystem::create_directories(folderOfPath(plan.jobs[job].output), error);
            }
            const auto started = std::chrono::steady_clock::now();
            const RowOutcome outcome = makeRowSheet(*objects[worker], plan.jobs[job].input,
                                                    plan.jobs[job].output, settings);
            return JobResult{outcome.code, outcome.message,
                             std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count(),
                             false, outcome.note};
        };
        auto noteStop = [&] {
            if (g_stop.load() && !stopNoted) {
                stopNoted = true;
                reporter.note("중지 요청을 받았습니다: 만들고 있는 스크린샷을 마치고 끝냅니다");
            }
        };
        callbacks.onEvent = [&](const BatchEvent &event) {
            noteStop();
            reporter.onEvent(event);
        };
        callbacks.onTick = [&] {
            noteStop();
            reporter.onTick();
        };
        runBatch(plan, workers, g_stop, callbacks);
    }
    reporter.finish();

    const bool allMade = problems.empty() &&
                         reporter.made() + reporter.skipped() == plan.jobs.size() &&
                         !(plan.jobs.empty() && collected.found == 0);
    RunFacts facts;
    facts.shard = options.shard;
    facts.host = hostName();
    facts.version = versionNumber();
    facts.workers = workers;
    // A run stopped before its end says so by its status, apart from videos
    // that failed: a scheduler can tell a task to run again from one to look at.
    facts.signal = reporter.stopped() > 0 ? g_firstSignal.load() : 0;
    facts.exitStatus = facts.signal != 0 ? kExitInterruptedBase + facts.signal
                       : allMade         ? kExitAllMade
                                         : kExitSomeFailed;
    reporter.summaryRecord(facts);
    return facts.exitStatus;
}
