/*
 * Tests FileRegistry, a settings store kept as a registry-export text file, together with the
 * texts storeResultText gives for its results. A key is opened read-only or for writing, which may
 * create it, and values are read or written by type. CloseKey writes the whole file through an
 * atomic replace, and destroying the store without CloseKey drops the changes. Further groups
 * cover hand-edited and unparsable files, paths that are not regular files, and saves that fail or
 * are killed midway; FaultyRegistry overrides the temporary-file and write steps for those. The
 * last group covers where defaultStorePath puts the file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "jobs/ResultText.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsController.h"
#include "settings/StoredSettings.h"

namespace kadrello {
namespace {

using test::folderEntries;
using test::readFile;
using test::TempFolder;
using test::writeFile;

const std::string kKey = kSettingsKey;
// Section header as written to the file: the key in brackets, with its two backslashes written
// literally.
const std::string kHeader = "[Software\\\\Kadrello]";

// Lines of a store file without comments and blank lines.
std::vector<std::string> contentLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // Lines starting with ';' are comments and are dropped, as are empty lines.
    while (std::getline(in, line))
        if (!line.empty() && line[0] != ';') lines.push_back(line);
    return lines;
}

// The words the user is shown for a store's result.
std::string errorOf(const StoreResult &result) {
    // Success becomes the text "(no error)", so every result compares as a plain string.
    return result.ok() ? "(no error)" : storeResultText(result);
}
template <typename T>
std::string errorOf(const StoreValue<T> &read) {
    return errorOf(read.result);
}

class FileRegistryTest : public ::testing::Test {
protected:
    TempFolder tmp;
    // Neither folder nor file exists at the start; each test creates what it needs.
    std::filesystem::path folder = tmp.path() / "Kadrello";
    std::filesystem::path file = folder / "settings.reg";

    void store(const std::string &content) { writeFile(file, content); }
};

TEST_F(FileRegistryTest, KeyPathIsSoftwareTwoBackslashesKadrello) {
    EXPECT_EQ(kKey, std::string("Software") + '\\' + '\\' + "Kadrello");
}

TEST_F(FileRegistryTest, WritesATypedRegistryExportUnderTheLiteralKey) {
    FileRegistry reg(file.string());
    ASSERT_TRUE(reg.OpenKey(kKey, true).ok());
    EXPECT_TRUE(reg.WriteInteger("col", 30).ok());
    EXPECT_TRUE(reg.WriteInteger("neg", -1).ok());
    EXPECT_TRUE(reg.WriteBool("AIShow", true).ok());
    EXPECT_TRUE(reg.WriteString("bgcolor", "FFFFFF").ok());
    EXPECT_TRUE(reg.WriteString("FileName", "snapshot").ok());
    EXPECT_TRUE(reg.CloseKey().ok());

    const std::string text = readFile(file);
    EXPECT_EQ(text.rfind(";", 0), 0u) << "a comment line first";
    // Integers are written as 'dword:' and eight lowercase hex digits, with -1 in two's complement
    // as ffffffff; true is dword 1; strings are quoted; values keep the order they were written
    // in.
    EXPECT_EQ(contentLines(text), (std::vector<std::string>{
                                      kHeader,
                                      "\"col\"=dword:0000001e",
                                      "\"neg\"=dword:ffffffff",
                                      "\"AIShow\"=dword:00000001",
                                      "\"bgcolor\"=\"FFFFFF\"",
                                      "\"FileName\"=\"snapshot\"",
                                  }));

    // A second store reads the file back, so the values survive the round trip through disk.
    FileRegistry again(file.string());
    ASSERT_TRUE(again.OpenKeyReadOnly(kKey).ok());
    EXPECT_EQ(again.ReadInteger("col").value, 30);
    EXPECT_EQ(again.ReadInteger("neg").value, -1);
    EXPECT_TRUE(again.ReadBool("AIShow").value);
    EXPECT_EQ(again.ReadString("FileName").value, "snapshot");
}

TEST_F(FileRegistryTest, TextsSurviveSaveAndLoad) {
    // Quotes, backslashes, line breaks, CR, tab and Korean text must be escaped or kept so each
    // value stays on one line; the last two texts look like a value line and a section header.
    const std::vector<std::string> texts = {
        "",
        "plain",
        "say \"hi\"",
        "C:\\Videos\\out",
        "ends with a backslash\\",
        "\\n is not a line break",
        "two\nlines",
        "carriage\r\nreturn",
        "tab\there",
        "굴림체",
        "/home/사용자/동영상 \"따옴표\"\\\n끝",
        "=\"dword:00000001\"",
        "[Software\\\\Other]",
    };
    {
        FileRegistry reg(file.string());
        ASSERT_TRUE(reg.OpenKey(kKey, true).ok());
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_TRUE(reg.WriteString("text" + std::to_string(i), texts[i]).ok());
        // The value name itself holds quotes and a backslash, so names are escaped too.
        EXPECT_TRUE(reg.WriteString("name with \"quotes\" and \\", "value").ok());
        // The line count checked below is the header, one line per text, and the line for the
        // quoted name.
        EXPECT_TRUE(reg.CloseKey().ok());
    }
    // One line per value: no text broke the line structure.
    EXPECT_EQ(contentLines(readFile(file)).size(), texts.size() + 2);

    // A fresh store reads every text back unchanged.
    FileRegistry reg(file.string());
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey).ok());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(reg.ReadString("text" + std::to_string(i)).value, texts[i]) << i;
    EXPECT_EQ(reg.ReadString("name with \"quotes\" and \\").value, "value");
}

TEST_F(FileRegistryTest, ReadingNeverCreatesAnything) {
    FileRegistry reg(file.string());
    // Every query on a missing file reports absence and creates nothing; CloseKey with no key open
    // succeeds.
    EXPECT_FALSE(reg.KeyExists(kKey).value);
    EXPECT_FALSE(reg.OpenKeyReadOnly(kKey).ok());
    EXPECT_FALSE(reg.OpenKey(kKey, false).ok());
    EXPECT_FALSE(reg.ValueExists("col"));
    EXPECT_TRUE(reg.CloseKey().ok());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(FileRegistryTest, KeyIsAbsentWhenOnlyOtherKeysAreStored) {
    store("[Software\\\\Other]\n\"col\"=dword:00000001\n");
    FileRegistry reg(file.string());
    EXPECT_FALSE(reg.KeyExists(kKey).value);
    EXPECT_FALSE(reg.OpenKeyReadOnly(kKey).ok());
    // Keys are looked up per section, so values under another key do not make this key exist.
    EXPECT_TRUE(reg.KeyExists("Software\\\\Other").value);
}

TEST_F(FileRegistryTest, WrongTypesGiveTheNamedErrors) {
    store(kHeader +
          "\n"
          "\"num\"=dword:00000005\n"
          "\"short\"=\"abcd\"\n"
          "\"long\"=\"abcde\"\n"
          "\"korean\"=\"굴림\"\n"
          "\"empty\"=\"\"\n");
    FileRegistry reg(file.string());
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey).ok());
    // A string read as an integer or bool gives 'Invalid data type' when it has at most four bytes
    // and 'Failed to get data' when it is longer: "abcd" has 4 bytes, "abcde" 5, and the two
    // Korean characters 6 in UTF-8. Writes fail on a key opened read-only.
    const struct {
        std::string error;
        const char *message;
    } cases[] = {
        {errorOf(reg.ReadInteger("short")), "Invalid data type for 'short'"},
        {errorOf(reg.ReadBool("short")), "Invalid data type for 'short'"},
        {errorOf(reg.ReadInteger("empty")), "Invalid data type for 'empty'"},
        {errorOf(reg.ReadInteger("long")), "Failed to get data for 'long'"},
        {errorOf(reg.ReadBool("long")), "Failed to get data for 'long'"},
        {errorOf(reg.ReadInteger("korean")), "Failed to get data for 'korean'"},  // six bytes
        {errorOf(reg.ReadString("num")), "Invalid data type for 'num'"},
        {errorOf(reg.ReadInteger("missing")), "Failed to get data for 'missing'"},
        {errorOf(reg.ReadString("missing")), "Failed to get data for 'missing'"},
        {errorOf(reg.WriteInteger("num", 1)), "Failed to set data for 'num'"},  // opened read-only
        {errorOf(reg.WriteString("short", "x")), "Failed to set data for 'short'"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.error, c.message);
    EXPECT_EQ(reg.ReadInteger("num").value, 5);
    // A nonzero dword reads as true.
    EXPECT_TRUE(reg.ReadBool("num").value);
    EXPECT_EQ(reg.ReadString("long").value, "abcde");
}

TEST_F(FileRegistryTest, WritesWithoutAnOpenKeyFail) {
    FileRegistry reg(file.string());
    EXPECT_EQ(errorOf(reg.WriteInteger("col", 1)), "Failed to set data for 'col'");
    EXPECT_EQ(errorOf(reg.WriteString("FileName", "x")), "Failed to set data for 'FileName'");
    EXPECT_EQ(errorOf(reg.ReadInteger("col")), "Failed to get data for 'col'");
}

TEST_F(FileRegistryTest, AcceptsHandEditedForms) {
    // Forms accepted: a UTF-8 byte-order mark, the export version line at the top, CRLF endings,
    // comments, blanks around the header and the '=', tabs, any letter case in key and value
    // names, dwords shorter than eight digits (1e is 30), and escaped quotes.
    store(
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; my settings\r\n"
        "  [software\\\\KADRELLO]  \r\n"
        "\"COL\" = dword:1e\r\n"
        "\t\"FileName\"=\"a \\\"b\\\"\"   \r\n"
        "\"dup\"=dword:00000001\n"
        "\"dup\"=dword:00000002\n"
        "[Software\\\\Other]\n"
        "\"x\"=\"y\"\n"
        "[Software\\\\Kadrello]\n"
        "\"late\"=dword:00000007");  // no line break at the end
    FileRegistry reg(file.string());
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey).ok());
    // Lookups ignore case, so "col" finds "COL".
    EXPECT_TRUE(reg.ValueExists("col"));
    EXPECT_EQ(reg.ReadInteger("col").value, 30);
    EXPECT_EQ(reg.ReadString("filename").value, "a \"b\"");
    EXPECT_EQ(reg.ReadInteger("dup").value, 2);   // a repeated name replaces the earlier value
    EXPECT_EQ(reg.ReadInteger("late").value, 7);  // a repeated key adds to the first
    // x belongs to the other key, which sits between the two Kadrello sections.
    EXPECT_FALSE(reg.ValueExists("x"));
}

TEST_F(FileRegistryTest, KeepsOtherKeysAndValuesWhenSaving) {
    store(
        "[Software\\\\Other]\n"
        "\"keep\"=\"me\"\n"
        "\n" +
        kHeader +
        "\n"
        "\"Col\"=dword:00000001\n"
        "\"unknown\"=\"stays\"\n");
    {
        FileRegistry reg(file.string());
        ASSERT_TRUE(reg.OpenKey(kKey, true).ok());
        // Replaces "Col" in place, keeping its spelling.
        EXPECT_TRUE(reg.WriteInteger("col", 4).ok());
        // A value not yet present goes to the end of its key's section.
        EXPECT_TRUE(reg.WriteString("new", "added").ok());
        EXPECT_TRUE(reg.CloseKey().ok());
    }
    // The other key and the unknown value survive the rewrite.
    EXPECT_EQ(contentLines(readFile(file)), (std::vector<std::string>{
                                                "[Software\\\\Other]",
                                                "\"keep\"=\"me\"",
                                                kHeader,
                                                "\"Col\"=dword:00000004",
                                                "\"unknown\"=\"stays\"",
                                                "\"new\"=\"added\"",
                                            }));
}

TEST_F(FileRegistryTest, SaveCreatesTheFolderPrivately) {
    const std::filesystem::path deep = tmp.path() / "a" / "b" / "Kadrello" / "settings.reg";
    FileRegistry reg(deep.string());
    ASSERT_TRUE(reg.OpenKey(kKey, true).ok());
    EXPECT_TRUE(reg.CloseKey().ok());
    // An empty key still writes its header.
    EXPECT_EQ(contentLines(readFile(deep)), std::vector<std::string>{kHeader});
    struct stat st {};
    ASSERT_EQ(::stat(deep.parent_path().c_str(), &st), 0);
    // The folder holding the file is made with mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No temporary file is left beside the saved file.
    EXPECT_EQ(folderEntries(deep.parent_path()), std::vector<std::string>{"settings.reg"});
}

TEST_F(FileRegistryTest, KeyThatCannotBeCreatedGivesTheNamedError) {
    // The configuration folder is a plain file, so nothing can be created in it.
    writeFile(folder, "not a folder");
    FileRegistry reg(file.string());
    // The folder the file must go into is a regular file, so creating the key fails with this
    // text.
    EXPECT_EQ(errorOf(reg.OpenKey(kKey, true)), "Failed to create key Software\\\\Kadrello");
    EXPECT_EQ(errorOf(reg.WriteInteger("col", 1)), "Failed to set data for 'col'");
    EXPECT_EQ(readFile(folder), "not a folder");
}

TEST_F(FileRegistryTest, KeyDestroyedWithoutCloseIsDiscarded) {
    store(kHeader + "\n\"col\"=dword:00000001\n");
    const std::string before = readFile(file);
    {
        FileRegistry reg(file.string());
        ASSERT_TRUE(reg.OpenKey(kKey, true).ok());
        EXPECT_TRUE(reg.WriteInteger("col", 9).ok());
    }
    // Writes stay in memory until CloseKey, so destruction without it leaves the file exactly as
    // before.
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"settings.reg"});
}

// --- Unreadable files ----------------------------------------------------------

TEST_F(FileRegistryTest, UnparsableFileNamesFileAndLine) {
    // Each case names the 1-based line the message must cite, counting comment and blank lines.
    const struct {
        std::string content;
        int line;
    } cases[] = {
        {"garbage\n", 1},
        {"\"col\"=dword:00000001\n", 1},  // a value before any key
        {"; c\n\n[Software\\\\Kadrello\n", 3},
        {"[]\n", 1},
        {kHeader + "\n\"col\"=dword:0000000g\n", 2},
        {kHeader + "\n\"col\"=dword:000000001\n", 2},
        {kHeader + "\n\"col\"=dword:\n", 2},
        {kHeader + "\n\"col\"=hex:01,00\n", 2},
        {kHeader + "\n\"col\"=5\n", 2},
        {kHeader + "\n\"col\" dword:00000001\n", 2},
        {kHeader + "\n\"FileName\"=\"open\n", 2},
        {kHeader + "\n\"FileName\"=\"a\"b\"\n", 2},
        {kHeader + "\n\"FileName\"=\"bad \\q escape\"\n", 2},
        {kHeader + "\n\"FileName\"=\"ends in backslash\\\n", 2},
        {kHeader + "\n\"ok\"=\"x\"\nWindows Registry Editor Version 5.00\n", 3},
    };
    // Rejected content includes a value before any header, an unclosed or empty header, a dword
    // with a bad digit, with nine digits or with none, the hex type, a missing '=', an unquoted
    // integer, an unclosed or unescaped quote, a bad escape, and the version line anywhere but at
    // the top.
    for (const auto &c : cases) {
        store(c.content);
        FileRegistry reg(file.string());
        for (const std::string &message :
             {errorOf(reg.KeyExists(kKey)), errorOf(reg.OpenKeyReadOnly(kKey))}) {
            // Both queries must name the file and its line and mention '.bad-', the suffix a save
            // gives the set-aside copy.
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            EXPECT_NE(message.find(std::to_string(c.line) + "번째 줄"), std::string::npos)
                << c.content << " -> " << message;
            EXPECT_NE(message.find(".bad-"), std::string::npos) << message;
        }
        EXPECT_FALSE(reg.ValueExists("col"));
        EXPECT_EQ(readFile(file), c.content) << "reading must not touch the file";
    }
}

TEST_F(FileRegistryTest, SaveOverAnUnparsableFileKeepsItAside) {
    const std::string bad = kHeader + "\n\"col\"=dword:zz\n\"FileName\"=\"my work\"\n";
    store(bad);
    {
        FileRegistry reg(file.string());
        EXPECT_NE(errorOf(reg.OpenKeyReadOnly(kKey)), "(no error)");
        // Opening for writing still succeeds over a file that cannot be read.
        ASSERT_TRUE(reg.OpenKey(kKey, true).ok());
        EXPECT_TRUE(reg.WriteInteger("col", 3).ok());
        EXPECT_TRUE(reg.CloseKey().ok());
    }
    const std::vector<std::string> names = folderEntries(folder);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "settings.reg");
    // The unreadable file is renamed aside under a '.bad-' name and kept byte for byte.
    EXPECT_EQ(names[1].rfind("settings.reg.bad-", 0), 0u) << names[1];
    EXPECT_EQ(readFile(folder / names[1]), bad);

    FileRegistry reg(file.string());
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey).ok());
    // The new file parses and holds the value this save wrote.
    EXPECT_EQ(reg.ReadInteger("col").value, 3);

    // A second bad file in the same second gets a name of its own.
    store("junk\n");
    ASSERT_TRUE(reg.OpenKey(kKey, true).ok());
    EXPECT_TRUE(reg.CloseKey().ok());
    store("more junk\n");
    ASSERT_TRUE(reg.OpenKey(kKey, true).ok());
    EXPECT_TRUE(reg.CloseKey().ok());
    std::vector<std::string> contents;
    for (const std::string &name : folderEntries(folder))
        if (name != "settings.reg") contents.push_back(readFile(folder / name));
    // The set-aside names carry no order the test relies on, so the contents are sorted before
    // comparing.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{bad, "junk\n", "more junk\n"}));
}

// What is not a settings file is not read, gives every default and is left
// as it is, also by a save: a FIFO (whose reading would wait for a writer), a
// link to a device that never ends, a file beyond the bound.
TEST_F(FileRegistryTest, WhatIsNotASettingsFileIsNeitherReadNorReplaced) {
    struct Case {
        const char *what;
        // Creates the special entry at the file path.
        std::function<void()> make;
        // Checks the entry is still what make created, without following links.
        std::function<bool()> unchanged;
        std::string told;  // in the message
    };
    // A header plus 1 MiB of ';' plus line breaks, just over the 1048576-byte bound.
    const std::string big = kHeader + "\n" + std::string(1024 * 1024, ';') + "\n";
    const Case cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         [&] { return std::filesystem::is_fifo(std::filesystem::symlink_status(file)); },
         "일반 파일이 아닙니다 (FIFO)"},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); },
         [&] {
             return std::filesystem::is_symlink(std::filesystem::symlink_status(file)) &&
                    std::filesystem::read_symlink(file) == "/dev/zero";
         },
         "일반 파일이 아닙니다 (장치 파일)"},
        {"folder", [&] { std::filesystem::create_directory(file); },
         [&] { return std::filesystem::is_directory(std::filesystem::symlink_status(file)); },
         "일반 파일이 아닙니다 (폴더)"},
        {"over 1 MiB", [&] { store(big); }, [&] { return readFile(file) == big; },
         "파일이 너무 큽니다: " + std::to_string(big.size()) + "바이트, 최대 1048576바이트"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty configuration folder.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        c.make();

        FileRegistry reg(file.string());
        for (const std::string &message :
             {errorOf(reg.KeyExists(kKey)), errorOf(reg.OpenKeyReadOnly(kKey))}) {
            // The message must name the file, the reason, and a phrase that all four cases share.
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.told), std::string::npos) << message;
            EXPECT_NE(message.find("그대로 두며"), std::string::npos) << message;
        }
        JobSettings settings;
        // A non-default column shows that readSettings resets every field to its default rather
        // than leaving it.
        settings.col = 7;
        const SettingsReadReport report = readSettings(reg, settings);
        EXPECT_EQ(settings, JobSettings{});
        // The store's status is Refused rather than a parse failure.
        EXPECT_EQ(report.store.status, StoreStatus::Refused);
        EXPECT_NE(errorOf(report.store).find(c.told), std::string::npos) << errorOf(report.store);

        // A save refuses to take its place.
        const std::string refusal = errorOf(writeSettings(reg, JobSettings{}, false));
        EXPECT_NE(refusal.find("저장하지 않았습니다"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(c.told), std::string::npos) << refusal;
        // The entry is unchanged, and no temporary or set-aside file appeared.
        EXPECT_TRUE(c.unchanged());
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"settings.reg"});
    }
}

// A settings file that only links to the real one is read through the link.
TEST_F(FileRegistryTest, LinkToARegularFileIsRead) {
    const std::filesystem::path real = tmp.path() / "dotfiles" / "settings.reg";
    writeFile(real, kHeader + "\n\"col\"=dword:00000004\n");
    std::filesystem::create_directories(folder);
    // The store path is a link to a regular file elsewhere, and reads follow it.
    std::filesystem::create_symlink(real, file);
    FileRegistry reg(file.string());
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey).ok());
    EXPECT_EQ(reg.ReadInteger("col").value, 4);
}

// --- Atomic saves ------------------------------------------------------------------

// A store whose file steps can be made to fail.
class FaultyRegistry : public FileRegistry {
public:
    using FileRegistry::FileRegistry;
    std::optional<int> failCreateWith;  // errno for the temporary file
    std::optional<int> failWriteWith;   // errno after half the data is written
    bool killMidWrite = false;

protected:
    // Sets errno before failing so the store reports that code, as it would after a real failed
    // create.
    bool createTempFile(AtomicFile &temp) override {
        if (failCreateWith) {
            errno = *failCreateWith;
            return false;
        }
        return FileRegistry::createTempFile(temp);
    }
    bool writeAll(int fd, std::string_view data) override {
        if (failWriteWith || killMidWrite) {
            // Half the data reaches the temporary file first, so the failure or the kill happens
            // mid-write.
            FileRegistry::writeAll(fd, data.substr(0, data.size() / 2));
            // SIGKILL cannot be caught, so none of the store's clean-up runs and the temporary
            // file stays.
            if (killMidWrite) ::raise(SIGKILL);
            errno = *failWriteWith;
            return false;
        }
        return FileRegistry::writeAll(fd, data);
    }
};

class AtomicSaveTest : public FileRegistryTest {
protected:
    std::string original;

    // Every AtomicSaveTest starts from a saved file holding col 2 and FileName "snapshot", whose
    // text is kept in original for comparison.
    void SetUp() override {
        FileRegistry reg(file.string());
        ASSERT_TRUE(reg.OpenKey(kKey, true).ok());
        EXPECT_TRUE(reg.WriteInteger("col", 2).ok());
        EXPECT_TRUE(reg.WriteString("FileName", "snapshot").ok());
        EXPECT_TRUE(reg.CloseKey().ok());
        original = readFile(file);
    }

    void expectOriginalIntact() {
        EXPECT_EQ(readFile(file), original);
        FileRegistry reg(file.string());
        ASSERT_TRUE(reg.OpenKeyReadOnly(kKey).ok());
        EXPECT_EQ(reg.ReadInteger("col").value, 2);
        EXPECT_EQ(reg.ReadString("FileName").value, "snapshot");
    }
};

TEST_F(AtomicSaveTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    // Each errno is tried against the same starting file; the message must carry the path and that
    // errno's text.
    for (int err : {ENOSPC, EIO, EDQUOT}) {
        FaultyRegistry reg(file.string());
        reg.failWriteWith = err;
        ASSERT_TRUE(reg.OpenKey(kKey, true).ok());
        EXPECT_TRUE(reg.WriteInteger("col", 8).ok());
        // A long string makes the data large, so half of it is a real partial write.
        EXPECT_TRUE(reg.WriteString("FileName", std::string(100000, 'x')).ok());
        const std::string message = errorOf(reg.CloseKey());
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        EXPECT_NE(message.find(std::strerror(err)), std::string::npos) << message;
        expectOriginalIntact();
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"settings.reg"});
        // The key is closed after the failure.
        EXPECT_EQ(errorOf(reg.WriteInteger("col", 1)), "Failed to set data for 'col'");
    }
}

TEST_F(AtomicSaveTest, KeyThatCannotBeOpenedForWritingFailsTheFirstWrite) {
    FaultyRegistry reg(file.string());
    reg.failCreateWith = EACCES;
    // The temporary file is created when the key is opened for writing, so a failed create fails
    // OpenKey.
    EXPECT_FALSE(reg.OpenKey(kKey, true).ok());
    EXPECT_EQ(errorOf(reg.WriteInteger("col", 1)), "Failed to set data for 'col'");
    // CloseKey with no key open succeeds.
    EXPECT_TRUE(reg.CloseKey().ok());
    expectOriginalIntact();

    // The same failure for a key that does not exist yet is a failure to create it.
    EXPECT_EQ(errorOf(reg.OpenKey("Software\\\\Else", true)),
              "Failed to create key Software\\\\Else");
    expectOriginalIntact();
}

TEST_F(AtomicSaveTest, KilledMidWriteLeavesTheOldFileReadable) {
    // The kill happens in a forked child, so this process survives to inspect the folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FaultyRegistry reg(file.string());
        reg.killMidWrite = true;
        if (reg.OpenKey(kKey, true).ok()) {
            EXPECT_TRUE(reg.WriteInteger("col", 8).ok());
            EXPECT_TRUE(reg.WriteString("FileName", std::string(100000, 'x')).ok());
            (void)reg.CloseKey();
        }
        ::_exit(0);  // not reached when the kill happened
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit would mean writeAll was never reached.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was not killed mid-write";
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    expectOriginalIntact();
    // The abandoned temporary file is half written and was never renamed.
    const std::vector<std::string> names = folderEntries(folder);
    ASSERT_EQ(names.size(), 2u);
    // The leftover's leading dot sorts it before settings.reg.
    EXPECT_EQ(names[0].rfind(".settings.reg.tmp-", 0), 0u) << names[0];
    // Shorter than the 100000-character string, since only half the file data was written.
    EXPECT_LT(readFile(folder / names[0]).size(), 100000u);
}

// A save killed midway leaves its temporary file; the next save removes it,
// however many kills came before, and a save that completes leaves none.
TEST_F(AtomicSaveTest, TemporaryFilesOfKilledSavesAreRemovedByTheNextSave) {
    const auto killedSave = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            FaultyRegistry reg(file.string());
            reg.killMidWrite = true;
            if (reg.OpenKey(kKey, true).ok()) {
                (void)reg.WriteString("FileName", std::string(100000, 'x'));
                (void)reg.CloseKey();
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // True only when the child died from a signal, that is, from the kill in writeAll.
        return WIFSIGNALED(status);
    };
    for (int kill = 0; kill < 3; ++kill) {
        SCOPED_TRACE(kill);
        ASSERT_TRUE(killedSave()) << "the child was not killed mid-write";
        const std::vector<std::string> names = folderEntries(folder);
        ASSERT_EQ(names.size(), 2u) << "the leftovers of earlier kills stayed";
        // Each child is a new process and gives its temporary file the same name; two entries
        // after every kill mean earlier leftovers did not pile up.
        EXPECT_EQ(names[0], ".settings.reg.tmp-000000");
    }
    FileRegistry reg(file.string());
    ASSERT_TRUE(reg.OpenKey(kKey, true).ok());
    EXPECT_TRUE(reg.WriteInteger("col", 5).ok());
    ASSERT_TRUE(reg.CloseKey().ok());
    // A save that completes removes the last leftover too.
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"settings.reg"});
}

// The window's signal handlers remove the temporary files that are being
// written at that moment: the store's is one of them.
TEST_F(AtomicSaveTest, TheSaveUnderWayIsKnownToTheSignalCleanUp) {
    FileRegistry reg(file.string());
    ASSERT_TRUE(reg.OpenKey(kKey, true).ok());
    EXPECT_TRUE(reg.WriteInteger("col", 5).ok());
    // Opening for writing made the temporary file, so it exists before CloseKey.
    ASSERT_EQ(folderEntries(folder).size(), 2u);
    removeTemporaryFilesNow();
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"settings.reg"});
    // reg's key stays open; destroying reg without CloseKey drops its unsaved change.
    expectOriginalIntact();
}

// --- Location ---------------------------------------------------------------------

class EnvVar {
public:
    // Remembers the variable's current value, or that it was unset, so the destructor can restore
    // it.
    explicit EnvVar(const char *name) : m_name(name) {
        if (const char *value = std::getenv(name)) m_old = value;
    }
    ~EnvVar() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    void set(const char *value) {
        if (value)
            ::setenv(m_name, value, 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Not owned, so it must outlive the object, as the string literals passed here do.
    const char *m_name;
    std::optional<std::string> m_old;
};

TEST(DefaultStorePath, FollowsXdgConfigHomeElseHome) {
    EnvVar xdg("XDG_CONFIG_HOME");
    EnvVar home("HOME");
    // HOME is fixed so the fallback path is predictable.
    home.set("/home/tester");
    // XDG_CONFIG_HOME counts only when it is set, non-empty and absolute; otherwise the file goes
    // under HOME/.config.
    const struct {
        const char *xdg;
        const char *path;
    } cases[] = {
        {"/tmp/cfg", "/tmp/cfg/Kadrello/settings.reg"},
        {nullptr, "/home/tester/.config/Kadrello/settings.reg"},
        {"", "/home/tester/.config/Kadrello/settings.reg"},
        {"relative/cfg",
         "/home/tester/.config/Kadrello/settings.reg"},  // only absolute paths count
    };
    for (const auto &c : cases) {
        xdg.set(c.xdg);
        EXPECT_EQ(defaultStorePath(), c.path) << (c.xdg ? c.xdg : "(unset)");
    }
}

}  // namespace
}  // namespace kadrello
