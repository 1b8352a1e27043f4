#include "cli/StoreSettings.h"

#include <exception>

#include "settings/RegistryStore.h"
#include "settings/StoredSettings.h"

namespace kadrello::cli {

void loadStoreSettings(const std::string &storePath, JobSettings &settings, std::string &warning) {
    FileRegistry store(storePath);
    try {
        // AutoApply belongs to the window's panel; the tool has no use for it.
        readSettings(store, settings);
    } catch (const std::exception &e) {
        warning = e.what();
    }
}

}  // namespace kadrello::cli
