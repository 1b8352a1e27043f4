// The window's command line: paths made absolute, --help and --version, and
// what counts as a usage error.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace kadrello::test {
namespace {

using Action = WindowCommandLine::Action;

// One table row: a label for the case, the arguments after the program name, the action expected,
// and the absolute paths expected back.
struct CommandLineCase {
    const char *what;
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> paths;  // with the working folder /home/u/videos
};

// GoogleTest finds this PrintTo by argument-dependent lookup and uses it to print a case, so a
// failure shows the case's label rather than its raw bytes.
void PrintTo(const CommandLineCase &c, std::ostream *os) { *os << c.what; }

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ReadsPathsAndOptions) {
    // Every case parses against the same working folder, which is joined to relative arguments as
    // text: "../other" becomes "/home/u/videos/../other", and "." becomes "/home/u/videos".
    const WindowCommandLine line = parseWindowCommandLine(GetParam().args, "/home/u/videos");
    EXPECT_EQ(line.action, GetParam().action);
    EXPECT_EQ(line.paths, GetParam().paths);
    // The error text is empty exactly when the action is not UsageError; streaming line.error
    // shows the message whenever this check fails.
    EXPECT_EQ(line.error.empty(), GetParam().action != Action::UsageError) << line.error;
}

// Help beats Version and beats unknown options, Version and UsageError return no paths even when
// paths were given, and after "--" no argument is read as an option.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"nothing", {}, Action::Run, {}},
        CommandLineCase{"absolute paths as given, in order",
                        {"/b/x.mkv", "/a/", "/c/y z.mp4"},
                        Action::Run,
                        {"/b/x.mkv", "/a/", "/c/y z.mp4"}},
        CommandLineCase{"relative paths from the working folder",
                        {"clip.mp4", "./sub/a.avi", "../other", ".", "./"},
                        Action::Run,
                        {"/home/u/videos/clip.mp4", "/home/u/videos/sub/a.avi",
                         "/home/u/videos/../other", "/home/u/videos", "/home/u/videos/"}},
        CommandLineCase{"names that are not UTF-8 stay as they are",
                        {"\xff\xfe.mp4"},
                        Action::Run,
                        {"/home/u/videos/\xff\xfe.mp4"}},
        CommandLineCase{"a lone dash is a name", {"-"}, Action::Run, {"/home/u/videos/-"}},
        CommandLineCase{"after -- everything is a path",
                        {"--", "--version", "-x.mp4"},
                        Action::Run,
                        {"/home/u/videos/--version", "/home/u/videos/-x.mp4"}},
        CommandLineCase{"--version", {"a.mp4", "--version"}, Action::Version, {}},
        CommandLineCase{"--help wins over --version", {"--version", "-h"}, Action::Help, {}},
        CommandLineCase{
            "--help wins over an unknown option", {"--bogus", "--help"}, Action::Help, {}},
        CommandLineCase{"an unknown option", {"a.mp4", "--bogus"}, Action::UsageError, {}},
        CommandLineCase{"an unknown short option", {"-x"}, Action::UsageError, {}},
        CommandLineCase{"options after -- do not count",
                        {"--", "--help"},
                        Action::Run,
                        {"/home/u/videos/--help"}}));

TEST(CommandLineTexts, VersionAndHelpNameTheProgram) {
    // KADRELLO_VERSION comes from the build, so the version text always follows the configured
    // version.
    EXPECT_EQ(windowVersionText(), std::string("Kadrello ") + KADRELLO_VERSION);
    const std::string help = windowHelpText();
    // An rfind starting at position 0 only matches at the very start, so this checks that the help
    // begins with the usage line naming the program.
    EXPECT_EQ(help.rfind("사용법: Kadrello ", 0), 0u) << help;
    for (const char *option : {"--help", "--version", "--"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_EQ(help.back(), '\n');
    // How this build is updated: by its own check, or (packages and builds
    // without it) by the package manager.
    EXPECT_NE(help.find(windowUpdateText()), std::string::npos) << help;
    // KADRELLO_SELF_UPDATE is a build switch used as a condition, and it picks which of the two
    // phrases the update text must contain.
    EXPECT_NE(windowUpdateText().find(KADRELLO_SELF_UPDATE ? "서명" : "패키지 관리자"),
              std::string::npos)
        << windowUpdateText();
}

}  // namespace
}  // namespace kadrello::test
