#pragma once
// The command line of kadrello-cli.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/Plan.h"
#include "settings/JobSettings.h"

namespace kadrello::cli {

inline constexpr int kExitAllMade = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;
// A run stopped by a signal before its end: 128 + the signal (130 for
// Ctrl-C, 143 for SIGTERM, 129 for SIGHUP), as a shell tells a process that
// a signal ended.
inline constexpr int kExitInterruptedBase = 128;

struct CliOptions {
    std::vector<std::string> inputs;
    std::optional<std::string> outputDir;  // -o DIR
    // --tree: below DIR, each sheet in the folder its video lies in below
    // the input folder it was found in.
    bool tree = false;
    std::optional<std::string> name;       // --name NAME
    unsigned jobs = 0;                     // -j N; 0: one per core
    std::optional<Shard> shard;
    // --files-from FILE: a list of inputs ("-" for standard input).
    std::optional<std::string> filesFrom;
    // --retry-failed FILE: the --json output of an earlier run, whose
    // videos that were not made are the inputs.
    std::optional<std::string> retryFailed;
    bool defaults = false;
    bool quiet = false;
    bool json = false;
    // --skip-existing: a sheet newer than its video is kept, not made again.
    bool skipExisting = false;
    // Settings given on the command line, applied over the loaded ones.
    std::vector<std::function<void(JobSettings &)>> overrides;
};

// True when `text` is a value a setting's option takes: decimal digits only
// (not empty), from `low` to `high`.
bool settingValueInRange(const std::string &text, std::int32_t low, std::int32_t high);

// "kadrello-cli <version>", what --version prints.
std::string versionText();
// The version alone.
std::string versionNumber();

// Parses the command line. Returns the exit status when the run ends here
// (0 after --help or --version, kExitUsage after a usage error, with the
// message printed on standard error), nullopt when the run goes on.
std::optional<int> parseCommandLine(int argc, char **argv, CliOptions &options);

// The naming of the command line: beside the video and after it unless
// -o DIR (folder) and/or --name NAME (NAME.jpg) say otherwise.
void applyNaming(const CliOptions &options, JobSettings &settings);

}  // namespace kadrello::cli
