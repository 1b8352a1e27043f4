/*
 * Builds the update settings from the build's defines, each with a fallback when the build leaves
 * it undefined, then lets environment variables override the address and key in builds that allow
 * it. setUpdateAddress checks a whole address before it writes anything into the config.
 */
#include "app/update/UpdateSettings.h"

#include <cstdlib>
#include <string_view>

#include "base/Paths.h"

#ifndef KADRELLO_UPDATE_HOST
#define KADRELLO_UPDATE_HOST ""
#endif
#ifndef KADRELLO_UPDATE_PORT
#define KADRELLO_UPDATE_PORT 80
#endif
#ifndef KADRELLO_UPDATE_PUBKEY
#define KADRELLO_UPDATE_PUBKEY ""
#endif
#ifndef KADRELLO_RELEASE_COUNTER
#define KADRELLO_RELEASE_COUNTER 0
#endif
#ifndef KADRELLO_VERSION
#define KADRELLO_VERSION "0"
#endif
#ifndef KADRELLO_UPDATE_ENV
#define KADRELLO_UPDATE_ENV 0
#endif

namespace kadrello {

bool updateEnvironmentHonoured() { return KADRELLO_UPDATE_ENV != 0; }

bool setUpdateAddress(UpdateConfig &config, const std::string &url) {
    constexpr std::string_view kScheme = "http://";
    std::string_view rest = url;
    // Only plain http is accepted; any other scheme is refused.
    if (rest.substr(0, kScheme.size()) != kScheme) return false;
    rest.remove_prefix(kScheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return false;
    std::string_view host = rest.substr(0, slash);
    const std::string path(rest.substr(slash));
    int port = 80;
    if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        const std::string_view digits = host.substr(colon + 1);
        // At most five digits, so stoi cannot overflow before the range check below.
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        port = std::stoi(std::string(digits));
        host = host.substr(0, colon);
        if (port <= 0 || port > 65535 || host.empty()) return false;
    }
    // Refuses "/" and folder paths such as "/dir/".
    if (path.size() < 2 || path.back() == '/') return false;
    config.host = std::string(host);
    config.port = port;
    config.descriptionPath = path;
    // The manifest is looked for in the description's folder.
    config.manifestPath = folderPrefixOf(path) + "Kadrello.manifest";
    return true;
}

UpdateConfig builtInUpdateConfig(std::string installDir) {
    UpdateConfig config;
    config.host = KADRELLO_UPDATE_HOST;
    config.port = KADRELLO_UPDATE_PORT;
    config.publicKeyHex = KADRELLO_UPDATE_PUBKEY;
    config.currentVersion = KADRELLO_VERSION;
    config.installedCounter = KADRELLO_RELEASE_COUNTER;
    config.installDir = std::move(installDir);
    if (updateEnvironmentHonoured()) {
        // A malformed address is ignored and leaves the build's address in place; the key is taken
        // as given.
        if (const char *url = std::getenv(kUpdateUrlVariable); url && *url)
            setUpdateAddress(config, url);
        if (const char *key = std::getenv(kUpdateKeyVariable); key && *key)
            config.publicKeyHex = key;
    }
    return config;
}

}  // namespace kadrello
