// kadrello-cli reads the window's store on its own, without a panel.

#include "cli/StoreSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempDir.h"

using namespace kadrello;

namespace {

std::string storeWith(const test::TempDir &dir, const std::string &values) {
    return dir.touch("Kadrello/settings.reg", "[Software\\\\Kadrello]\n" + values);
}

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
    expected.TSColor = 0x0080FF;
    expected.FileName = "sheet";
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(warning, "");
}

TEST(StoreSettingsTest, AnUnreadableValueEndsTheLoadWithAWarning) {
    test::TempDir dir;
    // bgcolor is read after the numbers and before the texts.
    const std::string store = storeWith(dir,
                                        "\"col\"=dword:00000005\n\"bgcolor\"=\"zz0000\"\n"
                                        "\"FileName\"=\"sheet\"\n");
    JobSettings settings;
    std::string warning;
    cli::loadStoreSettings(store, settings, warning);

    JobSettings expected;
    expected.col = 5;
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(warning, "'$zz' is not a valid integer value");
}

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
