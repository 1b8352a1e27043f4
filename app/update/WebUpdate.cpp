#include "app/update/WebUpdate.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "app/update/ReleaseManifest.h"
#include "app/update/UpdateDescription.h"
#include "base/AtomicFile.h"
#include "base/Paths.h"

namespace kadrello {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

constexpr std::size_t kMaxDescriptionBytes = 64 * 1024;
// The tag of a download's temporary file: ".<name>.update-XXXXXX".
constexpr std::string_view kDownloadTag = "update";

// Where a response goes: each piece as libcurl hands it over, never the whole
// body at once. Returning false ends the transfer.
struct Sink {
    std::size_t limit;
    std::function<bool(std::string_view)> take;
    std::size_t received = 0;
    bool overflow = false;
    bool failed = false;
};

size_t writeSink(char *ptr, size_t size, size_t nmemb, void *userdata) {
    auto *sink = static_cast<Sink *>(userdata);
    const std::size_t n = size * nmemb;
    if (n > sink->limit - sink->received) {
        sink->overflow = true;
        return 0;  // aborts the transfer
    }
    sink->received += n;
    if (!sink->take(std::string_view(ptr, n))) {
        sink->failed = true;
        return 0;
    }
    return n;
}

void initLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        if (sodium_init() < 0) {
            // Verification then fails for every file, so nothing is applied.
        }
    });
}

// How a GET ended.
enum class Fetched {
    Whole,     // the whole body, handed to `take`
    TooLarge,  // the body was (or was announced as) larger than the bound
    NotTaken,  // `take` refused a piece
    Failed,    // anything else: no answer, not 200, cut short, out of time
};

// GET http://host:port/path before the deadline, handing the body to `take`
// piece by piece, never more than `limit` bytes of it; anything but Whole
// with `error` set (when `take` refused a piece, `error` is `takeError`).
Fetched httpGet(const UpdateConfig &cfg, const std::string &path, Clock::time_point deadline,
                std::size_t limit, const std::function<bool(std::string_view)> &take,
                std::string &error, const std::function<std::string()> &takeError = {}) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        error = "time limit reached before " + path;
        return Fetched::Failed;
    }
    CurlPtr curl(curl_easy_init());
    if (!curl) {
        error = "cannot create an HTTP client";
        return Fetched::Failed;
    }
    const std::string url = "http://" + cfg.host + ":" + std::to_string(cfg.port) + path;
    Sink sink{limit, take};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
    // A response that is not 200 is not handed to `take`.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    // A body announced as larger than the bound is refused before it comes.
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &writeSink);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Kadrello-update");
    const CURLcode rc = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_HTTP_RETURNED_ERROR || (rc == CURLE_OK && status != 200)) {
        error = url + ": HTTP status " + std::to_string(status);
        return Fetched::Failed;
    }
    if (rc == CURLE_OK) return Fetched::Whole;
    if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
        error = url + ": response larger than " + std::to_string(limit) + " bytes";
        return Fetched::TooLarge;
    }
    if (sink.failed) {
        error = url + ": " + (takeError ? takeError() : std::string("not taken"));
        return Fetched::NotTaken;
    }
    error = url + ": " + curl_easy_strerror(rc);
    return Fetched::Failed;
}

// One file of the update, downloaded and verified beside its place and not
// yet put there.
struct StagedFile {
    std::string name;
    AtomicFile replacement;
};

// Why a file was not staged: the refusal and the words for the log.
struct StageFailure {
    UpdateRefusal refusal = UpdateRefusal::None;
    std::string error;
};

// Downloads `file` into a temporary file beside its place in the program
// folder, never more than its size in the manifest, and checks it on the
// way: its size and hash against the manifest, its signature in the
// description. False with `failure` when it cannot be fetched or stored, or
// does not match.
bool stageFile(const UpdateConfig &cfg, const std::string &base, const ManifestFile &file,
               const UpdateFile &described, const std::string &version,
               const std::vector<unsigned char> &key, Clock::time_point deadline,
               StagedFile &staged, StageFailure &failure) {
    staged.name = file.name;
    staged.replacement = AtomicFile(cfg.installDir + "/" + file.name, kDownloadTag, 0644);
    if (!staged.replacement.ok()) {
        failure = {UpdateRefusal::NotInstalled,
                   staged.replacement.target() + ": " + std::strerror(staged.replacement.error())};
        return false;
    }
    if (file.size > cfg.maxFileBytes) {
        failure = {UpdateRefusal::FileSize, "larger than " + std::to_string(cfg.maxFileBytes) +
                                                " bytes, the most a file may have"};
        return false;
    }
    UpdateVerifier verifier(file.name, version);
    ContentDigest digest;
    const auto take = [&](std::string_view piece) {
        verifier.add(piece);
        digest.add(piece);
        return staged.replacement.write(piece);
    };
    const auto writeError = [&] {
        return staged.replacement.path() + ": " + std::strerror(staged.replacement.error());
    };
    std::string error;
    switch (httpGet(cfg, base + file.name, deadline, static_cast<std::size_t>(file.size), take,
                    error, writeError)) {
    case Fetched::Whole: break;
    case Fetched::TooLarge: failure = {UpdateRefusal::FileSize, error}; return false;
    case Fetched::NotTaken: failure = {UpdateRefusal::NotInstalled, error}; return false;
    case Fetched::Failed: failure = {UpdateRefusal::FileMissing, error}; return false;
    }
    const off_t stored = ::lseek(staged.replacement.fd(), 0, SEEK_END);
    if (stored < 0 || static_cast<std::uint64_t>(stored) != file.size) {
        failure = {UpdateRefusal::FileSize, std::to_string(stored) +
                                                " bytes arrived, the manifest says " +
                                                std::to_string(file.size)};
        return false;
    }
    if (digest.finish() != file.sha256) {
        failure = {UpdateRefusal::FileContent, "hash differs from the manifest"};
        return false;
    }
    if (!verifier.verify(described.signature, key)) {
        failure = {UpdateRefusal::FileSignature, "signature does not verify"};
        return false;
    }
    return true;
}

// Puts every staged file in place, or none: each file it replaces is kept
// under a hidden name until all are in place, and put back when one of them
// cannot be. False with `error` when nothing was changed (or, should even
// putting back fail, with that said).
bool putAllInPlace(std::vector<StagedFile> &staged, std::string &error) {
    struct Previous {
        std::string target;
        std::string kept;  // "" when there was no file
    };
    std::vector<Previous> done;
    const auto keepAside = [](const std::string &target, std::string &kept) {
        for (int n = 0; n < 100; ++n) {
            const std::string name = folderPrefixOf(target) + "." + fileNameOf(target) +
                                     ".previous-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(n);
            if (::link(target.c_str(), name.c_str()) == 0) {
                kept = name;
                return true;
            }
            if (errno == ENOENT) return true;  // nothing there to keep
            if (errno != EEXIST) return false;
        }
        return false;
    };
    const auto undo = [&] {
        std::string trouble;
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            const bool back = it->kept.empty() ? ::unlink(it->target.c_str()) == 0
                                               : ::rename(it->kept.c_str(), it->target.c_str()) == 0;
            if (!back) trouble += "; " + it->target + " could not be put back: " + std::strerror(errno);
        }
        return trouble;
    };
    for (StagedFile &file : staged) {
        Previous previous{file.replacement.target(), {}};
        if (!keepAside(previous.target, previous.kept)) {
            error = previous.target + ": cannot keep the present file: " + std::strerror(errno);
            error += undo();
            return false;
        }
        if (!file.replacement.commit()) {
            error = previous.target + ": " + std::strerror(file.replacement.error());
            if (!previous.kept.empty()) ::unlink(previous.kept.c_str());
            error += undo();
            return false;
        }
        done.push_back(std::move(previous));
    }
    for (const Previous &previous : done)
        if (!previous.kept.empty()) ::unlink(previous.kept.c_str());
    return true;
}

// Removes the temporary files that a download killed before it could clean
// up left in `folder` (".<name>.update-XXXXXX", each up to a whole file):
// those nobody holds locked. Returns their names.
std::vector<std::string> removeDownloadLeftovers(const std::string &folder) {
    const std::string marker = "." + std::string(kDownloadTag) + "-";
    std::set<std::string> names;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(dir)) {
            const std::string_view entryName = entry->d_name;
            const std::size_t at = entryName.rfind(marker);
            if (entryName.size() < 2 || entryName[0] != '.' || at == std::string_view::npos ||
                at < 2 || entryName.size() != at + marker.size() + 6)
                continue;
            names.emplace(entryName.substr(1, at - 1));
        }
        ::closedir(dir);
    }
    std::vector<std::string> removed;
    for (const std::string &name : names)
        for (std::string &gone : removeLeftoverTemporaries(folder + "/" + name, kDownloadTag))
            removed.push_back(std::move(gone));
    return removed;
}

// The manifest of the release last applied, as kept in the program folder;
// empty when there is none (or it is larger than a manifest may be).
std::string installedManifestText(const std::string &installDir) {
    const std::string path = installDir + "/" + kInstalledManifestName;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::size_t>(st.st_size) <= kMaxDescriptionBytes) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The counter a release must be above: the build's own, or that of the
// release applied last (`installedText`, when it is signed by `key`).
std::uint64_t installedCounter(const UpdateConfig &cfg, const std::string &installedText,
                               const std::vector<unsigned char> &key) {
    ReleaseManifest installed;
    std::string ignored;
    if (readReleaseManifest(installedText, key, installed, ignored) != ManifestCheck::Ok)
        return cfg.installedCounter;
    return std::max(cfg.installedCounter, installed.counter);
}

// The description's entry of each file of the manifest, in the manifest's
// order, into `described`; false, with the file (`misfit`, when there is one)
// and `why`, when the two do not list the same files once each.
bool matchFiles(const ReleaseManifest &manifest, const UpdateDescription &desc,
                std::vector<const UpdateFile *> &described, std::string &misfit, std::string &why) {
    for (const ManifestFile &file : manifest.files) {
        const auto it = std::find_if(desc.files.begin(), desc.files.end(),
                                     [&](const UpdateFile &f) { return f.name == file.name; });
        if (it == desc.files.end()) {
            misfit = file.name;
            why = "in the release manifest, not in the description";
            return false;
        }
        described.push_back(&*it);
    }
    for (const UpdateFile &file : desc.files) {
        const bool listed = std::any_of(manifest.files.begin(), manifest.files.end(),
                                        [&](const ManifestFile &f) { return f.name == file.name; });
        if (!listed) {
            misfit = file.name;
            why = "in the description, not in the release manifest";
            return false;
        }
    }
    if (desc.files.size() != manifest.files.size()) {
        why = "the description lists a file twice";
        return false;
    }
    return true;
}

}  // namespace

std::string updateRefusalText(const UpdateResult &result) {
    std::string why;
    switch (result.refusal) {
    case UpdateRefusal::None: return {};
    case UpdateRefusal::NoManifest: why = "서명된 릴리스 목록을 받지 못했습니다"; break;
    case UpdateRefusal::ManifestUnsigned: why = "릴리스 목록에 서명이 없습니다"; break;
    case UpdateRefusal::ManifestSignature: why = "릴리스 목록의 서명이 맞지 않습니다"; break;
    case UpdateRefusal::ManifestMalformed: why = "릴리스 목록을 읽을 수 없습니다"; break;
    case UpdateRefusal::VersionMismatch:
        why = "업데이트 설명과 릴리스 목록의 버전이 다릅니다";
        break;
    case UpdateRefusal::NotNewer:
        why = "설치된 릴리스보다 새 릴리스가 아닙니다 (이미 받았거나 더 오래된 릴리스입니다)";
        break;
    case UpdateRefusal::FileList: why = "업데이트 설명과 릴리스 목록의 파일이 서로 다릅니다"; break;
    case UpdateRefusal::FileMissing: why = "파일을 받지 못했습니다"; break;
    case UpdateRefusal::FileSize: why = "파일 크기가 릴리스 목록과 다릅니다"; break;
    case UpdateRefusal::FileContent: why = "파일 내용이 릴리스 목록과 다릅니다"; break;
    case UpdateRefusal::FileSignature: why = "파일의 서명이 맞지 않습니다"; break;
    case UpdateRefusal::NotInstalled: why = "프로그램 폴더에 파일을 쓸 수 없습니다"; break;
    }
    if (!result.refusedFile.empty()) why += " (" + result.refusedFile + ")";
    return "업데이트를 적용하지 않았습니다: " + why + ". 설치된 프로그램은 그대로입니다.";
}

TWebUpdate::TWebUpdate(UpdateConfig config) : m_config(std::move(config)) {}

UpdateResult TWebUpdate::DoUpdate() {
    UpdateResult result;
    if (m_config.host.empty()) return result;  // Disabled
    initLibraries();
    result.leftoversRemoved = removeDownloadLeftovers(m_config.installDir);

    const auto deadline = Clock::now() + std::chrono::milliseconds(m_config.timeoutMs);
    std::string body;
    const auto collect = [&](std::string_view piece) {
        body.append(piece);
        return true;
    };
    if (httpGet(m_config, m_config.descriptionPath, deadline, kMaxDescriptionBytes, collect,
                result.error) != Fetched::Whole) {
        result.status = UpdateResult::Status::Failed;
        return result;
    }
    UpdateDescription desc;
    if (!parseUpdateDescription(body, desc, result.error)) {
        result.status = UpdateResult::Status::Failed;
        return result;
    }
    if (compareVersions(desc.version, m_config.currentVersion) <= 0) {
        result.status = UpdateResult::Status::UpToDate;
        return result;
    }
    std::vector<unsigned char> key;
    if (!decodeHex(m_config.publicKeyHex, key) || key.size() != crypto_sign_PUBLICKEYBYTES) {
        result.status = UpdateResult::Status::Failed;
        result.error = "no valid public key configured; nothing applied";
        return result;
    }

    // The folder part of the description path is where the files lie.
    const std::string base = folderPrefixOf(m_config.descriptionPath);
    const auto refuse = [&](UpdateRefusal refusal, const std::string &file, std::string why) {
        result.status = UpdateResult::Status::Failed;
        result.refusal = refusal;
        result.refusedFile = file;
        result.refused.push_back(file.empty() ? std::move(why) : file + ": " + why);
        result.error = "nothing applied: " + result.refused.back();
        return result;
    };

    // The manifest says which files make the release; without one that is
    // signed by the key, nothing is applied.
    std::string manifestText;
    const auto collectManifest = [&](std::string_view piece) {
        manifestText.append(piece);
        return true;
    };
    std::string error;
    if (httpGet(m_config, m_config.manifestPath, deadline, kMaxDescriptionBytes, collectManifest,
                error) != Fetched::Whole)
        return refuse(UpdateRefusal::NoManifest, {}, error);
    ReleaseManifest manifest;
    switch (readReleaseManifest(manifestText, key, manifest, error)) {
    case ManifestCheck::Ok: break;
    case ManifestCheck::Unsigned:
        return refuse(UpdateRefusal::ManifestUnsigned, {}, "the release manifest is not signed");
    case ManifestCheck::BadSignature:
        return refuse(UpdateRefusal::ManifestSignature, {},
                      "the release manifest's signature does not verify");
    case ManifestCheck::Malformed: return refuse(UpdateRefusal::ManifestMalformed, {}, error);
    }
    if (manifest.version != desc.version)
        return refuse(UpdateRefusal::VersionMismatch, {},
                      "the release manifest is of version " + manifest.version +
                          ", the description of " + desc.version);

    // The release in place already, served again (this build came before
    // it), is no news; any other must come after the installed one.
    const std::string installedText = installedManifestText(m_config.installDir);
    if (manifestText == installedText) {
        result.status = UpdateResult::Status::UpToDate;
        return result;
    }
    const std::uint64_t installed = installedCounter(m_config, installedText, key);
    if (manifest.counter <= installed)
        return refuse(UpdateRefusal::NotNewer, {},
                      "release counter " + std::to_string(manifest.counter) +
                          " is not above the installed " + std::to_string(installed));

    std::vector<const UpdateFile *> described;
    std::string misfit;
    if (!matchFiles(manifest, desc, described, misfit, error))
        return refuse(UpdateRefusal::FileList, misfit, error);

    // Every file is fetched and verified before any is put in place, so that
    // a file that fails leaves the program as a whole as it was: never a new
    // library beside an old program.
    std::vector<StagedFile> staged(manifest.files.size() + 1);
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const ManifestFile &file = manifest.files[i];
        StageFailure failure;
        if (!stageFile(m_config, base, file, *described[i], desc.version, key, deadline, staged[i],
                       failure))
            return refuse(failure.refusal, file.name, failure.error);
    }
    // The manifest goes in with the files: from then on its counter is the
    // one to beat.
    StagedFile &record = staged.back();
    record.name = kInstalledManifestName;
    record.replacement =
        AtomicFile(m_config.installDir + "/" + kInstalledManifestName, kDownloadTag, 0644);
    if (!record.replacement.ok() || !record.replacement.write(manifestText))
        return refuse(UpdateRefusal::NotInstalled, kInstalledManifestName,
                      std::strerror(record.replacement.error()));
    if (!putAllInPlace(staged, error)) return refuse(UpdateRefusal::NotInstalled, {}, error);

    result.status = UpdateResult::Status::Applied;
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        result.applied.push_back(staged[i].name);
        if (staged[i].name == m_config.executableName) result.restartNeeded = true;
    }
    return result;
}

}  // namespace kadrello
