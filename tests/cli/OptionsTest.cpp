// The setting options of kadrello-cli, made from the settings table: one long
// option per setting the tool reads, its stored name in lower case.

#include "cli/Options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "settings/Convert.h"
#include "tests/support/SettingValues.h"

using namespace kadrello;
using namespace kadrello::cli;

namespace {

// The options of today's tool, written out here apart from the table.
const std::set<std::string> kSettingOptions = {
    "--col",           "--row",         "--space",       "--width",      "--bgcolor",
    "--skipblank",     "--skipbegin",   "--skipend",     "--minheight",  "--jpegquality",
    "--aishow",        "--aicolor",     "--aibgcolor",   "--aifontname", "--aifontsize",
    "--aigeneralinfo", "--aivideoinfo", "--aiaudioinfo", "--tscolor",    "--tsshadowcolor",
    "--tsfontsize",    "--tsshadow",    "--tsposition",  "--ssbetween",  "--fastmode"};

std::string lowerOption(std::string_view name) {
    std::string option = "--";
    for (char c : name) option += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return option;
}

// The value as one would type it.
std::string typed(const SettingField &field, const JobSettings &s) {
    if (const auto m = std::get_if<std::int32_t JobSettings::*>(&field.member))
        return std::to_string(s.**m);
    if (const auto m = std::get_if<bool JobSettings::*>(&field.member)) return s.**m ? "1" : "0";
    if (const auto m = std::get_if<TColor JobSettings::*>(&field.member)) return ColorToHex(s.**m);
    return s.*std::get<std::string JobSettings::*>(field.member);
}

std::optional<int> parse(std::vector<std::string> args, CliOptions &options) {
    args.insert(args.begin(), "kadrello-cli");
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(CliOptionsTest, EverySettingTheToolReadsHasItsOption) {
    std::set<std::string> made;
    for (const SettingField &field : kSettingFields) {
        if (field.optionHelp == nullptr) continue;
        const std::string option = lowerOption(field.name);
        SCOPED_TRACE(option);
        made.insert(option);

        JobSettings wanted;
        test::setOtherValueInRange(field, 7, wanted);
        CliOptions options;
        ASSERT_EQ(parse({option, typed(field, wanted), "video.mp4"}, options), std::nullopt);
        ASSERT_EQ(options.overrides.size(), 1u);
        JobSettings got;
        for (const auto &apply : options.overrides) apply(got);
        EXPECT_EQ(got, wanted);
    }
    EXPECT_EQ(made, kSettingOptions);
}

TEST(CliOptionsTest, SettingsTheToolDoesNotReadHaveNoOption) {
    for (const SettingField &field : kSettingFields) {
        if (field.optionHelp != nullptr) continue;
        const std::string option = lowerOption(field.name);
        SCOPED_TRACE(option);
        CliOptions options;
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse({option, "1", "video.mp4"}, options), kExitUsage);
        testing::internal::GetCapturedStderr();
    }
}

// A value that the setting's control does not take is a usage error, as a
// bad colour or -j 0 is: never taken silently. Each end of the range is taken.
TEST(CliOptionsTest, ValuesOutsideTheSettingsRangeAreUsageErrors) {
    const auto refused = [](const std::string &option, const std::string &value) {
        CliOptions options;
        testing::internal::CaptureStderr();
        const std::optional<int> status = parse({option, value, "video.mp4"}, options);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, kExitUsage) << option << " '" << value << "'";
        EXPECT_NE(said.find(option), std::string::npos) << said;
        EXPECT_TRUE(options.overrides.empty());
    };
    refused("--tsposition", "9");
    refused("--aishow", "2");
    refused("--col", "");
    for (const SettingField &field : kSettingFields) {
        if (field.optionHelp == nullptr) continue;
        const std::string option = lowerOption(field.name);
        SCOPED_TRACE(option);
        const bool isSwitch = std::holds_alternative<bool JobSettings::*>(field.member);
        if (!isSwitch && !std::holds_alternative<std::int32_t JobSettings::*>(field.member))
            continue;
        const std::int32_t low = isSwitch ? 0 : field.minimum;
        const std::int32_t high = isSwitch ? 1 : field.maximum;
        for (const std::string &bad :
             {std::to_string(low - 1), std::to_string(high + 1), std::string(), std::string("x"),
              std::string("1.5"), std::string(" 1"), std::string("99999999999")})
            refused(option, bad);
        for (const std::int32_t good : {low, high}) {
            CliOptions options;
            EXPECT_EQ(parse({option, std::to_string(good), "video.mp4"}, options), std::nullopt);
            EXPECT_EQ(options.overrides.size(), 1u);
        }
    }
}

// --fast asks for fast sheets as --fastmode 1 does; without it the stored
// choice stays.
TEST(CliOptionsTest, FastTurnsTheFastModeOn) {
    CliOptions options;
    ASSERT_EQ(parse({"--fast", "video.mp4"}, options), std::nullopt);
    JobSettings got;
    for (const auto &apply : options.overrides) apply(got);
    EXPECT_TRUE(got.FastMode);
    CliOptions none;
    ASSERT_EQ(parse({"video.mp4"}, none), std::nullopt);
    JobSettings stored;
    stored.FastMode = true;
    for (const auto &apply : none.overrides) apply(stored);
    EXPECT_TRUE(stored.FastMode);
}

TEST(CliOptionsTest, SettingsNotGivenLeaveNoOverride) {
    CliOptions options;
    ASSERT_EQ(parse({"-j", "2", "video.mp4"}, options), std::nullopt);
    EXPECT_TRUE(options.overrides.empty());
}

}  // namespace
