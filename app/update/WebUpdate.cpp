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
#include <memory>
#include <mutex>
#include <sstream>

#include "app/update/UpdateDescription.h"
#include "settings/AtomicFile.h"

namespace kadrello {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

constexpr std::size_t kMaxDescriptionBytes = 64 * 1024;
constexpr std::size_t kMaxFileBytes = 512u * 1024 * 1024;

struct Sink {
    std::string data;
    std::size_t limit;
    bool overflow = false;
};

size_t writeSink(char *ptr, size_t size, size_t nmemb, void *userdata) {
    auto *sink = static_cast<Sink *>(userdata);
    const std::size_t n = size * nmemb;
    if (sink->data.size() + n > sink->limit) {
        sink->overflow = true;
        return 0;  // aborts the transfer
    }
    sink->data.append(ptr, n);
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

// GET http://host:port/path before the deadline; false with `error` on any failure.
bool httpGet(const UpdateConfig &cfg, const std::string &path, Clock::time_point deadline,
             std::size_t limit, std::string &body, std::string &error) {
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
    Sink sink{{}, limit};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &writeSink);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Kadrello-update");
    const CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) {
        error = url + ": " + (sink.overflow ? "response too large" : curl_easy_strerror(rc));
        return false;
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        error = url + ": HTTP status " + std::to_string(status);
        return false;
    }
    body = std::move(sink.data);
    return true;
}

// Writes `content` to dir/name through a temporary file and a rename, keeping
// the mode of the file it replaces.
bool replaceFile(const std::string &dir, const std::string &name, const std::string &content,
                 std::string &error) {
    const std::string target = dir + "/" + name;
    AtomicFile replacement(target, "update", 0644);
    if (!replacement.write(content) || !replacement.commit()) {
        error = target + ": " + std::strerror(replacement.error());
        return false;
    }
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
    if (!httpGet(m_config, m_config.descriptionPath, deadline, kMaxDescriptionBytes, body,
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
    const std::string base =
        m_config.descriptionPath.substr(0, m_config.descriptionPath.rfind('/') + 1);
    for (const UpdateFile &file : desc.files) {
        if (!isSafeFileName(file.name)) {
            result.refused.push_back(file.name + ": name leaves the program folder");
            continue;
        }
        std::string content;
        std::string error;
        if (!httpGet(m_config, base + file.name, deadline, kMaxFileBytes, content, error)) {
            result.refused.push_back(file.name + ": " + error);
            continue;
        }
        if (!verifyUpdateFile(file, desc.version, content, key)) {
            result.refused.push_back(file.name + ": signature does not verify");
            continue;
        }
        if (!replaceFile(m_config.installDir, file.name, content, error)) {
            result.refused.push_back(file.name + ": " + error);
            continue;
        }
        result.applied.push_back(file.name);
        if (file.name == m_config.executableName) result.restartNeeded = true;
    }
    result.status =
        result.applied.empty() ? UpdateResult::Status::Failed : UpdateResult::Status::Applied;
    if (result.applied.empty() && result.error.empty()) result.error = "no file could be applied";
    return result;
}

}  // namespace kadrello
