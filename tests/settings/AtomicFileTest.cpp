/*
 * Exercises AtomicFile, which writes into a hidden temporary file beside the target and renames it
 * over the target on commit. The tests check the temporary name, kept and umask-derived
 * permissions, that every way out without a commit removes the temporary file, and that the first
 * errno is the one reported. They also check that removeTemporaryFilesNow deletes the temporary
 * files of live uncommitted objects while committed results stay, and how folderOfPath splits
 * paths.
 */
#include "settings/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace kadrello {
namespace {

using test::folderEntries;
using test::readFile;
using test::TempFolder;
using test::writeFile;

mode_t modeOf(const std::filesystem::path &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Keeps the permission bits plus setuid, setgid and sticky, and drops the file-type bits.
    return st.st_mode & 07777;
}

TEST(AtomicFileTest, CommitReplacesTheTargetAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const auto target = folder.path() / "sheet.jpg";
    writeFile(target, "old");
    ::chmod(target.c_str(), 0640);

    AtomicFile file(target.string(), "tmp");
    ASSERT_TRUE(file.ok()) << std::strerror(file.error());
    // The temporary name is a dot, the target's name, a dot, the given suffix and '-', so it is
    // hidden and lies in the target's own folder, where a rename replaces the target in one step.
    EXPECT_EQ(std::filesystem::path(file.path()).filename().string().rfind(".sheet.jpg.tmp-", 0),
              0u)
        << file.path();
    ASSERT_TRUE(file.write("new content"));
    // Until the commit readers see the old file.
    EXPECT_EQ(readFile(target), "old");
    ASSERT_TRUE(file.commit()) << std::strerror(file.error());

    EXPECT_EQ(readFile(target), "new content");
    // The 0640 set on the old file survives the replace.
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
    // The requested 0666 masked by 022 gives 0644.
    EXPECT_EQ(modeOf(target), 0644u);
    ::umask(mask);
}

TEST(AtomicFileTest, EveryWayOutWithoutCommitRemovesTheTemporaryFile) {
    TempFolder folder;
    const auto target = folder.path() / "keep.txt";
    writeFile(target, "old");
    {
        // Leaving scope without a commit removes the temporary file.
        AtomicFile dropped(target.string());
        ASSERT_TRUE(dropped.write("half"));
    }
    {
        AtomicFile discarded(target.string());
        // After discard the object is spent: ok() is false and commit() refuses.
        discarded.discard();
        EXPECT_FALSE(discarded.ok());
        EXPECT_FALSE(discarded.commit());
    }
    {
        AtomicFile moved(target.string());
        // The move hands the temporary file to owner, and the moved-from object is no longer ok.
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
    // Renaming a file over a directory fails with EISDIR, and the directory stays.
    EXPECT_EQ(overFolder.error(), EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(target));

    // Someone else removed the temporary file (the engine does on failure).
    const auto sheet = folder.path() / "sheet.jpg";
    writeFile(sheet, "old");
    AtomicFile removed(sheet.string());
    // The descriptor is closed first so the file can be removed from outside.
    removed.closeDescriptor();
    std::filesystem::remove(removed.path());
    EXPECT_FALSE(removed.commit());
    EXPECT_EQ(removed.error(), ENOENT);
    EXPECT_EQ(readFile(sheet), "old");
    // overFolder is still alive, yet its temporary file is gone, so the failed commit removed it;
    // noFolder never made one.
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
    // done.jpg plus the live temporaries of first and second; gone's was removed by its
    // destructor.
    ASSERT_EQ(folderEntries(folder.path()).size(), 3u);

    removeTemporaryFilesNow();
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"done.jpg"});
    EXPECT_EQ(readFile(done), "done");
}

TEST(AtomicFileTest, FolderOfPath) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.jpg", "."}, {"/a.jpg", "/"}, {"/x/y/a.jpg", "/x/y"}, {"x/a.jpg", "x"}};
    // A bare name lies in '.', a file at the root in '/', otherwise the folder is the path up to
    // the last slash.
    for (const auto &[path, folder] : cases) EXPECT_EQ(folderOfPath(path), folder) << path;
}

}  // namespace
}  // namespace kadrello
