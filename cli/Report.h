#pragma once
// What kadrello-cli tells while it runs: one line (or one JSON object) per
// video as soon as it is done, a progress bar on a terminal, and a closing
// summary (in JSON too: the run's counts, share, host, version and time).

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "cli/Plan.h"

namespace kadrello::cli {

// What the closing record says beside the counts.
struct RunFacts {
    std::optional<Shard> shard;
    std::string host;
    std::string version;
    std::size_t workers = 0;
    int exitStatus = 0;
    int signal = 0;  // the interrupt that stopped the run; 0 when none did
};

struct ReportOptions {
    bool json = false;         // one JSON object per video on `out`
    bool quiet = false;        // only failures on `err`
    bool progressBar = false;  // `err` is a terminal
    int terminalWidth = 80;
};

class Reporter {
public:
    Reporter(const Plan &plan, const ReportOptions &options, std::ostream &out, std::ostream &err);

    // Inputs that yielded no video; reported before the run.
    void inputProblems(const std::vector<InputProblem> &problems);
    // Videos that write the sheet of an earlier one; reported before the run.
    void overwriteWarnings();
    void note(const std::string &text);

    void onEvent(const BatchEvent &event);
    void onTick();
    // Reports the jobs that never started as stopped, then the summary line.
    void finish();
    // The closing JSON record (summaryLine), when JSON was asked for.
    void summaryRecord(const RunFacts &facts);

    std::size_t made() const { return m_made; }
    std::size_t stopped() const { return m_stopped; }
    // Jobs whose newer sheet was kept (--skip-existing); they count as success.
    std::size_t skipped() const { return m_skipped; }
    std::size_t failed() const { return m_failed + m_problems; }

    // The JSON object of one video (or input problem), on one line. Texts
    // are written as jsonString does.
    static std::string jsonLine(const std::string &input, const std::optional<std::string> &output,
                                const JobResult &result,
                                const std::optional<std::string> &overwrites = std::nullopt);

    // The closing JSON object of a run, on one line: {"summary": true,
    // "total", "made", "skipped", "failed" (stopped ones apart), "stopped",
    // "problems" (inputs that yielded nothing), "shard" ("K/N" or null),
    // "host", "version", "workers", "ms" (the run's wall time), "exit" (the
    // exit status) and "signal" (the interrupt's number, or null)}.
    std::string summaryLine(const RunFacts &facts) const;

private:
    void printJob(std::size_t job, const JobResult &result);
    void clearBar();
    void drawBar();
    std::string timeLeft() const;

    const Plan &m_plan;
    ReportOptions m_options;
    std::ostream &m_out;
    std::ostream &m_err;
    std::vector<std::optional<JobResult>> m_results;
    std::vector<std::string> m_current;  // by worker: the name being made
    std::size_t m_finished = 0;
    std::size_t m_made = 0;
    std::size_t m_skipped = 0;
    std::size_t m_failed = 0;  // stopped ones included
    std::size_t m_stopped = 0;
    std::size_t m_problems = 0;
    bool m_barShown = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// `text` as a JSON string, quotes included. UTF-8 stays as it is; a byte that
// is not part of UTF-8 (file names need not be) becomes the escape of the
// lone surrogate U+DC00 + byte, "\udcff" for 0xFF, as Python's
// "surrogateescape" does, so that the exact bytes can be had back.
std::string jsonString(const std::string &text);

// `text` safe to print on a terminal: control characters (C0, DEL, C1) and
// bytes that are not UTF-8 become "\n", "\t", "\r" or "\xHH", and a
// backslash becomes "\\", so that a file name can neither move the cursor
// nor pass for another name.
std::string terminalText(const std::string &text);

// Display width of UTF-8 text on a terminal (wide East Asian letters count 2).
std::size_t displayWidth(const std::string &text);
// `text` cut to at most `width` columns, with "…" where it was cut.
std::string fitWidth(const std::string &text, std::size_t width);

}  // namespace kadrello::cli
