#include "jobs/JobLogic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/SpellingTree.h"

namespace fs = std::filesystem;
using kadrello::JobList;
using kadrello::JobRowState;
using kadrello::JobSettings;

namespace {

// A fresh folder under the temporary folder, removed again at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kadrello-jobs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // Give back access to folders a test locked, so that they can be removed.
        for (auto it = fs::recursive_directory_iterator(
                 m_path, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

class TempTree : public ::testing::Test {
protected:
    // Creates `relative` (and its folders) as a small file.
    std::string touch(const std::string &relative) {
        const fs::path p = m_root / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return p.string();
    }
    std::string mkdir(const std::string &relative) {
        const fs::path p = m_root / relative;
        fs::create_directories(p);
        return p.string();
    }
    std::string root() const { return m_root.string(); }
    TempDir m_dir;
    const fs::path &m_root = m_dir.path();

    // The walk's output as paths relative to the root.
    std::vector<std::string> walk(bool recursive = true) const {
        std::vector<std::string> found;
        kadrello::walkVideoFolder(root(), recursive, [&](const std::string &path) {
            found.push_back(path.substr(root().size() + 1));
        });
        return found;
    }
};

}  // namespace

// ---------------------------------------------------------------- extension test

struct ExtensionCase {
    const char *name;
    bool taken;
};

void PrintTo(const ExtensionCase &c, std::ostream *os) { *os << '"' << c.name << '"'; }

class ExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionTest, DecidesByLastExtensionIgnoringCase) {
    EXPECT_EQ(kadrello::hasVideoExtension(GetParam().name), GetParam().taken) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ExtensionTest,
    ::testing::Values(ExtensionCase{"clip.avi", true}, ExtensionCase{"CLIP.AVI", true},
                      ExtensionCase{"clip.MkV", true}, ExtensionCase{"clip.m2v", true},
                      ExtensionCase{"clip.3gp", true}, ExtensionCase{"clip.wvx", true},
                      ExtensionCase{"clip.ts", true}, ExtensionCase{"clip.rmvb", true},
                      ExtensionCase{"clip.mp", false},     // only the start of mp4/mpe/mpeg/mpg
                      ExtensionCase{"clip.mpeg4", false},  // a listed one with more letters
                      ExtensionCase{"clip.m", false}, ExtensionCase{"clip.txt", false},
                      ExtensionCase{"clip", false},          // no extension
                      ExtensionCase{"clip.", false},         // a dot and nothing after it
                      ExtensionCase{"clip.avi.txt", false},  // only the last extension counts
                      ExtensionCase{"clip.txt.avi", true}, ExtensionCase{".mkv", true},
                      ExtensionCase{"dir.avi/clip",
                                    false},  // a dot in the folder part is no extension
                      ExtensionCase{"clip. avi", false}, ExtensionCase{"clip.avi ", false}));

// The formats listed beside the original list, with their near misses.
INSTANTIATE_TEST_SUITE_P(
    MoreNames, ExtensionTest,
    ::testing::Values(ExtensionCase{"clip.webm", true}, ExtensionCase{"CLIP.WEBM", true},
                      ExtensionCase{"00001.m2ts", true}, ExtensionCase{"00001.MTS", true},
                      ExtensionCase{"hdv.m2t", true}, ExtensionCase{"clip.ogv", true},
                      ExtensionCase{"clip.f4v", true}, ExtensionCase{"clip.3g2", true},
                      ExtensionCase{"A001C002.MXF", true},
                      ExtensionCase{"clip.web", false},    // only the start of webm
                      ExtensionCase{"clip.m2", false},     // only the start of m2t/m2ts/m2v
                      ExtensionCase{"clip.m2tsx", false},  // a listed one with more letters
                      ExtensionCase{"clip.mt", false}, ExtensionCase{"clip.ogg", false},
                      ExtensionCase{"clip.3g", false}, ExtensionCase{"clip.f4a", false},
                      ExtensionCase{"clip.webm.part", false}));

// Every entry of both lists is taken, and no entry is listed twice: the
// original list and the added one stay apart.
TEST(ExtensionLists, EveryEntryIsTakenAndListedOnce) {
    const auto entries = [](std::string_view list) {
        std::vector<std::string> out;
        EXPECT_EQ(list.substr(0, 2), " .");
        EXPECT_EQ(list.back(), '.');
        list.remove_prefix(2);
        for (std::size_t dot; (dot = list.find('.')) != std::string_view::npos;) {
            out.emplace_back(list.substr(0, dot));
            list.remove_prefix(dot + 1);
        }
        return out;
    };
    const std::vector<std::string> original = entries(kadrello::VideoExtensionList);
    const std::vector<std::string> more = entries(kadrello::MoreVideoExtensionList);
    EXPECT_EQ(original.size(), 30u);
    EXPECT_EQ(more,
              (std::vector<std::string>{"webm", "m2ts", "mts", "m2t", "ogv", "f4v", "3g2", "mxf"}));
    std::set<std::string> seen;
    for (const auto *list : {&original, &more}) {
        for (const std::string &extension : *list) {
            EXPECT_FALSE(extension.empty());
            EXPECT_TRUE(seen.insert(extension).second) << extension << " is listed twice";
            EXPECT_TRUE(kadrello::hasVideoExtension("clip." + extension)) << extension;
        }
    }
}

// ------------------------------------------------------------------ folder walk

TEST_F(TempTree, WalkTakesVideosByExtensionAndHiddenFilesButNotHiddenFolders) {
    touch("A.AVI");
    touch("b.mp");
    touch("c.mpeg4");
    touch("d.m2v");
    touch("noext");
    touch(".hidden.mkv");
    touch("notes.txt");
    touch(".secret/inside.mkv");
    touch("sub/.deeper.mp4");
    mkdir("empty.avi");  // a folder with a video name is not a file
    touch("cam/00001.MTS");
    touch("cam/clip.webm");
    touch("cam/clip.webm.part");
    EXPECT_EQ(walk(), (std::vector<std::string>{".hidden.mkv", "A.AVI", "d.m2v", "cam/00001.MTS",
                                                "cam/clip.webm", "sub/.deeper.mp4"}));
}

TEST_F(TempTree, WalkIsDepthFirstWithEachFolderFilesBeforeItsSubFolders) {
    touch("z.mp4");
    touch("a/x.mp4");
    touch("a/deep/y.mp4");
    touch("a/deep/deeper/w.mp4");
    touch("a/b.mp4");
    touch("b/c.mp4");
    touch("m.mkv");
    EXPECT_EQ(walk(), (std::vector<std::string>{"m.mkv", "z.mp4", "a/b.mp4", "a/x.mp4",
                                                "a/deep/y.mp4", "a/deep/deeper/w.mp4", "b/c.mp4"}));
}

TEST_F(TempTree, WalkWithoutRecursionTakesOnlyTheFolderOwnFiles) {
    touch("top.mp4");
    touch("sub/below.mp4");
    EXPECT_EQ(walk(false), (std::vector<std::string>{"top.mp4"}));
}

TEST_F(TempTree, WalkHasNoDepthLimit) {
    std::string rel;
    for (int i = 0; i < 40; ++i) rel += "d/";
    touch(rel + "bottom.mkv");
    EXPECT_EQ(walk(), (std::vector<std::string>{rel + "bottom.mkv"}));
}

TEST_F(TempTree, LinksToFilesAndFoldersAreFollowedAndLoopsEnd) {
    touch("real/clip.mp4");
    touch("outside.txt");
    fs::create_symlink(m_root / "real" / "clip.mp4", m_root / "linked.mkv");
    fs::create_symlink(m_root / "nowhere.mp4", m_root / "broken.mp4");
    fs::create_symlink(m_root, m_root / "real" / "loop");           // back to the top
    fs::create_symlink(m_root / "real", m_root / "real" / "self");  // to itself
    const std::vector<std::string> found = walk();
    // The loop links lead into folders already walked: each folder once.
    EXPECT_EQ(found, (std::vector<std::string>{"linked.mkv", "real/clip.mp4"}));
}

TEST_F(TempTree, LinkedFolderOutsideTheTreeIsWalked) {
    TempDir other;
    fs::create_directories(other.path() / "far");
    std::ofstream(other.path() / "far" / "away.mov") << "x";
    fs::create_symlink(other.path() / "far", m_root / "near");
    EXPECT_EQ(walk(), (std::vector<std::string>{"near/away.mov"}));
}

// The walk as an unprivileged user, in a child process: root reads folders of
// mode 000, so the case is only real without its rights. Empty optional when
// the rights cannot be dropped.
std::optional<std::vector<std::string>> walkAsNobody(const std::string &root) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        std::string out;
        kadrello::walkVideoFolder(
            root, true, [&](const std::string &p) { out += p.substr(root.size() + 1) + "\n"; });
        const char *data = out.data();
        std::size_t left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], data, left);
            if (n <= 0) ::_exit(4);
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    std::vector<std::string> found;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        found.push_back(text.substr(start, end - start));
    return found;
}

TEST_F(TempTree, UnreadableFolderIsSkippedAndTheWalkGoesOn) {
    touch("a.mp4");
    touch("locked/inside.mp4");
    touch("open/after.mp4");
    ASSERT_EQ(::chmod((m_root / "locked").c_str(), 0), 0);
    const std::vector<std::string> expected{"a.mp4", "open/after.mp4"};
    if (::access((m_root / "locked").c_str(), R_OK) != 0) {
        EXPECT_EQ(walk(), expected);
        return;
    }
    // Running as root: walk as "nobody", who needs to reach the tree.
    ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
    const auto found = walkAsNobody(root());
    if (!found) GTEST_SKIP() << "running as root and the rights of user 65534 cannot be taken";
    EXPECT_EQ(*found, expected);
}

TEST_F(TempTree, MissingFolderAddsNothing) {
    std::vector<std::string> found;
    kadrello::walkVideoFolder(root() + "/missing", true,
                              [&](const std::string &p) { found.push_back(p); });
    kadrello::walkVideoFolder(touch("file.mp4"), true,
                              [&](const std::string &p) { found.push_back(p); });
    EXPECT_TRUE(found.empty());
}

TEST_F(TempTree, TrailingSlashGivesTheSamePaths) {
    const std::string clip = touch("x/clip.mp4");
    std::vector<std::string> found;
    kadrello::walkVideoFolder(root() + "/", true,
                              [&](const std::string &p) { found.push_back(p); });
    EXPECT_EQ(found, (std::vector<std::string>{clip}));
}

// ------------------------------------------------------------------- job list

TEST(JobListTest, SamePathAgainIsOneRowBackToWaitingInItsPlace) {
    JobList list;
    list.AddJobFile("/v/a.mp4");
    list.AddJobFile("/v/b.mp4");
    list.AddJobFile("/v/c.mp4");
    list.rows()[1].state = JobRowState::Done;
    list.rows()[2].state = JobRowState::Failed;

    bool appended = true;
    EXPECT_EQ(list.AddJobFile("/v/b.mp4", &appended), 1u);
    EXPECT_FALSE(appended);
    EXPECT_EQ(list.AddJobFile("/v/c.mp4"), 2u);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.rows()[1].path, "/v/b.mp4");
    EXPECT_EQ(list.rows()[1].state, JobRowState::Waiting);
    EXPECT_EQ(list.rows()[2].state, JobRowState::Waiting);
}

// Spellings of one path are one row, in the first spelling; anything that
// may name another file is a row of its own: letter case, spaces, ".." after
// a folder that does not exist (/v is not there).
TEST(JobListTest, SpellingsOfOnePathAreOneRow) {
    const std::string here = fs::current_path().string();
    struct Case {
        std::vector<std::string> added;
        std::size_t rows;
    };
    const std::vector<Case> cases = {
        {{"d/a.mp4", "./d/a.mp4", "d//a.mp4", "d/./a.mp4", here + "/d/a.mp4"}, 1},
        {{"/v/a.mp4", "/v//a.mp4", "//v/./a.mp4", "/./v/a.mp4"}, 1},
        {{"/v/a.mp4", "/v/A.mp4", "/v/a.mp4 ", "/v/x/../a.mp4"}, 4},
        {{"a.mp4", "./a.mp4", "../a.mp4"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.added.front());
        JobList list;
        for (const std::string &path : c.added) list.AddJobFile(path);
        EXPECT_EQ(list.size(), c.rows);
        EXPECT_EQ(list.rows().front().path, c.added.front());
        bool appended = true;
        EXPECT_EQ(list.AddJobFile(c.added.back(), &appended), c.rows - 1);
        EXPECT_FALSE(appended);
    }
}

// On a real tree, every spelling of one video ("./", "//", "..", a linked
// folder) is one row, and every spelling of one sheet is one claim: a second
// row for it is numbered. Close spellings of other files are rows and sheets
// of their own.
TEST(JobListTest, SpellingsOfOneFileAreOneRowAndOneSheet) {
    kadrello::test::SpellingTree tree;
    std::ofstream(tree.root() + "/d/a.mp4") << "x";
    const std::vector<std::string> spellings = tree.spellingsOf("a.mp4");
    JobList list;
    for (const std::string &path : spellings) list.AddJobFile(path);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.rows().front().path, spellings.front());

    const std::vector<std::string> sheets = tree.spellingsOf("snapshot.jpg");
    for (const std::string &second : sheets) {
        SCOPED_TRACE(second);
        kadrello::SheetNames names;
        EXPECT_EQ(names.claim(sheets.front()), sheets.front());
        const std::string numbered = names.claim(second);
        EXPECT_NE(numbered, second);
        EXPECT_EQ(kadrello::fileNameOf(numbered), "snapshot (2).jpg");
        // Given back under another spelling, the name is free again.
        names.release(second);
        EXPECT_EQ(names.claim(sheets.back()), sheets.back());
    }
    for (const std::string &other : tree.othersThan("snapshot.jpg")) {
        SCOPED_TRACE(other);
        JobList two;
        two.AddJobFile("d/a.mp4");
        two.AddJobFile(other);
        EXPECT_EQ(two.size(), 2u);
        kadrello::SheetNames names;
        names.claim("d/snapshot.jpg");
        EXPECT_EQ(names.claim(other), other);
    }
}

TEST(JobListTest, PathKeyIsAbsoluteWithoutDotsAndRepeatedSlashes) {
    const std::string here = fs::current_path().string();
    EXPECT_EQ(kadrello::pathKey("//v/./x//a.mp4/"), "/v/x/a.mp4");
    EXPECT_EQ(kadrello::pathKey("./d/a.mp4"), here + "/d/a.mp4");
    EXPECT_EQ(kadrello::pathKey("/v/../a.mp4"), "/v/../a.mp4");
    EXPECT_EQ(kadrello::pathKey("/"), "/");
}

TEST(JobListTest, RemoveAndReset) {
    JobList list;
    for (const char *p : {"/1", "/2", "/3", "/4"}) list.AddJobFile(p);
    for (auto &row : list.rows()) row.state = JobRowState::Done;
    list.removeRows(1, 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.rows()[0].path, "/1");
    EXPECT_EQ(list.rows()[1].path, "/4");
    // The rows left are found again in their new places, the removed ones are new.
    bool appended = true;
    EXPECT_EQ(list.AddJobFile("/4", &appended), 1u);
    EXPECT_FALSE(appended);
    EXPECT_EQ(list.AddJobFile("/2", &appended), 2u);
    EXPECT_TRUE(appended);
    list.removeRows(2, 1);
    list.removeRows(1, 100);  // past the end: up to the end
    list.removeRows(5, 1);    // nothing there
    ASSERT_EQ(list.size(), 1u);
    list.reset();
    EXPECT_EQ(list.rows()[0].state, JobRowState::Waiting);
    list.clear();
    EXPECT_EQ(list.size(), 0u);
}

// Rows are found by path through an index: after removals (rows move up),
// clearing and copying, a known path must still find its own row and a
// removed one must come back as a new row.
TEST(JobListTest, PathsFindTheirRowsAfterRemovalsClearsAndCopies) {
    JobList list;
    for (const char *p : {"/1", "/2", "/3", "/4", "/5"}) list.AddJobFile(p);
    list.removeRows(1, 2);  // "/4" and "/5" move up to 1 and 2
    bool appended = true;
    const struct {
        const char *path;
        std::size_t row;
        bool appended;
    } cases[] = {
        {"/4", 1, false}, {"/5", 2, false}, {"/1", 0, false}, {"/2", 3, true}, {"/3", 4, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(list.AddJobFile(c.path, &appended), c.row);
        EXPECT_EQ(appended, c.appended);
        EXPECT_EQ(list.rows()[c.row].path, c.path);
    }

    JobList copy = list;
    list.clear();
    EXPECT_EQ(list.AddJobFile("/4", &appended), 0u);
    EXPECT_TRUE(appended);
    EXPECT_EQ(copy.AddJobFile("/3", &appended), 4u);
    EXPECT_FALSE(appended);
    EXPECT_EQ(copy.size(), 5u);
}

TEST_F(TempTree, AddJobFolderAppendsInWalkOrderAndResetsKnownRows) {
    const std::string a = touch("a.mp4");
    const std::string b = touch("sub/b.mkv");
    JobList list;
    list.AddJobFile(b);
    list.rows()[0].state = JobRowState::Done;
    list.AddJobFolder(root(), true);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.rows()[0].path, b);
    EXPECT_EQ(list.rows()[0].state, JobRowState::Waiting);
    EXPECT_EQ(list.rows()[1].path, a);
}

// ---------------------------------------------------------------- output naming

struct OutputCase {
    const char *video;
    bool saveSamePath;
    const char *savePath;
    bool saveSameFile;
    const char *fileName;
    const char *expected;
};

void PrintTo(const OutputCase &c, std::ostream *os) {
    *os << c.video << " SaveSamePath=" << c.saveSamePath << " SavePath=\"" << c.savePath
        << "\" SaveSameFile=" << c.saveSameFile << " FileName=\"" << c.fileName << '"';
}

class OutputPathTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputPathTest, BuildsFolderAndName) {
    const OutputCase &c = GetParam();
    JobSettings s;
    s.SaveSamePath = c.saveSamePath;
    s.SavePath = c.savePath;
    s.SaveSameFile = c.saveSameFile;
    s.FileName = c.fileName;
    EXPECT_EQ(kadrello::OutputPath(c.video, s), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Naming, OutputPathTest,
    ::testing::Values(
        // Beside the video, named after it: only the last extension is replaced.
        OutputCase{"/v/a.b.mkv", true, "", true, "snapshot", "/v/a.b.jpg"},
        OutputCase{"/v/clip", true, "", true, "snapshot", "/v/clip.jpg"},
        OutputCase{"/v/dir.x/clip", true, "", true, "snapshot", "/v/dir.x/clip.jpg"},
        OutputCase{"/v/dir.x/clip.AVI", true, "", true, "snapshot", "/v/dir.x/clip.jpg"},
        OutputCase{"/v/.hidden.mkv", true, "", true, "snapshot", "/v/.hidden.jpg"},
        OutputCase{"/v/.mkv", true, "", true, "snapshot", "/v/.jpg"},
        // A bare name lies in the current folder, and so does its sheet.
        OutputCase{"clip.mp4", true, "/ignored", true, "snapshot", "clip.jpg"},
        // SaveSameFile off: every sheet is FileName.jpg.
        OutputCase{"/v/a.mp4", true, "", false, "snapshot", "/v/snapshot.jpg"},
        OutputCase{"/v/a.mp4", true, "", false, "my.sheet", "/v/my.sheet.jpg"},
        // SaveSamePath off: SavePath, with or without its trailing slash.
        OutputCase{"/v/a.mp4", false, "/out", true, "snapshot", "/out/a.jpg"},
        OutputCase{"/v/a.mp4", false, "/out/", true, "snapshot", "/out/a.jpg"},
        OutputCase{"/v/a.mp4", false, "/out/", false, "snapshot", "/out/snapshot.jpg"},
        OutputCase{"/v/a.mp4", false, "rel/dir", false, "n", "rel/dir/n.jpg"},
        // An empty SavePath means the video's own folder, never the root.
        OutputCase{"/v/a.mp4", false, "", false, "snapshot", "/v/snapshot.jpg"},
        OutputCase{"/v/a.mp4", false, "", true, "snapshot", "/v/a.jpg"},
        OutputCase{"clip.mp4", false, "", false, "snapshot", "snapshot.jpg"}));

TEST(SheetNamesTest, LaterRowsOfOneRunGetANumberBeforeTheExtension) {
    kadrello::SheetNames names;
    const std::vector<std::pair<std::string, std::string>> claims = {
        {"/v/snapshot.jpg", "/v/snapshot.jpg"},
        {"/w/snapshot.jpg", "/w/snapshot.jpg"},  // another folder: no clash
        {"/v/snapshot.jpg", "/v/snapshot (2).jpg"},
        {"/v/snapshot.jpg", "/v/snapshot (3).jpg"},
        // A name already taken by numbering is skipped.
        {"/v/snapshot (4).jpg", "/v/snapshot (4).jpg"},
        {"/v/snapshot.jpg", "/v/snapshot (5).jpg"},
        {"/v/snapshot (2).jpg", "/v/snapshot (2) (2).jpg"},
        // The number goes before the last extension of the name, never into a folder.
        {"/v.d/sheet", "/v.d/sheet"},
        {"/v.d/sheet", "/v.d/sheet (2)"},
        {"/v/a.b.jpg", "/v/a.b.jpg"},
        {"/v/a.b.jpg", "/v/a.b (2).jpg"},
    };
    for (const auto &[wanted, given] : claims) EXPECT_EQ(names.claim(wanted), given) << wanted;

    // A row that wrote nothing gives its name back.
    names.release("/v/snapshot (3).jpg");
    EXPECT_EQ(names.claim("/v/snapshot.jpg"), "/v/snapshot (3).jpg");
}

// Sheets that may not be replaced (another video's, by their records) are
// numbered past, as sheets claimed earlier in the run are; the numbers are
// counted from what is there, across runs.
TEST(SheetNamesTest, NamesTakenOnDiskAreNumberedPast) {
    const std::set<std::string> taken = {"/v/snapshot.jpg", "/v/snapshot (2).jpg",
                                         "/v/snapshot (4).jpg"};
    const auto onDisk = [&](const std::string &path) { return taken.count(path) > 0; };
    kadrello::SheetNames names;
    EXPECT_EQ(names.claim("/v/snapshot.jpg", onDisk), "/v/snapshot (3).jpg");
    EXPECT_EQ(names.claim("/v/snapshot.jpg", onDisk), "/v/snapshot (5).jpg");
    EXPECT_EQ(names.claim("/w/snapshot.jpg", onDisk), "/w/snapshot.jpg");
    EXPECT_EQ(names.claim("/v/a.jpg", onDisk), "/v/a.jpg");
}

TEST(FileNameOfTest, PartAfterTheLastSlash) {
    EXPECT_EQ(kadrello::fileNameOf("/v/dir.x/clip.mp4"), "clip.mp4");
    EXPECT_EQ(kadrello::fileNameOf("clip.mp4"), "clip.mp4");
    EXPECT_EQ(kadrello::fileNameOf("/v/"), "");
}
