#pragma once
// Where the update check looks and whose key it trusts: the settings of the
// build, and (in builds that allow it) the environment that points tests at
// a local server.

#include <string>

#include "app/update/WebUpdate.h"

namespace kadrello {

// The environment variables that builds made with KADRELLO_UPDATE_ENV read:
// the address of the description ("http://HOST[:PORT]/PATH"; the manifest is
// "Kadrello.manifest" in its folder) and the public key (64 hex digits).
inline constexpr const char *kUpdateUrlVariable = "KADRELLO_UPDATE_URL";
inline constexpr const char *kUpdateKeyVariable = "KADRELLO_UPDATE_PUBKEY";

// The build's settings (KADRELLO_UPDATE_HOST, _PORT, _PUBKEY, the version and
// KADRELLO_RELEASE_COUNTER; an empty host turns the check off) for a program
// in `installDir`, then what the environment variables above set, where this
// build honours them.
UpdateConfig builtInUpdateConfig(std::string installDir);

// True when this build reads the environment variables above.
bool updateEnvironmentHonoured();

// Points `config` at the address `url` ("http://HOST[:PORT]/PATH"); false,
// with `config` unchanged, when it is not such an address.
bool setUpdateAddress(UpdateConfig &config, const std::string &url);

}  // namespace kadrello
