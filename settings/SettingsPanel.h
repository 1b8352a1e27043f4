#pragma once
// What the settings logic needs of the main window's settings panel. The window
// implements it over its widgets; tests implement it with plain fields.
//
// Setters behave like the widgets: setting a value raises the control's change
// or click notification (a check box raises its click notification even when
// the state does not change), delivered synchronously to the controller's
// handlers (MainConfigChange, crbIsSaveSameClick, crbSSUserFileNameClick).
// Spin edits clamp values set from code into their range.

#include <string>

#include "settings/JobSettings.h"

namespace kadrello {

class SettingsPanel {
public:
    virtual ~SettingsPanel() = default;

    virtual double seColValue() const = 0;
    virtual void setSeColValue(double v) = 0;
    virtual double seRowValue() const = 0;
    virtual void setSeRowValue(double v) = 0;
    virtual double seWidthValue() const = 0;
    virtual void setSeWidthValue(double v) = 0;
    virtual double seSpaceValue() const = 0;
    virtual void setSeSpaceValue(double v) = 0;
    virtual TColor cbBackGroundColor() const = 0;
    virtual void setCbBackGroundColor(TColor c) = 0;
    virtual bool crbAuto() const = 0;
    virtual void setCrbAuto(bool on) = 0;
    virtual bool crbIsSaveSame() const = 0;
    virtual void setCrbIsSaveSame(bool on) = 0;
    virtual std::string sdeSavePath() const = 0;
    virtual void setSdeSavePath(const std::string &text) = 0;
    virtual bool crbSSUserFileName() const = 0;
    virtual void setCrbSSUserFileName(bool on) = 0;
    virtual std::string edtfilename() const = 0;
    virtual void setEdtfilename(const std::string &text) = 0;

    // Visibility of the save-path edit with its label, and of the file-name
    // edit with its ".jpg" label.
    virtual void setSavePathVisible(bool visible) = 0;
    virtual void setFileNameVisible(bool visible) = 0;
    // Height of the panel in pixels (135 or 160).
    virtual void setPanelHeight(int pixels) = 0;
};

}  // namespace kadrello
