/*
 * Tests the command line tool's reporting. `Reporter::jsonLine` and `jsonString` build one JSON
 * record per job. `terminalText`, `displayWidth` and `fitWidth` prepare names for a terminal. A
 * `Reporter` is fed `BatchEvent`s by job index: it writes a JSON record to its out stream as each
 * job finishes and progress text to its err stream. The Reporter tests build a `Plan`, send
 * `Started` and `Finished` events, then call `finish()`, which also writes records for jobs that
 * never finished. Only then do they read the counters or call `summaryRecord`.
 */
#include "cli/Report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "jobs/ResultText.h"

using namespace kadrello;
using namespace kadrello::cli;

// The quotes inside both paths must come out escaped. The code -2001 supplies the result and,
// through `resultText`, the message; 17 becomes "ms"; the last argument becomes "overwrites".
TEST(ReportTest, JsonLineCarriesTheFieldsOnOneLine) {
    const std::string line =
        Reporter::jsonLine("/v/a \"b\".mp4", std::string("/v/a \"b\".jpg"),
                           JobResult{-2001, resultText(-2001), 17}, std::string("/v/x.mp4"));
    // A reader of JSON Lines splits records on newlines, so a record may contain none.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j.at("input"), "/v/a \"b\".mp4");
    EXPECT_EQ(j.at("output"), "/v/a \"b\".jpg");
    EXPECT_EQ(j.at("result"), -2001);
    EXPECT_EQ(j.at("ms"), 17);
    EXPECT_EQ(j.at("message"), "동영상 파일을 열 수 없습니다");
    EXPECT_EQ(j.at("overwrites"), "/v/x.mp4");
}

TEST(ReportTest, JsonLineKeepsNamesThatAreNotUtf8Exactly) {
    const std::string line =
        Reporter::jsonLine("/v/\xff\xfe.mp4", std::nullopt, JobResult{kInputMissing, "m", 0});
    // `rfind(prefix, 0) == 0` checks that the line starts with the prefix. A null output is
    // written as the JSON literal null.
    EXPECT_EQ(line.rfind("{\"input\":\"/v/\\udcff\\udcfe.mp4\",\"output\":null,", 0), 0u) << line;
    // With no overwrites argument the key is left out entirely rather than written as null.
    EXPECT_EQ(line.find("overwrites"), std::string::npos);
}

// Each byte that is not part of UTF-8 becomes its own "surrogateescape"
// escape; all else is JSON as usual, UTF-8 left as it is.
TEST(ReportTest, JsonStringEscapes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a \"b\" \\ c", "\"a \\\"b\\\" \\\\ c\""},
        {"\n\t\r\x01\x1f\x7f", "\"\\n\\t\\r\\u0001\\u001f\x7f\""},
        {"가나 é", "\"가나 é\""},
        {"caf\xe9", "\"caf\\udce9\""},
        {"\xe0\x41", "\"\\udce0A\""},                   // a cut sequence: the lead byte alone
        {"\xc0\xaf", "\"\\udcc0\\udcaf\""},             // an overlong "/"
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},  // a surrogate in UTF-8
    };
    for (const auto &[text, json] : cases) EXPECT_EQ(jsonString(text), json) << json;
    // What is escaped reads back as the same text where it is UTF-8.
    EXPECT_EQ(nlohmann::json::parse(jsonString("a \"b\"\n가\x01")), "a \"b\"\n가\x01");
}

// On a terminal a name can neither move the cursor nor pass for another.
TEST(ReportTest, TerminalTextEscapesControlsAndBytesThatAreNotUtf8) {
    // A backslash is doubled so that a name holding the four characters \x1b cannot look like one
    // holding the escape byte. 0xc2 0x9b is valid UTF-8 for a C1 control, yet it is still shown
    // byte by byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/v/clip 가.mp4", "/v/clip 가.mp4"}, {"red\x1b[31m", "red\\x1b[31m"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},      {"del\x7f", "del\\x7f"},
        {"c1\xc2\x9b", "c1\\xc2\\x9b"},       {"caf\xe9", "caf\\xe9"},
        {"back\\slash", "back\\\\slash"},
    };
    for (const auto &[text, shown] : cases) EXPECT_EQ(terminalText(text), shown) << shown;
}

// ASCII letters take one column and Hangul two. "남은 시간" is four Hangul and a space: 4×2+1 = 9. For
// width 4 the ellipsis takes one column after three letters.
TEST(ReportTest, WidthCountsHangulTwice) {
    EXPECT_EQ(displayWidth("abc"), 3u);
    EXPECT_EQ(displayWidth("남은 시간"), 9u);
    EXPECT_EQ(fitWidth("abcdef", 6), "abcdef");
    EXPECT_EQ(fitWidth("abcdef", 4), "abc…");
    // Two Hangul letters plus the ellipsis fill 2×2+1 = 5 columns; a third letter would need 7.
    EXPECT_EQ(fitWidth("가나다라", 5), "가나…");  // never half a letter
    EXPECT_EQ(displayWidth(fitWidth("가나다라", 5)), 5u);
    // The lone lead byte counts as one column and 'A' as another, giving 2.
    EXPECT_EQ(displayWidth("\xe0\x41"), 2u);  // a broken sequence counts per byte
}

// A record is written, whole and flushed, as soon as its sheet is done: a
// slow video holds none of the others back, and a run killed later keeps
// the records of every sheet done.
TEST(ReportTest, RecordsComeAsEachSheetIsDone) {
    // Job 0 starts first and finishes last, while jobs 2 and then 1 finish in between, so the
    // records must follow finish order, not plan order.
    Plan plan;
    for (const char *name : {"/v/slow.mp4", "/v/b.mp4", "/v/c.mp4"})
        plan.jobs.push_back({name, "/o/x.jpg", std::nullopt});
    std::ostringstream out, err;
    ReportOptions options;
    options.json = true;
    Reporter reporter(plan, options, out, err);
    auto finished = [&](std::size_t job, int code) {
        reporter.onEvent({BatchEvent::Kind::Started, job, 0, {}});
        reporter.onEvent(
            {BatchEvent::Kind::Finished, job, 0, JobResult{code, resultText(code), 1}});
    };
    // Job 0 is left running while the other two jobs start and finish.
    reporter.onEvent({BatchEvent::Kind::Started, 0, 1, {}});
    finished(2, 0);
    // Parsing all of out succeeds only if exactly one complete record is there, so job 2's record
    // was written before any other job finished.
    EXPECT_EQ(nlohmann::json::parse(out.str()).at("input"), "/v/c.mp4");  // one whole line
    finished(1, -2001);
    reporter.onEvent({BatchEvent::Kind::Finished, 0, 1, JobResult{0, resultText(0), 1}});
    reporter.finish();
    std::istringstream lines(out.str());
    std::vector<std::string> inputs;
    for (std::string line; std::getline(lines, line);)
        inputs.push_back(nlohmann::json::parse(line).at("input"));
    EXPECT_EQ(inputs, (std::vector<std::string>{"/v/c.mp4", "/v/b.mp4", "/v/slow.mp4"}));
    // Jobs 2 and 0 returned 0, so two sheets were made; job 1 returned -2001, so one failed.
    EXPECT_EQ(reporter.made(), 2u);
    EXPECT_EQ(reporter.failed(), 1u);
    // The err line carries the position out of 3, the failure word, the path, the code and its
    // message.
    EXPECT_NE(err.str().find("[2/3] 실패  /v/b.mp4: -2001 동영상 파일을 열 수 없습니다"),
              std::string::npos)
        << err.str();
}

// The closing record counts what the run did and names where and what ran.
TEST(ReportTest, TheSummaryRecordClosesTheRun) {
    Plan plan;
    for (const char *name : {"/v/a.mp4", "/v/b.mp4", "/v/c.mp4", "/v/d.mp4"})
        plan.jobs.push_back({name, std::string(name) + ".jpg", std::nullopt});
    std::ostringstream out, err;
    ReportOptions options;
    options.json = true;
    Reporter reporter(plan, options, out, err);
    // One input that never became a job; it adds one record and counts as "problems".
    reporter.inputProblems({{"/missing", kInputMissing, ""}});
    reporter.onEvent({BatchEvent::Kind::Finished, 0, 0, JobResult{0, "made", 1}});
    // The fourth `JobResult` field set to true marks the sheet as kept, which counts as skipped,
    // not made.
    reporter.onEvent({BatchEvent::Kind::Finished, 1, 0, JobResult{0, "kept", 0, true}});
    reporter.onEvent({BatchEvent::Kind::Finished, 2, 0, JobResult{-2001, "bad", 1}});
    reporter.finish();  // d.mp4 never started
    RunFacts facts;
    facts.shard = Shard{3, 8};
    facts.host = "node-07";
    facts.version = "1.2.3";
    facts.workers = 2;
    facts.exitStatus = 143;
    facts.signal = 15;
    reporter.summaryRecord(facts);
    std::vector<nlohmann::json> records;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
        records.push_back(nlohmann::json::parse(line));
    // Six records: one for the problem input, four for the jobs (d written as stopped by
    // `finish()`), and the summary.
    ASSERT_EQ(records.size(), 6u);
    const nlohmann::json &summary = records.back();
    EXPECT_EQ(summary.at("summary"), true);
    EXPECT_FALSE(summary.contains("input"));
    // "total" counts the plan's four jobs, not the problem input.
    EXPECT_EQ(summary.at("total"), 4);
    EXPECT_EQ(summary.at("made"), 1);
    EXPECT_EQ(summary.at("skipped"), 1);
    EXPECT_EQ(summary.at("failed"), 1);
    EXPECT_EQ(summary.at("stopped"), 1);
    EXPECT_EQ(summary.at("problems"), 1);
    // `Shard{3, 8}` is written as the text "3/8".
    EXPECT_EQ(summary.at("shard"), "3/8");
    EXPECT_EQ(summary.at("host"), "node-07");
    EXPECT_EQ(summary.at("version"), "1.2.3");
    EXPECT_EQ(summary.at("workers"), 2);
    // "ms" is measured from the run, so only its sign is checked.
    EXPECT_GE(summary.at("ms").get<long long>(), 0);
    EXPECT_EQ(summary.at("exit"), 143);
    EXPECT_EQ(summary.at("signal"), 15);

    // Without a shard and a signal those are null; without --json nothing is written.
    RunFacts plain;
    // `summaryLine` returns the record as text, so default `RunFacts` can be checked without
    // writing to out.
    const auto line = nlohmann::json::parse(reporter.summaryLine(plain));
    EXPECT_TRUE(line.at("shard").is_null());
    EXPECT_TRUE(line.at("signal").is_null());
    std::ostringstream quietOut, quietErr;
    // `ReportOptions{}` leaves json off, so `summaryRecord` must write nothing to out.
    Reporter textOnly(plan, ReportOptions{}, quietOut, quietErr);
    textOnly.finish();
    textOnly.summaryRecord(facts);
    EXPECT_EQ(quietOut.str(), "");
}

// Job b gets no event at all. `finish()` writes its record with `kStopped`, and `failed()` counts
// it.
TEST(ReportTest, JobsNeverStartedAreReportedAsStopped) {
    Plan plan;
    plan.jobs.push_back({"/v/a.mp4", "/o/a.jpg", std::nullopt});
    plan.jobs.push_back({"/v/b.mp4", "/o/b.jpg", std::nullopt});
    std::ostringstream out, err;
    ReportOptions options;
    options.json = true;
    Reporter reporter(plan, options, out, err);
    reporter.onEvent({BatchEvent::Kind::Finished, 0, 0, JobResult{0, resultText(0), 1}});
    reporter.finish();
    std::istringstream lines(out.str());
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(nlohmann::json::parse(second).at("result"), kStopped);
    EXPECT_EQ(reporter.made(), 1u);
    EXPECT_EQ(reporter.failed(), 1u);
    EXPECT_NE(err.str().find("[2/2] 중지  /v/b.mp4"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("2개 중 1개를 만들었습니다, 1개 중지 ("), std::string::npos)
        << err.str();
}

// The loop runs quiet off and on, showing that quiet changes the err text but neither the counters
// nor the JSON records.
TEST(ReportTest, KeptSheetsAreToldAsSkippedAndCountAsSuccess) {
    Plan plan;
    plan.jobs.push_back({"/v/a.mp4", "/v/a.jpg", std::nullopt});
    plan.jobs.push_back({"/v/b.mp4", "/v/b.jpg", std::nullopt});
    for (const bool quiet : {false, true}) {
        std::ostringstream out, err;
        ReportOptions options;
        options.json = true;
        options.quiet = quiet;
        Reporter reporter(plan, options, out, err);
        reporter.onEvent({BatchEvent::Kind::Finished, 0, 0, JobResult{0, "kept", 0, true}});
        reporter.onEvent({BatchEvent::Kind::Finished, 1, 0, JobResult{0, resultText(0), 5}});
        reporter.finish();
        EXPECT_EQ(reporter.made(), 1u);
        EXPECT_EQ(reporter.skipped(), 1u);
        EXPECT_EQ(reporter.failed(), 0u);

        std::istringstream lines(out.str());
        std::string first, second;
        std::getline(lines, first);
        std::getline(lines, second);
        const auto kept = nlohmann::json::parse(first);
        EXPECT_EQ(kept.at("result"), 0);
        EXPECT_EQ(kept.at("skipped"), true);
        EXPECT_EQ(kept.at("message"), "kept");
        EXPECT_EQ(kept.at("output"), "/v/a.jpg");
        // Only a kept record carries the "skipped" key; a made sheet leaves it out.
        EXPECT_FALSE(nlohmann::json::parse(second).contains("skipped"));

        if (quiet) {
            EXPECT_EQ(err.str(), "");  // neither failures nor anything else
        } else {
            EXPECT_NE(err.str().find("[1/2] 건너뜀  /v/a.mp4 -> /v/a.jpg: kept"), std::string::npos)
                << err.str();
            EXPECT_NE(err.str().find("2개 중 1개를 만들었습니다, 1개 건너뜀 ("), std::string::npos)
                << err.str();
        }
    }
}
