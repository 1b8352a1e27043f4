#include "app/update/WebUpdate.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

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

// GET http://host:port/path before the deadline, handing the body to `take`
// piece by piece; false with `error` on any failure (also when `take` refused
// a piece: then `error` is `takeError`).
bool httpGet(const UpdateConfig &cfg, const std::string &path, Clock::time_point deadline,
             std::size_t limit, const std::function<bool(std::string_view)> &take,
             std::string &error, const std::function<std::string()> &takeError = {}) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        error = "time limit reached before " + path;
        return false;
    }
    CurlPtr curl(curl_easy_init());
    if (!curl) {
        error = "cannot create an HTTP client";
        return false;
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
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &writeSink);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Kadrello-update");
    const CURLcode rc = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_HTTP_RETURNED_ERROR || (rc == CURLE_OK && status != 200)) {
        error = url + ": HTTP status " + std::to_string(status);
        return false;
    }
    if (rc != CURLE_OK) {
        if (sink.overflow)
            error = url + ": response larger than " + std::to_string(limit) + " bytes";
        else if (sink.failed && takeError)
            error = url + ": " + takeError();
        else
            error = url + ": " + curl_easy_strerror(rc);
        return false;
    }
    return true;
}

// One file of the update, downloaded and verified beside its place and not
// yet put there.
struct StagedFile {
    std::string name;
    AtomicFile replacement;
};

// Downloads `file` into a temporary file beside its place in the program
// folder, checking its signature on the way; false with `error` when it
// cannot be fetched or stored, or does not verify.
bool stageFile(const UpdateConfig &cfg, const std::string &base, const UpdateFile &file,
               const std::string &version, const std::vector<unsigned char> &key,
               Clock::time_point deadline, StagedFile &staged, std::string &error) {
    staged.name = file.name;
    staged.replacement = AtomicFile(cfg.installDir + "/" + file.name, "update", 0644);
    if (!staged.replacement.ok()) {
        error = staged.replacement.target() + ": " + std::strerror(staged.replacement.error());
        return false;
    }
    UpdateVerifier verifier(file.name, version);
    const auto take = [&](std::string_view piece) {
        verifier.add(piece);
        return staged.replacement.write(piece);
    };
    const auto writeError = [&] {
        return staged.replacement.path() + ": " + std::strerror(staged.replacement.error());
    };
    if (!httpGet(cfg, base + file.name, deadline, cfg.maxFileBytes, take, error, writeError))
        return false;
    if (!verifier.verify(file.signature, key)) {
        error = "signature does not verify";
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

}  // namespace

TWebUpdate::TWebUpdate(UpdateConfig config) : m_config(std::move(config)) {}

UpdateResult TWebUpdate::DoUpdate() {
    UpdateResult result;
    if (m_config.host.empty()) return result;  // Disabled
    initLibraries();

    const auto deadline = Clock::now() + std::chrono::milliseconds(m_config.timeoutMs);
    std::string body;
    const auto collect = [&](std::string_view piece) {
        body.append(piece);
        return true;
    };
    if (!httpGet(m_config, m_config.descriptionPath, deadline, kMaxDescriptionBytes, collect,
                 result.error)) {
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
    const auto fail = [&](std::string refusal) {
        result.status = UpdateResult::Status::Failed;
        result.refused.push_back(std::move(refusal));
        result.error = "nothing applied: " + result.refused.back();
        return result;
    };
    if (desc.files.empty()) return fail("the update lists no file");

    // Every file is fetched and verified before any is put in place, so that
    // a file that fails leaves the program as a whole as it was: never a new
    // library beside an old program.
    std::vector<StagedFile> staged(desc.files.size());
    std::set<std::string> names;
    for (std::size_t i = 0; i < desc.files.size(); ++i) {
        const UpdateFile &file = desc.files[i];
        if (!isSafeFileName(file.name)) return fail(file.name + ": name leaves the program folder");
        if (!names.insert(file.name).second) return fail(file.name + ": listed twice");
        std::string error;
        if (!stageFile(m_config, base, file, desc.version, key, deadline, staged[i], error))
            return fail(file.name + ": " + error);
    }
    std::string error;
    if (!putAllInPlace(staged, error)) return fail(error);

    result.status = UpdateResult::Status::Applied;
    for (const StagedFile &file : staged) {
        result.applied.push_back(file.name);
        if (file.name == m_config.executableName) result.restartNeeded = true;
    }
    return result;
}

}  // namespace kadrello
