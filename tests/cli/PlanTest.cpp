#include "cli/Plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "jobs/ResultText.h"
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

TEST(CollectInputsTest, FilesAsGivenFoldersWalkedProblemsNamed) {
    test::TempDir dir;
    const std::string text = dir.touch("notes.txt");
    const std::string clip = dir.touch("videos/b.mkv");
    dir.touch("videos/skip.txt");
    dir.touch("videos/sub/a.mp4");
    dir.mkdir("empty");
    dir.touch("novideo/readme.md");
    const std::string missing = dir.path() + "/missing.mp4";

    JobList list;
    std::vector<InputProblem> problems;
    collectInputs({text, dir.path() + "/videos", clip, missing, dir.path() + "/empty",
                   dir.path() + "/novideo"},
                  list, problems);

    std::vector<std::string> paths;
    for (const auto &row : list.rows()) paths.push_back(row.path);
    // The file given twice (directly and inside the folder) is one row.
    EXPECT_EQ(paths, (std::vector<std::string>{text, clip, dir.path() + "/videos/sub/a.mp4"}));
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].input, missing);
    EXPECT_EQ(problems[0].code, kInputMissing);
    EXPECT_EQ(problems[1].code, kFolderWithoutVideo);
    EXPECT_EQ(problems[2].input, dir.path() + "/novideo");
    EXPECT_EQ(problems[2].code, kFolderWithoutVideo);
}

namespace {

JobSettings besideVideo() {
    JobSettings s;
    s.SaveSamePath = true;
    s.SaveSameFile = true;
    return s;
}

}  // namespace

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

TEST(MakePlanTest, ShardsCoverTheSortedListExactlyOnceAndKeepGroupsWhole) {
    // 13 videos, 10 different sheets: x.* in /g share one sheet, and so do y.*.
    const std::vector<std::string> videos{
        "/m/9.mp4", "/g/x.mkv", "/a/1.mp4", "/z/2.mp4", "/g/x.mp4", "/b/3.avi", "/g/y.ts",
        "/c/4.mkv", "/g/x.avi", "/d/5.mp4", "/g/y.mp4", "/e/6.mov", "/f/7.wmv"};
    for (int count = 1; count <= 14; ++count) {
        std::map<std::string, int> seen;
        std::vector<std::size_t> groupsPerShard;
        for (int index = 1; index <= count; ++index) {
            const Plan plan = makePlan(videos, besideVideo(), Shard{index, count});
            groupsPerShard.push_back(plan.chains.size());
            std::vector<std::string> inputs;
            for (const auto &job : plan.jobs) {
                ++seen[job.input];
                inputs.push_back(job.input);
            }
            EXPECT_TRUE(std::is_sorted(inputs.begin(), inputs.end())) << index << "/" << count;
            // A sheet's videos never meet on two machines.
            for (const auto &job : plan.jobs) {
                for (const auto &video : videos) {
                    if (OutputPath(video, besideVideo()) != job.output) continue;
                    EXPECT_NE(std::find(inputs.begin(), inputs.end(), video), inputs.end())
                        << video << " split from " << job.input << " in " << index << "/" << count;
                }
            }
        }
        EXPECT_EQ(seen.size(), videos.size()) << count;
        for (const auto &[video, times] : seen)
            EXPECT_EQ(times, 1) << video << " in " << count << " shares";
        const auto [least, most] =
            std::minmax_element(groupsPerShard.begin(), groupsPerShard.end());
        EXPECT_LE(*most - *least, 1u) << count;
    }
}

TEST(MakePlanTest, ShardOrderDoesNotDependOnInputOrder) {
    const std::vector<std::string> one{"/c.mp4", "/a.mp4", "/b.mp4", "/d.mp4"};
    const std::vector<std::string> two{"/d.mp4", "/b.mp4", "/a.mp4", "/c.mp4"};
    for (int k = 1; k <= 2; ++k) {
        const Plan p1 = makePlan(one, besideVideo(), Shard{k, 2});
        const Plan p2 = makePlan(two, besideVideo(), Shard{k, 2});
        ASSERT_EQ(p1.jobs.size(), p2.jobs.size());
        for (std::size_t i = 0; i < p1.jobs.size(); ++i)
            EXPECT_EQ(p1.jobs[i].input, p2.jobs[i].input);
    }
    EXPECT_EQ(makePlan(one, besideVideo(), Shard{1, 2}).jobs.front().input, "/a.mp4");
    EXPECT_EQ(makePlan(one, besideVideo(), Shard{2, 2}).jobs.front().input, "/c.mp4");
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
    EXPECT_EQ(sheetsToKeep(plan), GetParam().keep);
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
