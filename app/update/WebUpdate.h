#pragma once
// The automatic update check: reads the update description from the maker's
// host and, when it names a newer version, the release manifest beside it
// (app/update/ReleaseManifest.h); applies the release only when the manifest
// is signed by the maker's key, its counter is above the installed one, and
// every file it lists arrives with its size and hash (and the signature the
// description gives it).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kadrello {

enum class TWebUpdateMode { wuuSilent };

struct UpdateConfig {
    std::string host;  // empty: the check is off
    int port = 80;
    std::string descriptionPath = "/app/Kadrello.INF";
    std::string manifestPath = "/app/Kadrello.manifest";
    std::string currentVersion;               // the running program's version
    std::uint64_t installedCounter = 0;       // the counter of the release it came with
    std::string installDir;                   // folder whose files may be replaced
    std::string executableName = "Kadrello";  // replacing it asks for a restart
    std::string publicKeyHex;                 // Ed25519 public key, 64 hex digits
    int timeoutMs = 3000;                     // bound of the whole run
    std::size_t maxFileBytes = 512u * 1024 * 1024;  // larger files are refused
};

// The manifest of the release last applied, kept in the program folder: its
// counter is the installed one from then on (when above the build's), so that
// the same or an older release is never applied again.
inline constexpr const char *kInstalledManifestName = ".Kadrello.release";

// Why an offered release was not applied. None when nothing was offered (no
// newer version, the check off, the description out of reach).
enum class UpdateRefusal {
    None,
    NoManifest,         // no manifest beside a description of a newer version
    ManifestUnsigned,   // the manifest carries no signature
    ManifestSignature,  // its signature does not hold under the key
    ManifestMalformed,  // signed, but not understood
    VersionMismatch,    // the manifest and the description name other versions
    NotNewer,           // its counter is not above the installed one
    FileList,           // the description lists other files than the manifest
    FileMissing,        // a file could not be fetched
    FileSize,           // a file's size differs from the manifest's
    FileContent,        // a file's hash differs from the manifest's
    FileSignature,      // a file's signature in the description does not hold
    NotInstalled,       // the files could not be stored or put in place
};

// Applied: every file of the update is in place. Failed: none is (the
// program folder is as it was), `refused` names the file that failed and why.
struct UpdateResult {
    enum class Status { Disabled, UpToDate, Applied, Failed } status = Status::Disabled;
    bool restartNeeded = false;
    std::vector<std::string> applied;  // file names replaced
    std::vector<std::string> refused;  // the file that stopped the update, with the reason
    std::string error;                 // why the run failed, for logs
    UpdateRefusal refusal = UpdateRefusal::None;
    std::string refusedFile;                    // the file the refusal is about, if any
    std::vector<std::string> leftoversRemoved;  // temporary files of a killed earlier run
};

// What to tell the user about a release that was not applied, in Korean;
// empty when the result refused nothing.
std::string updateRefusalText(const UpdateResult &result);

class TWebUpdate {
public:
    explicit TWebUpdate(UpdateConfig config = {});
    void setUpdate(TWebUpdateMode mode) { m_mode = mode; }
    void setConfig(UpdateConfig config) { m_config = std::move(config); }
    const UpdateConfig &config() const { return m_config; }
    // One update run on the calling thread, never longer than the timeout
    // (plus the time to put verified files in place). Shows nothing in silent
    // mode. First removes what a killed earlier run left in the program folder
    // (its temporary files, which nobody holds locked). All or nothing: every
    // file is downloaded beside its place (piece by piece, never past its size
    // in the manifest, its hash and signature checked on the way) before any
    // is put in place; one that cannot be fetched, stored or verified applies
    // none, and should putting one in place fail, those put before it are put
    // back.
    UpdateResult DoUpdate();

private:
    UpdateConfig m_config;
    TWebUpdateMode m_mode = TWebUpdateMode::wuuSilent;
};

}  // namespace kadrello
