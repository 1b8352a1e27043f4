#pragma once
// What a kadrello-cli run makes: the videos gathered from the command line,
// each with its sheet path, grouped so that videos writing the same sheet are
// made one after the other, and optionally cut down to one share of a cluster.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/JobLogic.h"
#include "settings/JobSettings.h"

namespace kadrello::cli {

// One share of a run split over several machines: the `index`-th (1-based)
// of `count`.
struct Shard {
    int index = 1;
    int count = 1;
    bool operator==(const Shard &) const = default;
};

// Reads "K/N" with 1 <= K <= N; nullopt for anything else.
std::optional<Shard> parseShard(std::string_view text);

// A command-line input that yields no video.
struct InputProblem {
    std::string input;
    std::int32_t code = 0;  // kInputMissing or kFolderWithoutVideo
    std::string detail;     // why, beside the code's text ("" when the text says it all)
};

// Adds the command-line inputs to `list` in their order: an existing file as
// given (any kind), a folder walked recursively for video files. Inputs that
// are neither, and folders without a video, go to `problems`. With
// `subFolders`, each row added gets there the folder it lies in below the
// input folder it was found in ("2023/trip" for "lib/2023/trip/a.mp4" of the
// input "lib"; "" for a file given as it is).
void collectInputs(const std::vector<std::string> &inputs, JobList &list,
                   std::vector<InputProblem> &problems,
                   std::vector<std::string> *subFolders = nullptr);

struct PlannedJob {
    std::string input;
    std::string output;
    // Index of the job before this one that writes the same sheet.
    std::optional<std::size_t> overwrites;
};

struct Plan {
    std::vector<PlannedJob> jobs;  // in the order of reporting
    // Jobs by sheet path, each chain in job order, chains in the order of
    // their first job. One chain is made by one worker, job after job.
    std::vector<std::vector<std::size_t>> chains;
};

// Plans `videos` with the sheet paths that OutputPath gives for `settings`;
// with `subFolders` (one per video, see collectInputs), each sheet goes that
// folder deeper below SavePath, mirroring the input folders. Videos whose
// sheet paths name one file (compared by pathKey) write one sheet.
// Without a shard the jobs keep the order of `videos`. With one, the videos
// are sorted byte-wise, grouped by sheet, and the groups are cut into
// `count` contiguous shares whose sizes differ by at most one group; the
// jobs are those of share `index`, in sorted order.
Plan makePlan(const std::vector<std::string> &videos, const JobSettings &settings,
              const std::optional<Shard> &shard = std::nullopt,
              const std::vector<std::string> &subFolders = {});

// For each job of `plan`, the input among `videos` whose file its sheet path
// names (the same file, also through a link), if any: making that sheet would
// destroy a video of the run.
std::vector<std::optional<std::string>> inputsOverwrittenBy(const Plan &plan,
                                                            const std::vector<std::string> &videos);

// --skip-existing: for each job of `plan`, whether the sheet at its path is
// kept and the job not made. A sheet with a record (jobs/SheetRecord.h) is
// kept for the job whose video it names, as the video is now (size and
// modification time), when it is complete (band and all) and was made with
// the settings `shape` (shapeText); a sheet without its band or made with
// other settings is made again. A sheet without a record (an older version's,
// or one made by hand) is kept when it is newer than the job's video
// (modification time later); within a chain, once one job is to be made, the
// later jobs of the chain are made too. Decided from the disk as it is
// before the run: a sheet made by this run never makes a later job skip.
enum class KeptSheet {
    No,        // the job is made
    Recorded,  // its record names the video as it is, complete and made alike
    Newer,     // without a record: newer than the video
};
std::vector<KeptSheet> sheetsToKeep(const Plan &plan, const std::string &shape);

}  // namespace kadrello::cli
