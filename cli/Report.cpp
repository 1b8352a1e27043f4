/*
 * Turns a run's plan and its results into text: a line per finished job and a closing count on the
 * error stream, and with json one JSON record per job, per input problem and for the summary on
 * the output stream. Reporter keeps one optional result per planned job, the
 * made/skipped/failed/stopped counters, and the file each worker is busy with; onEvent stores
 * results and prints them, onTick only redraws. The progress bar is one line redrawn in place:
 * clearBar removes it before a line is printed and drawBar puts it back. finish comes after the
 * run: it reports each job still without a result as stopped before the totals. jsonString and
 * terminalText escape names so that any byte can be shown or read back.
 */
#include "cli/Report.h"

#include <algorithm>
#include <cstdio>

#include "base/Text.h"
#include "jobs/JobLogic.h"
#include "jobs/ResultText.h"

namespace kadrello::cli {

namespace {

void appendHex(std::string &out, const char *prefix, unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
    out += buffer;
}

// Decodes one character at `i`, advancing `i`; a byte that starts no
// well-formed sequence counts as a character (and a column) of its own.
char32_t nextCodePoint(const std::string &s, std::size_t &i) {
    // A length of 0 marks a byte that starts no well-formed sequence; taking at least 1 makes it
    // one step, so callers' loops always advance.
    const std::size_t n = std::max<std::size_t>(1, utf8SequenceLength(s, i));
    const char32_t cp = utf8CodePoint(s, i, n);
    i += n;
    return cp;
}

// Code points counted as two columns: Hangul Jamo, the CJK and Hangul syllable blocks,
// compatibility ideographs and forms, fullwidth forms and the supplementary ideographic planes.
// Everything else counts one.
bool isWide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Milliseconds as seconds with one decimal and the unit, e.g. 1234 gives "1.2초".
std::string seconds(std::int64_t ms) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f초", static_cast<double>(ms) / 1000.0);
    return buffer;
}

}  // namespace

std::string jsonString(const std::string &text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            appendHex(out, "\\u", 0xDC00u + b, 4);
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text, i, n);
        } else if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b < 0x20) {
            appendHex(out, "\\u", b, 4);
        } else {
            out += static_cast<char>(b);
        }
        i += n;
    }
    return out + "\"";
}

// Text for the terminal. C0 controls, DEL, UTF-8-encoded C1 controls and bytes that are not UTF-8
// become \xNN, and newline, tab and CR become \n, \t and \r. A backslash is doubled, so an escape
// shown cannot be mistaken for a name's own characters; e.g. "a<ESC>b" gives "a\x1bb".
std::string terminalText(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t n = utf8SequenceLength(text, i);
        // C1 controls are U+0080..U+009F, in UTF-8 0xC2 0x80..0x9F.
        const bool c1 = n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (n == 0 || c1) {
            // Both bytes of a C1 control are escaped, e.g. U+0085 gives "\xc2\x85".
            for (std::size_t k = 0; k < (c1 ? 2u : 1u); ++k)
                appendHex(out, "\\x", static_cast<unsigned char>(text[i + k]), 2);
            i += c1 ? 2 : 1;
            continue;
        }
        if (b == '\n') {
            out += "\\n";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b == 0x7F) {
            appendHex(out, "\\x", b, 2);
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    return out;
}

// Columns of `text`: two per wide code point, one per other code point or ill-formed byte; e.g.
// "a가" is 3.
std::size_t displayWidth(const std::string &text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) width += isWide(nextCodePoint(text, i)) ? 2 : 1;
    return width;
}

// Cuts to at most `width` columns, ending in "…" (one column) when cut. Characters are kept while
// they fit in width - 1, so a wide character straddling the limit is dropped whole. E.g. "abcdef"
// at width 4 gives "abc…"; width 0 gives "" since not even "…" fits.
std::string fitWidth(const std::string &text, std::size_t width) {
    if (displayWidth(text) <= width) return text;
    if (width == 0) return {};
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const std::size_t w = isWide(nextCodePoint(text, i)) ? 2 : 1;
        if (used + w > width - 1) break;
        out.append(text, start, i - start);
        used += w;
    }
    return out + "…";
}

Reporter::Reporter(const Plan &plan, const ReportOptions &options, std::ostream &out,
                   std::ostream &err)
    : m_plan(plan), m_options(options), m_out(out), m_err(err), m_results(plan.jobs.size()) {
    // Quiet runs draw no bar.
    if (m_options.quiet) m_options.progressBar = false;
}

// One --json record; "output" is null for an input that yielded no job, and "skipped" and
// "overwrites" appear only when set.
std::string Reporter::jsonLine(const std::string &input, const std::optional<std::string> &output,
                               const JobResult &result,
                               const std::optional<std::string> &overwrites) {
    std::string line = "{\"input\":" + jsonString(input);
    line += ",\"output\":" + (output ? jsonString(*output) : std::string("null"));
    line += ",\"result\":" + std::to_string(result.code);
    line += ",\"ms\":" + std::to_string(result.ms);
    line += ",\"message\":" + jsonString(result.message);
    if (result.skipped) line += ",\"skipped\":true";
    if (overwrites) line += ",\"overwrites\":" + jsonString(*overwrites);
    return line + "}";
}

void Reporter::inputProblems(const std::vector<InputProblem> &problems) {
    for (const InputProblem &p : problems) {
        ++m_problems;
        // The code's text, with the detail in parentheses when there is one; ms is 0 since nothing
        // ran. These lines print even when quiet.
        const JobResult r{p.code,
                          resultText(p.code) + (p.detail.empty() ? "" : " (" + p.detail + ")"), 0};
        m_err << "kadrello-cli: " << terminalText(r.message) << ": " << terminalText(p.input)
              << "\n";
        if (m_options.json) m_out << jsonLine(p.input, std::nullopt, r) << "\n";
    }
    m_out.flush();
    m_err.flush();
}

void Reporter::overwriteWarnings() {
    for (const PlannedJob &job : m_plan.jobs) {
        // One warning per job that shares its sheet with an earlier job, naming that earlier job;
        // quiet drops them.
        if (!job.overwrites || m_options.quiet) continue;
        m_err << "kadrello-cli: 주의: " << terminalText(m_plan.jobs[*job.overwrites].input)
              << " 와(과) " << terminalText(job.input) << " 의 스크린샷이 같은 파일 "
              << terminalText(job.output)
              << " 에 저장됩니다. 차례로 만들며, 앞의 것이 만든 스크린샷은 덮어쓰지 않습니다.\n";
    }
    m_err.flush();
}

void Reporter::note(const std::string &text) {
    clearBar();
    m_err << "kadrello-cli: " << terminalText(text) << "\n";
    drawBar();
}

void Reporter::onEvent(const BatchEvent &event) {
    // The list grows to hold any worker index. Started shows the file's name only; otherwise the
    // result is stored before printJob, which looks at earlier jobs' results.
    if (m_current.size() <= event.worker) m_current.resize(event.worker + 1);
    if (event.kind == BatchEvent::Kind::Started) {
        m_current[event.worker] = terminalText(fileNameOf(m_plan.jobs[event.job].input));
    } else {
        m_current[event.worker].clear();
        m_results[event.job] = event.result;
        ++m_finished;
        printJob(event.job, event.result);
    }
    clearBar();
    drawBar();
}

void Reporter::onTick() {
    clearBar();
    drawBar();
}

void Reporter::printJob(std::size_t index, const JobResult &result) {
    const PlannedJob &job = m_plan.jobs[index];
    if (result.skipped)
        ++m_skipped;
    else if (result.code == 0)
        ++m_made;
    else
        ++m_failed;
    // A stopped job that was not skipped counts both as failed and as stopped; finish and
    // summaryLine subtract to report failures apart from stops.
    if (result.code == kStopped) ++m_stopped;
    // The sheet replaced is that of the last earlier job of the same file
    // that wrote one: a failed or skipped job left nothing of its own. A job
    // that put no sheet in place replaced nothing.
    std::optional<std::string> overwrites;
    // Walks back along the chain past jobs that wrote nothing. E.g. jobs 0, 3 and 5 share a sheet
    // and 3 failed: for 5 the walk checks 3, then 0, and names 0's input if 0 ended with code 0
    // unskipped.
    const bool placed = result.code == 0 || result.code == kInfoBandFailed;
    for (std::optional<std::size_t> earlier = placed ? job.overwrites : std::nullopt; earlier;
         earlier = m_plan.jobs[*earlier].overwrites) {
        const std::optional<JobResult> &done = m_results[*earlier];
        if (done && done->code == 0 && !done->skipped) {
            overwrites = m_plan.jobs[*earlier].input;
            break;
        }
    }
    if (m_options.json) {
        m_out << jsonLine(job.input, job.output, result, overwrites) << "\n";
        m_out.flush();
    }
    // Quiet drops the lines of results with code 0; their JSON records were already written above.
    if (m_options.quiet && result.code == 0) return;
    clearBar();
    // Names and messages (which hold names) as the terminal can show them.
    const std::string input = terminalText(job.input);
    const std::string output = terminalText(job.output);
    const std::string message = terminalText(result.message);
    // Lines come as the sheets are done: the counter is how many are.
    const std::string counter =
        "[" + std::to_string(m_finished) + "/" + std::to_string(m_plan.jobs.size()) + "] ";
    if (result.skipped) {
        m_err << counter << "건너뜀  " << input << " -> " << output << ": " << message;
    } else if (result.code == 0) {
        m_err << counter << "완료  " << input << " -> " << output << " (" << seconds(result.ms)
              << ")";
        if (overwrites)
            m_err << "  [앞서 만든 " << terminalText(*overwrites) << " 의 스크린샷을 덮어씀]";
        if (!result.note.empty()) m_err << "  [" << terminalText(result.note) << "]";
    } else if (result.code == kStopped) {
        m_err << counter << "중지  " << input << ": " << message;
    } else {
        m_err << counter << "실패  " << input << ": " << result.code << " " << message;
    }
    m_err << "\n";
    m_err.flush();
}

// Time per finished job so far times the jobs left. E.g. 4 of 10 done after 60000 ms:
// 60000/4*6/1000 + 0.5 = 90.5, truncated to 90 s, shown "1:30". "--:--" before any job finishes
// avoids dividing by zero.
std::string Reporter::timeLeft() const {
    if (m_finished == 0) return "--:--";
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - m_start)
                             .count();
    const auto left = static_cast<std::int64_t>(
        static_cast<double>(elapsed) / static_cast<double>(m_finished) *
            static_cast<double>(m_plan.jobs.size() - m_finished) / 1000.0 +
        0.5);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(left / 60),
                  static_cast<long long>(left % 60));
    return buffer;
}

void Reporter::clearBar() {
    if (!m_barShown) return;
    // CR returns to the line's start and ESC [K erases to its end; the bar is drawn without a
    // newline, so this removes it.
    m_err << "\r\033[K";
    m_barShown = false;
}

void Reporter::drawBar() {
    // No bar when disabled, with no jobs (total divides below), or once every job has finished.
    if (!m_options.progressBar || m_plan.jobs.empty() || m_finished >= m_plan.jobs.size()) return;
    constexpr std::size_t kBarCells = 20;
    const std::size_t total = m_plan.jobs.size();
    // E.g. 3 of 8 jobs: 3*20/8 = 7 cells filled.
    const std::size_t filled = m_finished * kBarCells / total;
    std::string line = "[" + std::string(filled, '#') + std::string(kBarCells - filled, '-') +
                       "] " + std::to_string(m_finished) + "/" + std::to_string(total) +
                       "  남은 시간 " + timeLeft();
    std::string names;
    for (const std::string &name : m_current) {
        if (name.empty()) continue;
        names += names.empty() ? "  " : ", ";
        names += name;
    }
    line += names;
    // At least 20 columns, and one less than the terminal's width, so the bar stays on one line.
    const int width = std::max(m_options.terminalWidth, 20);
    m_err << fitWidth(line, static_cast<std::size_t>(width - 1));
    m_err.flush();
    m_barShown = true;
}

void Reporter::finish() {
    // Jobs that never reported are stopped, each through printJob, so counts, lines and JSON
    // records cover every planned job.
    for (std::size_t job = 0; job < m_results.size(); ++job) {
        if (m_results[job]) continue;
        m_results[job] = JobResult{kStopped, resultText(kStopped), 0};
        ++m_finished;
        printJob(job, *m_results[job]);
    }
    clearBar();
    // Quiet prints no totals line; the jobs marked stopped were still printed above.
    if (m_options.quiet) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - m_start)
                             .count();
    m_err << "스크린샷 " << m_plan.jobs.size() << "개 중 " << m_made << "개를 만들었습니다";
    if (m_skipped > 0) m_err << ", " << m_skipped << "개 건너뜀";
    // m_failed includes stopped jobs; the difference is the jobs that failed otherwise.
    if (m_failed > m_stopped) m_err << ", " << m_failed - m_stopped << "개 실패";
    if (m_stopped > 0) m_err << ", " << m_stopped << "개 중지";
    if (m_problems > 0) m_err << ", 입력 문제 " << m_problems << "개";
    m_err << " (" << seconds(elapsed) << ")\n";
    m_err.flush();
}

}  // namespace kadrello::cli

namespace kadrello::cli {

// The closing JSON record: counts as finish prints them, the shard as "K/N" or null, signal null
// when zero, and ms measured from m_start at the call.
std::string Reporter::summaryLine(const RunFacts &facts) const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - m_start)
                             .count();
    std::string line = "{\"summary\":true";
    line += ",\"total\":" + std::to_string(m_plan.jobs.size());
    line += ",\"made\":" + std::to_string(m_made);
    line += ",\"skipped\":" + std::to_string(m_skipped);
    line += ",\"failed\":" + std::to_string(m_failed - m_stopped);
    line += ",\"stopped\":" + std::to_string(m_stopped);
    line += ",\"problems\":" + std::to_string(m_problems);
    line += ",\"shard\":" + (facts.shard ? "\"" + std::to_string(facts.shard->index) + "/" +
                                               std::to_string(facts.shard->count) + "\""
                                         : std::string("null"));
    line += ",\"host\":" + jsonString(facts.host);
    line += ",\"version\":" + jsonString(facts.version);
    line += ",\"workers\":" + std::to_string(facts.workers);
    line += ",\"ms\":" + std::to_string(elapsed);
    line += ",\"exit\":" + std::to_string(facts.exitStatus);
    line += ",\"signal\":" + (facts.signal != 0 ? std::to_string(facts.signal) : "null");
    return line + "}";
}

void Reporter::summaryRecord(const RunFacts &facts) {
    // Only with --json; called after finish, the counts include the jobs finish marked stopped.
    if (!m_options.json) return;
    m_out << summaryLine(facts) << "\n";
    m_out.flush();
}

}  // namespace kadrello::cli
