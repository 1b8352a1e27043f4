#pragma once
// The settings dialog.

#include <QDialog>

#include "settings/JobSettings.h"

class QCheckBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace kadrello {

class ColorButton;
class FontPicker;
class RadioGroup;
class RollUpGroupBox;
class SizePicker;

// Edits the twenty JobSettings fields that the main window's panel does not
// show. Three roll-up sections, at most one open: "스냅샷 시간" with the
// time-stamp controls and their live preview, "상세 정보" and "고급 설정",
// whose controls exist and carry their values but are never visible.
//
// The controls carry the object names used below, so that the window and the
// tests can reach them with findChild.
class TfrmConfig : public QDialog {
    Q_OBJECT

public:
    // Builds the form and runs FormCreate. The first section is open.
    explicit TfrmConfig(QWidget *parent = nullptr);

    // Fills the controls from `settings` in the fixed order; the controls clamp
    // and code what they are given and the previews follow.
    void copyIn(const JobSettings &settings);
    // Writes the twenty dialog fields of `settings` from the controls; the
    // other fields are left alone.
    void copyBack(JobSettings &settings) const;

    // Handlers.
    void FormCreate();
    void ChangeRollUpState(RollUpGroupBox *sender);
    void crbShadowClick();
    void cbTimeStampTextChangeColor();
    void cbTimeStampShadowChangeColor();
    void sfscbTimeStampChange();
    void sfcbTimeStampChange();
    void cbAddInfoTextChangeColor();
    void cbAddInfoBGChangeColor();
    void sfscbAddInfoSizeChange();
    void sfcbAddInfoChange();

    // Point size the previews use when their size list has no selection.
    static constexpr int kDesignedPreviewPointSize = 9;

private:
    void buildTimeStampSection();
    void buildAddInfoSection();
    void buildAdvancedSection();
    void connectHandlers();
    // Sets the check box and raises its click handling even when the state
    // does not change, as a user's click would.
    void setShadowTicked(bool ticked);

    // Stops ChangeRollUpState from reacting to the roll-ups it performs.
    bool RollUpBusy = false;

    RollUpGroupBox *tgb1 = nullptr;
    RollUpGroupBox *tgb2 = nullptr;
    RollUpGroupBox *tgb3 = nullptr;

    QGroupBox *tgbTSShow = nullptr;
    ColorButton *cbTimeStampText = nullptr;
    QCheckBox *crbShadow = nullptr;
    ColorButton *cbTimeStampShadow = nullptr;
    FontPicker *sfcbTimeStamp = nullptr;
    SizePicker *sfscbTimeStamp = nullptr;
    RadioGroup *srgTimeStampPosition = nullptr;
    QFrame *pnlPreview = nullptr;
    QLabel *lblShadow = nullptr;
    QLabel *lblNormal = nullptr;

    QGroupBox *tgbAddInfo = nullptr;
    ColorButton *cbAddInfoText = nullptr;
    ColorButton *cbAddInfoBG = nullptr;
    QLabel *pnlAddInfo = nullptr;
    FontPicker *sfcbAddInfo = nullptr;
    SizePicker *sfscbAddInfoSize = nullptr;
    RadioGroup *srgShowGI = nullptr;
    RadioGroup *srgShowVI = nullptr;
    RadioGroup *srgShowAI = nullptr;

    QDoubleSpinBox *seSkipBlank = nullptr;
    QDoubleSpinBox *seBegin = nullptr;
    QDoubleSpinBox *seEnd = nullptr;
    QDoubleSpinBox *seMinHeight = nullptr;
    QDoubleSpinBox *seJpegQuality = nullptr;
    QDoubleSpinBox *sebetween = nullptr;

    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
};

// Builds a fresh dialog owned by `owner`, copies `settings` in, shows it
// modally and, when closed with OK, copies the values back into `settings`.
// Cancel discards the edits made in the dialog: nothing is copied back.
// Returns true when the values were copied back (the caller then saves).
bool ExecuteConfigDialog(QWidget *owner, JobSettings &settings);

}  // namespace kadrello
