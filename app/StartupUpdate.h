#pragma once
// The update check of the program's start, in builds whose window updates
// itself (KADRELLO_SELF_UPDATE); configured at build time
// (app/update/UpdateSettings.h).

#include <string>

namespace kadrello {

// One silent, time-bounded update run (`WebUpdate1`) for the folder of the
// running executable. When the run replaced the program's own executable, the
// process is replaced by the new program (the single-instance marker is not
// inherited, so the new copy takes it). Returns what to tell the user about a
// release that was offered and refused (Korean, also written to standard
// error); empty when there is nothing to tell.
std::string runStartupUpdate();

}  // namespace kadrello
