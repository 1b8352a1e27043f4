#include "base/AtomicFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FileSupport.h"
#include "tests/support/Pipes.h"

namespace kadrello {
namespace {

using test::folderEntries;
using test::readFile;
using test::TempFolder;
using test::writeFile;

mode_t modeOf(const std::filesystem::path &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(AtomicFileTest, CommitReplacesTheTargetAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const auto target = folder.path() / "sheet.jpg";
    writeFile(target, "old");
    ::chmod(target.c_str(), 0640);

    AtomicFile file(target.string(), "tmp");
    ASSERT_TRUE(file.ok()) << std::strerror(file.error());
    EXPECT_EQ(std::filesystem::path(file.path()).filename().string().rfind(".sheet.jpg.tmp-", 0),
              0u)
        << file.path();
    ASSERT_TRUE(file.write("new content"));
    // Until the commit readers see the old file.
    EXPECT_EQ(readFile(target), "old");
    ASSERT_TRUE(file.commit()) << std::strerror(file.error());

    EXPECT_EQ(readFile(target), "new content");
    EXPECT_EQ(modeOf(target), 0640u) << "the replaced file's permission bits are kept";
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"sheet.jpg"});
}

TEST(AtomicFileTest, ANewFileGetsTheRequestedModeLessTheUmask) {
    TempFolder folder;
    const mode_t mask = ::umask(022);
    const auto target = folder.path() / "fresh.reg";
    AtomicFile file(target.string(), "tmp", 0666);
    ASSERT_TRUE(file.write("x"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(modeOf(target), 0644u);
    ::umask(mask);
}

TEST(AtomicFileTest, EveryWayOutWithoutCommitRemovesTheTemporaryFile) {
    TempFolder folder;
    const auto target = folder.path() / "keep.txt";
    writeFile(target, "old");
    {
        AtomicFile dropped(target.string());
        ASSERT_TRUE(dropped.write("half"));
    }
    {
        AtomicFile discarded(target.string());
        discarded.discard();
        EXPECT_FALSE(discarded.ok());
        EXPECT_FALSE(discarded.commit());
    }
    {
        AtomicFile moved(target.string());
        AtomicFile owner = std::move(moved);
        EXPECT_FALSE(moved.ok());
        EXPECT_TRUE(owner.ok());
    }
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"keep.txt"});
}

TEST(AtomicFileTest, FailuresLeaveTheTargetAsItWasAndSayWhy) {
    TempFolder folder;
    // No folder to put the temporary file in.
    AtomicFile noFolder((folder.path() / "missing" / "a.jpg").string());
    EXPECT_FALSE(noFolder.ok());
    EXPECT_EQ(noFolder.error(), ENOENT);
    EXPECT_FALSE(noFolder.write("x"));
    EXPECT_EQ(noFolder.error(), ENOENT) << "the first failure is the one reported";

    // A folder in the target's place cannot be replaced by a file.
    const auto target = folder.path() / "taken";
    std::filesystem::create_directory(target);
    AtomicFile overFolder(target.string());
    ASSERT_TRUE(overFolder.write("x"));
    EXPECT_FALSE(overFolder.commit());
    EXPECT_EQ(overFolder.error(), EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(target));

    // Someone else removed the temporary file (the engine does on failure).
    const auto sheet = folder.path() / "sheet.jpg";
    writeFile(sheet, "old");
    AtomicFile removed(sheet.string());
    removed.closeDescriptor();
    std::filesystem::remove(removed.path());
    EXPECT_FALSE(removed.commit());
    EXPECT_EQ(removed.error(), ENOENT);
    EXPECT_EQ(readFile(sheet), "old");
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"sheet.jpg", "taken"}));
}

TEST(AtomicFileTest, TheSignalSafeCleanUpRemovesTheTemporaryFilesHeldNow) {
    TempFolder folder;
    const auto done = folder.path() / "done.jpg";
    AtomicFile committed(done.string());
    ASSERT_TRUE(committed.write("done"));
    ASSERT_TRUE(committed.commit());
    AtomicFile first((folder.path() / "a.jpg").string());
    AtomicFile second((folder.path() / "b.jpg").string());
    { AtomicFile gone((folder.path() / "c.jpg").string()); }
    ASSERT_EQ(folderEntries(folder.path()).size(), 3u);

    removeTemporaryFilesNow();
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"done.jpg"});
    EXPECT_EQ(readFile(done), "done");
}

// Names up to the folder's limit of 255 bytes: the temporary file's name is
// cut to fit, also for a temporary file of a temporary file (the band drawn
// onto a sheet under way), and never inside a character.
TEST(AtomicFileTest, EveryNameTheFolderTakesGetsItsFile) {
    TempFolder folder;
    std::string korean;
    while (korean.size() + 3 <= 251) korean += "가";  // 249 bytes
    const std::vector<std::string> names = {"a.jpg",
                                            std::string(238, 'a') + ".jpg",
                                            std::string(239, 'a') + ".jpg",
                                            std::string(251, 'b') + ".jpg",
                                            korean + ".jpg",
                                            korean + "x.jpg"};
    for (const std::string &name : names) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        ASSERT_LE(name.size(), 255u);
        const auto target = folder.path() / name;
        AtomicFile sheet(target.string(), "part");
        ASSERT_TRUE(sheet.ok()) << std::strerror(sheet.error());
        const std::string tmpName = std::filesystem::path(sheet.path()).filename().string();
        EXPECT_LE(tmpName.size(), 255u);
        const std::string prefix = temporaryPrefix(name, "part");
        EXPECT_EQ(tmpName.rfind(prefix, 0), 0u);
        // The kept part of the name ends on a whole character.
        const std::string kept = prefix.substr(1, prefix.size() - std::string(".part-").size() - 1);
        EXPECT_EQ(name.rfind(kept, 0), 0u);
        EXPECT_TRUE(kept.size() == name.size() ||
                    (static_cast<unsigned char>(name[kept.size()]) & 0xC0) != 0x80)
            << "cut inside a character";
        {
            AtomicFile band(sheet.path(), "band");
            ASSERT_TRUE(band.ok()) << std::strerror(band.error());
            ASSERT_TRUE(band.write("with band"));
            ASSERT_TRUE(band.commit()) << std::strerror(band.error());
        }
        ASSERT_TRUE(sheet.reopen()) << std::strerror(sheet.error());
        ASSERT_TRUE(sheet.commit()) << std::strerror(sheet.error());
        EXPECT_EQ(readFile(target), "with band");
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{name});
        std::filesystem::remove(target);
    }
}

// What a killed run leaves: its temporary files, nobody's lock on them. Only
// those of the same sheet go, with their own temporary files; a file being
// written, another sheet's files and the user's own stay.
TEST(AtomicFileTest, LeftoversOfTheSameSheetWhoseLockIsFreeAreRemoved) {
    TempFolder folder;
    const std::string longName = std::string(250, 'l') + ".jpg";
    const std::string part = temporaryPrefix("a.jpg", "part");
    struct Case {
        std::string target;
        std::vector<std::string> leftovers;  // files as killed runs leave them
        std::vector<std::string> kept;       // files that must stay
    };
    const std::vector<Case> cases = {
        {"a.jpg", {part + "000000"}, {}},
        {"a.jpg",
         {part + "000000", temporaryPrefix(part + "000000", "band") + "000000", part + "000007"},
         {"a.jpg", temporaryPrefix("b.jpg", "part") + "000000", ".a.jpg.part", "a.jpg.part-000000",
          temporaryPrefix("a.jpg", "tmp") + "000000", ".xa.jpg.part-000000"}},
        {longName, {temporaryPrefix(longName, "part") + "000002"}, {longName}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target.substr(0, 20));
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        for (const std::string &name : c.leftovers) writeFile(folder.path() / name, "left");
        for (const std::string &name : c.kept) writeFile(folder.path() / name, "keep");
        const auto target = folder.path() / c.target;
        // A run making the same sheet now holds its own file locked.
        AtomicFile working(target.string(), "part");
        ASSERT_TRUE(working.ok());
        const std::string workingName = std::filesystem::path(working.path()).filename().string();

        std::vector<std::string> removed = removeLeftoverTemporaries(target.string(), "part");
        std::sort(removed.begin(), removed.end());
        std::vector<std::string> expected = c.leftovers;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(removed, expected);
        std::vector<std::string> remaining = c.kept;
        remaining.push_back(workingName);
        std::sort(remaining.begin(), remaining.end());
        EXPECT_EQ(folderEntries(folder.path()), remaining);
        ASSERT_TRUE(working.write("new"));
        ASSERT_TRUE(working.commit());
        EXPECT_EQ(readFile(target), "new");
    }
}

// Writers of one file at once each get a file of their own, also past the
// fixed names.
TEST(AtomicFileTest, WritersOfOneFileAtOnceGetAFileEach) {
    TempFolder folder;
    const auto target = folder.path() / "a.jpg";
    std::vector<AtomicFile> writers;
    for (int i = 0; i < 10; ++i) {
        writers.emplace_back(target.string(), "part");
        ASSERT_TRUE(writers.back().ok()) << i;
    }
    EXPECT_EQ(folderEntries(folder.path()).size(), 10u);
    EXPECT_EQ(removeLeftoverTemporaries(target.string(), "part"), std::vector<std::string>{})
        << "every one is locked";
    for (std::size_t i = 0; i < writers.size(); ++i) {
        ASSERT_TRUE(writers[i].write(std::to_string(i)));
        ASSERT_TRUE(writers[i].commit());
    }
    EXPECT_EQ(readFile(target), "9");
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"a.jpg"});
}

// True when a case about another user's file (`stranger`) cannot be made:
// giving a file away (chown) needs root. Such cases are left out, noted in
// `skipped`, and the test reports SKIP at its end.
bool needsRootWithout(bool stranger, bool &skipped) {
    if (!stranger || ::geteuid() == 0) return false;
    skipped = true;
    return true;
}

// A replaced file passes on its permission bits when it is a regular file
// of the running user's, never its set-user or set-group bits; a link, or a
// file someone else put in the place (in a shared folder), passes nothing on:
// the new file takes the requested mode less the umask.
TEST(AtomicFileTest, TheModeOfAReplacedFileIsOnlyItsOwnersOwn) {
    TempFolder folder;
    const mode_t mask = ::umask(022);
    constexpr uid_t kStranger = 65534;
    struct Case {
        const char *what;
        mode_t older;
        bool throughLink;
        bool stranger;  // the older file belongs to another user (needs root)
        mode_t expected;
    };
    const std::vector<Case> cases = {
        {"own file", 0640, false, false, 0640},
        {"own set-user program", 04755, false, false, 0755},
        {"own set-group file", 02750, false, false, 0750},
        {"own sticky file", 01644, false, false, 0644},
        {"link to a file open to all", 0777, true, false, 0644},
        {"link to a set-user program", 06775, true, false, 0644},
        {"a stranger's file open to all", 0666, false, true, 0644},
        {"link to a stranger's file", 0777, true, true, 0644},
    };
    bool skipped = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (needsRootWithout(c.stranger, skipped)) continue;
        const auto older = folder.path() / "older";
        writeFile(older, "older");
        ASSERT_EQ(::chmod(older.c_str(), c.older), 0);
        if (c.stranger) {
            ASSERT_EQ(::chown(older.c_str(), kStranger, kStranger), 0);
        }
        auto target = older;
        if (c.throughLink) {
            target = folder.path() / "link";
            std::filesystem::create_symlink(older, target);
        }
        AtomicFile file(target.string(), "tmp", 0666);
        ASSERT_TRUE(file.write("sheet"));
        ASSERT_TRUE(file.commit()) << std::strerror(file.error());
        EXPECT_EQ(modeOf(target), c.expected);
        EXPECT_FALSE(std::filesystem::is_symlink(target));
        EXPECT_EQ(readFile(older), c.throughLink ? "older" : "sheet");
        std::filesystem::remove(target);
        std::filesystem::remove(older);
    }
    ::umask(mask);
    if (skipped) GTEST_SKIP() << "the cases of another user's file need root";
}

// ------------------------------------------------------------ storage without locks

// flock fails with `error` while this lives, as on storage that keeps no
// locks (0: flock works).
class FlockFails {
public:
    explicit FlockFails(int error) {
        if (error != 0) ::setenv("KADRELLO_FLOCK_FAILS", std::to_string(error).c_str(), 1);
    }
    ~FlockFails() { ::unsetenv("KADRELLO_FLOCK_FAILS"); }
    FlockFails(const FlockFails &) = delete;
    FlockFails &operator=(const FlockFails &) = delete;
};

std::string hostName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// The temporary file of `target` that a killed process left, as it left it.
std::string leftoverOfAKilledRun(const std::filesystem::path &target) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        AtomicFile file(target.string(), "part");
        const std::string name = std::filesystem::path(file.path()).filename().string();
        writeAllTo(pipeFds[1], name);
        ::close(pipeFds[1]);
        ::kill(::getpid(), SIGKILL);
    }
    ::close(pipeFds[1]);
    const std::string name = test::readToEnd(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    return name;
}

// Another process making `target`: it holds its temporary file with
// `content` for `holdFor` (until finish() when negative), then puts it in
// place and ends.
class OtherRun {
public:
    OtherRun(const std::filesystem::path &target, const std::string &content,
             std::chrono::milliseconds holdFor = std::chrono::milliseconds(-1)) {
        int go[2];
        int ready[2];
        if (::pipe(go) != 0 || ::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(go[1]);
            ::close(ready[0]);
            AtomicFile file(target.string(), "part");
            file.write(content);
            writeAllTo(ready[1], "r");
            char byte = 0;
            if (holdFor.count() >= 0)
                std::this_thread::sleep_for(holdFor);
            else [[maybe_unused]]
                const ssize_t told = ::read(go[0], &byte, 1);
            ::_exit(file.commit() ? 0 : 1);
        }
        ::close(go[0]);
        ::close(ready[1]);
        m_go = go[1];
        char byte = 0;
        m_holding = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~OtherRun() { finish(); }
    OtherRun(const OtherRun &) = delete;
    OtherRun &operator=(const OtherRun &) = delete;

    bool holding() const { return m_holding; }
    // Lets it put its file in place, and waits until it has ended.
    void finish() {
        if (m_go >= 0) ::close(std::exchange(m_go, -1));
        if (m_pid > 0) ::waitpid(std::exchange(m_pid, -1), nullptr, 0);
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
    bool m_holding = false;
};

// Replaces the line of `key` in the record at `path` with `key value`.
void editRecord(const std::filesystem::path &path, const std::string &key,
                const std::string &value) {
    std::istringstream lines(readFile(path));
    std::string text;
    for (std::string line; std::getline(lines, line);)
        text += (line.rfind(key + " ", 0) == 0 ? key + " " + value : line) + "\n";
    writeFile(path, text);
}

// Where flock fails as on storage without locks, a file is held by its
// exclusive creation and an owner record beside it; both go with it. Any
// other failure of the lock leaves nothing behind.
TEST(AtomicFileTest, StorageWithoutLocksStillHoldsAFileAndLeavesNothingBehind) {
    TempFolder folder;
    const auto target = folder.path() / "a.jpg";
    writeFile(target, "old");
    for (const int error : {ENOSYS, ENOLCK, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(error));
        FlockFails fails(error);
        {
            AtomicFile file(target.string(), "part");
            ASSERT_TRUE(file.ok()) << std::strerror(file.error());
            EXPECT_EQ(folderEntries(folder.path()),
                      (std::vector<std::string>{".a.jpg.part-000000", ".a.jpg.partowner-000000",
                                                "a.jpg"}));
            const std::string record = readFile(folder.path() / ".a.jpg.partowner-000000");
            EXPECT_NE(record.find("\nhost " + hostName() + "\n"), std::string::npos) << record;
            EXPECT_NE(record.find("\npid " + std::to_string(::getpid()) + "\n"), std::string::npos)
                << record;
            // A live maker's file is no leftover.
            EXPECT_EQ(removeLeftoverTemporaries(target.string(), "part"),
                      std::vector<std::string>{});
            ASSERT_TRUE(file.write("new"));
            ASSERT_TRUE(file.commit()) << std::strerror(file.error());
        }
        EXPECT_EQ(readFile(target), "new");
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"a.jpg"});
        { AtomicFile dropped(target.string(), "part"); }
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"a.jpg"});
        // The settings store's own temporary file is held without a record.
        std::string tmpPath;
        const int fd = createTemporaryBeside(target.string(), "tmp", tmpPath);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_TRUE(writeAllTo(fd, "store"));
        ASSERT_TRUE(replaceWithTemporary(fd, tmpPath, target.string()));
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"a.jpg"});
        writeFile(target, "old");
    }
    FlockFails broken(EINVAL);
    AtomicFile file(target.string(), "part");
    EXPECT_FALSE(file.ok());
    EXPECT_EQ(file.error(), EINVAL);
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"a.jpg"});
}

// Without locks a file is a leftover only when its maker is provably gone:
// a process of this machine that no longer runs, or whose id a later process
// took. A live maker's file is waited for; a file of another machine (or
// boot), a file its record does not name, a file without a record and
// another user's file stay. Where locks work, a record of a maker on a
// machine without them still decides.
TEST(AtomicFileTest, LeftoversWithoutLocksGoOnlyWhenTheirMakerIsProvablyGone) {
    TempFolder folder;
    const auto target = folder.path() / "a.jpg";
    const std::string part = ".a.jpg.part-000000";
    const auto record = folder.path() / ".a.jpg.partowner-000000";
    enum class Maker { Killed, Alive, HeldHere, OlderProgram };
    struct Case {
        const char *what;
        int flockError;
        Maker maker;
        std::string key, value;  // a line of the record changed ("" none)
        bool stranger;           // the file belongs to another user (needs root)
        bool removed;
        bool busy;
    };
    const std::vector<Case> cases = {
        {"maker killed", ENOSYS, Maker::Killed, "", "", false, true, false},
        {"its id now another process's", ENOLCK, Maker::Killed, "pid", std::to_string(::getpid()),
         false, true, false},
        {"maker alive", ENOSYS, Maker::Alive, "", "", false, false, true},
        {"maker alive, locks work", 0, Maker::Alive, "", "", false, false, true},
        {"held by this process", ENOSYS, Maker::HeldHere, "", "", false, false, false},
        {"held by this process, locks work", 0, Maker::HeldHere, "", "", false, false, false},
        {"maker on another machine", ENOSYS, Maker::Killed, "host", "elsewhere.example", false,
         false, false},
        {"maker of another boot", ENOSYS, Maker::Killed, "boot", "another-boot", false, false,
         false},
        {"record of another file", ENOSYS, Maker::Killed, "file", "1 2", false, false, false},
        {"no record", ENOSYS, Maker::OlderProgram, "", "", false, false, false},
        {"another user's", ENOSYS, Maker::Killed, "", "", true, false, false},
        {"locks work, maker on a machine without them", 0, Maker::Killed, "host",
         "elsewhere.example", false, false, false},
        {"locks work, no record", 0, Maker::OlderProgram, "", "", false, true, false},
    };
    bool skipped = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (needsRootWithout(c.stranger, skipped)) continue;
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        std::optional<OtherRun> alive;
        std::optional<AtomicFile> here;
        {
            // A killed maker wrote its record as a maker without locks
            // does; a live one holds its file as the storage lets it.
            FlockFails fails(c.maker == Maker::Killed ? ENOSYS : c.flockError);
            if (c.maker == Maker::Killed) {
                ASSERT_EQ(leftoverOfAKilledRun(target), part);
            }
            if (c.maker == Maker::Alive) {
                alive.emplace(target, "");
                ASSERT_TRUE(alive->holding());
            }
            if (c.maker == Maker::HeldHere) here.emplace(target.string(), "part");
            if (c.maker == Maker::OlderProgram) writeFile(folder.path() / part, "");
        }
        if (!c.key.empty()) editRecord(record, c.key, c.value);
        // A later process of the same id started at another time.
        if (c.key == "pid") editRecord(record, "start", "1");
        if (c.stranger) {
            ASSERT_EQ(::chown((folder.path() / part).c_str(), 65534, 65534), 0);
        }
        const std::vector<std::string> before = folderEntries(folder.path());

        FlockFails fails(c.flockError);
        const TemporaryScan scan =
            clearTemporaries(target.string(), "part", std::chrono::milliseconds(0));
        EXPECT_EQ(scan.removed,
                  c.removed ? std::vector<std::string>{part} : std::vector<std::string>{});
        EXPECT_EQ(scan.busy, c.busy ? std::vector<std::string>{part} : std::vector<std::string>{});
        EXPECT_EQ(folderEntries(folder.path()), c.removed ? std::vector<std::string>{} : before);
    }
    if (skipped) GTEST_SKIP() << "the case of another user's file needs root";
}

// A run that finds another live run's file of the same sheet waits until
// that run is done, with locks or without, and says when it gave up.
TEST(AtomicFileTest, ALiveMakersFileIsWaitedFor) {
    TempFolder folder;
    const auto target = folder.path() / "a.jpg";
    for (const int error : {0, ENOSYS}) {
        SCOPED_TRACE(error);
        FlockFails fails(error);
        const auto start = std::chrono::steady_clock::now();
        OtherRun other(target, "the other run's", std::chrono::milliseconds(1500));
        ASSERT_TRUE(other.holding());
        const TemporaryScan gaveUp =
            clearTemporaries(target.string(), "part", std::chrono::milliseconds(100));
        EXPECT_EQ(gaveUp.busy, std::vector<std::string>{".a.jpg.part-000000"});
        const TemporaryScan waited =
            clearTemporaries(target.string(), "part", std::chrono::seconds(30));
        const auto took = std::chrono::steady_clock::now() - start;
        other.finish();
        EXPECT_EQ(waited.busy, std::vector<std::string>{});
        EXPECT_EQ(waited.removed, std::vector<std::string>{})
            << "the other run's file was no leftover";
        EXPECT_GE(took, std::chrono::milliseconds(1400));
        EXPECT_EQ(readFile(target), "the other run's");
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"a.jpg"});
    }
}

// The engine removes its output when it fails; another run may take the
// name before the row gives its file up. Giving up removes only its own.
TEST(AtomicFileTest, DiscardRemovesOnlyItsOwnFile) {
    TempFolder folder;
    const auto target = folder.path() / "a.jpg";
    for (const int error : {0, ENOSYS}) {
        SCOPED_TRACE(error);
        FlockFails fails(error);
        AtomicFile mine(target.string(), "part");
        std::filesystem::remove(mine.path());
        AtomicFile other(target.string(), "part");
        ASSERT_EQ(other.path(), mine.path()) << "the name is free again";
        const std::vector<std::string> held = folderEntries(folder.path());
        mine.discard();
        EXPECT_EQ(folderEntries(folder.path()), held);
        ASSERT_TRUE(other.write("other"));
        ASSERT_TRUE(other.commit()) << std::strerror(other.error());
        EXPECT_EQ(readFile(target), "other");
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"a.jpg"});
    }
}

}  // namespace
}  // namespace kadrello
