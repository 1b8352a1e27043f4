#pragma once
// Loads and saves the job settings between the store and the settings panel.

#include "settings/JobSettings.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsPanel.h"

namespace kadrello {

// The key path: the word Software, two backslash characters, the program name.
// It is handed to the store unchanged.
inline constexpr const char *kSettingsKey = "Software\\\\Kadrello";

class SettingsController {
public:
    SettingsController(JobSettings &settings, SettingsPanel &panel, RegistryStore &store);

    // Defaults, then the stored values, then the panel. Throws RegistryError or
    // ConvertError at the first value that cannot be read (the rest of the
    // load is skipped and the panel is not filled).
    void LoadSettings();
    // Panel into the settings, every value into the store, then the panel
    // height. Throws RegistryError when the key or a value cannot be written.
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
    bool m_settingsLoading = false;
};

}  // namespace kadrello
