#include "cli/StoreSettings.h"

#include <exception>

#include "settings/RegistryStore.h"
#include "settings/SettingsController.h"
#include "settings/SettingsPanel.h"

namespace kadrello::cli {

namespace {

// A settings panel without widgets: it holds what the controller puts into it
// and raises no notifications, which the controller ignores while loading.
class MemoryPanel : public SettingsPanel {
public:
    double seColValue() const override { return m_col; }
    void setSeColValue(double v) override { m_col = v; }
    double seRowValue() const override { return m_row; }
    void setSeRowValue(double v) override { m_row = v; }
    double seWidthValue() const override { return m_width; }
    void setSeWidthValue(double v) override { m_width = v; }
    double seSpaceValue() const override { return m_space; }
    void setSeSpaceValue(double v) override { m_space = v; }
    TColor cbBackGroundColor() const override { return m_bgcolor; }
    void setCbBackGroundColor(TColor c) override { m_bgcolor = c; }
    bool crbAuto() const override { return m_auto; }
    void setCrbAuto(bool on) override { m_auto = on; }
    bool crbIsSaveSame() const override { return m_saveSame; }
    void setCrbIsSaveSame(bool on) override { m_saveSame = on; }
    std::string sdeSavePath() const override { return m_savePath; }
    void setSdeSavePath(const std::string &text) override { m_savePath = text; }
    bool crbSSUserFileName() const override { return m_sameFile; }
    void setCrbSSUserFileName(bool on) override { m_sameFile = on; }
    std::string edtfilename() const override { return m_fileName; }
    void setEdtfilename(const std::string &text) override { m_fileName = text; }
    void setSavePathVisible(bool) override {}
    void setFileNameVisible(bool) override {}
    void setPanelHeight(int) override {}

private:
    double m_col = 0, m_row = 0, m_width = 0, m_space = 0;
    TColor m_bgcolor = 0;
    bool m_auto = false, m_saveSame = false, m_sameFile = false;
    std::string m_savePath, m_fileName;
};

}  // namespace

void loadStoreSettings(const std::string &storePath, JobSettings &settings, std::string &warning) {
    FileRegistry store(storePath);
    MemoryPanel panel;
    SettingsController controller(settings, panel, store);
    try {
        controller.LoadSettings();
    } catch (const std::exception &e) {
        warning = e.what();
    }
}

}  // namespace kadrello::cli
