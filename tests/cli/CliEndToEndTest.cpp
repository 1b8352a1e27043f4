// kadrello-cli run as a program on fixture videos.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/Paths.h"
#include "engine/tavolix.h"
#include "jobs/ResultText.h"
#include "jobs/SheetRecord.h"
#include "tests/support/AffinityMask.h"
#include "tests/support/SheetBytes.h"
#include "tests/support/SpellingTree.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using kadrello::test::TempDir;
using namespace kadrello;
using kadrello::test::withoutRecord;

namespace {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<nlohmann::json> json;  // stdout read as JSON lines, the summary apart
    nlohmann::json summary;            // the closing record (null when there is none)
    std::size_t summaries = 0;

    // The record of `input`: records come as sheets are done, not in input order.
    const nlohmann::json &of(const std::string &input) const {
        static const nlohmann::json none;
        for (const auto &record : json)
            if (record.is_object() && record.value("input", "") == input) return record;
        ADD_FAILURE() << "no record of " << input;
        return none;
    }
};

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string fixture(const std::string &name) {
    return std::string(KADRELLO_FIXTURES_DIR) + "/" + name;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts the tool with `args`, its settings store under `config` (an empty
// folder unless a test puts a store there), its standard output and error
// into `outFile` and `errFile`, `env` added to its environment; returns its
// process id.
// With `asUser`, the tool runs under that user id (the test runs as root).
// With `fileSizeLimit`, the tool runs under that limit (ulimit -f) with the
// signal's default disposition, as a shell gives it.
pid_t startCli(const std::vector<std::string> &args, const std::string &config,
               const std::string &outFile, const std::string &errFile, const Environment &env = {},
               uid_t asUser = static_cast<uid_t>(-1), rlim_t fileSizeLimit = 0,
               const std::string &inFile = "/dev/null") {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open(inFile.c_str(), O_RDONLY);
        if (out < 0 || err < 0 || in < 0) ::_exit(120);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        for (const auto &[name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        if (asUser != static_cast<uid_t>(-1) && (::setgid(asUser) != 0 || ::setuid(asUser) != 0))
            ::_exit(122);
        if (fileSizeLimit > 0) {
            // An ignored signal stays ignored across exec: the default is set
            // here, so that only the tool itself can ignore it.
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(123);
        }
        std::vector<char *> argv{const_cast<char *>(KADRELLO_CLI_PATH)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KADRELLO_CLI_PATH, argv.data());
        ::_exit(121);
    }
    return pid;
}

// Runs the tool as startCli does and reads what it wrote.
CliRun runCli(const std::vector<std::string> &args, const std::string &config,
              uid_t asUser = static_cast<uid_t>(-1), rlim_t fileSizeLimit = 0,
              const Environment &env = {}, const std::string &inFile = "/dev/null") {
    const std::string outFile = config + "/.stdout", errFile = config + "/.stderr";
    const pid_t pid = startCli(args, config, outFile, errFile, env, asUser, fileSizeLimit, inFile);
    CliRun run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) run.json.push_back(nlohmann::json::parse(line, nullptr, false));
    // The summary closes the output: the last line, and only there.
    if (!run.json.empty() && run.json.back().is_object() && run.json.back().contains("summary")) {
        run.summary = run.json.back();
        run.json.pop_back();
    }
    for (const auto &record : run.json)
        if (record.is_object() && record.contains("summary")) ++run.summaries;
    return run;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The tests that need real sheets first make sure that the engine makes one
// of a plain fixture; if it does not, they fail with the reason rather than
// with a confusing difference further on.
bool engineMakesSheets(std::string &why) {
    TempDir dir;
    const std::string out = dir.path() + "/probe.jpg";
    const int32_t code =
        tavolix(320, 2, 80, 0, 0, 2, 2, 30, 90, 2, 0, "FFFFFF", "808080", "gulim.ttc", 9, 1,
                "000000", out.c_str(), fixture("h264_audio.mp4").c_str());
    if (code == 0 && fs::exists(out)) return true;
    why = "the sheet engine made no sheet of a valid video (it returned " + std::to_string(code) +
          ")";
    return false;
}

#define REQUIRE_ENGINE()                            \
    do {                                            \
        std::string why;                            \
        ASSERT_TRUE(engineMakesSheets(why)) << why; \
    } while (0)

// Width and height from the JPEG's frame header.
std::pair<int, int> jpegSize(const std::string &path) {
    const std::string d = readFile(path);
    for (std::size_t i = 2; i + 9 < d.size();) {
        if (static_cast<unsigned char>(d[i]) != 0xFF) return {0, 0};
        const auto marker = static_cast<unsigned char>(d[i + 1]);
        const std::size_t length =
            (static_cast<unsigned char>(d[i + 2]) << 8) | static_cast<unsigned char>(d[i + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            const int h =
                (static_cast<unsigned char>(d[i + 5]) << 8) | static_cast<unsigned char>(d[i + 6]);
            const int w =
                (static_cast<unsigned char>(d[i + 7]) << 8) | static_cast<unsigned char>(d[i + 8]);
            return {w, h};
        }
        i += 2 + length;
    }
    return {0, 0};
}

class CliTest : public ::testing::Test {
protected:
    // A folder of videos copied from the fixtures, so that sheets beside them stay here.
    std::string copyFixture(const std::string &name, const std::string &as) {
        const fs::path target = fs::path(dir.path()) / as;
        fs::create_directories(target.parent_path());
        fs::copy_file(fixture(name), target, fs::copy_options::overwrite_existing);
        return target.string();
    }
    CliRun run(std::vector<std::string> args) { return runCli(args, config.path()); }

    TempDir dir;
    TempDir config;
};

}  // namespace

// ------------------------------------------------------------ usage and inputs

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    const std::string clip = dir.touch("a.mp4");
    const std::vector<std::vector<std::string>> cases{
        {},                             // no PATH
        {"--no-such-option", clip},     //
        {"--col", "abc", clip},         // not a number
        {"--bgcolor", "12345G", clip},  // not a colour
        {"--tscolor", "FFF", clip},     //
        {"--shard", "3/2", clip},       // K above N
        {"--shard", "0/2", clip},       //
        {"-j", "0", clip},              // no worker
        {"-o", "", clip},               //
        {"--name", "a/b", clip},        // a name, not a path
        {"--tree", clip},               // a tree needs -o
        {"--col"},                      // no value
        {"--name"},                     //
        {"--files-from"},               //
        {"-j", "x", clip},              //
        {clip, "--files-from", dir.path() + "/no-such-list"},
    };
    for (const auto &args : cases) {
        const CliRun r = run(args);
        std::string shown;
        for (const auto &a : args) shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown << "\n" << r.err;
        // Said in Korean, with the way to the help, as every other message.
        EXPECT_TRUE(contains(r.err, "kadrello-cli: ")) << shown << "\n" << r.err;
        for (const char *english : {"Run with", "required", "expected", "requires", "convert"})
            EXPECT_FALSE(contains(r.err, english)) << shown << "\n" << r.err;
    }
    const CliRun unknown = run({"--no-such-option", clip});
    EXPECT_TRUE(contains(unknown.err, "알 수 없는 인자입니다: --no-such-option")) << unknown.err;
    EXPECT_TRUE(contains(unknown.err, "자세한 사용법은 kadrello-cli --help 를 보십시오."))
        << unknown.err;
    EXPECT_TRUE(
        contains(run({"--tree", clip}).err, "--tree 은(는) --output 와(과) 함께 써야 합니다"));
    EXPECT_TRUE(contains(run({"--col"}).err, "--col 에 값을 주어야 합니다"));
    EXPECT_EQ(run({"--help"}).status, 0);
}

// The tool's settings options take what their controls take; the rest is a
// usage error, said in Korean with the option's range.
TEST_F(CliTest, SettingValuesOutOfTheirRangeAreUsageErrors) {
    const std::string clip = dir.touch("a.mp4");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--tsposition", "9", clip},
          {"--aishow", "2", clip},
          {"--col", "", clip},
          {"--col", "11", clip},
          {"--jpegquality", "101", clip}}) {
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << args[1] << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, args[0] + "에는 ")) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.path() + "/a.jpg"));
}

// A name longer than the file system takes is said in Korean, as every other
// reason is: as an input, as the sheet's name (refused before the sheet is
// made) and as the output folder.
TEST_F(CliTest, NamesTooLongAreRefusedInKorean) {
    const std::string clip = copyFixture("h264_audio.mp4", "clip.mp4");
    const std::string tooLong(256, 'a');
    const std::string korean = "파일 이름이 너무 깁니다";
    struct Case {
        const char *what;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"input", {"--defaults", "--json", dir.path() + "/" + tooLong + ".mp4"}},
        {"sheet name", {"--defaults", "--json", "--name", tooLong.substr(0, 252), clip}},
        {"output folder", {"--defaults", "--json", "-o", dir.path() + "/" + tooLong, clip}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, 1);
        const std::string said = r.err + r.out;
        EXPECT_TRUE(contains(said, korean)) << said;
        EXPECT_FALSE(contains(said, "File name too long")) << said;
    }
}

TEST_F(CliTest, VersionNamesTheToolAndItsVersion) {
    const CliRun r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("kadrello-cli ") + KADRELLO_VERSION + "\n");
}

TEST_F(CliTest, MissingInputAndFolderWithoutVideoAreNamedAndFail) {
    const std::string missing = dir.path() + "/nowhere/clip.mp4";
    const std::string empty = dir.mkdir("empty");
    dir.touch("empty/readme.txt");
    const CliRun r = run({"--defaults", "--json", missing, empty});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "입력이 동영상 파일도 폴더도 아닙니다 (없는 경로입니다)")) << r.err;
    EXPECT_TRUE(contains(r.err, missing)) << r.err;
    EXPECT_TRUE(contains(r.err, "폴더에 동영상 파일이 없습니다: " + empty)) << r.err;
    ASSERT_EQ(r.json.size(), 2u) << r.out;
    EXPECT_EQ(r.json[0].at("input"), missing);
    EXPECT_EQ(r.json[0].at("result"), kInputMissing);
    EXPECT_TRUE(r.json[0].at("output").is_null());
    EXPECT_EQ(r.json[1].at("result"), kFolderWithoutVideo);
}

// The hidden files of the sheets under way in `folder`.
std::vector<std::string> workingFiles(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename();
        if (name.find(".part-") != std::string::npos) names.push_back(name);
    }
    return names;
}

// A second interrupt ends the tool at once with 128 + the signal, and still
// removes the hidden files of the sheets it was making. A closed terminal
// (SIGHUP) is an interrupt like the others.
TEST_F(CliTest, ASecondInterruptEndsAtOnceAndLeavesNoHiddenFiles) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string folder = dir.mkdir("videos" + std::to_string(signal));
        std::vector<std::string> args = {KADRELLO_CLI_PATH, "--defaults", "-q",    "-j", "2",
                                         "--col",           "8",          "--row", "8"};
        for (int i = 0; i < 12; ++i)
            args.push_back(copyFixture("long_320.mp4", "videos" + std::to_string(signal) + "/v" +
                                                           std::to_string(i) + ".mp4"));
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
            std::vector<char *> argv;
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(KADRELLO_CLI_PATH, argv.data());
            ::_exit(121);
        }
        ASSERT_GT(pid, 0);
        // Wait until a sheet is under way, then interrupt twice.
        bool underWay = false;
        for (int i = 0; i < 4000 && !underWay; ++i) {
            underWay = !workingFiles(folder).empty();
            if (!underWay) ::usleep(2000);
        }
        ASSERT_TRUE(underWay) << "no sheet was seen under way";
        // Two signals sent back to back may arrive as one; the gap keeps them two.
        ::kill(pid, signal);
        ::usleep(20000);
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(workingFiles(folder), std::vector<std::string>{});
    }
}

// Inputs that exist but cannot be read as a video say what they are; none
// is handed to the engine (a FIFO would block it).
TEST_F(CliTest, InputsThatAreNoReadableFilesSayWhy) {
    const std::string fifo = dir.path() + "/pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const CliRun r = run({"--defaults", "--json", fifo, "/dev/zero"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "FIFO(이름 있는 파이프)는 동영상 파일로 읽지 않습니다")) << r.err;
    EXPECT_TRUE(contains(r.err, "장치 파일은 동영상 파일로 읽지 않습니다")) << r.err;
    ASSERT_EQ(r.json.size(), 2u) << r.out;
    for (const auto &line : r.json) EXPECT_EQ(line.at("result"), kInputMissing) << line;

    // A file its user may not read: run as a user without the right.
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const std::string secret = copyFixture("h264_audio.mp4", "secret.mp4");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    const uid_t nobody = ::geteuid() == 0 ? 65534 : static_cast<uid_t>(-1);
    const CliRun locked = runCli({"--defaults", "--json", secret}, config.path(), nobody);
    EXPECT_EQ(locked.status, 1) << locked.err;
    ASSERT_EQ(locked.json.size(), 1u) << locked.out << locked.err;
    EXPECT_EQ(locked.json[0].at("result"), TAVOLIX_E_OPEN_INPUT);
    EXPECT_TRUE(contains(locked.json[0].at("message"), "읽을 권한이 없습니다"))
        << locked.json[0].at("message");
}

TEST_F(CliTest, OneNameForSeveralVideosInOneFolderIsRefused) {
    const std::string a = dir.touch("v/a.mp4"), b = dir.touch("w/b.mp4");
    const CliRun r = run({"--defaults", "-o", dir.path() + "/out", "--name", "sheet", a, b});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, a) && contains(r.err, b)) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() + "/out/sheet.jpg"));
}

TEST_F(CliTest, ShardsPartitionTheVideosExactlyOnce) {
    // Whatever the engine makes of these files, every video is reported once.
    std::vector<std::string> all;
    for (const char *name :
         {"k.mp4", "b.mkv", "sub/c.avi", "sub/deeper/d.mov", "e.ts", "f.mpg", "g.wmv"})
        all.push_back(dir.touch(std::string("v/") + name, "not a video"));
    for (int n : {1, 2, 3, 4, 8}) {
        std::multiset<std::string> seen;
        for (int k = 1; k <= n; ++k) {
            const CliRun r = run({"--defaults", "--json", "-q", "--shard",
                                  std::to_string(k) + "/" + std::to_string(n), "-o",
                                  dir.path() + "/out", dir.path() + "/v"});
            EXPECT_NE(r.status, 2) << r.err;
            for (const auto &j : r.json)
                if (j.contains("input")) seen.insert(j.at("input").get<std::string>());
        }
        EXPECT_EQ(seen, std::multiset<std::string>(all.begin(), all.end())) << n << " shares";
    }
}

TEST_F(CliTest, UnwritableOutputFolderIsNamedAndOlderSheetsSurvive) {
    const std::string blocker = dir.touch("blocker", "a file, not a folder");
    const std::string clip = copyFixture("not_a_video.mp4", "v/clip.mp4");
    const CliRun blocked = run({"--defaults", "--json", "-o", blocker + "/out", clip});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_TRUE(contains(blocked.err, "출력 폴더")) << blocked.err;
    ASSERT_EQ(blocked.json.size(), 1u);
    EXPECT_EQ(blocked.json[0].at("result"), TAVOLIX_E_OUTPUT);

    // A failed run does not take the place of a sheet made before.
    const std::string older = dir.touch("v/clip.jpg", "older sheet");
    const CliRun failed = run({"--defaults", clip});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(readFile(older), "older sheet");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() + "/v"), fs::directory_iterator()),
              2);
}

// ------------------------------------------------------------ real sheets

TEST_F(CliTest, AllMadeExitsZeroWithJsonPerVideoBesideEachVideo) {
    REQUIRE_ENGINE();
    const std::string a = copyFixture("h264_audio.mp4", "v/a.b.mp4");
    const std::string b = copyFixture("start100.ts", "v/sub/clip.ts");
    const CliRun r = run({"--defaults", "--json", "-j", "2", dir.path() + "/v"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.json.size(), 2u) << r.out;
    const std::vector<std::pair<std::string, std::string>> expected{
        {a, dir.path() + "/v/a.b.jpg"}, {b, dir.path() + "/v/sub/clip.jpg"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto &j = r.of(expected[i].first);
        EXPECT_EQ(j.at("input"), expected[i].first);
        EXPECT_EQ(j.at("output"), expected[i].second);
        EXPECT_EQ(j.at("result"), 0);
        EXPECT_TRUE(j.at("ms").is_number_integer());
        EXPECT_EQ(j.at("message"), resultText(0));
        EXPECT_GT(jpegSize(expected[i].second).first, 0) << expected[i].second;
    }
    EXPECT_TRUE(contains(r.err, "2개를 만들었습니다")) << r.err;
}

TEST_F(CliTest, FailingFileAmongGoodOnesExitsOneAndTheOthersAreMade) {
    REQUIRE_ENGINE();
    const std::string good1 = copyFixture("h264_audio.mp4", "v/1.mp4");
    const std::string bad = copyFixture("not_a_video.mp4", "v/2.mp4");
    const std::string good2 = copyFixture("start100.ts", "v/3.ts");
    const CliRun r = run({"--defaults", "--json", "--aishow", "0", good1, bad, good2});
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(r.json.size(), 3u) << r.out;
    EXPECT_EQ(r.of(good1).at("result"), 0);
    EXPECT_LT(r.of(bad).at("result").get<int>(), 0);
    EXPECT_EQ(r.of(bad).at("message").get<std::string>().rfind(
                  resultText(r.of(bad).at("result").get<int>()), 0),
              0u);
    EXPECT_TRUE(isKnownResult(r.of(bad).at("result").get<int>()));
    EXPECT_EQ(r.of(good2).at("result"), 0);
    EXPECT_TRUE(fs::exists(dir.path() + "/v/1.jpg"));
    EXPECT_FALSE(fs::exists(dir.path() + "/v/2.jpg"));
    EXPECT_TRUE(fs::exists(dir.path() + "/v/3.jpg"));
    EXPECT_TRUE(contains(r.err, "실패  " + bad)) << r.err;
}

// An input that yields nothing fails the run even when every video given
// beside it is made, whichever comes first.
TEST_F(CliTest, InputYieldingNothingAmongGoodOnesExitsOneAndTheOthersAreMade) {
    REQUIRE_ENGINE();
    const std::string good = copyFixture("h264_audio.mp4", "v/good.mp4");
    const std::string missing = dir.path() + "/v/missing.mp4";
    const std::string empty = dir.mkdir("empty");
    const std::vector<std::vector<std::string>> cases{
        {missing, good},
        {good, missing},
        {empty, good},
    };
    for (const auto &inputs : cases) {
        fs::remove(dir.path() + "/v/good.jpg");
        std::vector<std::string> args{"--defaults", "--aishow", "0"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 1) << inputs[0] << " " << inputs[1] << "\n" << r.err;
        EXPECT_GT(jpegSize(dir.path() + "/v/good.jpg").first, 0) << inputs[0] << " " << inputs[1];
    }
}

TEST_F(CliTest, TwoWorkersMakeTheSameSheetsAsOne) {
    REQUIRE_ENGINE();
    copyFixture("h264_audio.mp4", "v/a.mp4");
    copyFixture("h264_audio.mp4", "v/sub/b.mp4");
    copyFixture("black_start.mp4", "v/c.mp4");
    copyFixture("start100.ts", "v/d.ts");
    copyFixture("h264_audio.mp4", "v/e.mkv");
    const CliRun one =
        run({"--defaults", "-q", "-j", "1", "-o", dir.path() + "/one", dir.path() + "/v"});
    const CliRun two =
        run({"--defaults", "-q", "-j", "2", "-o", dir.path() + "/two", dir.path() + "/v"});
    EXPECT_EQ(one.status, two.status) << one.err << two.err;
    std::size_t compared = 0;
    for (const auto &entry : fs::directory_iterator(dir.path() + "/one")) {
        const std::string name = entry.path().filename();
        const std::string other = dir.path() + "/two/" + name;
        ASSERT_TRUE(fs::exists(other)) << name;
        EXPECT_TRUE(readFile(entry.path()) == readFile(other)) << name << " differs";
        ++compared;
    }
    EXPECT_EQ(compared, 5u);
}

// Videos that would write one sheet are made in turn; the first one's sheet
// stays, and the later ones fail with their own code, naming whose sheet is
// there, instead of replacing it.
TEST_F(CliTest, VideosWritingOneSheetAreMadeInTurnAndTheFirstSheetStays) {
    REQUIRE_ENGINE();
    const std::string first = copyFixture("h264_audio.mp4", "v/clip.mp4");
    const std::string second = copyFixture("black_start.mp4", "v/clip.mkv");
    const std::string third = copyFixture("start100.ts", "v/other.ts");
    // The sheet of the first video alone, for comparison.
    ASSERT_EQ(run({"--defaults", "-q", "-o", dir.path() + "/alone", first}).status, 0);

    const CliRun r = run({"--defaults", "--json", "-j", "2", first, third, second});
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(r.json.size(), 3u);
    EXPECT_EQ(r.of(first).at("output"), dir.path() + "/v/clip.jpg");
    EXPECT_EQ(r.of(second).at("output"), dir.path() + "/v/clip.jpg");
    EXPECT_EQ(r.of(first).at("result"), 0);
    EXPECT_EQ(r.of(third).at("result"), 0);
    EXPECT_EQ(r.of(second).at("result"), kSheetOfAnotherVideo);
    EXPECT_TRUE(contains(r.of(second).at("message"), pathKey(first))) << r.of(second).dump();
    EXPECT_FALSE(r.of(second).contains("overwrites"));
    EXPECT_TRUE(contains(r.err, "같은 파일 " + dir.path() + "/v/clip.jpg")) << r.err;
    EXPECT_TRUE(contains(r.err, "실패  " + second + ": " + std::to_string(kSheetOfAnotherVideo)))
        << r.err;
    EXPECT_FALSE(contains(r.err, "덮어씀")) << r.err;
    // The first video's sheet remains, whole.
    EXPECT_TRUE(readFile(dir.path() + "/v/clip.jpg") == readFile(dir.path() + "/alone/clip.jpg"));

    // A later run for the other video alone does not take it either.
    const CliRun later = run({"--defaults", "--json", second});
    EXPECT_EQ(later.status, 1);
    ASSERT_EQ(later.json.size(), 1u);
    EXPECT_EQ(later.json[0].at("result"), kSheetOfAnotherVideo);
    EXPECT_TRUE(readFile(dir.path() + "/v/clip.jpg") == readFile(dir.path() + "/alone/clip.jpg"));
}

TEST_F(CliTest, AFailedVideoIsNotToldAsOverwritten) {
    REQUIRE_ENGINE();
    const std::string broken = dir.touch("v/clip.mp4", "not a video");
    const std::string good = copyFixture("h264_audio.mp4", "v/clip.mkv");
    const CliRun r = run({"--defaults", "--json", "-j", "1", broken, good});
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(r.json.size(), 2u);
    EXPECT_NE(r.json[0].at("result"), 0);
    EXPECT_EQ(r.json[1].at("result"), 0);
    // The broken video wrote nothing, so nothing of it was replaced.
    EXPECT_FALSE(r.json[1].contains("overwrites")) << r.json[1].dump();
    EXPECT_FALSE(contains(r.err, "덮어씀")) << r.err;
    EXPECT_TRUE(fs::exists(dir.path() + "/v/clip.jpg"));
}

TEST_F(CliTest, StoredSettingsAreUsedAndLeftUntouchedUnlessDefaults) {
    REQUIRE_ENGINE();
    const std::string clip = copyFixture("h264_audio.mp4", "v/clip.mp4");
    const std::string store =
        config.touch("Kadrello/settings.reg",
                     "[Software\\\\Kadrello]\n\"width\"=dword:000001f4\n\"AIShow\"=dword:00000000\n"
                     "\"SaveSamePath\"=dword:00000000\n\"SavePath\"=\"/nonexistent\"\n");
    const std::string before = readFile(store);
    const auto mtime = fs::last_write_time(store);

    ASSERT_EQ(run({"-q", "-o", dir.path() + "/stored", clip}).status, 0);
    ASSERT_EQ(run({"-q", "--aishow", "1", "-o", dir.path() + "/band", clip}).status, 0);
    ASSERT_EQ(run({"-q", "--defaults", "-o", dir.path() + "/defaults", clip}).status, 0);
    ASSERT_EQ(run({"-q", "--width", "400", "-o", dir.path() + "/given", clip}).status, 0);
    // The store's naming is not the command line's: the sheet goes beside the video.
    ASSERT_EQ(run({"-q", clip}).status, 0);
    EXPECT_TRUE(fs::exists(dir.path() + "/v/clip.jpg"));

    const auto stored = jpegSize(dir.path() + "/stored/clip.jpg");
    const auto band = jpegSize(dir.path() + "/band/clip.jpg");
    const auto defaults = jpegSize(dir.path() + "/defaults/clip.jpg");
    const auto given = jpegSize(dir.path() + "/given/clip.jpg");
    EXPECT_GT(stored.first, 0);
    EXPECT_LE(stored.first, 500);
    EXPECT_GT(defaults.first, 500);
    EXPECT_LE(given.first, 400);
    // The stored AIShow 0 leaves the band out; --aishow 1 puts it back.
    EXPECT_EQ(band.first, stored.first);
    EXPECT_GT(band.second, stored.second);
    EXPECT_EQ(readFile(store), before);
    EXPECT_EQ(fs::last_write_time(store), mtime);
}

TEST_F(CliTest, SheetNeverReplacesAnInputOfTheRun) {
    // "photo.jpg" is taken as given; its sheet would be photo.jpg itself. And
    // the sheet of clip.mp4 would be clip.jpg, another input of the run.
    const std::string photo = dir.touch("v/photo.jpg", "a photo, not a video");
    const std::string clip = copyFixture("not_a_video.mp4", "v/clip.mp4");
    const std::string other = dir.touch("v/clip.jpg", "another input");
    const CliRun r = run({"--defaults", "--json", photo, clip, other});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.json.size(), 3u) << r.out;
    for (const auto &j : r.json) {
        EXPECT_EQ(j.at("result"), TAVOLIX_E_OUTPUT) << j.dump();
        EXPECT_TRUE(contains(j.at("message"), "덮어쓰게 되어")) << j.dump();
    }
    EXPECT_EQ(readFile(photo), "a photo, not a video");
    EXPECT_EQ(readFile(other), "another input");
    EXPECT_TRUE(contains(r.err, photo)) << r.err;
}

// A re-run keeps what is up to date and makes only what changed: a sheet is
// kept when its record names its video as it is, complete and made with the
// same settings.
TEST_F(CliTest, SkipExistingKeepsCompleteSheetsOfTheSameVideoAndSettings) {
    REQUIRE_ENGINE();
    const std::string kept = copyFixture("h264_audio.mp4", "v/kept.mp4");
    const std::string changed = copyFixture("start100.ts", "v/changed.ts");
    const std::string regrid = copyFixture("black_start.mp4", "v/regrid.mp4");
    const std::string fresh = copyFixture("h264_audio.mp4", "v/sub/fresh.mp4");
    const std::string keptSheet = dir.path() + "/v/kept.jpg";
    const std::string changedSheet = dir.path() + "/v/changed.jpg";
    const std::string regridSheet = dir.path() + "/v/regrid.jpg";
    const std::string freshSheet = dir.path() + "/v/sub/fresh.jpg";
    const auto now = fs::file_time_type::clock::now();
    for (const std::string &video : {kept, changed, regrid})
        fs::last_write_time(video, now - std::chrono::minutes(10));
    ASSERT_EQ(run({"--defaults", "-q", "--aishow", "0", kept, changed}).status, 0);
    ASSERT_EQ(run({"--defaults", "-q", "--aishow", "0", "--col", "3", regrid}).status, 0);

    // changed.ts is replaced after its sheet was made; kept.jpg looks older
    // than its video, which no longer counts where the sheet has its record.
    fs::last_write_time(changed, now - std::chrono::minutes(1));
    fs::last_write_time(keptSheet, now - std::chrono::minutes(20));
    const std::string keptBytes = readFile(keptSheet);
    const auto keptTime = fs::last_write_time(keptSheet);

    const CliRun r =
        run({"--defaults", "--json", "--aishow", "0", "--skip-existing", dir.path() + "/v"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.json.size(), 4u) << r.out;
    std::map<std::string, nlohmann::json> byInput;
    for (const auto &j : r.json) byInput[j.at("input")] = j;
    ASSERT_EQ(byInput.size(), 4u);

    const auto &skipped = byInput[kept];
    EXPECT_EQ(skipped.at("result"), 0);
    EXPECT_EQ(skipped.value("skipped", false), true) << skipped.dump();
    EXPECT_EQ(skipped.at("output"), keptSheet);
    EXPECT_TRUE(contains(skipped.at("message"),
                         "같은 동영상을 같은 설정으로 만든 완전한 스크린샷이 있으므로"))
        << skipped.dump();
    EXPECT_TRUE(readFile(keptSheet) == keptBytes);
    EXPECT_EQ(fs::last_write_time(keptSheet), keptTime);
    EXPECT_TRUE(contains(r.err, "건너뜀  " + kept)) << r.err;

    for (const std::string &made : {changed, regrid, fresh}) {
        EXPECT_EQ(byInput[made].at("result"), 0) << made;
        EXPECT_FALSE(byInput[made].contains("skipped")) << made;
    }
    EXPECT_GT(fs::last_write_time(changedSheet), fs::last_write_time(changed));
    EXPECT_EQ(jpegSize(regridSheet).first, jpegSize(keptSheet).first) << "made again in 2 columns";
    EXPECT_GT(jpegSize(freshSheet).first, 0);
    EXPECT_TRUE(contains(r.err, "4개 중 3개를 만들었습니다, 1개 건너뜀")) << r.err;

    // With the band asked for, the sheets made without it are made again.
    const CliRun band = run({"--defaults", "--json", "-q", "--skip-existing", kept});
    EXPECT_EQ(band.status, 0) << band.err;
    ASSERT_EQ(band.json.size(), 1u);
    EXPECT_FALSE(band.json[0].contains("skipped"));
    EXPECT_EQ(readSheetRecord(keptSheet).record.band, SheetRecord::Band::Drawn);
    // Once complete, it is kept.
    const CliRun again = run({"--defaults", "--json", "-q", "--skip-existing", kept});
    ASSERT_EQ(again.json.size(), 1u);
    EXPECT_EQ(again.json[0].value("skipped", false), true);

    // Without the option every sheet is made again.
    const auto completeTime = fs::last_write_time(keptSheet);
    const CliRun all = run({"--defaults", "--json", "-q", kept});
    EXPECT_EQ(all.status, 0) << all.err;
    ASSERT_EQ(all.json.size(), 1u);
    EXPECT_FALSE(all.json[0].contains("skipped"));
    EXPECT_NE(fs::last_write_time(keptSheet), completeTime);
}

// Kept sheets need no engine and do not fail the run; a stale sheet of a
// file that is no video is made again, and fails.
TEST_F(CliTest, SkipExistingDecidesByModificationTimeAlone) {
    const std::string upToDate = copyFixture("not_a_video.mp4", "v/a.mp4");
    const std::string stale = copyFixture("not_a_video.mp4", "v/b.mp4");
    const std::string aSheet = dir.touch("v/a.jpg", "sheet a");
    const std::string bSheet = dir.touch("v/b.jpg", "sheet b");
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(upToDate, now - std::chrono::minutes(2));
    fs::last_write_time(aSheet, now - std::chrono::minutes(1));
    fs::last_write_time(bSheet, now - std::chrono::minutes(2));
    fs::last_write_time(stale, now - std::chrono::minutes(1));

    const CliRun onlyKept = run({"--defaults", "--json", "--skip-existing", upToDate});
    EXPECT_EQ(onlyKept.status, 0) << onlyKept.err;
    ASSERT_EQ(onlyKept.json.size(), 1u);
    EXPECT_EQ(onlyKept.json[0].value("skipped", false), true);

    const CliRun both = run({"--defaults", "--json", "--skip-existing", upToDate, stale});
    EXPECT_EQ(both.status, 1) << both.err;
    ASSERT_EQ(both.json.size(), 2u);
    EXPECT_EQ(both.of(upToDate).value("skipped", false), true);
    EXPECT_FALSE(both.of(stale).contains("skipped"));
    EXPECT_LT(both.of(stale).at("result").get<int>(), 0);
    EXPECT_EQ(readFile(aSheet), "sheet a");
    EXPECT_EQ(readFile(bSheet), "sheet b");  // a failed run keeps the older sheet
}

// Past the file size limit a write fails like any other: the tool is not
// ended by the signal, reports the video with the cause, keeps the older
// sheet and leaves no hidden file.
TEST_F(CliTest, TheFileSizeLimitIsAFailedWriteNotTheEnd) {
    REQUIRE_ENGINE();
    const std::string video = copyFixture("h264_audio.mp4", "v/clip.mp4");
    const std::string sheet = dir.path() + "/v/clip.jpg";
    ASSERT_EQ(run({"--defaults", "-q", "--aishow", "0", video}).status, 0);
    const std::string plain = readFile(sheet);
    struct Case {
        const char *what;
        rlim_t limit;
        int32_t code;
        std::string kept;  // the sheet afterwards
    };
    for (const Case &c : {Case{"the sheet is too big", 4096, TAVOLIX_E_JPEG_WRITE, plain},
                          Case{"the band is too big", plain.size() + 64, kInfoBandFailed, plain}}) {
        SCOPED_TRACE(c.what);
        const std::string older = "older sheet";
        std::ofstream(sheet, std::ios::binary | std::ios::trunc) << older;
        const CliRun r =
            runCli({"--defaults", "--json", video}, config.path(), static_cast<uid_t>(-1), c.limit);
        EXPECT_EQ(r.status, 1) << r.err;
        ASSERT_EQ(r.json.size(), 1u) << r.out << r.err;
        EXPECT_EQ(r.json[0].at("result"), c.code) << r.out;
        EXPECT_TRUE(contains(r.json[0].at("message"), "파일 크기 제한을 넘었습니다")) << r.out;
        // Over a sheet without a record, the sheet without its band is kept.
        EXPECT_EQ(withoutRecord(readFile(sheet)),
                  c.code == kInfoBandFailed ? withoutRecord(c.kept) : older);
        EXPECT_EQ(workingFiles(dir.path() + "/v"), std::vector<std::string>{});
    }

    // Over a complete sheet of the video, a band that does not fit leaves it
    // as it was, and the row says so.
    ASSERT_EQ(run({"--defaults", "-q", video}).status, 0);
    const std::string complete = readFile(sheet);
    const CliRun r = runCli({"--defaults", "--json", video}, config.path(), static_cast<uid_t>(-1),
                            plain.size() + 64);
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(r.json.size(), 1u) << r.out << r.err;
    EXPECT_EQ(r.json[0].at("result"), kInfoBandFailed) << r.out;
    EXPECT_TRUE(contains(r.json[0].at("message"), "이전에 만든 완전한 스크린샷을 그대로 둠"))
        << r.out;
    EXPECT_TRUE(readFile(sheet) == complete) << "the complete sheet was replaced";
    EXPECT_EQ(readSheetRecord(sheet).record.band, SheetRecord::Band::Drawn);
    EXPECT_EQ(workingFiles(dir.path() + "/v"), std::vector<std::string>{});
}

// One file however it is spelled is one video: made once, reported once.
TEST_F(CliTest, SpellingsOfOnePathAreOneVideo) {
    const std::string video = dir.touch("d/a.mp4", "not a video");
    const CliRun r = run({"--defaults", "--json", dir.path() + "/d/a.mp4",
                          dir.path() + "/./d/a.mp4", dir.path() + "//d//a.mp4"});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.json.size(), 1u) << r.out;
    EXPECT_EQ(r.json[0].at("input"), video);
    EXPECT_TRUE(contains(r.err, "[1/1]")) << r.err;

    // Also through "..", a linked folder, and relative to the current folder.
    test::SpellingTree tree;
    std::ofstream(tree.root() + "/d/a.mp4") << "not a video";
    std::vector<std::string> args{"--defaults", "--json"};
    for (const std::string &spelling : tree.spellingsOf("a.mp4")) args.push_back(spelling);
    const CliRun spelled = run(args);
    ASSERT_EQ(spelled.json.size(), 1u) << spelled.out;
    EXPECT_EQ(spelled.json[0].at("input"), "d/a.mp4");
}

// Two videos whose sheets are one file, however the paths are spelled: made
// one after the other, never at once, and the second does not take the
// first one's sheet; with --name they are refused before anything is made.
TEST_F(CliTest, VideosWhoseSheetsAreOneFileUnderAnySpellingNeverShareIt) {
    REQUIRE_ENGINE();
    test::SpellingTree tree;
    fs::copy_file(fixture("h264_audio.mp4"), tree.root() + "/d/a.mp4");
    fs::copy_file(fixture("black_start.mp4"), tree.root() + "/d/a.mkv");
    const std::string sheet = tree.root() + "/d/a.jpg";
    for (const std::string &spelling : tree.spellingsOf("a.mkv")) {
        SCOPED_TRACE(spelling);
        fs::remove(sheet);
        const CliRun r =
            run({"--defaults", "--json", "--aishow", "0", "-j", "2", "d/a.mp4", spelling});
        EXPECT_EQ(r.status, 1) << r.err;
        ASSERT_EQ(r.json.size(), 2u) << r.out;
        EXPECT_EQ(r.json[0].at("result"), 0) << r.out;
        EXPECT_EQ(r.json[1].at("result"), kSheetOfAnotherVideo) << r.out;
        EXPECT_EQ(readSheetRecord(sheet).record.video, pathKey("d/a.mp4"));
        EXPECT_EQ(workingFiles(tree.root() + "/d"), std::vector<std::string>{});

        const CliRun named = run({"--defaults", "--name", "X", "d/a.mp4", spelling});
        EXPECT_EQ(named.status, 2) << named.err;
        EXPECT_TRUE(contains(named.err, "같은 파일")) << named.err;
        EXPECT_FALSE(fs::exists(tree.root() + "/d/X.jpg"));
    }
}

// A camera library: folders of files named alike. With -o and --tree every
// video keeps its sheet in a mirror of the folders; with -o alone the second
// VID_0001 does not take the first one's sheet and says so.
TEST_F(CliTest, ACameraTreeIntoOneFolderKeepsEverySheet) {
    REQUIRE_ENGINE();
    const std::string one = copyFixture("h264_audio.mp4", "cam/DCIM/100CANON/VID_0001.mp4");
    const std::string two = copyFixture("black_start.mp4", "cam/DCIM/101CANON/VID_0001.mp4");
    const std::string three = copyFixture("start100.ts", "cam/DCIM/101CANON/VID_0002.mp4");
    const std::string out = dir.path() + "/sheets";
    const CliRun tree = run({"--defaults", "--json", "--aishow", "0", "-j", "2", "-o", out,
                             "--tree", dir.path() + "/cam"});
    EXPECT_EQ(tree.status, 0) << tree.err;
    ASSERT_EQ(tree.json.size(), 3u) << tree.out;
    const std::map<std::string, std::string> expected = {
        {one, out + "/DCIM/100CANON/VID_0001.jpg"},
        {two, out + "/DCIM/101CANON/VID_0001.jpg"},
        {three, out + "/DCIM/101CANON/VID_0002.jpg"}};
    for (const auto &j : tree.json) {
        const std::string input = j.at("input");
        EXPECT_EQ(j.at("output"), expected.at(input));
        EXPECT_EQ(j.at("result"), 0) << j.dump();
        EXPECT_EQ(readSheetRecord(expected.at(input)).record.video, pathKey(input));
    }

    const CliRun flat = run(
        {"--defaults", "--json", "--aishow", "0", "-o", dir.path() + "/flat", dir.path() + "/cam"});
    EXPECT_EQ(flat.status, 1) << flat.err;
    ASSERT_EQ(flat.json.size(), 3u);
    std::map<std::string, int> results;
    for (const auto &j : flat.json) results[j.at("input")] = j.at("result");
    EXPECT_EQ(results[one], 0);
    EXPECT_EQ(results[two], kSheetOfAnotherVideo);
    EXPECT_EQ(results[three], 0);
    EXPECT_EQ(readSheetRecord(dir.path() + "/flat/VID_0001.jpg").record.video, pathKey(one));
}

// Names with control characters or bytes that are not UTF-8: escaped on the
// terminal's lines, exact (in Python's "surrogateescape" form) in JSON.
TEST_F(CliTest, NamesThatAreNotPlainTextAreEscaped) {
    struct Case {
        std::string name;
        std::string shown;  // on standard error
        std::string json;   // in the JSON line
    };
    for (const Case &c : {Case{"red\x1b[31m.mp4", "red\\x1b[31m.mp4", "red\\u001b[31m.mp4"},
                          Case{"two\nlines.mp4", "two\\nlines.mp4", "two\\nlines.mp4"},
                          Case{"caf\xe9.mp4", "caf\\xe9.mp4", "caf\\udce9.mp4"}}) {
        SCOPED_TRACE(c.shown);
        const std::string video = dir.touch(c.name, "not a video");
        const CliRun r = run({"--defaults", "--json", video});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "/" + c.shown)) << r.err;
        EXPECT_FALSE(contains(r.err, c.name)) << "shown raw";
        EXPECT_TRUE(contains(r.out, "/" + c.json + "\"")) << r.out;
        // The video's record and the summary, a line each.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
        EXPECT_EQ(r.json.size(), 1u) << r.out;
        fs::remove(video);
    }
}

// ------------------------------------------------------------ storage without locks

namespace {

std::vector<std::string> hiddenFiles(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename();
        if (name[0] == '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// On storage whose flock answers ENOSYS (Lustre without flock; NFS without
// its lock manager answers ENOLCK alike), sheets are made all the same and
// leave no hidden file; the hidden files of a run killed with kill -9 are
// removed by the next run, which names them.
TEST_F(CliTest, StorageWithoutLocksMakesSheetsAndCleansAfterAKilledRun) {
    REQUIRE_ENGINE();
    // The tool under the sanitizers takes the shim before their runtime.
    const std::string sanitizer = ::getenv("ASAN_OPTIONS") ? ::getenv("ASAN_OPTIONS") : "";
    const Environment noLocks = {
        {"LD_PRELOAD", KADRELLO_FLOCK_SHIM},
        {"KADRELLO_FLOCK_FAILS", std::to_string(ENOSYS)},
        {"ASAN_OPTIONS", sanitizer + (sanitizer.empty() ? "" : ":") + "verify_asan_link_order=0"}};
    const auto runWithoutLocks = [&](const std::vector<std::string> &args) {
        return runCli(args, config.path(), static_cast<uid_t>(-1), 0, noLocks);
    };
    const std::string folder = dir.mkdir("videos");
    const std::string a = copyFixture("h264_audio.mp4", "videos/a.mp4");
    const std::string c = copyFixture("h264_audio.mp4", "videos/c.mp4");
    const std::string b = copyFixture("long_320.mp4", "videos/b.mp4");

    const CliRun both = runWithoutLocks({"--defaults", "-q", "-j", "2", a, c});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_TRUE(fs::exists(folder + "/a.jpg"));
    EXPECT_TRUE(fs::exists(folder + "/c.jpg"));
    EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{});

    // Killed while its sheet is under way (its file and the record beside
    // it made): its files stay as it left them.
    std::vector<std::string> args = {"--defaults", "--col", "8", "--row", "8", b};
    const pid_t killed = startCli(args, config.path(), "/dev/null", "/dev/null", noLocks);
    ASSERT_GT(killed, 0);
    const std::vector<std::string> leftBehind = {".b.jpg.part-000000", ".b.jpg.partowner-000000"};
    bool underWay = false;
    for (int i = 0; i < 4000 && !underWay; ++i) {
        underWay = hiddenFiles(folder) == leftBehind;
        if (!underWay) ::usleep(2000);
    }
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);
    ASSERT_TRUE(underWay) << "no sheet was seen under way";
    EXPECT_EQ(hiddenFiles(folder), leftBehind);

    args.insert(args.begin(), "--json");
    const CliRun next = runWithoutLocks(args);
    EXPECT_EQ(next.status, 0) << next.err;
    ASSERT_EQ(next.json.size(), 1u) << next.out;
    EXPECT_EQ(next.json[0].at("result"), 0);
    EXPECT_TRUE(contains(next.json[0].at("message"),
                         "이전 실행이 남긴 임시 파일 1개를 지웠습니다: .b.jpg.part-000000"))
        << next.out;
    EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>{});
}

// ------------------------------------------------------------ runs on a scheduler

// The first SIGTERM (a time limit, scancel, a pod deleted) lets the sheet
// under way finish and ends with 143, apart from "some videos failed"; the
// records of what was done are there, the rest is told as stopped, and the
// summary says why. --retry-failed over that output makes the rest.
TEST_F(CliTest, AnInterruptedRunHasItsOwnStatusAndARetryMakesTheRest) {
    REQUIRE_ENGINE();
    std::vector<std::string> args = {"--defaults", "--json", "-q", "-j",    "1", "--aishow",
                                     "0",          "--col",  "6",  "--row", "6"};
    std::vector<std::string> videos;
    for (int i = 0; i < 6; ++i)
        videos.push_back(copyFixture("long_320.mp4", "v/" + std::to_string(i) + ".mp4"));
    args.insert(args.end(), videos.begin(), videos.end());
    const std::string records = dir.path() + "/first.jsonl";
    const pid_t pid = startCli(args, config.path(), records, dir.path() + "/first.err");
    ASSERT_GT(pid, 0);
    bool underWay = false;
    for (int i = 0; i < 4000 && !underWay; ++i) {
        underWay = !workingFiles(dir.path() + "/v").empty();
        if (!underWay) ::usleep(2000);
    }
    ASSERT_TRUE(underWay) << "no sheet was seen under way";
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 143);

    std::vector<nlohmann::json> lines;
    {
        std::istringstream in(readFile(records));
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(lines.size(), videos.size() + 1) << readFile(records);
    const nlohmann::json &summary = lines.back();
    EXPECT_EQ(summary.at("exit"), 143);
    EXPECT_EQ(summary.at("signal"), SIGTERM);
    EXPECT_GE(summary.at("made").get<int>(), 1);  // the sheet under way was finished
    EXPECT_GE(summary.at("stopped").get<int>(), 1);
    EXPECT_EQ(summary.at("made").get<int>() + summary.at("stopped").get<int>(),
              static_cast<int>(videos.size()));
    std::set<std::string> stopped;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].at("result") == kStopped)
            stopped.insert(lines[i].at("input").get<std::string>());
        else
            EXPECT_EQ(lines[i].at("result"), 0) << lines[i];
    }
    EXPECT_EQ(workingFiles(dir.path() + "/v"), std::vector<std::string>{});

    const CliRun retry = run({"--defaults", "--json", "-q", "--aishow", "0", "--col", "6", "--row",
                              "6", "--retry-failed", records});
    EXPECT_EQ(retry.status, 0) << retry.err;
    std::set<std::string> retried;
    for (const auto &j : retry.json) {
        EXPECT_EQ(j.at("result"), 0) << j;
        retried.insert(j.at("input").get<std::string>());
    }
    EXPECT_EQ(retried, stopped);
    for (const std::string &video : videos)
        EXPECT_TRUE(fs::exists(video.substr(0, video.size() - 4) + ".jpg")) << video;
}

// Each record is written when its sheet is done: the quick videos are not
// held back behind a slow one given before them.
TEST_F(CliTest, RecordsComeAsSheetsAreDoneNotInInputOrder) {
    REQUIRE_ENGINE();
    const std::string slow = copyFixture("long_320.mp4", "v/0-slow.mp4");
    std::vector<std::string> args = {"--defaults", "--json", "-q", "-j",    "2", "--aishow",
                                     "0",          "--col",  "8",  "--row", "8", slow};
    for (int i = 1; i <= 4; ++i)
        args.push_back(copyFixture("not_a_video.mp4", "v/" + std::to_string(i) + "-quick.mp4"));
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(r.json.size(), 5u) << r.out;
    EXPECT_EQ(r.json.back().at("input"), slow) << r.out;
    EXPECT_EQ(r.json.back().at("result"), 0);
    EXPECT_EQ(r.summary.at("made"), 1);
    EXPECT_EQ(r.summary.at("failed"), 4);
    EXPECT_EQ(r.summary.at("exit"), 1);
    EXPECT_EQ(r.summaries, 0u);
}

// --files-from reads a list of names, one per line or NUL-separated (from a
// file or standard input), beside the PATHs; each share of a list takes its
// own entries, and the shares together take each entry once.
TEST_F(CliTest, FilesFromTakesLinesOrNulSeparatedNamesAndShares) {
    std::vector<std::string> all;
    for (const char *name : {"a.mp4", "b c.mkv", "sub/d.avi", "line\nbreak.mp4", "e.ts", "f.mpg"})
        all.push_back(dir.touch(std::string("v/") + name, "not a video"));
    std::string nul, lines;
    for (const std::string &video : all) {
        nul += video + '\0';
        if (video.find('\n') == std::string::npos) lines += video + "\n";
    }
    const std::string nulList = dir.touch("list0", nul);
    const std::string lineList = dir.touch("list", lines);
    for (const bool fromStdin : {false, true}) {
        SCOPED_TRACE(fromStdin);
        const CliRun r =
            runCli({"--defaults", "--json", "-q", "--aishow", "0", "--files-from",
                    fromStdin ? "-" : nulList},
                   config.path(), static_cast<uid_t>(-1), 0, {}, fromStdin ? nulList : "/dev/null");
        EXPECT_EQ(r.status, 1) << r.err;  // none is a video
        std::multiset<std::string> inputs;
        for (const auto &j : r.json) inputs.insert(j.at("input").get<std::string>());
        EXPECT_EQ(inputs, std::multiset<std::string>(all.begin(), all.end()));
    }
    const CliRun byLine = run({"--defaults", "--json", "-q", "--files-from", lineList, all[3]});
    EXPECT_EQ(byLine.json.size(), all.size()) << byLine.out;
    EXPECT_EQ(byLine.of(all[3]).at("output"),
              dir.path() + "/v/line\nbreak.jpg");  // the PATH beside the list

    for (const int n : {2, 3}) {
        std::multiset<std::string> seen;
        for (int k = 1; k <= n; ++k) {
            const CliRun r =
                run({"--defaults", "--json", "-q", "--shard",
                     std::to_string(k) + "/" + std::to_string(n), "--files-from", nulList});
            EXPECT_EQ(r.summary.at("shard"), std::to_string(k) + "/" + std::to_string(n));
            for (const auto &j : r.json) seen.insert(j.at("input").get<std::string>());
        }
        EXPECT_EQ(seen, std::multiset<std::string>(all.begin(), all.end())) << n;
    }
}

// Without -j, the tool makes as many sheets at once as the processors it
// may use: one under a mask of one processor (taskset -c 0).
TEST_F(CliTest, WorkersFollowTheAffinityMask) {
    for (int i = 0; i < 4; ++i) dir.touch("v/" + std::to_string(i) + ".mp4", "not a video");
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    ASSERT_TRUE(test::keepFirstProcessorOf(saved));
    const CliRun masked = run({"--defaults", "--json", "-q", dir.path() + "/v"});
    ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(masked.summary.at("workers"), 1) << masked.out;
    const CliRun given = run({"--defaults", "--json", "-q", "-j", "3", dir.path() + "/v"});
    EXPECT_EQ(given.summary.at("workers"), 3) << given.out;
}
