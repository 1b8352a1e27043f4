#include "cli/Plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli/Report.h"
#include "jobs/JobRunner.h"
#include "jobs/ResultText.h"
#include "jobs/SheetRecord.h"
#include "tests/support/SheetBytes.h"
#include "tests/support/SpellingTree.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace kadrello;
using namespace kadrello::cli;

struct ShardCase {
    const char *text;
    std::optional<Shard> expected;
};

void PrintTo(const ShardCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class ShardParseTest : public ::testing::TestWithParam<ShardCase> {};

TEST_P(ShardParseTest, ReadsKOverN) { EXPECT_EQ(parseShard(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Texts, ShardParseTest,
    ::testing::Values(ShardCase{"1/1", Shard{1, 1}}, ShardCase{"2/5", Shard{2, 5}},
                      ShardCase{"5/5", Shard{5, 5}}, ShardCase{"12/100", Shard{12, 100}},
                      ShardCase{"0/3", std::nullopt}, ShardCase{"4/3", std::nullopt},
                      ShardCase{"-1/3", std::nullopt}, ShardCase{"1/0", std::nullopt},
                      ShardCase{"1", std::nullopt}, ShardCase{"1/", std::nullopt},
                      ShardCase{"/3", std::nullopt}, ShardCase{"1/3x", std::nullopt},
                      ShardCase{" 1/3", std::nullopt}, ShardCase{"1/2/3", std::nullopt},
                      ShardCase{"", std::nullopt}));

namespace {

JobSettings besideVideo() {
    JobSettings s;
    s.SaveSamePath = true;
    s.SaveSameFile = true;
    return s;
}

Collected collect(const std::vector<std::string> &inputs, const InputSelection &selection = {},
                  std::vector<InputProblem> *problems = nullptr,
                  const std::vector<std::string> &listed = {}) {
    Collected collected;
    std::vector<InputProblem> ignored;
    collectInputs(inputs, listed, selection, collected, problems ? *problems : ignored);
    return collected;
}

}  // namespace

TEST(CollectInputsTest, FilesAsGivenFoldersWalkedProblemsNamed) {
    test::TempDir dir;
    const std::string text = dir.touch("notes.txt");
    const std::string clip = dir.touch("videos/b.mkv");
    dir.touch("videos/skip.txt");
    dir.touch("videos/sub/a.mp4");
    dir.mkdir("empty");
    dir.touch("novideo/readme.md");
    const std::string missing = dir.path() + "/missing.mp4";

    std::vector<InputProblem> problems;
    const Collected c = collect({text, dir.path() + "/videos", clip, missing, dir.path() + "/empty",
                                 dir.path() + "/novideo"},
                                {}, &problems);

    // The file given twice (directly and inside the folder) is one row.
    EXPECT_EQ(c.videos, (std::vector<std::string>{text, clip, dir.path() + "/videos/sub/a.mp4"}));
    EXPECT_EQ(c.found, 3u);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].input, missing);
    EXPECT_EQ(problems[0].code, kInputMissing);
    EXPECT_EQ(problems[1].code, kFolderWithoutVideo);
    EXPECT_EQ(problems[2].input, dir.path() + "/novideo");
    EXPECT_EQ(problems[2].code, kFolderWithoutVideo);
}

// Each video is taken once however the inputs overlap: a folder given inside
// an earlier one, the earlier one given inside a later one, a linked folder,
// a file given under another spelling or after its folder. A folder given
// again still counts the videos an earlier walk found in it.
TEST(CollectInputsTest, OverlappingInputsGiveEachVideoOnce) {
    test::TempDir dir;
    const std::string a = dir.touch("lib/x/a.mp4");
    const std::string b = dir.touch("lib/x/y/b.mkv");
    const std::string c = dir.touch("lib/c.avi");
    dir.mkdir("lib/empty");
    fs::create_directory_symlink(dir.path() + "/lib/x", dir.path() + "/link");
    const std::string lib = dir.path() + "/lib";
    const struct {
        const char *what;
        std::vector<std::string> inputs;
        std::vector<std::string> videos;
        std::size_t problems;
    } cases[] = {
        {"inner folder after", {lib, lib + "/x"}, {c, a, b}, 0},
        {"inner folder first", {lib + "/x", lib}, {a, b, c}, 0},
        {"a link to a folder walked", {lib, dir.path() + "/link"}, {c, a, b}, 0},
        {"a file after its folder", {lib, lib + "/x/./a.mp4", a}, {c, a, b}, 0},
        {"a file before its folder", {lib + "//x/a.mp4", lib}, {lib + "//x/a.mp4", c, b}, 0},
        {"an empty folder inside", {lib, lib + "/empty"}, {c, a, b}, 1},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<InputProblem> problems;
        EXPECT_EQ(collect(t.inputs, {}, &problems).videos, t.videos);
        EXPECT_EQ(problems.size(), t.problems);
    }
}

// The share of a video is decided by its sheet's path below the input
// folder (or the output folder): the same wherever the library is mounted,
// one for videos writing one sheet, and without its extension.
TEST(ShardKeyTest, IsTheSheetPathBelowTheRoot) {
    JobSettings beside = besideVideo();
    JobSettings into = beside;
    into.SaveSamePath = false;
    into.SavePath = "/out";
    JobSettings named = beside;
    named.SaveSameFile = false;
    named.FileName = "sheet";
    const struct {
        const char *relative;
        const JobSettings *settings;
        bool keepFolders;
        const char *key;
    } cases[] = {
        {"2023/trip/a.mp4", &beside, true, "2023/trip/a.jpg"},
        {"2023/trip/a.mkv", &beside, true, "2023/trip/a.jpg"},
        {"./2023//trip/./a.b.mp4", &beside, true, "2023/trip/a.b.jpg"},
        {"2023/trip/a.mp4", &into, false, "a.jpg"},
        {"2023/trip/a.mp4", &into, true, "2023/trip/a.jpg"},
        {"clip", &beside, true, "clip.jpg"},
        {"/abs/clip.mp4", &beside, true, "/abs/clip.jpg"},
        {"d/a.mp4", &named, true, "d/sheet.jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shardKeyOf(c.relative, *c.settings, c.keepFolders), c.key) << c.relative;
}

// Fixed values: the same key has the same share on every machine, in every
// version and with every standard library.
TEST(ShardKeyTest, SharesAreFixedAndEven) {
    EXPECT_EQ(shareOf("2023/trip/a.jpg", 1), 1);
    const int shares[] = {shareOf("a.jpg", 16), shareOf("b.jpg", 16),
                          shareOf("DCIM/100/VID_0001.jpg", 16)};
    for (const int share : shares) {
        EXPECT_GE(share, 1);
        EXPECT_LE(share, 16);
    }
    EXPECT_EQ(shareOf("a.jpg", 16), shares[0]);
    // Camera names that differ in one digit spread over the shares.
    for (const int count : {2, 3, 4, 7, 16, 64}) {
        std::vector<int> sizes(static_cast<std::size_t>(count), 0);
        constexpr int kVideos = 20000;
        for (int i = 0; i < kVideos; ++i) {
            char key[64];
            std::snprintf(key, sizeof key, "DCIM/%03d/VID_%04d.jpg", 100 + i / 1000, i % 1000);
            const int share = shareOf(key, count);
            ASSERT_GE(share, 1);
            ASSERT_LE(share, count);
            ++sizes[static_cast<std::size_t>(share - 1)];
        }
        // As a random spread would be: within five standard deviations.
        const double even = static_cast<double>(kVideos) / count;
        for (const int size : sizes)
            EXPECT_NEAR(size, even, 5 * std::sqrt(even)) << count << " shares";
    }
}

namespace {

// The share each video is taken in when task k of `count` runs its walk
// after the changes meant to happen before it.
struct TreeChange {
    int beforeTask;   // 1-based: applied just before this task walks
    std::string add;  // a file to add ("" for none)
    std::string remove;
};

struct StabilityCase {
    const char *what;
    std::vector<std::string> start;
    std::vector<TreeChange> changes;
};

void PrintTo(const StabilityCase &c, std::ostream *os) { *os << c.what; }

class ShardStabilityTest : public ::testing::TestWithParam<StabilityCase> {};

}  // namespace

// Tasks that start one after the other while the library changes: no video
// is made by two tasks, and every video that is there from the first task's
// start to the last one's is made by exactly one. Videos that write one
// sheet stay together.
TEST_P(ShardStabilityTest, EachVideoInOneShareWhileTheLibraryChanges) {
    const StabilityCase &c = GetParam();
    for (const int count : {2, 3, 4}) {
        SCOPED_TRACE(count);
        test::TempDir dir;
        const std::string lib = dir.path() + "/lib";
        for (const std::string &name : c.start) dir.touch("lib/" + name);
        std::map<std::string, int> takenBy;
        std::set<std::string> changed;
        std::map<std::string, std::set<int>> tasksOfSheet;
        for (int k = 1; k <= count; ++k) {
            for (const TreeChange &change : c.changes) {
                if (change.beforeTask != k) continue;
                if (!change.add.empty()) dir.touch("lib/" + change.add);
                if (!change.remove.empty()) fs::remove(lib + "/" + change.remove);
                changed.insert(change.add.empty() ? change.remove : change.add);
            }
            InputSelection selection;
            selection.naming = besideVideo();
            selection.shard = Shard{k, count};
            for (const std::string &video : collect({lib}, selection).videos) {
                const std::string relative = video.substr(lib.size() + 1);
                EXPECT_EQ(takenBy.count(relative), 0u) << relative << " taken twice";
                takenBy[relative] = k;
                tasksOfSheet[OutputPath(video, besideVideo())].insert(k);
            }
        }
        for (const std::string &name : c.start)
            if (!changed.count(name)) EXPECT_EQ(takenBy.count(name), 1u) << name << " never taken";
        for (const auto &[sheet, tasks] : tasksOfSheet)
            EXPECT_EQ(tasks.size(), 1u) << sheet << " made by several tasks";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ShardStabilityTest,
    ::testing::Values(
        StabilityCase{"nothing changes",
                      {"a.mp4", "b.mp4", "c/d.mp4", "c/e.mkv", "f.avi", "g.ts", "h.mov", "i.mpg"},
                      {}},
        StabilityCase{"files added early in the order between tasks",
                      {"m.mp4", "n.mp4", "o.mp4", "p.mp4", "q.mp4", "r.mp4", "s.mp4", "t.mp4"},
                      {{2, "0.mp4", ""}, {2, "1.mp4", ""}, {3, "00/a.mp4", ""}, {4, "01.mkv", ""}}},
        StabilityCase{"files removed between tasks",
                      {"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4", "f.mp4", "g.mp4", "h.mp4"},
                      {{2, "", "a.mp4"}, {2, "", "b.mp4"}, {3, "", "c.mp4"}}},
        StabilityCase{"a folder added and files removed",
                      {"x/1.mp4", "x/2.mp4", "y/3.mp4", "y/4.mp4", "z/5.mp4", "z/6.mp4"},
                      {{2, "a/new1.mp4", ""}, {2, "a/new2.mp4", ""}, {3, "", "x/1.mp4"}}},
        StabilityCase{"videos writing one sheet",
                      {"clip.mp4", "clip.mkv", "clip.avi", "a.mp4", "b.mp4", "c.mp4"},
                      {{2, "clip.ts", ""}, {3, "0.mp4", ""}}}));

// A listed entry's share is decided by its text alone: the entries of other
// shares are never looked at, and each entry is in one share.
TEST(CollectInputsTest, ListedEntriesAreSharedByTheirText) {
    test::TempDir dir;
    std::vector<std::string> listed;
    for (int i = 0; i < 12; ++i) listed.push_back(dir.touch("v/" + std::to_string(i) + ".mp4"));
    listed.push_back(dir.path() + "/v/missing.mp4");
    std::multiset<std::string> seen;
    std::size_t problems = 0;
    for (int k = 1; k <= 3; ++k) {
        InputSelection selection;
        selection.naming = besideVideo();
        selection.shard = Shard{k, 3};
        std::vector<InputProblem> p;
        const Collected c = collect({}, selection, &p, listed);
        EXPECT_EQ(c.found + p.size(), listed.size());
        seen.insert(c.videos.begin(), c.videos.end());
        for (const InputProblem &problem : p) seen.insert(problem.input);
        problems += p.size();
    }
    EXPECT_EQ(seen, std::multiset<std::string>(listed.begin(), listed.end()));
    EXPECT_EQ(problems, 1u);
}

TEST(ReadPathListTest, ReadsLinesOrNulSeparatedNames) {
    const struct {
        const char *what;
        std::string text;
        std::vector<std::string> paths;
    } cases[] = {
        {"lines", "a.mp4\nb c.mp4\n\nd/e.mkv", {"a.mp4", "b c.mp4", "d/e.mkv"}},
        {"NUL",
         std::string("a.mp4\0name\nwith newline.mp4\0\0b.mp4\0", 36),
         {"a.mp4", "name\nwith newline.mp4", "b.mp4"}},
        {"empty", "", {}},
        {"one line without its end", "x.mp4", {"x.mp4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string file = dir.touch("list", c.text);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::vector<std::string> paths;
        EXPECT_TRUE(readPathList(fd, [&](std::string &&p) { paths.push_back(std::move(p)); }));
        ::close(fd);
        EXPECT_EQ(paths, c.paths);
    }
    // A list longer than one read, split inside a name.
    std::string big;
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        expected.push_back("folder/" + std::to_string(i) + ".mp4");
        big += expected.back() + '\0';
    }
    test::TempDir dir;
    const std::string file = dir.touch("big", big);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::string> paths;
    EXPECT_TRUE(readPathList(fd, [&](std::string &&p) { paths.push_back(std::move(p)); }));
    ::close(fd);
    EXPECT_EQ(paths, expected);
}

// An earlier run's records give back exactly the inputs not made, names that
// are not UTF-8 included; made and kept videos, the summary and foreign
// lines give nothing.
TEST(FailedInputTest, RecordsOfVideosNotMadeGiveTheirInputs) {
    const JobResult failed{-2001, "동영상 파일을 열 수 없습니다", 12};
    const JobResult stopped{kStopped, resultText(kStopped), 0};
    const JobResult made{0, "ok", 100};
    const JobResult kept{0, "kept", 0, true};
    const std::string odd = "/v/caf\xe9 \"x\"\\\n가😀.mp4";
    const struct {
        std::string line;
        std::optional<std::string> input;
    } cases[] = {
        {Reporter::jsonLine(odd, std::string("/v/o.jpg"), failed), odd},
        {Reporter::jsonLine("/v/s.mp4", std::string("/v/s.jpg"), stopped), "/v/s.mp4"},
        {Reporter::jsonLine("/v/missing", std::nullopt, JobResult{kInputMissing, "m", 0}),
         "/v/missing"},
        {Reporter::jsonLine("/v/m.mp4", std::string("/v/m.jpg"), made), std::nullopt},
        {Reporter::jsonLine("/v/k.mp4", std::string("/v/k.jpg"), kept), std::nullopt},
        {"{\"summary\":true,\"total\":3,\"failed\":1,\"exit\":1,\"input\":\"x\",\"result\":1}",
         std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
        {"{\"input\":\"/v/a.mp4\",\"result\":-3}trailing", std::nullopt},
        {"{\"input\":\"\\udc41\",\"result\":-3}", std::nullopt},  // no byte of ours
        {" { \"input\" : \"/v/\\u00e9\\ud83d\\ude00\" , \"result\" : -3 } ", "/v/é😀"},
    };
    for (const auto &c : cases) EXPECT_EQ(failedInputOf(c.line), c.input) << c.line;
}

TEST(MakePlanTest, KeepsInputOrderAndChainsVideosWritingOneSheet) {
    const std::vector<std::string> videos{"/v/b.mp4", "/v/a.mkv", "/w/c.avi", "/v/a.mp4",
                                          "/v/a.ts"};
    const Plan plan = makePlan(videos, besideVideo());
    ASSERT_EQ(plan.jobs.size(), 5u);
    for (std::size_t i = 0; i < videos.size(); ++i) EXPECT_EQ(plan.jobs[i].input, videos[i]);
    EXPECT_EQ(plan.jobs[1].output, "/v/a.jpg");
    EXPECT_EQ(plan.chains, (std::vector<std::vector<std::size_t>>{{0}, {1, 3, 4}, {2}}));
    EXPECT_FALSE(plan.jobs[0].overwrites);
    EXPECT_FALSE(plan.jobs[1].overwrites);
    EXPECT_EQ(plan.jobs[3].overwrites, std::optional<std::size_t>(1));
    EXPECT_EQ(plan.jobs[4].overwrites, std::optional<std::size_t>(3));
}

// Videos whose sheets are one file under any spelling ("./", "//", "..", a
// linked folder) are one chain, made in turn by one worker; sheets in other
// folders are not.
TEST(MakePlanTest, SheetsSpelledDifferentlyAreOneChain) {
    test::SpellingTree tree;
    const std::vector<std::string> spellings = tree.spellingsOf("a.mp4");
    std::vector<std::string> videos;
    for (std::size_t i = 0; i < spellings.size(); ++i)
        videos.push_back(spellings[i].substr(0, spellings[i].size() - 3) + std::to_string(i));
    const Plan plan = makePlan(videos, besideVideo());
    ASSERT_EQ(plan.chains.size(), 1u);
    EXPECT_EQ(plan.chains.front().size(), videos.size());
    for (std::size_t j = 1; j < plan.jobs.size(); ++j)
        EXPECT_EQ(plan.jobs[j].overwrites, std::optional<std::size_t>(j - 1));
    for (const std::string &other : tree.othersThan("a.mp4")) {
        SCOPED_TRACE(other);
        EXPECT_EQ(makePlan({"d/a.mp4", other}, besideVideo()).chains.size(), 2u);
    }
    // Sorted by path, the chain stays whole.
    const Plan sorted = makePlan(videos, besideVideo(), {}, true);
    ASSERT_EQ(sorted.chains.size(), 1u);
    EXPECT_EQ(sorted.chains.front().size(), videos.size());
}

// --tree: each video's sheet goes below the output folder in the folders it
// lies in below the input folder given; a file given alone goes into the
// output folder itself. Two videos of one name in two folders get two sheets.
TEST(MakePlanTest, ATreeOfInputsIsMirroredBelowTheOutputFolder) {
    test::TempDir dir;
    const std::string one = dir.touch("cam/DCIM/100/VID_0001.mp4");
    const std::string two = dir.touch("cam/DCIM/101/VID_0001.mp4");
    const std::string top = dir.touch("cam/VID_0002.mp4");
    const std::string alone = dir.touch("other/deep/VID_0003.mp4");
    for (const std::string &root : {dir.path() + "/cam", dir.path() + "/cam/"}) {
        SCOPED_TRACE(root);
        InputSelection tree;
        tree.tree = true;
        const Collected c = collect({root, alone, one}, tree);
        ASSERT_EQ(c.videos.size(), 4u);
        EXPECT_EQ(c.subFolders, (std::vector<std::string>{"", "DCIM/100", "DCIM/101", ""}));
        const std::vector<std::string> &videos = c.videos;
        EXPECT_EQ(videos, (std::vector<std::string>{top, one, two, alone}));

        JobSettings s = besideVideo();
        s.SaveSamePath = false;
        s.SavePath = "/out";
        const Plan plan = makePlan(videos, s, c.subFolders);
        std::vector<std::string> outputs;
        for (const PlannedJob &job : plan.jobs) outputs.push_back(job.output);
        EXPECT_EQ(outputs,
                  (std::vector<std::string>{"/out/VID_0002.jpg", "/out/DCIM/100/VID_0001.jpg",
                                            "/out/DCIM/101/VID_0001.jpg", "/out/VID_0003.jpg"}));
        EXPECT_EQ(plan.chains.size(), 4u);
        // Without the tree, the two VID_0001 write one sheet.
        EXPECT_EQ(makePlan(videos, s).chains.size(), 3u);
    }
}

// A share's jobs come sorted by path, whatever order the inputs were given
// in, so that every task of an array goes through its share alike.
TEST(MakePlanTest, SortedJobsDoNotDependOnInputOrder) {
    const std::vector<std::string> one{"/c.mp4", "/a.mp4", "/b.mp4", "/d.mp4"};
    const std::vector<std::string> two{"/d.mp4", "/b.mp4", "/a.mp4", "/c.mp4"};
    const Plan p1 = makePlan(one, besideVideo(), {}, true);
    const Plan p2 = makePlan(two, besideVideo(), {}, true);
    ASSERT_EQ(p1.jobs.size(), p2.jobs.size());
    for (std::size_t i = 0; i < p1.jobs.size(); ++i) EXPECT_EQ(p1.jobs[i].input, p2.jobs[i].input);
    EXPECT_EQ(p1.jobs.front().input, "/a.mp4");
    EXPECT_EQ(makePlan(one, besideVideo()).jobs.front().input, "/c.mp4");
}

// ------------------------------------------------------------ --skip-existing

namespace {

// Sets the modification time of `path` to `offset` seconds after a fixed moment.
void setModified(const std::string &path, int offset) {
    static const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(path, base + std::chrono::seconds(offset));
}

struct KeepCase {
    const char *what;
    // Files with their modification times in seconds; a name ending in "/" is a folder.
    std::vector<std::pair<std::string, int>> files;
    std::vector<std::string> videos;  // relative to the folder
    std::vector<bool> keep;
};

void PrintTo(const KeepCase &c, std::ostream *os) { *os << c.what; }

class SheetsToKeepTest : public ::testing::TestWithParam<KeepCase> {};

}  // namespace

TEST_P(SheetsToKeepTest, KeepsOnlySheetsNewerThanTheirVideos) {
    test::TempDir dir;
    for (const auto &[name, offset] : GetParam().files) {
        const std::string path =
            name.back() == '/' ? dir.mkdir(name.substr(0, name.size() - 1)) : dir.touch(name);
        setModified(path, offset);
    }
    std::vector<std::string> videos;
    for (const std::string &v : GetParam().videos) videos.push_back(dir.path() + "/" + v);
    const Plan plan = makePlan(videos, besideVideo());
    std::vector<bool> kept;
    for (const KeptSheet keep : sheetsToKeep(plan, shapeText(besideVideo())))
        kept.push_back(keep == KeptSheet::Newer);
    EXPECT_EQ(kept, GetParam().keep);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SheetsToKeepTest,
    ::testing::Values(
        KeepCase{"no sheet yet", {{"a.mp4", 0}}, {"a.mp4"}, {false}},
        KeepCase{"sheet newer", {{"a.mp4", 0}, {"a.jpg", 10}}, {"a.mp4"}, {true}},
        KeepCase{"sheet older", {{"a.mp4", 10}, {"a.jpg", 0}}, {"a.mp4"}, {false}},
        KeepCase{"same time is not newer", {{"a.mp4", 5}, {"a.jpg", 5}}, {"a.mp4"}, {false}},
        KeepCase{
            "a folder in the sheet's place", {{"a.mp4", 0}, {"a.jpg/", 10}}, {"a.mp4"}, {false}},
        KeepCase{"each video on its own",
                 {{"a.mp4", 0}, {"a.jpg", 10}, {"b.mp4", 20}, {"b.jpg", 10}, {"c.mp4", 0}},
                 {"a.mp4", "b.mp4", "c.mp4"},
                 {true, false, false}},
        // clip.mp4 and clip.mkv write one sheet, in that order.
        KeepCase{"chain, sheet newer than both",
                 {{"clip.mp4", 0}, {"clip.mkv", 5}, {"clip.jpg", 10}},
                 {"clip.mp4", "clip.mkv"},
                 {true, true}},
        KeepCase{"chain, only the later video changed",
                 {{"clip.mp4", 0}, {"clip.mkv", 20}, {"clip.jpg", 10}},
                 {"clip.mp4", "clip.mkv"},
                 {true, false}},
        KeepCase{"chain, once one is made the later ones follow",
                 {{"clip.mp4", 20}, {"clip.mkv", 0}, {"clip.jpg", 10}},
                 {"clip.mp4", "clip.mkv"},
                 {false, false}}));

// ------------------------------------------------------------ --skip-existing with records

namespace {

// A sheet at `path` with the record of `video` as it is now, made with
// `settings`, its band in the state `band`.
void recordedSheet(const std::string &path, const std::string &video, const JobSettings &settings,
                   SheetRecord::Band band) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << test::kTinyJpeg;
    SheetRecord record = *recordOfVideo(video);
    record.shape = shapeText(settings);
    record.band = band;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(writeSheetRecord(fd, record), RecordWrite::Written);
    ::close(fd);
}

}  // namespace

// A sheet with a record is kept only for the video it names, as that video
// is now, when it is complete and made with the settings of this run; its
// modification time does not count.
TEST(SheetsToKeepTest, ARecordedSheetIsKeptOnlyWhenCompleteAndMadeAlike) {
    test::TempDir dir;
    const JobSettings s = besideVideo();
    JobSettings otherGrid = s;
    otherGrid.col = 5;
    JobSettings noBand = s;
    noBand.AIShow = false;
    struct Case {
        const char *what;
        std::function<void(const std::string &video, const std::string &sheet)> make;
        bool keep;
    };
    const auto recorded = [](const JobSettings &settings, SheetRecord::Band band) {
        return [settings, band](const std::string &video, const std::string &sheet) {
            recordedSheet(sheet, video, settings, band);
        };
    };
    const std::vector<Case> cases = {
        {"complete, same settings", recorded(s, SheetRecord::Band::Drawn), true},
        {"complete, older than the video",
         [&](const std::string &video, const std::string &sheet) {
             setModified(video, 10);
             recordedSheet(sheet, video, s, SheetRecord::Band::Drawn);
             setModified(sheet, 0);
         },
         true},
        {"the band failed", recorded(s, SheetRecord::Band::Failed), false},
        {"other settings", recorded(otherGrid, SheetRecord::Band::Drawn), false},
        {"made without the band", recorded(noBand, SheetRecord::Band::Off), false},
        {"the video changed since",
         [&](const std::string &video, const std::string &sheet) {
             recordedSheet(sheet, video, s, SheetRecord::Band::Drawn);
             std::ofstream(video, std::ios::app) << "more";
         },
         false},
        {"another video's sheet",
         [&](const std::string &, const std::string &sheet) {
             recordedSheet(sheet, dir.touch("elsewhere/a.mp4", "another"), s,
                           SheetRecord::Band::Drawn);
         },
         false},
        {"a record that cannot be read",
         [&](const std::string &, const std::string &sheet) {
             std::ofstream(sheet, std::ios::binary | std::ios::trunc)
                 << std::string("\xFF\xD8\xFF\xFE\x00\x1CKadrello sheet record 1\n\xFF\xD9", 32);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string video = dir.touch("v/a.mp4", "the video");
        const std::string sheet = dir.path() + "/v/a.jpg";
        c.make(video, sheet);
        EXPECT_EQ(sheetsToKeep(makePlan({video}, s), shapeText(s)),
                  std::vector<KeptSheet>{c.keep ? KeptSheet::Recorded : KeptSheet::No});
        fs::remove(sheet);
    }

    // In a chain, the sheet is kept for the video it names and no other.
    const std::string first = dir.touch("v/clip.mp4", "first");
    const std::string second = dir.touch("v/clip.mkv", "second");
    recordedSheet(dir.path() + "/v/clip.jpg", second, s, SheetRecord::Band::Drawn);
    EXPECT_EQ(sheetsToKeep(makePlan({first, second}, s), shapeText(s)),
              (std::vector<KeptSheet>{KeptSheet::No, KeptSheet::Recorded}));
}
