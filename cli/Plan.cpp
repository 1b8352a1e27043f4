/*
 * Turns the command line's inputs into a plan of sheets to make. InputCollector stats each given
 * or listed path, walks folders for videos, drops files met twice, keeps only this run's share by
 * hashing each sheet's key, and records the first --name clash. makePlan then computes each
 * video's sheet path, optionally sorts the jobs, and groups jobs that write the same sheet into
 * chains in which each later job overwrites the one before it. The remaining functions read path
 * lists, pick failed inputs out of earlier --json lines, find sheets whose path is an input video,
 * and decide which existing sheets can be kept.
 */
#include "cli/Plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>
#include <set>

#include "base/Text.h"
#include "jobs/ResultText.h"
#include "jobs/RowSheet.h"
#include "jobs/SheetRecord.h"

namespace kadrello::cli {

namespace {

// from_chars refuses empty text, trailing characters and overflow, and the value test refuses zero
// and negatives: "3" passes, "3x", "0", "-1" and "" fail.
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
        // A new key gets the next group index, so groups follow the order of their first job and
        // jobs inside a group keep `order`. Example: keys a, b, a in order 0, 1, 2 give {{0, 2},
        // {1}}.
        const auto [it, inserted] = groupOf.try_emplace(keys[i], groups.size());
        if (inserted) groups.emplace_back();
        groups[it->second].push_back(i);
    }
    return groups;
}

}  // namespace

std::optional<Shard> parseShard(std::string_view text) {
    // Only the first slash splits, so "1/3/4" fails on "3/4"; "2/5" gives {2, 5}, while "0/3",
    // "4/3" and "3" fail.
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto k = parsePositive(text.substr(0, slash));
    const auto n = parsePositive(text.substr(slash + 1));
    if (!k || !n || *k > *n) return std::nullopt;
    return Shard{*k, *n};
}

namespace {

// `path` without "." components and repeated slashes ("./a//b/./c.mp4"
// gives "a/b/c.mp4"); ".." is kept, as it cannot be undone without the
// file system.
std::string lexicalPath(std::string_view path) {
    std::string out;
    // An absolute path keeps its leading slash; the test on out.back() keeps it from being
    // doubled.
    if (!path.empty() && path.front() == '/') out = "/";
    std::size_t start = 0;
    // The `<=` lets the part after the last slash be taken; a trailing slash leaves an empty last
    // part, which is skipped.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!out.empty() && out.back() != '/') out += '/';
            out += part;
        }
        start = end + 1;
    }
    return out;
}

bool besideVideo(const JobSettings &settings) {
    // An empty SavePath counts as beside the video even when SaveSamePath is off.
    return settings.SaveSamePath || settings.SavePath.empty();
}

bool endsWithJpg(const std::string &name) {
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
}

}  // namespace

std::string shardKeyOf(std::string_view relativePath, const JobSettings &settings,
                       bool keepFolders) {
    // The key is the sheet's name, with the path's folders in front only when keepFolders; it
    // depends on the naming, not on any file.
    const std::string path = lexicalPath(relativePath);
    std::string name = fileNameOf(path);
    if (settings.SaveSameFile) {
        // Only the last extension goes: "clip.part1.mp4" gives "clip.part1", and a name without a
        // dot stays whole.
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.erase(dot);
    } else {
        name = settings.FileName;
    }
    return (keepFolders ? folderPrefixOf(path) : std::string()) + name + ".jpg";
}

// Returns a share from 1 to count; a count below 1 is taken as 1. The result depends only on the
// key's bytes, so a video keeps its share as other videos come and go.
int shareOf(std::string_view key, int count) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // murmur3's finaliser spreads every bit over the low ones that the
    // modulo keeps.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return static_cast<int>(hash % static_cast<std::uint64_t>(std::max(count, 1))) + 1;
}

// Reads fd in 64 KiB chunks, splitting on the separator chosen from the first chunk. A name cut
// between chunks is joined in pending, empty names from blank lines or doubled separators are
// skipped, and a last name without a separator is still delivered. A read error other than EINTR
// returns false after any names already delivered.
bool readPathList(int fd, const std::function<void(std::string &&)> &onPath) {
    std::string pending;
    char separator = 0;
    bool decided = false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        if (!decided) {
            // A list of NUL-separated names holds a NUL within its first
            // name's length; a list of lines holds none.
            separator = chunk.find('\0') != std::string_view::npos ? '\0' : '\n';
            decided = true;
        }
        std::size_t start = 0;
        for (std::size_t end; (end = chunk.find(separator, start)) != std::string_view::npos;
             start = end + 1) {
            pending.append(chunk.substr(start, end - start));
            if (!pending.empty()) onPath(std::move(pending));
            // Cleared after the move because a moved-from string's contents are unspecified.
            pending.clear();
        }
        pending.append(chunk.substr(start));
    }
    if (!pending.empty()) onPath(std::move(pending));
    return true;
}

namespace {

// A reader of the flat JSON objects jsonLine and summaryLine write: strings
// (their surrogate escapes of bytes that are not UTF-8 included), numbers,
// true, false and null.
class RecordReader {
public:
    explicit RecordReader(std::string_view text) : m_text(text) {}

    // Calls `onField(name, value, isString)` for each field; false when the
    // text is no such object.
    template <typename OnField>
    bool read(OnField onField) {
        skipSpace();
        if (!take('{')) return false;
        skipSpace();
        // An empty object "{}" is accepted and calls onField for nothing.
        if (take('}')) return atEnd();
        for (;;) {
            std::string name, value;
            skipSpace();
            if (!readString(name)) return false;
            skipSpace();
            if (!take(':')) return false;
            skipSpace();
            const bool isString = peek() == '"';
            // A non-string value is taken as a run of number and literal characters with no check
            // of its form; failedInputOf only compares the result's text with "0".
            if (isString ? !readString(value) : !readWord(value)) return false;
            onField(name, value, isString);
            skipSpace();
            if (take('}')) return atEnd();
            if (!take(',')) return false;
        }
    }

private:
    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    bool take(char c) {
        // peek gives '\0' past the end, so the bounds test stops take('\0') from succeeding there.
        if (peek() != c || m_at >= m_text.size()) return false;
        ++m_at;
        return true;
    }
    void skipSpace() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\r' || m_text[m_at] == '\n'))
            ++m_at;
    }
    bool atEnd() {
        skipSpace();
        return m_at == m_text.size();
    }
    bool readWord(std::string &out) {
        while (m_at < m_text.size() &&
               std::string_view("-+.0123456789eEtruefalsn").find(m_text[m_at]) !=
                   std::string_view::npos)
            out += m_text[m_at++];
        return !out.empty();
    }
    bool readHex4(unsigned &value) {
        if (m_at + 4 > m_text.size()) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(m_text[m_at++]);
            if (digit < 0) return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }
    // Encodes one code point as UTF-8 in one to four bytes; U+AC00 becomes EA B0 80.
    static void appendUtf8(std::string &out, char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool readString(std::string &out) {
        if (!take('"')) return false;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size()) return false;
            const char e = m_text[m_at++];
            switch (e) {
            case '"':
            case '\\':
            case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned unit = 0;
                if (!readHex4(unit)) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF && m_text.substr(m_at, 2) == "\\u") {
                    const std::size_t back = m_at;
                    m_at += 2;
                    unsigned low = 0;
                    if (readHex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                        break;
                    }
                    m_at = back;
                }
                if (unit >= 0xDC80 && unit <= 0xDCFF) {
                    out += static_cast<char>(unit - 0xDC00);  // a byte that is not UTF-8
                } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                    return false;
                } else {
                    appendUtf8(out, unit);
                }
                break;
            }
            default: return false;
            }
        }
        // Text that ends before a closing quote is no string.
        return false;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

}  // namespace

// A line gives its input only when it parses, is not the summary line, has a string "input" and an
// unquoted "result" other than "0": {"input":"a.mp4","result":3} gives "a.mp4", while a result of
// 0 or a quoted "3" gives nothing.
std::optional<std::string> failedInputOf(std::string_view line) {
    std::optional<std::string> input;
    std::optional<std::string> result;
    bool summary = false;
    const bool read =
        RecordReader(line).read([&](const std::string &name, std::string &value, bool isString) {
            if (name == "input" && isString) input = std::move(value);
            if (name == "result" && !isString) result = std::move(value);
            if (name == "summary") summary = true;
        });
    if (!read || summary || !input || !result || *result == "0") return std::nullopt;
    return input;
}

std::string sheetPathOf(const std::string &video, const std::string &subFolder,
                        const JobSettings &settings) {
    // With a subfolder, it is appended to SavePath with one slash between: "out" or "out/" with
    // "x/y" both give "out/x/y".
    if (subFolder.empty()) return OutputPath(video, settings);
    JobSettings deeper = settings;
    deeper.SavePath =
        (settings.SavePath.empty() || settings.SavePath.back() == '/' ? settings.SavePath
                                                                      : settings.SavePath + "/") +
        subFolder;
    return OutputPath(video, deeper);
}

// The state shared by every addInput and addListed call of one collector; walk remembers visited
// folders and given records named files, so a video both named and found by a walk counts once.
struct InputCollector::State {
    const InputSelection &selection;
    Collected &collected;
    std::vector<InputProblem> &problems;
    VideoWalk walk;
    // The files given by name so far, by their folder and name: a walk
    // that finds one again leaves it out.
    std::set<std::pair<FolderId, std::string>> given;
    std::map<std::string, std::optional<FolderId>> folderIds;  // folder text -> identity
    // --name: the sheet (by its folder) -> the first video writing it.
    std::map<std::string, std::string> sheetOwners;

    State(const InputSelection &s, Collected &c, std::vector<InputProblem> &p)
        : selection(s), collected(c), problems(p) {}

    bool named() const { return !selection.naming.SaveSameFile; }

    // Each folder text is looked up once and cached, a failed lookup included as nullopt.
    std::optional<FolderId> folderOf(const std::string &file) {
        const std::string folder = folderOfPath(file);
        const auto [it, fresh] = folderIds.try_emplace(folder);
        if (fresh) {
            FolderId id;
            if (folderIdentity(folder, id)) it->second = id;
        }
        return it->second;
    }

    // One NAME.jpg per folder of sheets: the videos' own folders (by their
    // identity), or the folders below -o.
    void checkName(const std::string &video, const std::string &subFolder, const FolderId *folder) {
        // Only with --name, and only the first clash is recorded.
        if (!named() || collected.nameClash) return;
        std::string place;
        if (besideVideo(selection.naming)) {
            if (folder == nullptr) return;
            // Beside the video, folders are keyed by device and inode, so two spellings of one
            // folder clash; a folder whose identity is unknown is not checked.
            place = std::to_string(folder->device) + ":" + std::to_string(folder->inode);
        } else {
            // Below -o every sheet shares one folder unless --tree gives each subfolder its own.
            place = selection.tree ? subFolder : std::string();
        }
        const auto [it, fresh] = sheetOwners.emplace(place, video);
        if (!fresh)
            collected.nameClash =
                NameClash{it->second, video, sheetPathOf(video, subFolder, selection.naming)};
    }

    bool mine(std::string_view relative, bool keepFolders) const {
        const auto &shard = selection.shard;
        // Without --shard every input belongs to this run.
        return !shard || shareOf(shardKeyOf(relative, selection.naming, keepFolders),
                                 shard->count) == shard->index;
    }

    void keep(const std::string &video, const std::string &subFolder) {
        collected.videos.push_back(video);
        collected.subFolders.push_back(subFolder);
    }

    // A file given by name; `decided` when its share was decided already.
    void addFile(const std::string &file, const struct stat &st, bool decided) {
        const std::optional<FolderId> folder = folderOf(file);
        const std::string name = fileNameOf(file);
        if (folder) {
            // A regular video file in a folder the walk already visited was counted there, so it
            // is skipped here.
            if (S_ISREG(st.st_mode) && walk.visited(*folder) && hasVideoExtension(name)) return;
            // The same file given twice counts once.
            if (!given.emplace(*folder, name).second) return;
        }
        ++collected.found;
        checkName(file, {}, folder ? &*folder : nullptr);
        const bool keepFolders = besideVideo(selection.naming);
        // Beside the video the share is keyed by the whole path, otherwise by the name alone; a
        // file outside this share is still recorded in givenFiles when its name ends in .jpg.
        if (decided || mine(keepFolders ? file : name, keepFolders)) {
            keep(file, {});
            collected.givenFiles.push_back(file);
        } else if (endsWithJpg(name)) {
            collected.givenFiles.push_back(file);
        }
    }

    // `keepAny` false: the folder's videos count and are checked for --name,
    // but none is kept (a listed folder of another share).
    void addFolder(const std::string &input, bool decided, bool keepAny) {
        // The trailing slash in base lets substr cut the input folder off each found path.
        const std::string base = input.back() == '/' ? input : input + "/";
        const bool keepFolders = besideVideo(selection.naming) || selection.tree;
        const std::size_t videos =
            walk.walk(input, true, [&](const std::string &video, const FolderId &folder) {
                // A video already given by name was handled by addFile and is not counted again.
                if (!given.empty() && given.count({folder, fileNameOf(video)}) > 0) return;
                ++collected.found;
                const std::string_view below = std::string_view(video).substr(base.size());
                std::string subFolder = folderPrefixOf(std::string(below));
                // Drops the prefix's trailing slash, so a video at "x/y/v.mp4" below the folder
                // gets subFolder "x/y".
                if (!subFolder.empty()) subFolder.pop_back();
                checkName(video, subFolder, &folder);
                if (keepAny && (decided || mine(below, keepFolders)))
                    keep(video, selection.tree ? subFolder : std::string());
            });
        // A folder with no video is reported even when this share keeps none of it.
        if (videos == 0) problems.push_back({input, kFolderWithoutVideo, {}});
    }

    void add(const std::string &input, bool decided, bool keepAny) {
        struct stat st {};
        // A failed stat or anything other than a regular file or folder is missing, reported only
        // for inputs this run may keep.
        if (::stat(input.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            if (keepAny) problems.push_back({input, kInputMissing, describeUnusableInput(input)});
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            addFolder(input, decided, keepAny);
        } else if (keepAny) {
            addFile(input, st, decided);
        } else {
            // An entry of another share is counted and checked for a --name clash, but never made.
            ++collected.found;
            const std::optional<FolderId> folder = folderOf(input);
            checkName(input, {}, folder ? &*folder : nullptr);
            if (endsWithJpg(fileNameOf(input))) collected.givenFiles.push_back(input);
        }
    }
};

InputCollector::InputCollector(const InputSelection &selection, Collected &collected,
                               std::vector<InputProblem> &problems)
    : m_state(std::make_unique<State>(selection, collected, problems)) {}

InputCollector::~InputCollector() = default;

void InputCollector::addInput(const std::string &input) { m_state->add(input, false, true); }

void InputCollector::addListed(const std::string &entry) {
    State &s = *m_state;
    const bool keepFolders = besideVideo(s.selection.naming);
    // A listed entry's share is decided from its text before any stat; decided=true then stops a
    // listed folder's videos from being shared out again.
    if (s.mine(keepFolders ? entry : fileNameOf(lexicalPath(entry)), keepFolders)) {
        s.add(entry, true, true);
    } else if (s.named()) {
        // --name is refused for the whole list, so every share agrees.
        s.add(entry, true, false);
    } else {
        ++s.collected.found;
        if (endsWithJpg(fileNameOf(entry))) s.collected.givenFiles.push_back(entry);
    }
}

void collectInputs(const std::vector<std::string> &inputs, const std::vector<std::string> &listed,
                   const InputSelection &selection, Collected &collected,
                   std::vector<InputProblem> &problems) {
    InputCollector collector(selection, collected, problems);
    for (const std::string &input : inputs) collector.addInput(input);
    for (const std::string &entry : listed) collector.addListed(entry);
}

Plan makePlan(const std::vector<std::string> &videos, const JobSettings &settings,
              const std::vector<std::string> &subFolders, bool sorted) {
    // The current folder is asked once, not for each sheet's key.
    std::error_code error;
    // The error_code overload does not throw; on failure currentFolder is empty.
    const std::string currentFolder = std::filesystem::current_path(error).string();
    std::vector<std::string> outputs, keys;
    outputs.reserve(videos.size());
    keys.reserve(videos.size());
    for (std::size_t i = 0; i < videos.size(); ++i) {
        outputs.push_back(sheetPathOf(
            videos[i], i < subFolders.size() ? subFolders[i] : std::string(), settings));
        // Chains are grouped by each sheet path's pathKey, not by its text as written.
        keys.push_back(pathKey(outputs.back(), currentFolder));
    }

    std::vector<std::size_t> order(videos.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // stable_sort keeps videos that compare equal in their input order.
    if (sorted)
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return videos[a] < videos[b]; });

    Plan plan;
    plan.jobs.reserve(order.size());
    for (std::size_t i : order) plan.jobs.push_back({videos[i], outputs[i], std::nullopt});

    std::vector<std::string> planned;
    std::vector<std::size_t> all;
    for (std::size_t j = 0; j < plan.jobs.size(); ++j) {
        // Keys go in job order, so the chains hold indices into plan.jobs.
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
    // Inputs are matched by device and inode, so a sheet path that is another name for an input
    // video is found; inputs that cannot be stat'ed are left out.
    std::map<std::pair<dev_t, ino_t>, std::string> inputs;
    for (const std::string &video : videos) {
        struct stat st {};
        if (::stat(video.c_str(), &st) == 0) inputs.emplace(std::pair{st.st_dev, st.st_ino}, video);
    }
    std::vector<std::optional<std::string>> overwritten(plan.jobs.size());
    for (std::size_t j = 0; j < plan.jobs.size(); ++j) {
        struct stat st {};
        // A sheet that does not exist yet overwrites nothing.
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
        // A corrupt record keeps no job of its chain.
        if (read.status == RecordStatus::Corrupt) continue;
        if (read.status == RecordStatus::Found) {
            // The sheet is one video's: no other job of the chain replaces it.
            const SheetRecord &record = read.record;
            // Every job whose video the complete record names, with the same shape, is kept.
            for (std::size_t job : chain)
                if (record.complete() && record.shape == shape &&
                    namesVideoAsItIs(record, plan.jobs[job].input))
                    keep[job] = KeptSheet::Recorded;
            continue;
        }
        // Without a record, jobs are kept in chain order while the sheet is newer than each video;
        // the first video newer than the sheet ends the keeping, since its job rewrites the sheet
        // for the jobs after it. Example: sheet at 10.5 s, videos at 10.2 s and 10.7 s keep only
        // the first.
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
