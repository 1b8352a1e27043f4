#pragma once
// Helpers of the settings tests: a panel that behaves like the window's
// widgets and a store wrapper that records calls (files: FileSupport.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "settings/RegistryStore.h"
#include "settings/SettingsController.h"
#include "settings/SettingsPanel.h"
#include "tests/support/FileSupport.h"

namespace kadrello::test {

// The settings panel as plain fields. Like the widgets: spin edits clamp,
// setting a value raises the change notification when the value changes, and
// a check box raises its click notification on every set, changed or not.
class FakePanel : public SettingsPanel {
public:
    SettingsController *controller = nullptr;
    StoreResult lastSave;  // of the last change handed to the controller

    double col = 2, row = 3, width = 700, space = 2;
    TColor bgcolor = clWhite;
    bool autoApply = false, isSaveSame = false, ssUserFileName = false;
    std::string savePath, fileName = "snapshot";
    bool savePathVisible = true, fileNameVisible = true;
    int height = 160;

    // Fills every control with values that neither the defaults nor the
    // test stores use, without notifications, to see whether a load fills them.
    void setSentinels() {
        col = 9;
        row = 99;
        width = 1234;
        space = 7;
        bgcolor = 0x123456;
        isSaveSame = true;
        ssUserFileName = true;
        savePath = "/sentinel";
        fileName = "sentinel";
        savePathVisible = false;
        fileNameVisible = false;
        height = 0;
    }

    double seColValue() const override { return col; }
    void setSeColValue(double v) override { setSpin(col, v, settingField("col")); }
    double seRowValue() const override { return row; }
    void setSeRowValue(double v) override { setSpin(row, v, settingField("row")); }
    double seWidthValue() const override { return width; }
    void setSeWidthValue(double v) override { setSpin(width, v, settingField("width")); }
    double seSpaceValue() const override { return space; }
    void setSeSpaceValue(double v) override { setSpin(space, v, settingField("space")); }
    TColor cbBackGroundColor() const override { return bgcolor; }
    void setCbBackGroundColor(TColor c) override {
        if (c != bgcolor) {
            bgcolor = c;
            changed();
        }
    }
    bool crbAuto() const override { return autoApply; }
    void setCrbAuto(bool on) override {
        autoApply = on;
        changed();
    }
    bool crbIsSaveSame() const override { return isSaveSame; }
    void setCrbIsSaveSame(bool on) override {
        isSaveSame = on;
        if (controller) lastSave = controller->crbIsSaveSameClick();
    }
    std::string sdeSavePath() const override { return savePath; }
    void setSdeSavePath(const std::string &text) override {
        if (text != savePath) {
            savePath = text;
            changed();
        }
    }
    bool crbSSUserFileName() const override { return ssUserFileName; }
    void setCrbSSUserFileName(bool on) override {
        ssUserFileName = on;
        if (controller) lastSave = controller->crbSSUserFileNameClick();
    }
    std::string edtfilename() const override { return fileName; }
    void setEdtfilename(const std::string &text) override {
        if (text != fileName) {
            fileName = text;
            changed();
        }
    }
    void setSavePathVisible(bool visible) override { savePathVisible = visible; }
    void setFileNameVisible(bool visible) override { fileNameVisible = visible; }
    void setPanelHeight(int pixels) override { height = pixels; }

private:
    // The window's spin edits take their ranges from the settings table.
    void setSpin(double &field, double v, const SettingField &range) {
        v = std::clamp(v, double(range.minimum), double(range.maximum));
        if (v != field) {
            field = v;
            changed();
        }
    }
    void changed() {
        if (controller) lastSave = controller->MainConfigChange();
    }
};

// Passes every call on to another store and records it as "Op name"; can be
// told to fail the write of one value the way the registry does.
class RecordingStore : public RegistryStore {
public:
    explicit RecordingStore(RegistryStore &inner) : m_inner(inner) {}

    std::vector<std::string> calls;
    std::string failWriteOf;                  // value name whose write fails
    int commits = 0;                          // CloseKey calls of keys opened for writing
    std::vector<std::string> savedFileNames;  // FileName of every save

    std::vector<std::string> callsOf(const std::string &op) const {
        std::vector<std::string> names;
        for (const std::string &call : calls)
            if (call.rfind(op + " ", 0) == 0) names.push_back(call.substr(op.size() + 1));
        return names;
    }

    StoreResult OpenKeyReadOnly(const std::string &key) override {
        calls.push_back("OpenKeyReadOnly " + key);
        m_writing = false;
        return m_inner.OpenKeyReadOnly(key);
    }
    StoreResult OpenKey(const std::string &key, bool canCreate) override {
        calls.push_back("OpenKey " + key);
        m_writing = false;
        StoreResult opened = m_inner.OpenKey(key, canCreate);
        m_writing = opened.ok();
        return opened;
    }
    StoreValue<bool> KeyExists(const std::string &key) override {
        calls.push_back("KeyExists " + key);
        return m_inner.KeyExists(key);
    }
    bool ValueExists(const std::string &name) override {
        calls.push_back("ValueExists " + name);
        return m_inner.ValueExists(name);
    }
    StoreValue<std::int32_t> ReadInteger(const std::string &name) override {
        calls.push_back("Read " + name);
        return m_inner.ReadInteger(name);
    }
    StoreValue<bool> ReadBool(const std::string &name) override {
        calls.push_back("Read " + name);
        return m_inner.ReadBool(name);
    }
    StoreValue<std::string> ReadString(const std::string &name) override {
        calls.push_back("Read " + name);
        return m_inner.ReadString(name);
    }
    StoreResult WriteInteger(const std::string &name, std::int32_t value) override {
        if (StoreResult refused = beforeWrite(name); !refused.ok()) return refused;
        return m_inner.WriteInteger(name, value);
    }
    StoreResult WriteBool(const std::string &name, bool value) override {
        if (StoreResult refused = beforeWrite(name); !refused.ok()) return refused;
        return m_inner.WriteBool(name, value);
    }
    StoreResult WriteString(const std::string &name, const std::string &value) override {
        if (StoreResult refused = beforeWrite(name); !refused.ok()) return refused;
        if (name == "FileName") savedFileNames.push_back(value);
        return m_inner.WriteString(name, value);
    }
    void KeepAsideBeforeNextSave() override {
        calls.push_back("KeepAsideBeforeNextSave");
        m_inner.KeepAsideBeforeNextSave();
    }
    StoreResult CloseKey() override {
        calls.push_back("CloseKey");
        if (m_writing) ++commits;
        m_writing = false;
        return m_inner.CloseKey();
    }

private:
    StoreResult beforeWrite(const std::string &name) {
        calls.push_back("Write " + name);
        if (name == failWriteOf) return StoreResult{StoreStatus::CannotSet, name, {}};
        return {};
    }

    RegistryStore &m_inner;
    bool m_writing = false;
};

// The value names in the order in which they are written.
inline const std::vector<std::string> kWriteOrder = {
    "col",          "row",           "space",       "width",      "SkipBlank",     "SkipBegin",
    "SkipEnd",      "MinHeight",     "JpegQuality", "AIfontsize", "AIGeneralInfo", "AIvideoInfo",
    "AIAudioInfo",  "TSfontsize",    "TSPosition",  "SSBetween",  "AIShow",        "TSshadow",
    "SaveSamePath", "SaveSameFile",  "AutoApply",   "bgcolor",    "AIColor",       "AIbgcolor",
    "TSColor",      "TSShadowColor", "FileName",    "AIfontname", "TSfontname",    "SavePath",
    "FastMode"};

// The value names in the order in which they are read.
inline const std::vector<std::string> kReadOrder = {
    "col",          "row",           "space",       "width",      "SkipBlank",     "SkipBegin",
    "SkipEnd",      "MinHeight",     "JpegQuality", "AIfontsize", "AIGeneralInfo", "AIvideoInfo",
    "AIAudioInfo",  "TSfontsize",    "TSPosition",  "SSBetween",  "AIShow",        "TSshadow",
    "SaveSamePath", "SaveSameFile",  "AutoApply",   "bgcolor",    "AIColor",       "AIbgcolor",
    "TSColor",      "TSShadowColor", "AIfontname",  "TSfontname", "SavePath",      "FileName",
    "FastMode"};

}  // namespace kadrello::test
