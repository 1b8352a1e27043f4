/*
 * Connects the settings panel with JobSettings and the store. LoadSettings reads the store into
 * the settings and then pushes each value into the panel while m_settingsLoading is set. The
 * panel's setters raise their handlers synchronously, so those handlers see the flag and skip
 * saving, though they still update visibility. SaveSettings goes the other way: panel to settings
 * to store, then the panel height, which is worked out from the settings and not from the panel.
 */
#include "settings/SettingsController.h"

#include "settings/Convert.h"

namespace kadrello {

namespace {

// Short is used when both the save-path and file-name edits are hidden.
constexpr int kPanelHeightFull = 160;
constexpr int kPanelHeightShort = 135;

// Sets a flag for the lifetime of the guard and clears it again, also when
// the guarded code throws (a flag left set would silence every later save).
class FlagGuard {
public:
    explicit FlagGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }
    FlagGuard(const FlagGuard &) = delete;
    FlagGuard &operator=(const FlagGuard &) = delete;

private:
    bool &m_flag;
};

}  // namespace

FileNameProblem fileNameProblem(const std::string &name) {
    // An empty name also gives Empty, since find_first_not_of finds nothing; this check must come
    // first so that front() below never sees an empty string.
    if (name.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return FileNameProblem::Empty;
    if (name.find_first_of("/\\") != std::string::npos) return FileNameProblem::Separator;
    // "a..b" is a plain name; a leading dot makes a sheet nobody sees.
    if (name.front() == '.') return FileNameProblem::LeadingDot;
    return FileNameProblem::None;
}

SettingsController::SettingsController(JobSettings &settings, SettingsPanel &panel,
                                       RegistryStore &store, std::string storePath)
    : m_settings(settings), m_panel(panel), m_store(store), m_storePath(std::move(storePath)) {}

SettingsReadReport SettingsController::LoadSettings() {
    SettingsReadReport report = readSettings(m_store, m_settings, [this](bool autoApply) {
        // The box's click notification must not save in the middle of the load.
        FlagGuard loading(m_settingsLoading);
        m_panel.setCrbAuto(autoApply);
    });

    {
        // Each setter raises its notification at once; without the flag, the first one would save
        // a panel still holding the old values.
        FlagGuard loading(m_settingsLoading);
        m_panel.setSeColValue(m_settings.col);
        m_panel.setSeRowValue(m_settings.row);
        m_panel.setSeWidthValue(m_settings.width);
        m_panel.setSeSpaceValue(m_settings.space);
        m_panel.setCbBackGroundColor(m_settings.bgcolor);
        m_panel.setCrbIsSaveSame(m_settings.SaveSamePath);
        m_panel.setSdeSavePath(m_settings.SavePath);
        m_panel.setCrbSSUserFileName(m_settings.SaveSameFile);
        m_panel.setEdtfilename(m_settings.FileName);
    }
    applyPanelHeight();
    return report;
}

StoreResult SettingsController::SaveSettings() {
    m_settings.col = static_cast<std::int32_t>(RoundHalfUp(m_panel.seColValue()));
    m_settings.row = static_cast<std::int32_t>(RoundHalfUp(m_panel.seRowValue()));
    m_settings.width = static_cast<std::int32_t>(RoundHalfUp(m_panel.seWidthValue()));
    m_settings.space = static_cast<std::int32_t>(RoundHalfUp(m_panel.seSpaceValue()));
    m_settings.bgcolor = m_panel.cbBackGroundColor();
    m_settings.SaveSamePath = m_panel.crbIsSaveSame();
    m_settings.SavePath = m_panel.sdeSavePath();
    m_settings.SaveSameFile = m_panel.crbSSUserFileName();
    // A refused name is dropped silently: the settings and the store keep the previous name while
    // the panel still shows the refused one.
    if (const std::string name = m_panel.edtfilename();
        fileNameProblem(name) == FileNameProblem::None)
        m_settings.FileName = name;

    // AutoApply goes straight from the panel to the store; the settings here have no field for it.
    StoreResult saved = writeSettings(m_store, m_settings, m_panel.crbAuto());
    // The panel height follows the settings once they are stored.
    if (saved.ok()) applyPanelHeight();
    return saved;
}

StoreResult SettingsController::MainConfigChange() {
    // A default StoreResult is Ok, so a skipped save reads as success.
    return m_settingsLoading ? StoreResult{} : SaveSettings();
}

StoreResult SettingsController::crbIsSaveSameClick() {
    // This runs even while loading, so the edit's visibility follows the state that LoadSettings
    // sets.
    m_panel.setSavePathVisible(!m_panel.crbIsSaveSame());
    return m_settingsLoading ? StoreResult{} : SaveSettings();
}

StoreResult SettingsController::crbSSUserFileNameClick() {
    m_panel.setFileNameVisible(!m_panel.crbSSUserFileName());
    return m_settingsLoading ? StoreResult{} : SaveSettings();
}

void SettingsController::applyPanelHeight() {
    // For example, same path ticked and same file not gives 160.
    m_panel.setPanelHeight(m_settings.SaveSamePath && m_settings.SaveSameFile ? kPanelHeightShort
                                                                              : kPanelHeightFull);
}

}  // namespace kadrello
