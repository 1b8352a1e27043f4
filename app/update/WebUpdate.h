#pragma once
// The automatic update check: reads the update description from the maker's
// host, and downloads and applies newer files whose signature verifies.

#include <cstddef>
#include <string>
#include <vector>

namespace kadrello {

enum class TWebUpdateMode { wuuSilent };

struct UpdateConfig {
    std::string host;  // empty: the check is off
    int port = 80;
    std::string descriptionPath = "/app/Kadrello.INF";
    std::string currentVersion;               // the running program's version
    std::string installDir;                   // folder whose files may be replaced
    std::string executableName = "Kadrello";  // replacing it asks for a restart
    std::string publicKeyHex;                 // Ed25519 public key, 64 hex digits
    int timeoutMs = 3000;                     // bound of the whole run
    std::size_t maxFileBytes = 512u * 1024 * 1024;  // larger files are refused
};

// Applied: every file of the update is in place. Failed: none is (the
// program folder is as it was), `refused` names the file that failed and why.
struct UpdateResult {
    enum class Status { Disabled, UpToDate, Applied, Failed } status = Status::Disabled;
    bool restartNeeded = false;
    std::vector<std::string> applied;  // file names replaced
    std::vector<std::string> refused;  // the file that stopped the update, with the reason
    std::string error;                 // why the run failed, for logs
};

class TWebUpdate {
public:
    explicit TWebUpdate(UpdateConfig config = {});
    void setUpdate(TWebUpdateMode mode) { m_mode = mode; }
    void setConfig(UpdateConfig config) { m_config = std::move(config); }
    const UpdateConfig &config() const { return m_config; }
    // One update run on the calling thread, never longer than the timeout
    // (plus the time to put verified files in place). Shows nothing in silent
    // mode. All or nothing: every file is downloaded beside its place (piece
    // by piece, its signature checked on the way) before any is put in place;
    // one that cannot be fetched, stored or verified applies none, and should
    // putting one in place fail, those put before it are put back.
    UpdateResult DoUpdate();

private:
    UpdateConfig m_config;
    TWebUpdateMode m_mode = TWebUpdateMode::wuuSilent;
};

}  // namespace kadrello
