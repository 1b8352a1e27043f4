#pragma once
// What a kadrello-cli run makes: the videos gathered from the command line,
// each with its sheet path, grouped so that videos writing the same sheet are
// made one after the other, and optionally cut down to one share of a cluster.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// The text that decides a video's share: the path its sheet takes below
// the place its sheets go, made from `relativePath`, the video's path below
// the input folder it was found in (for a file given alone: its path as
// given). Beside the video (or with --tree) its folders are kept; into one
// output folder only the sheet's name counts. So the videos that write one
// sheet give one key, and a video's key never changes as other videos come
// and go. "." components and repeated slashes do not count.
std::string shardKeyOf(std::string_view relativePath, const JobSettings &settings,
                       bool keepFolders);

// The share (1-based, of `count`) of `key`: a hash of its bytes (64-bit
// FNV-1a, then the murmur3 finaliser) modulo `count`, plus one. The same on
// every machine and in every version.
int shareOf(std::string_view key, int count);

// Reads a list of paths: one per line, or separated by NUL bytes when the
// text holds any (find -print0). Empty entries are left out. Calls `onPath`
// with each, in order. False, with errno set, when `in` could not be read.
bool readPathList(int fd, const std::function<void(std::string &&)> &onPath);

// The input of one record of an earlier run's --json output when its video
// was not made (a result other than 0: failed, stopped, or an input that
// yielded nothing); nullopt for a record of a video made or kept, for the
// closing summary and for a line that is no record of ours. The input's
// text is read back exactly, bytes that are not UTF-8 included (jsonString).
std::optional<std::string> failedInputOf(std::string_view line);

// A command-line input that yields no video.
struct InputProblem {
    std::string input;
    std::int32_t code = 0;  // kInputMissing or kFolderWithoutVideo
    std::string detail;     // why, beside the code's text ("" when the text says it all)
};

// What the run takes from its inputs.
struct InputSelection {
    // The settings whose naming places the sheets (for the share and --name).
    JobSettings naming;
    bool tree = false;
    std::optional<Shard> shard;
};

// Two videos, of any share, whose sheets would be one file (--name).
struct NameClash {
    std::string first;
    std::string second;
    std::string sheet;
};

struct Collected {
    // The videos of this run's share, each once, in the order found.
    std::vector<std::string> videos;
    // One per video: the folder it lies in below the input folder it was
    // found in ("2023/trip" for "lib/2023/trip/a.mp4" of the input "lib";
    // "" for a file given as it is).
    std::vector<std::string> subFolders;
    // Videos found, in every share (a listed entry of another share counts
    // as one).
    std::size_t found = 0;
    // Files given by name (on the command line or in a list) that a sheet
    // of this share could be: those of this share, and the others whose
    // name ends in ".jpg".
    std::vector<std::string> givenFiles;
    // With --name (SaveSameFile off): the first two videos whose sheets
    // would be one file.
    std::optional<NameClash> nameClash;
};

// Gathers the videos of the run in the order their inputs come: an existing
// file as given, a folder walked recursively for video files (VideoWalk:
// each folder once). A file found twice (given and found in a folder, or
// given under two spellings) is taken once. Inputs that are neither file
// nor folder, and folders without a video, go to `problems`. With a shard,
// only the videos of that share are kept (shareOf their shardKeyOf).
class InputCollector {
public:
    InputCollector(const InputSelection &selection, Collected &collected,
                   std::vector<InputProblem> &problems);
    ~InputCollector();
    InputCollector(const InputCollector &) = delete;
    InputCollector &operator=(const InputCollector &) = delete;

    // A command-line input.
    void addInput(const std::string &input);
    // An entry of a list (--files-from, --retry-failed): its share is
    // decided by its text alone (a folder's videos go with it), before the
    // file system is asked about it, so that a task looks only at its own
    // entries.
    void addListed(const std::string &entry);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The command-line inputs, then the listed entries, through one collector.
void collectInputs(const std::vector<std::string> &inputs, const std::vector<std::string> &listed,
                   const InputSelection &selection, Collected &collected,
                   std::vector<InputProblem> &problems);

// The sheet path of `video` under `settings` (OutputPath), `subFolder`
// deeper below SavePath when it is not empty (--tree).
std::string sheetPathOf(const std::string &video, const std::string &subFolder,
                        const JobSettings &settings);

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
// with `subFolders` (one per video, see Collected), each sheet goes that
// folder deeper below SavePath, mirroring the input folders. Videos whose
// sheet paths name one file (compared by pathKey) write one sheet: a chain.
// The jobs keep the order of `videos`, or are sorted byte-wise with
// `sorted` (a share's jobs come in the same order whatever order the
// inputs were given in).
Plan makePlan(const std::vector<std::string> &videos, const JobSettings &settings,
              const std::vector<std::string> &subFolders = {}, bool sorted = false);

// For each job of `plan`, the input among `videos` whose file its sheet path
// names (the same file, also through a link), if any: making that sheet would
// destroy a video of the run. `videos` are the files a sheet could be: the
// plan's inputs and Collected::givenFiles.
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
