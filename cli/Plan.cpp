#include "cli/Plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "jobs/ResultText.h"
#include "jobs/RowSheet.h"
#include "jobs/SheetRecord.h"

namespace kadrello::cli {

namespace {

std::optional<int> parsePositive(std::string_view text) {
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < 1) return std::nullopt;
    return value;
}

// Sheet -> the jobs writing it, in `order`; `keys` are the sheet paths'
// pathKey.
std::vector<std::vector<std::size_t>> groupByOutput(const std::vector<std::string> &keys,
                                                    const std::vector<std::size_t> &order) {
    std::vector<std::vector<std::size_t>> groups;
    std::map<std::string, std::size_t> groupOf;
    for (std::size_t i : order) {
        const auto [it, inserted] = groupOf.try_emplace(keys[i], groups.size());
        if (inserted) groups.emplace_back();
        groups[it->second].push_back(i);
    }
    return groups;
}

}  // namespace

std::optional<Shard> parseShard(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto k = parsePositive(text.substr(0, slash));
    const auto n = parsePositive(text.substr(slash + 1));
    if (!k || !n || *k > *n) return std::nullopt;
    return Shard{*k, *n};
}

void collectInputs(const std::vector<std::string> &inputs, JobList &list,
                   std::vector<InputProblem> &problems, std::vector<std::string> *subFolders) {
    const auto add = [&](const std::string &video, const std::string &subFolder) {
        bool appended = false;
        list.AddJobFile(video, &appended);
        if (appended && subFolders) subFolders->push_back(subFolder);
    };
    for (const std::string &input : inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            problems.push_back({input, kInputMissing, describeUnusableInput(input)});
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            add(input, {});
            continue;
        }
        // The walk names every video as the folder given, a slash and the
        // path below it.
        const std::string base = input.back() == '/' ? input : input + "/";
        bool found = false;
        walkVideoFolder(input, true, [&](const std::string &video) {
            found = true;
            std::string below = folderPrefixOf(video.substr(base.size()));
            if (!below.empty()) below.pop_back();
            add(video, below);
        });
        if (!found) problems.push_back({input, kFolderWithoutVideo});
    }
}

Plan makePlan(const std::vector<std::string> &videos, const JobSettings &settings,
              const std::optional<Shard> &shard, const std::vector<std::string> &subFolders) {
    std::vector<std::string> outputs, keys;
    outputs.reserve(videos.size());
    keys.reserve(videos.size());
    for (std::size_t i = 0; i < videos.size(); ++i) {
        if (i < subFolders.size() && !subFolders[i].empty()) {
            JobSettings deeper = settings;
            deeper.SavePath = (settings.SavePath.empty() || settings.SavePath.back() == '/'
                                   ? settings.SavePath
                                   : settings.SavePath + "/") +
                              subFolders[i];
            outputs.push_back(OutputPath(videos[i], deeper));
        } else {
            outputs.push_back(OutputPath(videos[i], settings));
        }
        keys.push_back(pathKey(outputs.back()));
    }

    std::vector<std::size_t> order(videos.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;

    if (shard) {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return videos[a] < videos[b]; });
        const auto groups = groupByOutput(keys, order);
        const std::size_t total = groups.size();
        const auto k = static_cast<std::size_t>(shard->index);
        const auto n = static_cast<std::size_t>(shard->count);
        const std::size_t first = (k - 1) * total / n;
        const std::size_t last = k * total / n;
        std::vector<std::size_t> taken;
        for (std::size_t g = first; g < last; ++g)
            taken.insert(taken.end(), groups[g].begin(), groups[g].end());
        std::sort(taken.begin(), taken.end(),
                  [&](std::size_t a, std::size_t b) { return videos[a] < videos[b]; });
        order = std::move(taken);
    }

    Plan plan;
    plan.jobs.reserve(order.size());
    for (std::size_t i : order) plan.jobs.push_back({videos[i], outputs[i], std::nullopt});

    std::vector<std::string> planned;
    std::vector<std::size_t> all;
    for (std::size_t j = 0; j < plan.jobs.size(); ++j) {
        planned.push_back(keys[order[j]]);
        all.push_back(j);
    }
    plan.chains = groupByOutput(planned, all);
    for (const auto &chain : plan.chains)
        for (std::size_t c = 1; c < chain.size(); ++c)
            plan.jobs[chain[c]].overwrites = chain[c - 1];
    return plan;
}

std::vector<std::optional<std::string>> inputsOverwrittenBy(
    const Plan &plan, const std::vector<std::string> &videos) {
    std::map<std::pair<dev_t, ino_t>, std::string> inputs;
    for (const std::string &video : videos) {
        struct stat st {};
        if (::stat(video.c_str(), &st) == 0) inputs.emplace(std::pair{st.st_dev, st.st_ino}, video);
    }
    std::vector<std::optional<std::string>> overwritten(plan.jobs.size());
    for (std::size_t j = 0; j < plan.jobs.size(); ++j) {
        struct stat st {};
        if (::stat(plan.jobs[j].output.c_str(), &st) != 0) continue;
        const auto it = inputs.find({st.st_dev, st.st_ino});
        if (it != inputs.end()) overwritten[j] = it->second;
    }
    return overwritten;
}

std::vector<KeptSheet> sheetsToKeep(const Plan &plan, const std::string &shape) {
    // Nanoseconds: a video replaced within the same second as its sheet was
    // made still counts as newer when the file system keeps the difference.
    const auto modified = [](const std::string &path, const bool wantRegularFile, timespec &time) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return false;
        if (wantRegularFile && !S_ISREG(st.st_mode)) return false;
        time = st.st_mtim;
        return true;
    };
    std::vector<KeptSheet> keep(plan.jobs.size(), KeptSheet::No);
    for (const auto &chain : plan.chains) {
        const std::string &sheetPath = plan.jobs[chain.front()].output;
        const RecordRead read = readSheetRecord(sheetPath);
        if (read.status == RecordStatus::Corrupt) continue;
        if (read.status == RecordStatus::Found) {
            // The sheet is one video's: no other job of the chain replaces it.
            const SheetRecord &record = read.record;
            for (std::size_t job : chain)
                if (record.complete() && record.shape == shape &&
                    namesVideoAsItIs(record, plan.jobs[job].input))
                    keep[job] = KeptSheet::Recorded;
            continue;
        }
        for (std::size_t job : chain) {
            timespec sheet{}, video{};
            const bool newer = modified(sheetPath, true, sheet) &&
                               modified(plan.jobs[job].input, false, video) &&
                               (sheet.tv_sec > video.tv_sec ||
                                (sheet.tv_sec == video.tv_sec && sheet.tv_nsec > video.tv_nsec));
            if (!newer) break;
            keep[job] = KeptSheet::Newer;
        }
    }
    return keep;
}

}  // namespace kadrello::cli
