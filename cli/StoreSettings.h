#pragma once
// The settings the window would use, read from the user's store. The tool
// only reads: nothing is ever written to the store.

#include <string>

#include "settings/JobSettings.h"

namespace kadrello::cli {

// Loads `settings` from the store at `storePath` as the window does at start.
// On a value that cannot be read the load stops there, as in the window:
// values read before keep what the store holds, later ones their defaults;
// the error text goes to `warning`.
void loadStoreSettings(const std::string &storePath, JobSettings &settings, std::string &warning);

}  // namespace kadrello::cli
