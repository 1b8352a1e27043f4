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
    "--col",         "--row",       "--space",         "--width",         "--bgcolor",
    "--skipblank",   "--skipbegin", "--skipend",       "--minheight",     "--jpegquality",
    "--aishow",      "--aicolor",   "--aibgcolor",     "--aigeneralinfo", "--aivideoinfo",
    "--aiaudioinfo", "--tscolor",   "--tsshadowcolor", "--tsfontsize",    "--tsshadow",
    "--tsposition",  "--ssbetween"};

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
        test::setOtherValue(field, 7, wanted);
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

TEST(CliOptionsTest, SettingsNotGivenLeaveNoOverride) {
    CliOptions options;
    ASSERT_EQ(parse({"-j", "2", "video.mp4"}, options), std::nullopt);
    EXPECT_TRUE(options.overrides.empty());
}

}  // namespace
