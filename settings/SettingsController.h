#pragma once
// Keeps the main window's settings panel and the settings in step: the
// window's LoadSettings, SaveSettings and the panel's change handlers. The
// values travel to and from the store through settings/StoredSettings.h,
// which needs no panel.

#include "settings/JobSettings.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsPanel.h"
#include "settings/StoredSettings.h"

namespace kadrello {

class SettingsController {
public:
    SettingsController(JobSettings &settings, SettingsPanel &panel, RegistryStore &store);

    // Defaults, then the stored values (a stored AutoApply ticks or clears the
    // panel's crbAuto without saving), then the panel. Throws RegistryError or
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
