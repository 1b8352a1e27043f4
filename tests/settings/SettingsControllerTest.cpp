/*
 * Tests SettingsController against a store kept in a text file. Each Session builds a FileRegistry
 * over one file, a RecordingStore that logs calls and counts commits, a JobSettings record and a
 * FakePanel linked back to the controller, so the panel's setters reach the controller and save at
 * once. Loads are checked to read in kReadOrder without writing, and to fall back value by value
 * when a stored value cannot be used. Saves are checked to copy the panel into the settings first,
 * write in kWriteOrder and stop at the first failure. A store that could not be used is copied
 * aside under a settings.reg.bad- name by the first later save.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "jobs/ResultText.h"
#include "settings/Convert.h"
#include "settings/SettingsController.h"

namespace kadrello {
namespace {

using test::FakePanel;
using test::kReadOrder;
using test::kWriteOrder;
using test::readFile;
using test::RecordingStore;
using test::TempFolder;
using test::writeFile;

// One run of the program: the window's settings, panel and store over a file.
struct Session {
    // Members are built in declaration order, so the registry exists before the store is built
    // from it, and settings, panel and store exist before the controller takes them. The panel's
    // back pointer is set only once the controller exists; the tests' panel setters rely on it to
    // reach the controller and save.
    explicit Session(const std::filesystem::path &file)
        : registry(file.string()),
          store(registry),
          controller(settings, panel, store, file.string()) {
        panel.controller = &controller;
    }

    // The load, and the warning the window shows for it ("" for none).
    std::string load() {
        // The warning is built from the load result and the store path, so a test can look for the
        // file name and the failing value in one string.
        return settingsReadWarning(controller.LoadSettings(), controller.storePath(), true);
    }
    // A save, and the words the window shows for its failure ("" for none).
    std::string save() { return storeResultText(controller.SaveSettings()); }

    // Declared first because the store below is constructed from it.
    FileRegistry registry;
    RecordingStore store;
    JobSettings settings;
    FakePanel panel;
    // Declared last because it is constructed from settings, panel and store, which must already
    // exist.
    SettingsController controller;
};

// Lines of the store file without comments, blank lines and the key line.
std::vector<std::string> valueLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != ';' && line[0] != '[') lines.push_back(line);
    return lines;
}

// Matches the quoted name followed by '=' at the start of a line, so a name that is a prefix of
// another cannot match it. A missing value gives "(absent)", which no expected line equals, so a
// failed check prints that word.
std::string storedLine(const std::filesystem::path &file, const std::string &name) {
    for (const std::string &line : valueLines(readFile(file)))
        if (line.rfind("\"" + name + "\"=", 0) == 0) return line;
    return "(absent)";
}

// Copies one field, named by its stored value name, between two records.
#define KADRELLO_FIELD(n)                                                   \
    {                                                                       \
#n, [](const JobSettings &from, JobSettings &to) { to.n = from.n; } \
    }
// Maps each stored value name to a copier, so a test can copy a chosen set of fields by name; at()
// throws on an unlisted name, which fails the test instead of silently skipping a field. The macro
// makes the key from the member itself with #n, so they cannot drift apart. The AutoApply entry
// copies nothing; the tests read AutoApply from the panel.
const std::map<std::string, std::function<void(const JobSettings &, JobSettings &)>> kCopyField = {
    KADRELLO_FIELD(col),
    KADRELLO_FIELD(row),
    KADRELLO_FIELD(space),
    KADRELLO_FIELD(width),
    KADRELLO_FIELD(bgcolor),
    KADRELLO_FIELD(SkipBlank),
    KADRELLO_FIELD(SkipBegin),
    KADRELLO_FIELD(SkipEnd),
    KADRELLO_FIELD(MinHeight),
    KADRELLO_FIELD(JpegQuality),
    KADRELLO_FIELD(AIShow),
    KADRELLO_FIELD(AIColor),
    KADRELLO_FIELD(AIbgcolor),
    KADRELLO_FIELD(AIfontname),
    KADRELLO_FIELD(AIfontsize),
    KADRELLO_FIELD(AIGeneralInfo),
    KADRELLO_FIELD(AIvideoInfo),
    KADRELLO_FIELD(AIAudioInfo),
    KADRELLO_FIELD(TSColor),
    KADRELLO_FIELD(TSShadowColor),
    KADRELLO_FIELD(TSfontname),
    KADRELLO_FIELD(TSfontsize),
    KADRELLO_FIELD(TSshadow),
    KADRELLO_FIELD(TSPosition),
    KADRELLO_FIELD(SSBetween),
    KADRELLO_FIELD(SavePath),
    KADRELLO_FIELD(SaveSamePath),
    KADRELLO_FIELD(FileName),
    KADRELLO_FIELD(SaveSameFile),
    KADRELLO_FIELD(FastMode),
    {"AutoApply", [](const JobSettings &, JobSettings &) {}},
};
#undef KADRELLO_FIELD

// Every field away from its default.
JobSettings storedSettings() {
    // Non-ASCII font and path text and a FileName with embedded quotes make a round trip test text
    // encoding and quoting. Each boolean is the opposite of its default (AIShow and TSshadow
    // false, SaveSamePath, SaveSameFile and FastMode true).
    JobSettings s;
    s.col = 5;
    s.row = 7;
    s.space = 4;
    s.width = 1000;
    // Colours keep red in the low byte: 0x0080FF is stored as the text "FF8000".
    s.bgcolor = 0x0080FF;
    s.SkipBlank = 60;
    s.SkipBegin = 11;
    s.SkipEnd = 12;
    s.MinHeight = 40;
    s.JpegQuality = 75;
    s.AIShow = false;
    s.AIColor = 0x112233;
    s.AIbgcolor = 0x445566;
    s.AIfontname = "Tahoma";
    s.AIfontsize = 12;
    s.AIGeneralInfo = 1;
    s.AIvideoInfo = 0;
    s.AIAudioInfo = 1;
    s.TSColor = 0x778899;
    s.TSShadowColor = 0x101010;
    s.TSfontname = "돋움체";
    s.TSfontsize = 14;
    s.TSshadow = false;
    s.FastMode = true;
    s.TSPosition = 2;
    s.SSBetween = 30;
    s.SavePath = "/home/사용자/sheets";
    s.SaveSamePath = true;
    s.FileName = "shot \"1\"";
    s.SaveSameFile = true;
    return s;
}

// Each test gets a fresh temporary folder. The Kadrello subfolder and the settings file are not
// created here, so a test starts with no store unless it writes one.
class SettingsControllerTest : public ::testing::Test {
protected:
    TempFolder tmp;
    std::filesystem::path folder = tmp.path() / "Kadrello";
    std::filesystem::path file = folder / "settings.reg";

    // Stores `s` (and AutoApply) the way the program does: the dialog's fields
    // directly, the panel's through its controls.
    void storeSettings(const JobSettings &s, bool autoApply) {
        // A save copies the panel's controls into the settings before writing, so the panel fields
        // below must hold the same values, or the save would overwrite them with the panel's own.
        Session run(file);
        run.settings = s;
        run.panel.col = s.col;
        run.panel.row = s.row;
        run.panel.space = s.space;
        run.panel.width = s.width;
        run.panel.bgcolor = s.bgcolor;
        run.panel.isSaveSame = s.SaveSamePath;
        run.panel.savePath = s.SavePath;
        run.panel.ssUserFileName = s.SaveSameFile;
        run.panel.fileName = s.FileName;
        run.panel.autoApply = autoApply;
        EXPECT_EQ(run.save(), "");
    }

    // Replaces the line of value `name` in the store file.
    void replaceLine(const std::string &name, const std::string &newLine) {
        std::string text = readFile(file);
        const std::string start = "\"" + name + "\"=";
        // Searching for a newline plus the quoted name matches only at the start of a line. The
        // key line always comes first, so a value line is never at offset 0.
        const std::size_t at = text.find("\n" + start);
        // An ASSERT in a helper returns only from the helper; the calling test goes on with the
        // file unchanged.
        ASSERT_NE(at, std::string::npos) << name;
        const std::size_t end = text.find('\n', at + 1);
        // Replaces from just after that newline up to, but not including, the next one, so the
        // line breaks stay in place.
        text.replace(at + 1, end - at - 1, newLine);
        writeFile(file, text);
    }

    // Writes a store holding the key line and just the given value lines. With an empty list the
    // key holds no values at all, which the AutoApply cases use as "absent".
    void storeKeyWith(const std::vector<std::string> &lines) {
        std::string text = "[Software\\\\Kadrello]\n";
        for (const std::string &line : lines) text += line + "\n";
        writeFile(file, text);
    }
};

// With no store file, a load keeps every default and shows them on the panel. It must not open a
// key for writing or create the folder.
TEST_F(SettingsControllerTest, EmptyStoreGivesDefaultsAndWritesNothing) {
    Session run(file);
    // Seeding the panel first means the values checked below must have been put there by the load.
    run.panel.setSentinels();
    run.controller.LoadSettings();

    EXPECT_EQ(run.settings, JobSettings{});
    const FakePanel &p = run.panel;
    EXPECT_EQ(p.col, 2);
    EXPECT_EQ(p.row, 3);
    EXPECT_EQ(p.width, 700);
    EXPECT_EQ(p.space, 2);
    EXPECT_EQ(p.bgcolor, clWhite);
    EXPECT_FALSE(p.isSaveSame);
    EXPECT_FALSE(p.ssUserFileName);
    EXPECT_EQ(p.savePath, "");
    EXPECT_EQ(p.fileName, "snapshot");
    EXPECT_TRUE(p.savePathVisible);
    EXPECT_TRUE(p.fileNameVisible);
    // Both save boxes start clear, so the panel keeps its full height of 160.
    EXPECT_EQ(p.height, 160);
    EXPECT_FALSE(p.autoApply);
    // The loading flag must be cleared again once the load ends.
    EXPECT_FALSE(run.controller.SettingsLoading());

    EXPECT_TRUE(run.store.callsOf("Write").empty());
    EXPECT_TRUE(run.store.callsOf("OpenKey").empty());
    EXPECT_FALSE(std::filesystem::exists(folder)) << "a load must not create the store";
}

// The first save writes all 31 values in kWriteOrder, in one commit: integers first, then
// booleans, colours and text, with FastMode last.
TEST_F(SettingsControllerTest, FirstSaveStoresEveryDefaultInOrder) {
    Session run(file);
    run.controller.LoadSettings();
    EXPECT_EQ(run.save(), "");

    EXPECT_EQ(run.store.callsOf("Write"), kWriteOrder);
    EXPECT_EQ(run.store.commits, 1);
    // Defaults as stored: width 0x2bc is 700, SkipBlank 0x50 is 80, MinHeight 0x1e is 30,
    // JpegQuality 0x5a is 90. Colours are six upper-case hex digits in quotes.
    EXPECT_EQ(valueLines(readFile(file)),
              (std::vector<std::string>{
                  "\"col\"=dword:00000002",           "\"row\"=dword:00000003",
                  "\"space\"=dword:00000002",         "\"width\"=dword:000002bc",
                  "\"SkipBlank\"=dword:00000050",     "\"SkipBegin\"=dword:00000000",
                  "\"SkipEnd\"=dword:00000000",       "\"MinHeight\"=dword:0000001e",
                  "\"JpegQuality\"=dword:0000005a",   "\"AIfontsize\"=dword:00000009",
                  "\"AIGeneralInfo\"=dword:00000002", "\"AIvideoInfo\"=dword:00000002",
                  "\"AIAudioInfo\"=dword:00000002",   "\"TSfontsize\"=dword:00000009",
                  "\"TSPosition\"=dword:00000004",    "\"SSBetween\"=dword:00000000",
                  "\"AIShow\"=dword:00000001",        "\"TSshadow\"=dword:00000001",
                  "\"SaveSamePath\"=dword:00000000",  "\"SaveSameFile\"=dword:00000000",
                  "\"AutoApply\"=dword:00000000",     "\"bgcolor\"=\"FFFFFF\"",
                  "\"AIColor\"=\"000000\"",           "\"AIbgcolor\"=\"FFFFFF\"",
                  "\"TSColor\"=\"FFFFFF\"",           "\"TSShadowColor\"=\"808080\"",
                  "\"FileName\"=\"snapshot\"",        "\"AIfontname\"=\"굴림체\"",
                  "\"TSfontname\"=\"굴림체\"",        "\"SavePath\"=\"\"",
                  "\"FastMode\"=dword:00000000",
              }));
}

// After storing non-default values, a load must read in kReadOrder between a read-only open and
// CloseKey, commit nothing, and leave the file identical byte for byte.
TEST_F(SettingsControllerTest, LoadReadsInOrderAndSavesNothing) {
    storeSettings(storedSettings(), true);
    const std::string before = readFile(file);

    Session run(file);
    run.controller.LoadSettings();
    EXPECT_EQ(run.store.callsOf("Read"), kReadOrder);
    ASSERT_GE(run.store.calls.size(), 2u);
    // KeyExists comes before any open, and the key is then opened read-only.
    EXPECT_EQ(run.store.calls[0], "KeyExists Software\\\\Kadrello");
    EXPECT_EQ(run.store.calls[1], "OpenKeyReadOnly Software\\\\Kadrello");
    EXPECT_EQ(run.store.calls.back(), "CloseKey");
    EXPECT_EQ(run.store.commits, 0);
    EXPECT_EQ(readFile(file), before);
}

// Panel changes and dialog fields saved by one Session must load unchanged in a fresh Session.
TEST_F(SettingsControllerTest, StoredValuesComeBackInTheNextRun) {
    JobSettings saved;
    {
        Session run(file);
        run.controller.LoadSettings();
        // The user changes the panel...
        run.panel.setSdeSavePath("/home/사용자/sheets");
        run.panel.setEdtfilename("sheet");
        run.panel.setCrbIsSaveSame(true);
        run.panel.setCrbSSUserFileName(true);
        run.panel.setSeColValue(4);
        // Row 0 is kept as set, unlike col, whose range starts at 1.
        run.panel.setSeRowValue(0);
        run.panel.setSeWidthValue(1920);
        run.panel.setSeSpaceValue(10);
        run.panel.setCbBackGroundColor(0x0080FF);
        run.panel.setCrbAuto(true);
        EXPECT_EQ(run.store.commits, 10) << "every change saves at once";
        // ...and the dialog the other fields.
        const JobSettings dialog = storedSettings();
        for (const char *name :
             {"SkipBlank",     "SkipBegin",   "SkipEnd",     "MinHeight",  "JpegQuality",
              "AIShow",        "AIColor",     "AIbgcolor",   "AIfontname", "AIfontsize",
              "AIGeneralInfo", "AIvideoInfo", "AIAudioInfo", "TSColor",    "TSShadowColor",
              "TSfontname",    "TSfontsize",  "TSshadow",    "TSPosition", "SSBetween",
              "FastMode"})
            kCopyField.at(name)(dialog, run.settings);
        // This save copies the panel into run.settings again before writing, so `saved` holds both
        // the panel's and the dialog's values.
        EXPECT_EQ(run.save(), "");
        saved = run.settings;
    }
    EXPECT_EQ(saved.SavePath, "/home/사용자/sheets");
    EXPECT_EQ(saved.FileName, "sheet");
    EXPECT_TRUE(saved.SaveSamePath);
    EXPECT_TRUE(saved.SaveSameFile);
    EXPECT_EQ(saved.row, 0);
    EXPECT_TRUE(saved.FastMode) << "the fast sheets ticked in the dialog";

    Session next(file);
    next.panel.setSentinels();
    next.controller.LoadSettings();
    EXPECT_EQ(next.settings, saved);
    EXPECT_EQ(next.panel.col, 4);
    EXPECT_EQ(next.panel.row, 0);
    EXPECT_EQ(next.panel.width, 1920);
    EXPECT_EQ(next.panel.space, 10);
    EXPECT_EQ(next.panel.bgcolor, 0x0080FFu);
    EXPECT_TRUE(next.panel.isSaveSame);
    EXPECT_TRUE(next.panel.ssUserFileName);
    EXPECT_EQ(next.panel.savePath, "/home/사용자/sheets");
    EXPECT_EQ(next.panel.fileName, "sheet");
    EXPECT_TRUE(next.panel.autoApply);
    EXPECT_FALSE(next.panel.savePathVisible);
    EXPECT_FALSE(next.panel.fileNameVisible);
    // With both save boxes ticked, the panel shrinks to 135 and hides both the path and the name
    // controls.
    EXPECT_EQ(next.panel.height, 135);
    EXPECT_EQ(next.store.commits, 0);
}

// Each case stores one hand-written value and loads it, then checks what the settings and the
// panel got. It also checks that the load left the file alone and which form a save writes back.
TEST_F(SettingsControllerTest, StoredFormsLoadAsStoredAndSaveBackNormalised) {
    const struct {
        const char *what;
        std::vector<std::string> lines;
        std::function<void(const JobSettings &, const FakePanel &)> check;
        const char *name;
        const char *resaved;
    } cases[] = {
        {"boolean 5",
         {"\"SaveSamePath\"=dword:00000005"},
         [](const JobSettings &s, const FakePanel &p) {
             // Any non-zero dword reads as true; 5 is written back as 1.
             EXPECT_TRUE(s.SaveSamePath);
             EXPECT_TRUE(p.isSaveSame);
             EXPECT_FALSE(p.savePathVisible);
         },
         "SaveSamePath",
         "\"SaveSamePath\"=dword:00000001"},
        {"boolean -1",
         {"\"TSshadow\"=dword:ffffffff"},
         [](const JobSettings &s, const FakePanel &) { EXPECT_TRUE(s.TSshadow); },
         "TSshadow",
         "\"TSshadow\"=dword:00000001"},
        {"lower-case colour",
         {"\"bgcolor\"=\"ff8000\""},
         [](const JobSettings &s, const FakePanel &p) {
             // "ff8000" is red FF, green 80, blue 00. With red in the low byte that is 0x0080FF,
             // and a save writes it back upper-case.
             EXPECT_EQ(s.bgcolor, 0x0080FFu);
             EXPECT_EQ(p.bgcolor, 0x0080FFu);
         },
         "bgcolor",
         "\"bgcolor\"=\"FF8000\""},
        {"colour with extra characters",
         {"\"TSColor\"=\"00ff00 trailing\""},
         [](const JobSettings &s, const FakePanel &) { EXPECT_EQ(s.TSColor, 0x00FF00u); },
         "TSColor",
         "\"TSColor\"=\"00FF00\""},
        {"width below its range",
         {"\"width\"=dword:00000064"},
         [](const JobSettings &s, const FakePanel &p) {
             // 0x64 is 100, below the width range, so the load clamps it to 400, which is written
             // back as 0x190.
             EXPECT_EQ(s.width, 400);
             EXPECT_EQ(p.width, 400);
         },
         "width",
         "\"width\"=dword:00000190"},
        {"col above its range",
         {"\"col\"=dword:00000032"},
         [](const JobSettings &s, const FakePanel &p) {
             // 0x32 is 50, so col is clamped to 10, which is written back as 0xa.
             EXPECT_EQ(s.col, 10);
             EXPECT_EQ(p.col, 10);
         },
         "col",
         "\"col\"=dword:0000000a"},
        {"negative space",
         {"\"space\"=dword:ffffffff"},
         [](const JobSettings &s, const FakePanel &p) {
             // ffffffff reads as -1, which is clamped to 0 for space.
             EXPECT_EQ(s.space, 0);
             EXPECT_EQ(p.space, 0);
         },
         "space",
         "\"space\"=dword:00000000"},
        {"dialog value out of range",
         {"\"JpegQuality\"=dword:000003e7"},
         [](const JobSettings &s, const FakePanel &) { EXPECT_EQ(s.JpegQuality, 100); },
         "JpegQuality",
         "\"JpegQuality\"=dword:00000064"},
        {"only one value stored",
         {"\"FileName\"=\"x\""},
         [](const JobSettings &s, const FakePanel &p) {
             // With only FileName stored, every other field keeps its default. The save then
             // writes the missing SkipBlank at its default of 80, 0x50.
             JobSettings expected;
             expected.FileName = "x";
             EXPECT_EQ(s, expected);
             EXPECT_EQ(p.fileName, "x");
         },
         "SkipBlank",
         "\"SkipBlank\"=dword:00000050"},
    };
    // Each case rewrites the file before its Session, so no case sees another case's values.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        storeKeyWith(c.lines);
        const std::string before = readFile(file);
        Session run(file);
        run.controller.LoadSettings();
        c.check(run.settings, run.panel);
        EXPECT_EQ(readFile(file), before) << "the load changed the store";
        EXPECT_EQ(run.save(), "");
        EXPECT_EQ(storedLine(file, c.name), c.resaved);
    }
}

// Each case stores the full non-default record and spoils one value. Only that value may fall
// back, and the warning must name it, its stored value and the backup file. The first save then
// copies the untouched file aside once, and later saves make no further copy.
TEST_F(SettingsControllerTest, AValueThatCannotBeUsedFallsBackAloneAndIsKeptAsideBySaving) {
    const JobSettings stored = storedSettings();
    const struct {
        const char *name;
        std::string line;
        const char *shown;  // in the warning
        // Applies the expected fallback to a copy of the stored record.
        std::function<void(JobSettings &)> used;
    } cases[] = {
        {"col", "\"col\"=\"abc\"", "'col' 값 \"abc\": 숫자가 아니어서 기본값 2",
         [](JobSettings &s) { s.col = 2; }},
        {"col", "\"col\"=dword:00000000", "'col' 값 0: 범위(1~10) 밖이어서 1",
         [](JobSettings &s) { s.col = 1; }},
        {"col", "\"col\"=dword:ffffffff", "'col' 값 -1: 범위(1~10) 밖이어서 1",
         [](JobSettings &s) { s.col = 1; }},
        {"row", "\"row\"=\"abcdef\"", "'row' 값 \"abcdef\"", [](JobSettings &s) { s.row = 3; }},
        {"SSBetween", "\"SSBetween\"=\"30\"", "'SSBetween' 값 \"30\"",
         [](JobSettings &s) { s.SSBetween = 0; }},
        {"AIShow", "\"AIShow\"=\"1\"", "'AIShow' 값 \"1\"", [](JobSettings &s) { s.AIShow = true; }},
        {"AutoApply", "\"AutoApply\"=\"yes\"", "'AutoApply' 값 \"yes\": 숫자가 아니어서 쓰지 않습니다",
         [](JobSettings &) {}},
        {"bgcolor", "\"bgcolor\"=\"zz0000\"",
         "'bgcolor' 값 \"zz0000\": 색상(RRGGBB)이 아니어서 기본값 FFFFFF",
         [](JobSettings &s) { s.bgcolor = clWhite; }},
        {"bgcolor", "\"bgcolor\"=dword:00ffffff", "'bgcolor' 값 16777215: 글이 아니어서",
         [](JobSettings &s) { s.bgcolor = clWhite; }},
        {"TSShadowColor", "\"TSShadowColor\"=\"12\"", "'TSShadowColor' 값 \"12\"",
         [](JobSettings &s) { s.TSShadowColor = clGray; }},
        {"FileName", "\"FileName\"=dword:00000001", "'FileName' 값 1: 글이 아니어서 기본값 \"snapshot\"",
         [](JobSettings &s) { s.FileName = "snapshot"; }},
    };
    // A number outside its range falls to the nearest end: col 0 and col -1 both give 1. A value
    // of the wrong kind gets the default: col "abc" gives 2, and bgcolor stored as a dword gives
    // FFFFFF.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Rewriting the whole store in each case undoes the value that the previous case spoiled.
        storeSettings(stored, true);
        replaceLine(c.name, c.line);
        const std::string before = readFile(file);

        Session run(file);
        // Cleared before the load so the check below shows whether the stored AutoApply was
        // applied. It is applied in every case except the one that spoils AutoApply itself.
        run.panel.autoApply = false;
        const std::string warning = run.load();
        EXPECT_NE(warning.find(c.shown), std::string::npos) << warning;
        EXPECT_NE(warning.find("다른 값은 모두 저장된 대로"), std::string::npos) << warning;
        EXPECT_NE(warning.find(".bad-"), std::string::npos) << warning;

        // Only the failing value is replaced; the panel shows the result.
        JobSettings expected = stored;
        c.used(expected);
        EXPECT_EQ(run.settings, expected);
        EXPECT_EQ(run.panel.autoApply, std::string(c.name) != "AutoApply");
        EXPECT_EQ(run.panel.col, expected.col);
        EXPECT_EQ(run.panel.bgcolor, expected.bgcolor);
        EXPECT_EQ(run.panel.fileName, expected.FileName);
        // storedSettings ticks both save boxes, so the height is 135 whichever value failed.
        EXPECT_EQ(run.panel.height, 135);
        EXPECT_FALSE(run.controller.SettingsLoading());
        EXPECT_EQ(run.store.commits, 0);
        EXPECT_EQ(readFile(file), before) << "the load changed the store";

        // The first save keeps the file as it was, then writes the repaired values.
        run.panel.setEdtfilename("after");
        EXPECT_EQ(run.store.commits, 1);
        std::vector<std::string> kept;
        for (const std::string &name : test::folderEntries(folder))
            if (name.rfind("settings.reg.bad-", 0) == 0) kept.push_back(readFile(folder / name));
        EXPECT_EQ(kept, std::vector<std::string>{before});
        Session next(file);
        // The repaired file now loads with no warning.
        EXPECT_EQ(next.load(), "");
        expected.FileName = "after";
        EXPECT_EQ(next.settings, expected);

        // A later save needs no copy.
        next.panel.setEdtfilename("again");
        std::size_t copies = 0;
        for (const std::string &name : test::folderEntries(folder))
            copies += name.rfind("settings.reg.bad-", 0) == 0;
        EXPECT_EQ(copies, 1u);
        // Removing every file but the store keeps the next case's copy count at one.
        for (const std::string &name : test::folderEntries(folder))
            if (name != "settings.reg") std::filesystem::remove(folder / name);
    }
}

// A load ticks or clears the panel's AutoApply box from the store without saving. An absent value
// leaves the box as it was, and dword 7 counts as true.
TEST_F(SettingsControllerTest, AutoApplyTicksThePanelWithoutSaving) {
    const struct {
        std::vector<std::string> lines;
        bool before;
        bool after;
    } cases[] = {
        {{}, false, false},  // absent: unchanged
        {{}, true, true},
        {{"\"AutoApply\"=dword:00000000"}, true, false},
        {{"\"AutoApply\"=dword:00000007"}, false, true},
        {{"\"AutoApply\"=dword:00000001"}, true, true},  // the click comes even when unchanged
    };
    for (const auto &c : cases) {
        storeKeyWith(c.lines);
        Session run(file);
        run.panel.autoApply = c.before;
        run.controller.LoadSettings();
        EXPECT_EQ(run.panel.autoApply, c.after);
        EXPECT_EQ(run.store.commits, 0);
    }

    // A user's click on crbAuto saves it.
    Session run(file);
    run.controller.LoadSettings();
    // The box is already ticked by the load, yet the click still saves once.
    run.panel.setCrbAuto(true);
    EXPECT_EQ(run.store.commits, 1);
    EXPECT_EQ(storedLine(file, "AutoApply"), "\"AutoApply\"=dword:00000001");
}

// For each value in turn, the fake store fails that one write. The save must report that value,
// must already have copied the panel, and must stop at that write.
TEST_F(SettingsControllerTest, FailedWriteStopsTheSaveThere) {
    for (const std::string &failing : kWriteOrder) {
        SCOPED_TRACE(failing);
        // The store holds defaults beforehand, so any value not yet written reads back as its
        // default.
        storeSettings(JobSettings{}, false);

        Session run(file);
        run.controller.LoadSettings();
        ASSERT_EQ(run.panel.height, 160);
        // The panel holds new values (as if set by the user).
        run.panel.col = 4;
        run.panel.isSaveSame = true;
        run.panel.ssUserFileName = true;
        run.panel.fileName = "new";
        run.panel.autoApply = true;
        run.store.failWriteOf = failing;
        EXPECT_EQ(run.save(), "Failed to set data for '" + failing + "'");

        // The panel was copied before the store was touched: the settings hold
        // its values.
        EXPECT_EQ(run.settings.col, 4);
        EXPECT_TRUE(run.settings.SaveSamePath);
        EXPECT_EQ(run.settings.FileName, "new");
        // Nothing after the failing value was written; the height is not adjusted.
        const auto end = std::find(kWriteOrder.begin(), kWriteOrder.end(), failing) + 1;
        EXPECT_EQ(run.store.callsOf("Write"), std::vector<std::string>(kWriteOrder.begin(), end));
        // Both boxes are ticked now, but the height stays 160 because a failed save skips that
        // step.
        EXPECT_EQ(run.panel.height, 160);
        // What was written before the failure is stored, the rest keeps its old value.
        const auto written = [&](const char *name) {
            // end - 1 is the failing name itself, so it counts as not written. For example, if
            // SaveSamePath fails, col is stored as 4, while SaveSamePath, AutoApply and FileName
            // keep 0, 0 and "snapshot".
            return std::find(kWriteOrder.begin(), end - 1, name) != end - 1;
        };
        EXPECT_EQ(storedLine(file, "col"),
                  written("col") ? "\"col\"=dword:00000004" : "\"col\"=dword:00000002");
        EXPECT_EQ(storedLine(file, "SaveSamePath"), written("SaveSamePath")
                                                        ? "\"SaveSamePath\"=dword:00000001"
                                                        : "\"SaveSamePath\"=dword:00000000");
        EXPECT_EQ(storedLine(file, "AutoApply"), written("AutoApply")
                                                     ? "\"AutoApply\"=dword:00000001"
                                                     : "\"AutoApply\"=dword:00000000");
        EXPECT_EQ(storedLine(file, "FileName"),
                  written("FileName") ? "\"FileName\"=\"new\"" : "\"FileName\"=\"snapshot\"");
    }
}

// A plain file where the store's folder should be makes creating the key fail. The save reports
// the key, has still copied the panel, writes nothing and leaves the height alone.
TEST_F(SettingsControllerTest, KeyThatCannotBeCreatedStopsTheSave) {
    writeFile(folder, "a file where the folder should be");
    Session run(file);
    run.controller.LoadSettings();
    run.panel.fileName = "new";
    run.panel.isSaveSame = true;
    run.panel.ssUserFileName = true;
    EXPECT_EQ(run.save(), "Failed to create key Software\\\\Kadrello");
    EXPECT_EQ(run.settings.FileName, "new");
    EXPECT_TRUE(run.store.callsOf("Write").empty());
    EXPECT_EQ(run.panel.height, 160);
}

TEST_F(SettingsControllerTest, SpinValuesAreRoundedHalfUp) {
    const struct {
        double value;
        std::int32_t stored;
    } cases[] = {{2.0, 2}, {2.4, 2}, {2.5, 3}, {9.5, 10}, {0.49, 0}};
    for (const auto &c : cases) {
        Session run(file);
        run.panel.col = c.value;
        run.panel.row = c.value;
        run.panel.space = c.value;
        run.panel.width = c.value + 500;
        EXPECT_EQ(run.save(), "");
        EXPECT_EQ(run.settings.col, c.stored) << c.value;
        EXPECT_EQ(run.settings.row, c.stored) << c.value;
        EXPECT_EQ(run.settings.space, c.stored) << c.value;
        EXPECT_EQ(run.settings.width, c.stored + 500) << c.value;
    }
}

// Each change to the name box commits its own save, and savedFileNames records the name at each
// save.
TEST_F(SettingsControllerTest, TypingANameSavesOnEveryKeystroke) {
    Session run(file);
    run.controller.LoadSettings();
    for (const char *text : {"a", "ab", "abc"}) run.panel.setEdtfilename(text);
    EXPECT_EQ(run.store.commits, 3);
    EXPECT_EQ(run.store.savedFileNames, (std::vector<std::string>{"a", "ab", "abc"}));
    EXPECT_EQ(storedLine(file, "FileName"), "\"FileName\"=\"abc\"");
}

// The height is 135 only while both boxes are ticked and 160 otherwise. Each box hides its own
// control.
TEST_F(SettingsControllerTest, SaveCheckBoxesSetVisibilityAndPanelHeight) {
    const struct {
        bool isSaveSame;
        bool ssUserFileName;
        int height;
    } cases[] = {
        {false, false, 160},
        {true, false, 160},
        {false, true, 160},
        {true, true, 135},
    };
    for (const auto &c : cases) {
        Session run(file);
        run.controller.LoadSettings();
        run.panel.setCrbIsSaveSame(c.isSaveSame);
        run.panel.setCrbSSUserFileName(c.ssUserFileName);
        EXPECT_EQ(run.panel.savePathVisible, !c.isSaveSame);
        EXPECT_EQ(run.panel.fileNameVisible, !c.ssUserFileName);
        EXPECT_EQ(run.panel.height, c.height);
        EXPECT_EQ(run.store.commits, 2) << "a click saves even when the state is unchanged";
        // Removing the file makes each case start from defaults.
        std::filesystem::remove(file);
    }

    // Clearing either box of a ticked pair restores the full height.
    Session run(file);
    run.controller.LoadSettings();
    const struct {
        std::function<void()> click;
        int height;
        bool savePathVisible;
        bool fileNameVisible;
    } steps[] = {
        {[&] { run.panel.setCrbIsSaveSame(true); }, 160, false, true},
        {[&] { run.panel.setCrbSSUserFileName(true); }, 135, false, false},
        {[&] { run.panel.setCrbIsSaveSame(false); }, 160, true, false},
        {[&] { run.panel.setCrbIsSaveSame(true); }, 135, false, false},
        {[&] { run.panel.setCrbSSUserFileName(false); }, 160, false, true},
    };
    for (const auto &step : steps) {
        step.click();
        EXPECT_EQ(run.panel.height, step.height);
        EXPECT_EQ(run.panel.savePathVisible, step.savePathVisible);
        EXPECT_EQ(run.panel.fileNameVisible, step.fileNameVisible);
    }
}

// Deleting the store's folder after a load loses nothing. The next save rebuilds the file with
// every value in kWriteOrder, from the settings held in memory, so the dialog fields survive.
TEST_F(SettingsControllerTest, DeletedStoreIsWrittenAgainCompletelyByTheNextSave) {
    storeSettings(storedSettings(), true);
    Session run(file);
    run.controller.LoadSettings();
    std::filesystem::remove_all(folder);

    run.panel.setSeColValue(6);
    ASSERT_TRUE(std::filesystem::exists(file));
    std::vector<std::string> names;
    for (const std::string &line : valueLines(readFile(file)))
        names.push_back(line.substr(1, line.find('"', 1) - 1));
    EXPECT_EQ(names, kWriteOrder);

    Session next(file);
    next.controller.LoadSettings();
    JobSettings expected = storedSettings();
    expected.col = 6;
    EXPECT_EQ(next.settings, expected);
    EXPECT_TRUE(next.panel.autoApply);
}

TEST_F(SettingsControllerTest, UnreadableStoreGivesDefaultsAndIsKeptAsideBySaving) {
    const std::string bad =
        "[Software\\\\Kadrello]\n\"col\"=dword:00000004\n\"FileName\"=\"my work\n";
    writeFile(file, bad);
    Session run(file);
    run.panel.setSentinels();
    const std::string warning = run.load();
    EXPECT_NE(warning.find(file.string()), std::string::npos) << warning;
    EXPECT_NE(warning.find("3번째 줄"), std::string::npos) << warning;
    EXPECT_NE(warning.find("모든 설정에 기본값"), std::string::npos) << warning;
    EXPECT_EQ(run.settings, JobSettings{});
    EXPECT_EQ(run.panel.col, 2) << "the panel shows the defaults in use";
    EXPECT_EQ(run.panel.height, 160);
    EXPECT_EQ(readFile(file), bad);

    // This save keeps the unreadable text in the settings.reg.bad- copy before writing the new
    // store.
    run.panel.setEdtfilename("fresh");
    std::string kept;
    for (const std::string &name : test::folderEntries(folder))
        if (name.rfind("settings.reg.bad-", 0) == 0) kept = readFile(folder / name);
    EXPECT_EQ(kept, bad);

    Session next(file);
    next.controller.LoadSettings();
    EXPECT_EQ(next.settings.FileName, "fresh");
}

}  // namespace
}  // namespace kadrello
