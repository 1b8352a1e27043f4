#include "settings/SettingsController.h"

#include <exception>

#include "settings/Convert.h"

namespace kadrello {

namespace {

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

// Closes the store's key when a load or save stops on an error, so that the
// values handled before the error are kept as a registry would keep them. The
// error that stopped the work is the one reported.
class KeyCloser {
public:
    explicit KeyCloser(RegistryStore &store) : m_store(store) {}
    ~KeyCloser() {
        if (!m_closed) {
            try {
                m_store.CloseKey();
            } catch (const std::exception &) {
                // Already unwinding from the first error.
            }
        }
    }
    KeyCloser(const KeyCloser &) = delete;
    KeyCloser &operator=(const KeyCloser &) = delete;

    void close() {
        m_closed = true;
        m_store.CloseKey();
    }

private:
    RegistryStore &m_store;
    bool m_closed = false;
};

}  // namespace

SettingsController::SettingsController(JobSettings &settings, SettingsPanel &panel,
                                       RegistryStore &store)
    : m_settings(settings), m_panel(panel), m_store(store) {}

void SettingsController::LoadSettings() {
    m_settings = JobSettings{};

    if (m_store.KeyExists(kSettingsKey) && m_store.OpenKeyReadOnly(kSettingsKey)) {
        KeyCloser closer(m_store);
        auto readInt = [this](const char *name, std::int32_t &field) {
            if (m_store.ValueExists(name)) field = m_store.ReadInteger(name);
        };
        auto readBool = [this](const char *name, bool &field) {
            if (m_store.ValueExists(name)) field = m_store.ReadBool(name);
        };
        auto readColor = [this](const char *name, TColor &field) {
            if (m_store.ValueExists(name)) field = HexToColor(m_store.ReadString(name));
        };
        auto readText = [this](const char *name, std::string &field) {
            if (m_store.ValueExists(name)) field = m_store.ReadString(name);
        };

        readInt("col", m_settings.col);
        readInt("row", m_settings.row);
        readInt("space", m_settings.space);
        readInt("width", m_settings.width);
        readInt("SkipBlank", m_settings.SkipBlank);
        readInt("SkipBegin", m_settings.SkipBegin);
        readInt("SkipEnd", m_settings.SkipEnd);
        readInt("MinHeight", m_settings.MinHeight);
        readInt("JpegQuality", m_settings.JpegQuality);
        readInt("AIfontsize", m_settings.AIfontsize);
        readInt("AIGeneralInfo", m_settings.AIGeneralInfo);
        readInt("AIvideoInfo", m_settings.AIvideoInfo);
        readInt("AIAudioInfo", m_settings.AIAudioInfo);
        readInt("TSfontsize", m_settings.TSfontsize);
        readInt("TSPosition", m_settings.TSPosition);
        readInt("SSBetween", m_settings.SSBetween);
        readBool("AIShow", m_settings.AIShow);
        readBool("TSshadow", m_settings.TSshadow);
        readBool("SaveSamePath", m_settings.SaveSamePath);
        readBool("SaveSameFile", m_settings.SaveSameFile);
        if (m_store.ValueExists("AutoApply")) {
            // Read before the flag is raised, so that a failed read cannot
            // leave it set.
            const bool autoApply = m_store.ReadBool("AutoApply");
            FlagGuard loading(m_settingsLoading);
            m_panel.setCrbAuto(autoApply);
        }
        readColor("bgcolor", m_settings.bgcolor);
        readColor("AIColor", m_settings.AIColor);
        readColor("AIbgcolor", m_settings.AIbgcolor);
        readColor("TSColor", m_settings.TSColor);
        readColor("TSShadowColor", m_settings.TSShadowColor);
        readText("AIfontname", m_settings.AIfontname);
        readText("TSfontname", m_settings.TSfontname);
        readText("SavePath", m_settings.SavePath);
        readText("FileName", m_settings.FileName);

        closer.close();
    }

    {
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
}

void SettingsController::SaveSettings() {
    m_settings.col = static_cast<std::int32_t>(RoundHalfUp(m_panel.seColValue()));
    m_settings.row = static_cast<std::int32_t>(RoundHalfUp(m_panel.seRowValue()));
    m_settings.width = static_cast<std::int32_t>(RoundHalfUp(m_panel.seWidthValue()));
    m_settings.space = static_cast<std::int32_t>(RoundHalfUp(m_panel.seSpaceValue()));
    m_settings.bgcolor = m_panel.cbBackGroundColor();
    m_settings.SaveSamePath = m_panel.crbIsSaveSame();
    m_settings.SavePath = m_panel.sdeSavePath();
    m_settings.SaveSameFile = m_panel.crbSSUserFileName();
    m_settings.FileName = m_panel.edtfilename();

    // Creates the key when it does not exist (throws "Failed to create key").
    m_store.OpenKey(kSettingsKey, true);
    KeyCloser closer(m_store);

    m_store.WriteInteger("col", m_settings.col);
    m_store.WriteInteger("row", m_settings.row);
    m_store.WriteInteger("space", m_settings.space);
    m_store.WriteInteger("width", m_settings.width);
    m_store.WriteInteger("SkipBlank", m_settings.SkipBlank);
    m_store.WriteInteger("SkipBegin", m_settings.SkipBegin);
    m_store.WriteInteger("SkipEnd", m_settings.SkipEnd);
    m_store.WriteInteger("MinHeight", m_settings.MinHeight);
    m_store.WriteInteger("JpegQuality", m_settings.JpegQuality);
    m_store.WriteInteger("AIfontsize", m_settings.AIfontsize);
    m_store.WriteInteger("AIGeneralInfo", m_settings.AIGeneralInfo);
    m_store.WriteInteger("AIvideoInfo", m_settings.AIvideoInfo);
    m_store.WriteInteger("AIAudioInfo", m_settings.AIAudioInfo);
    m_store.WriteInteger("TSfontsize", m_settings.TSfontsize);
    m_store.WriteInteger("TSPosition", m_settings.TSPosition);
    m_store.WriteInteger("SSBetween", m_settings.SSBetween);
    m_store.WriteBool("AIShow", m_settings.AIShow);
    m_store.WriteBool("TSshadow", m_settings.TSshadow);
    m_store.WriteBool("SaveSamePath", m_settings.SaveSamePath);
    m_store.WriteBool("SaveSameFile", m_settings.SaveSameFile);
    m_store.WriteBool("AutoApply", m_panel.crbAuto());
    m_store.WriteString("bgcolor", ColorToHex(m_settings.bgcolor));
    m_store.WriteString("AIColor", ColorToHex(m_settings.AIColor));
    m_store.WriteString("AIbgcolor", ColorToHex(m_settings.AIbgcolor));
    m_store.WriteString("TSColor", ColorToHex(m_settings.TSColor));
    m_store.WriteString("TSShadowColor", ColorToHex(m_settings.TSShadowColor));
    m_store.WriteString("FileName", m_settings.FileName);
    m_store.WriteString("AIfontname", m_settings.AIfontname);
    m_store.WriteString("TSfontname", m_settings.TSfontname);
    m_store.WriteString("SavePath", m_settings.SavePath);

    closer.close();
    applyPanelHeight();
}

void SettingsController::MainConfigChange() {
    if (!m_settingsLoading) SaveSettings();
}

void SettingsController::crbIsSaveSameClick() {
    m_panel.setSavePathVisible(!m_panel.crbIsSaveSame());
    if (!m_settingsLoading) SaveSettings();
}

void SettingsController::crbSSUserFileNameClick() {
    m_panel.setFileNameVisible(!m_panel.crbSSUserFileName());
    if (!m_settingsLoading) SaveSettings();
}

void SettingsController::applyPanelHeight() {
    m_panel.setPanelHeight(m_settings.SaveSamePath && m_settings.SaveSameFile ? kPanelHeightShort
                                                                              : kPanelHeightFull);
}

}  // namespace kadrello
