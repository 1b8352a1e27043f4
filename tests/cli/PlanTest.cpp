#include "cli/Plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
    // Sharded, the chain stays whole.
    for (int k = 1; k <= 3; ++k) {
        const Plan share = makePlan(videos, besideVideo(), Shard{k, 3});
        EXPECT_TRUE(share.jobs.empty() || share.jobs.size() == videos.size()) << k;
    }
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
        JobList list;
        std::vector<InputProblem> problems;
        std::vector<std::string> subFolders;
        collectInputs({root, alone, one}, list, problems, &subFolders);
        ASSERT_EQ(list.size(), 4u);
        EXPECT_EQ(subFolders, (std::vector<std::string>{"", "DCIM/100", "DCIM/101", ""}));
        std::vector<std::string> videos;
        for (const JobRow &row : list.rows()) videos.push_back(row.path);
        EXPECT_EQ(videos, (std::vector<std::string>{top, one, two, alone}));

        JobSettings s = besideVideo();
        s.SaveSamePath = false;
        s.SavePath = "/out";
        const Plan plan = makePlan(videos, s, std::nullopt, subFolders);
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
