#include "cli/StoreSettings.h"

#include "jobs/ResultText.h"
#include "settings/RegistryStore.h"
#include "settings/StoredSettings.h"

namespace kadrello::cli {

void loadStoreSettings(const std::string &storePath, JobSettings &settings, std::string &warning) {
    FileRegistry store(storePath);
    // AutoApply belongs to the window's panel; the tool has no use for it.
    warning = settingsReadWarning(readSettings(store, settings), storePath, false);
}

}  // namespace kadrello::cli
