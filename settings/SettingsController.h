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

namespace kadrello {

// Why a name cannot be the name of a sheet (before its ".jpg").
enum class FileNameProblem {
    None,
    Empty,       // nothing but white space
    Separator,   // holds "/" or "\\"
    LeadingDot,  // starts with "." (".", "..", ".x"): a hidden file, or no name at all
};

// Why `name` cannot be the name of a sheet, or None when it can. The name is
// a file name in the save folder, never a path. The words for each problem
// are made by fileNameProblemText (jobs/ResultText.h).
FileNameProblem fileNameProblem(const std::string &name);

class SettingsController {
public:
    // `storePath` names the store in warnings.
    SettingsController(JobSettings &settings, SettingsPanel &panel, RegistryStore &store,
                       std::string storePath = {});

    // Defaults, then the stored values (a stored AutoApply ticks or clears the
    // panel's crbAuto without saving), then the panel. A value that cannot be
    // used falls back alone (see readSettings) and a store that cannot be read
    // gives every default; the panel is filled in every case. Returns what the
    // read found, for the warning the window shows when it is not clean.
    SettingsReadReport LoadSettings();
    // Panel into the settings, every value into the store, then, once they
    // are stored, the panel height. A name the panel holds that
    // fileNameProblem refuses is not taken: the settings keep the last good
    // one. The store's result: not Ok when the key or a value cannot be
    // written (see writeSettings), and the height is left as it was.
    [[nodiscard]] StoreResult SaveSettings();

    // Panel handlers; each saves unless the settings are being loaded, and
    // gives the save's result (Ok when nothing was saved).
    [[nodiscard]] StoreResult MainConfigChange();
    [[nodiscard]] StoreResult crbIsSaveSameClick();
    [[nodiscard]] StoreResult crbSSUserFileNameClick();

    // The store file, which the warnings name.
    const std::string &storePath() const { return m_storePath; }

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
