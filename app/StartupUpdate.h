#pragma once
// The update check of the program's start, configured at build time.

#include "app/update/WebUpdate.h"

namespace kadrello {

// Host, port and key from the build (KADRELLO_UPDATE_HOST, _PORT, _PUBKEY; an
// empty host turns the check off), the version of this build, and the folder
// of the running executable as the folder whose files may be replaced.
UpdateConfig startupUpdateConfig();

// One silent, time-bounded update run (`WebUpdate1`). When the run replaced the
// program's own executable, the process is replaced by the new program (the
// single-instance marker is not inherited, so the new copy takes it).
void runStartupUpdate();

}  // namespace kadrello
