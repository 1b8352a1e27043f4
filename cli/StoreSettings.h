#pragma once
// The settings the window would use, read from the user's store. The tool
// only reads: nothing is ever written to the store.

#include <string>

#include "settings/JobSettings.h"

namespace kadrello::cli {

// Loads `settings` from the store at `storePath` as the window does at start:
// a value that cannot be used falls back alone, a store that cannot be read
// gives the defaults. What was not used as stored is told in `warning` ("" when
// everything was).
void loadStoreSettings(const std::string &storePath, JobSettings &settings, std::string &warning);

}  // namespace kadrello::cli
