/*
 * Checks the path helpers: splitting a path into folder, prefix and name, telling whether two
 * paths reach one file, whether a path ends at a regular file, giving every spelling of a file one
 * key, and opening only regular files. The tests that need real files build them in a TempFolder
 * or SpellingTree of their own, with symlinks, hard links, FIFOs and missing names, so no test
 * depends on another's files.
 */
#include "base/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/FileSupport.h"
#include "tests/support/SpellingTree.h"

namespace kadrello {
namespace {

using test::TempFolder;
using test::writeFile;

// Only the last slash is cut from the folder: "d//clip.mp4" gives folder "d/" but prefix "d//". An
// empty path gives folder "." and an empty prefix. So prefix plus name rebuilds every path, while
// folder plus name does not.
TEST(PathParts, FolderAndNameOfEveryShapeOfPath) {
    struct Case {
        std::string path, folder, prefix, name;
    };
    const Case cases[] = {
        {"clip.mp4", ".", "", "clip.mp4"},
        {"/clip.mp4", "/", "/", "clip.mp4"},
        {"d/clip.mp4", "d", "d/", "clip.mp4"},
        {"/v/dir.x/clip.mp4", "/v/dir.x", "/v/dir.x/", "clip.mp4"},
        {"d//clip.mp4", "d/", "d//", "clip.mp4"},
        {"/v/", "/v", "/v/", ""},
        {"", ".", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(folderOfPath(c.path), c.folder) << c.path;
        EXPECT_EQ(folderPrefixOf(c.path), c.prefix) << c.path;
        EXPECT_EQ(fileNameOf(c.path), c.name) << c.path;
        // The prefix and the name give the path back.
        EXPECT_EQ(folderPrefixOf(c.path) + fileNameOf(c.path), c.path);
    }
}

// sameFile goes by the file reached, not by bytes or spelling. A symlink, a hard link and a path
// spelled through "." all match a, while b, with the same content, does not. A missing path is not
// even the same as itself, and a null on either side gives false.
TEST(Files, SameFileFollowsLinksAndSpellings) {
    TempFolder folder;
    const std::string a = (folder.path() / "a.mp4").string();
    const std::string b = (folder.path() / "b.mp4").string();
    writeFile(a, "a");
    writeFile(b, "a");  // same bytes, another file
    const std::string link = (folder.path() / "link.mp4").string();
    ASSERT_EQ(::symlink(a.c_str(), link.c_str()), 0);
    const std::string hard = (folder.path() / "hard.mp4").string();
    ASSERT_EQ(::link(a.c_str(), hard.c_str()), 0);
    const std::string spelled = (folder.path() / "." / "" / "a.mp4").string();
    const std::string missing = (folder.path() / "none.mp4").string();

    EXPECT_TRUE(sameFile(a, a));
    EXPECT_TRUE(sameFile(a, link));
    EXPECT_TRUE(sameFile(hard, a));
    EXPECT_TRUE(sameFile(spelled, a));
    EXPECT_FALSE(sameFile(a, b));
    EXPECT_FALSE(sameFile(missing, missing));
    EXPECT_FALSE(sameFile(a.c_str(), nullptr));
    EXPECT_FALSE(sameFile(nullptr, nullptr));
}

// Links are followed: a link to a file counts. A link to a folder and a dangling link do not, and
// neither do a folder, a FIFO, a device or an empty path.
TEST(Files, OnlyRegularFilesCountAlsoThroughLinks) {
    TempFolder folder;
    const std::string file = (folder.path() / "clip.mp4").string();
    writeFile(file, "x");
    const std::string fileLink = (folder.path() / "to-file").string();
    const std::string folderLink = (folder.path() / "to-folder").string();
    const std::string dangling = (folder.path() / "dangling").string();
    const std::string fifo = (folder.path() / "pipe").string();
    ASSERT_EQ(::symlink(file.c_str(), fileLink.c_str()), 0);
    ASSERT_EQ(::symlink(folder.path().c_str(), folderLink.c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", dangling.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_TRUE(isRegularFile(file));
    EXPECT_TRUE(isRegularFile(fileLink));
    EXPECT_FALSE(isRegularFile(folder.path().string()));
    EXPECT_FALSE(isRegularFile(folderLink));
    EXPECT_FALSE(isRegularFile(dangling));
    EXPECT_FALSE(isRegularFile(fifo));
    EXPECT_FALSE(isRegularFile("/dev/null"));
    EXPECT_FALSE(isRegularFile(""));
}

// Every spelling of one file gives one key, whether the file exists or not
// (a sheet is keyed before it is made); paths close in spelling that name
// other files give other keys.
TEST(PathKey, SpellingsOfOneFileGiveOneKey) {
    test::SpellingTree tree;
    // The first pass writes d/a.mp4 and each pass ends by removing it, so the second pass keys a
    // file that does not exist yet.
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "the file exists" : "the file does not exist yet");
        if (exists) writeFile(tree.root() + "/d/a.mp4", "x");
        const std::string key = pathKey("d/a.mp4");
        // Whatever spelling is given, the key is absolute and has no "." components or doubled
        // slashes.
        EXPECT_EQ(key.front(), '/');
        EXPECT_EQ(key.find("/./"), std::string::npos) << key;
        EXPECT_EQ(key.find("//"), std::string::npos) << key;
        for (const std::string &spelling : tree.spellingsOf("a.mp4"))
            EXPECT_EQ(pathKey(spelling), key) << spelling;
        // Paths close in spelling to a.mp4 but naming other files must never collide with its key.
        for (const std::string &other : tree.othersThan("a.mp4"))
            EXPECT_NE(pathKey(other), key) << other;
        std::filesystem::remove(tree.root() + "/d/a.mp4");
    }
    // Below a folder that does not exist yet, what exists is resolved and the
    // rest kept as written: an output folder to be made has its key already.
    EXPECT_EQ(pathKey("dl/new/deeper/s.jpg"), pathKey("d/new/deeper/s.jpg"));
    // Even below a folder that does not exist, "." components and doubled slashes are dropped.
    EXPECT_EQ(pathKey("d/new//./s.jpg"), pathKey("d/new/s.jpg"));
    // A ".." below a folder that does not exist is kept as written, so d/new/../s.jpg keys apart
    // from d/s.jpg.
    EXPECT_NE(pathKey("d/new/../s.jpg"), pathKey("d/s.jpg"));
}

// "/tmp/.." gives "/" because /tmp exists and is resolved. Under "/nonexistent-v" the ".." stays,
// while the trailing slash, the doubled slashes and "." still go.
TEST(PathKey, PathsWithoutAnExistingFolderKeepTheirDotDots) {
    EXPECT_EQ(pathKey("//nonexistent-v/./x//a.mp4/"), "/nonexistent-v/x/a.mp4");
    EXPECT_EQ(pathKey("/nonexistent-v/../a.mp4"), "/nonexistent-v/../a.mp4");
    EXPECT_EQ(pathKey("/"), "/");
    EXPECT_EQ(pathKey("/tmp/.."), "/");
}

// The open checks what it opened: a FIFO is opened without waiting for a
// writer and refused; a name is a file's name, never a protocol's.
TEST(Files, OpenRegularFileOpensOnlyRegularFilesWithoutWaiting) {
    TempFolder folder;
    // The colon makes the name look like a protocol prefix; it must still open as a plain file of
    // that name.
    const std::string file = (folder.path() / "pipe:0.mp4").string();
    writeFile(file, "video");
    const std::string fileLink = (folder.path() / "to-file").string();
    const std::string fifo = (folder.path() / "pipe").string();
    ASSERT_EQ(::symlink(file.c_str(), fileLink.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    {
        // Opening through a symlink to a regular file succeeds; the check is on what was opened.
        UniqueFd link(openRegularFile(fileLink.c_str()));
        EXPECT_TRUE(link.valid()) << std::strerror(errno);
    }
    UniqueFd fd(openRegularFile(file.c_str()));
    ASSERT_TRUE(fd.valid()) << std::strerror(errno);
    // The descriptor is close-on-exec, so it does not leak into child processes.
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    // The descriptor's name opens the file opened, whatever the path names later.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    // A new file now has the old path. Reading through descriptorPath must still give the first
    // file's "video".
    writeFile(file, "another file");
    std::ifstream again(descriptorPath(fd.get()));
    std::string content;
    std::getline(again, content);
    EXPECT_EQ(content, "video");

    // Each refused path comes with the errno expected. A FIFO, a folder and a device give EINVAL;
    // an empty or missing name gives ENOENT.
    struct Refused {
        std::string path;
        int error;
    };
    for (const Refused &r : {Refused{fifo, EINVAL}, Refused{folder.path().string(), EINVAL},
                             Refused{"/dev/null", EINVAL}, Refused{"", ENOENT},
                             Refused{(folder.path() / "none").string(), ENOENT}}) {
        SCOPED_TRACE(r.path);
        // errno is cleared first so that a value left by an earlier call cannot make the check
        // pass.
        errno = 0;
        EXPECT_EQ(openRegularFile(r.path.c_str()), -1);
        EXPECT_EQ(errno, r.error);
    }
    // A null path is refused with -1; errno is not checked here.
    EXPECT_EQ(openRegularFile(nullptr), -1);
}

}  // namespace
}  // namespace kadrello
