#pragma once
// Keeps the main window's settings panel and the settings in step: the
// window's LoadSettings, SaveSettings and the panel's change handlers. The
// values travel to and from the store through settings/StoredSettings.h,
// which needs no panel.

#include <string>

#include "settings/JobSettings.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsPanel.h"
#include "settings/StoredSettings.h"

#include <string>

namespace kadrello {

// Why `name` cannot be the name of a sheet (before its ".jpg"), in Korean, or
// "" when it can. The name is a file name in the save folder, never a path:
// "/", "\\" and ".." are refused, and so is a name that is empty after
// trimming white space.
std::string fileNameProblem(const std::string &name);

class SettingsController {
public:
    // `storePath` names the store in warnings.
    SettingsController(JobSettings &settings, SettingsPanel &panel, RegistryStore &store,
                       std::string storePath = {});

    // Defaults, then the stored values (a stored AutoApply ticks or clears the
    // panel's crbAuto without saving), then the panel. A value that cannot be
    // used falls back alone (see readSettings) and a store that cannot be read
    // gives every default; the panel is filled in every case. Returns the
    // warning to show the user, "" when everything was read as stored.
    std::string LoadSettings();
    // Panel into the settings, every value into the store, then the panel
    // height. A name the panel holds that fileNameProblem refuses is not
    // taken: the settings keep the last good one. Throws RegistryError when the key or a value
    // cannot be written.
    void SaveSettings();

    // Panel handlers.
    void MainConfigChange();
    void crbIsSaveSameClick();
    void crbSSUserFileNameClick();

    bool SettingsLoading() const { return m_settingsLoading; }

private:
    void applyPanelHeight();

    JobSettings &m_settings;
    SettingsPanel &m_panel;
    RegistryStore &m_store;
    std::string m_storePath;
    bool m_settingsLoading = false;
};

}  // namespace kadrello
