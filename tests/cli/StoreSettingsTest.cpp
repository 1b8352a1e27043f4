// kadrello-cli reads the window's store on its own, without a panel.

#include "cli/StoreSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TempDir.h"

using namespace kadrello;

namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes a store under Kadrello/settings.reg, starting with its section line and followed by the
// given value lines.
std::string storeWith(const test::TempDir &dir, const std::string &values) {
    return dir.touch("Kadrello/settings.reg", "[Software\\\\Kadrello]\n" + values);
}

// The expected settings differ from the defaults only in col, TSColor and FileName, so the
// AutoApply line changes nothing.
TEST(StoreSettingsTest, StoredValuesAreReadAndAutoApplyIsIgnored) {
    test::TempDir dir;
    const std::string store = storeWith(dir,
                                        "\"col\"=dword:00000005\n\"AutoApply\"=dword:00000001\n"
                                        "\"TSColor\"=\"ff8000\"\n\"FileName\"=\"sheet\"\n");
    JobSettings settings;
    settings.row = 42;  // replaced by the default: nothing of an earlier state survives
    std::string warning;
    cli::loadStoreSettings(store, settings, warning);

    JobSettings expected;
    expected.col = 5;
    // The text "ff8000" is read with its bytes reversed, giving 0x0080FF.
    expected.TSColor = 0x0080FF;
    expected.FileName = "sheet";
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(warning, "");
}

// An invalid hex text in bgcolor resets only that field. col before it and FileName after it are
// still read.
TEST(StoreSettingsTest, AnUnusableValueFallsBackAloneWithAWarning) {
    test::TempDir dir;
    // bgcolor is read after the numbers and before the texts.
    const std::string store = storeWith(dir,
                                        "\"col\"=dword:00000005\n\"bgcolor\"=\"zz0000\"\n"
                                        "\"FileName\"=\"sheet\"\n");
    const std::string before = readFile(store);
    JobSettings settings;
    std::string warning;
    cli::loadStoreSettings(store, settings, warning);

    JobSettings expected;
    expected.col = 5;
    expected.FileName = "sheet";
    EXPECT_EQ(settings, expected);
    // The warning names the key and its value, says the store is not changed, and does not claim
    // the rest fell back to defaults.
    EXPECT_NE(warning.find("'bgcolor' 값 \"zz0000\""), std::string::npos) << warning;
    EXPECT_NE(warning.find("고치지 않습니다"), std::string::npos) << warning;
    EXPECT_EQ(warning.find("나머지는 기본값"), std::string::npos) << warning;
    // Reading never rewrites the store: its bytes are the same as before.
    EXPECT_EQ(readFile(store), before);
}

// With no store file, the earlier width of 1 is replaced by the defaults and no warning is given.
TEST(StoreSettingsTest, AMissingStoreGivesTheDefaults) {
    test::TempDir dir;
    JobSettings settings;
    settings.width = 1;
    std::string warning;
    cli::loadStoreSettings(dir.path() + "/none/settings.reg", settings, warning);
    EXPECT_EQ(settings, JobSettings{});
    EXPECT_EQ(warning, "");
}

}  // namespace
